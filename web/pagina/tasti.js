// What is typed goes to the program (avvio.js's manda): from the terminal,
// from a phone's keyboard and from the touch buttons for s and n, which,
// with the phone's keyboard, follow what the program waits for.
import { terminale } from './terminale.js';

const tocco = document.getElementById('tocco');
const schermoTattile = navigator.maxTouchPoints > 0 || matchMedia('(pointer: coarse)').matches;

// The program waits for a size (line mode: digits) or for s / n (key mode).
export function inAttesaDi(tasti) {
  terminale.textarea.setAttribute('inputmode', tasti ? 'text' : 'numeric');
  terminale.textarea.setAttribute('enterkeyhint', tasti ? 'enter' : 'done');
  tocco.hidden = !(tasti && schermoTattile);
}

// Every way of typing, to manda(testo).
export function tastiVerso(manda) {
  // In screen-reader mode xterm takes typed characters from the key events
  // only; a phone's keyboard (and text put in by other tools) may send only
  // the input event, which then carries them.
  let datoDalTasto = false;
  terminale.onData((testo) => {
    datoDalTasto = true;
    manda(testo);
  });
  // Before xterm sees a key (capture on the window), and after it.
  for (const tipo of ['keydown', 'keyup']) window.addEventListener(tipo, () => { datoDalTasto = false; }, true);
  terminale.textarea.addEventListener('input', (evento) => {
    if (evento.inputType === 'insertText' && evento.data && !evento.isComposing && !datoDalTasto) manda(evento.data);
    datoDalTasto = false;
  });
  // The size comes next: the keys go back to the terminal.
  for (const tasto of tocco.querySelectorAll('button')) {
    tasto.addEventListener('click', () => {
      manda(tasto.dataset.tasto);
      terminale.focus();
    });
  }
}
