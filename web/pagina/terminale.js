// The terminal (xterm): made, opened and focused, and what the page lets
// reach it from the keyboard.

/* global Terminal */  // xterm's script, which the page holds before its own

// xterm's own words, for a screen reader: in Italian like the rest.
Terminal.strings.promptLabel = "Terminale dell'esercizio: scrivi qui la risposta";
Terminal.strings.tooMuchOutput = 'Troppo testo da leggere: il terminale non lo annuncia tutto.';

export const terminale = new Terminal({
  cols: 80,
  rows: 30,
  scrollback: 1000,
  fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
  cursorBlink: true,
  // The rows as text for assistive technology, and new output announced.
  screenReaderMode: true,
});
terminale.open(document.getElementById('terminale'));
// What the program writes is read out when the reader is idle, not on top of it.
for (const regione of document.querySelectorAll('#terminale [aria-live="assertive"]')) regione.setAttribute('aria-live', 'polite');
// xterm stops adding to what it reads out after 20 lines, but counts only the
// newlines: a program that writes without one (a loop of `cout << "ancora "`)
// made the region grow by megabytes, and the page stalled seconds on it at
// each refresh, «Ferma» included. Past what 20 full rows hold, the region
// keeps its start and says there is too much, as xterm does for the lines.
const regioneLetta = document.querySelector('#terminale .live-region');
const testoNodo = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent');
const DA_LEGGERE_MASSIMO = 20 * 80;
if (regioneLetta) {
  Object.defineProperty(regioneLetta, 'textContent', {
    configurable: true,
    get() { return testoNodo.get.call(this); },
    set(testo) {
      let detto = String(testo);
      if (detto.length > DA_LEGGERE_MASSIMO) detto = `${detto.slice(0, DA_LEGGERE_MASSIMO)} ${Terminal.strings.tooMuchOutput}`;
      if (detto !== testoNodo.get.call(this)) testoNodo.set.call(this, detto);
    },
  });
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
