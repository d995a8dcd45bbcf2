// The terminal (xterm): made, opened and focused, what the page lets reach
// it from the keyboard, and what it reads out to a screen reader.

/* global Terminal */  // xterm's script, which the page holds before its own

// xterm's own words, for a screen reader: in Italian like the rest.
Terminal.strings.promptLabel = "Terminale dell'esercizio: scrivi qui la risposta";
Terminal.strings.tooMuchOutput = 'Troppo testo da leggere: il terminale non lo annuncia tutto.';

export const terminale = new Terminal({
  cols: 80,
  rows: 30,
  scrollback: 1000,
  fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
  // A blinking cursor, unless less motion is asked for (followed below).
  cursorBlink: !matchMedia('(prefers-reduced-motion: reduce)').matches,
  // A link written by the program (OSC 8) is text like the rest: xterm
  // would open it on a click (see the handler below).
  linkHandler: { activate() {}, allowNonHttpProtocols: false },
  // The rows as text for assistive technology, and new output announced.
  screenReaderMode: true,
});
terminale.open(document.getElementById('terminale'));
matchMedia('(prefers-reduced-motion: reduce)').addEventListener('change', (e) => { terminale.options.cursorBlink = !e.matches; });
// OSC 8 (a hyperlink): taken here, before xterm's own handler, so that the
// text between its two sequences is printed as plain text and no cell
// becomes a link; a program (a shared one too) cannot make the page open an
// address. xterm finds no links of its own in plain text.
terminale.parser.registerOscHandler(8, () => true);
// xterm stops adding to what it reads out after 20 lines, but counts only the
// newlines: a program that writes without one (a loop of `cout << "ancora "`)
// made the region grow by megabytes, and the page stalled seconds on it at
// each refresh, «Ferma» included. Past what 20 full rows hold, the region
// keeps its start and says there is too much, as xterm does for the lines.
const testoNodo = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent');
const DA_LEGGERE_MASSIMO = 20 * 80;
const limitato = {
  configurable: true,
  get() { return testoNodo.get.call(this); },
  set(testo) {
    let detto = String(testo);
    if (detto.length > DA_LEGGERE_MASSIMO) detto = `${detto.slice(0, DA_LEGGERE_MASSIMO)} ${Terminal.strings.tooMuchOutput}`;
    if (detto !== testoNodo.get.call(this)) testoNodo.set.call(this, detto);
  },
};

// The region that reads out what is written, as xterm makes it (again each
// time its screen-reader mode comes back, storia.js): what the program
// writes is read out when the reader is idle, not on top of it, and never
// more than DA_LEGGERE_MASSIMO.
function regioneLetta() {
  const regione = document.querySelector('#terminale .live-region');
  if (regione === null) return null;
  if (regione.getAttribute('aria-live') !== 'polite') regione.setAttribute('aria-live', 'polite');
  if (!Object.prototype.hasOwnProperty.call(regione, 'textContent')) Object.defineProperty(regione, 'textContent', limitato);
  return regione;
}
regioneLetta();

// Says testo as the terminal's new output (what differs after a rebuild).
export function annunciaNelTerminale(testo) {
  const regione = regioneLetta();
  if (regione !== null) regione.textContent = testo;
}

// Reading out on or off. xterm reads out every character written and
// counts its lines towards its 20, after which it says nothing more until a
// key: a terminal made again from the start of the run (storia.js) is
// written with it off, so that it is neither read again nor counted.
export function leggeIlTerminale(attiva) {
  if (terminale.options.screenReaderMode === attiva) return;
  terminale.options.screenReaderMode = attiva;
  if (attiva) regioneLetta();
}
terminale.textarea.setAttribute('enterkeyhint', 'done');
terminale.textarea.setAttribute('inputmode', 'numeric');
terminale.focus();

// Where to type, said when the terminal does not have the focus.
const suggerimento = document.getElementById('suggerimento');
const mostraSuggerimento = () => suggerimento.classList.toggle('nascosto', document.activeElement === terminale.textarea);
terminale.textarea.addEventListener('focus', mostraSuggerimento);
terminale.textarea.addEventListener('blur', mostraSuggerimento);
mostraSuggerimento();

// Tab is never an answer here: it moves the focus, as everywhere on a page.
// Ctrl-C with text selected copies it, as in the terminals of Windows and of
// code editors, and the program goes on; Ctrl-Shift-C copies too. Ctrl-C
// with nothing selected reaches the program, which is interrupted.
terminale.attachCustomKeyEventHandler((evento) => {
  if (evento.key === 'Tab') return false;
  const tastoC = evento.code === 'KeyC' || evento.key === 'c' || evento.key === 'C';
  if (tastoC && evento.ctrlKey && !evento.altKey && !evento.metaKey && (evento.shiftKey || terminale.hasSelection())) {
    if (evento.type === 'keydown') {
      evento.preventDefault();
      // The copy event goes to xterm, which puts the selection in it.
      if (terminale.hasSelection() && !document.execCommand('copy') && navigator.clipboard)
        navigator.clipboard.writeText(terminale.getSelection()).catch(() => {});
    }
    return false;
  }
  return true;
});
