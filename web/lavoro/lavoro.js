// The program's worker: this module, bundled with the watcher (osservatore.js)
// and the line discipline (tty.js) into one script by scripts/web-build.sh,
// is prepended to velmorast.js (em++ --pre-js), which the page starts as a
// Web Worker. It makes the watcher, with the lesson's one way of following
// its blocks (no guard bytes, no scan of the pointers), and the line
// discipline beside it. The
// page and the worker talk only with these messages, each an object whose
// `tipo` names it; an unknown one is an error, on either side.
//
// page -> worker
//   avvia   { modulo, righe, posti }  first: the compiled program
//                              (WebAssembly.Module), the lesson's line table
//                              { inizi, righe } (web/strumenti/righe.js) and
//                              its variables' places (variabili.js)
//   tasti   { testo }          what was typed, as the terminal sends it
//   passo   { attivo }         step mode on or off (also right after avvia)
//   avanti  {}                 the program paused at a stop goes on
//
// worker -> page
//   uscita     { byte }        bytes for the terminal (a transferred Uint8Array)
//   modo       { tasti }       the program reads keys (true) or lines (false)
//   stato      { blocchi, blocchiNonMostrati, fallito, riga, attesa, variabili, pulito }
//                              what the panel shows: blocchi [{ numero,
//                              indirizzo, byte, dati, segni, guardia,
//                              guardiaCambiata, rilasciato, perso, doppio,
//                              conDelete, origine }],
//                              the program's blocks (at most one here, no
//                              guard bytes: web/laboratorio/esecuzione.js says
//                              each field); blocchiNonMostrati how many older
//                              ones are left out (0 here);
//                              fallito null or the bytes new[] could not have;
//                              riga the lesson's running line (0 none, null
//                              unchanged); attesa null, 'ingresso' (waits for
//                              input) or 'passo' (paused at a stop: new, an
//                              element, delete[], after it); variabili null
//                              or { funzione, righe, base, riga, elenco: [{
//                              nome, tipo, indirizzo, valore, inAmbito,
//                              ambito }] } (righe: the function's lines;
//                              ambito: those of the variable's scope); pulito
//                              true: the screen was cleared, the panel empties
//   interrotto {}              Ctrl-C: the page ends the worker
//   fine       { codice, errore? }  main returned (or failed: errore says how)
/* global Module, ccall, HEAPU8 */  // emscripten's, around this script
import { VelmorastOsservatore, velmorastTerminale } from './osservatore.js';

// The program's memory as it is now: emscripten makes HEAPU8 again when it grows.
const invia = (messaggio, trasferiti) => postMessage(messaggio, trasferiti || []);
const osservatore = new VelmorastOsservatore(invia, { memoria: () => HEAPU8.buffer });
const tty = velmorastTerminale(invia, osservatore);
Module.velmorastOsservatore = osservatore;
Module.velmorastTty = tty;  // the program's console reads and writes here

// std::cerr (the message when memory is short) goes to the same terminal,
// as stderr does on a terminal. Emscripten hands it over line by line.
Module.printErr = (riga) => tty.scrivi(new TextEncoder().encode(riga + '\n'));
Module.print = Module.printErr;

// The page compiled the program once and sends it with the first message;
// the instance is made here, when the runtime asks for it. The program's
// own imports (module "velmorast", web/lavoro/importazioni.js) are among
// emscripten's.
let modulo = null;
let quandoArriva = null;
Module.instantiateWasm = (imports, ricevi) => {
  imports.velmorast = imports.env;
  quandoArriva = () => WebAssembly.instantiate(modulo, imports).then((istanza) => ricevi(istanza, modulo));
  if (modulo !== null) quandoArriva();
  return {};
};

const dallaPagina = {
  avvia(m) {
    osservatore.lezione(m.righe, m.posti);
    modulo = m.modulo;
    if (quandoArriva !== null) quandoArriva();
  },
  tasti: (m) => tty.ricevi(m.testo),
  passo: (m) => osservatore.passo(m.attivo),
  avanti: () => osservatore.avanti(),
};

onmessage = (evento) => {
  const messaggio = evento.data;
  const tipo = messaggio && messaggio.tipo;
  if (!Object.prototype.hasOwnProperty.call(dallaPagina, tipo)) throw new Error(`worker: unknown message ${JSON.stringify(tipo)}`);
  dallaPagina[tipo](messaggio);
};

// main runs with Asyncify: it sleeps while it waits for keys, and the promise
// settles when it returns, with its status.
Module.onRuntimeInitialized = () => {
  ccall('main', 'number', [], [], { async: true }).then(
    (codice) => postMessage({ tipo: 'fine', codice }),
    (errore) => postMessage({ tipo: 'fine', codice: errore && errore.status !== undefined ? errore.status : 1, errore: String(errore) }),
  );
};
