// The program's side of the page: this file is prepended to velmorast.js,
// which the page starts as a Web Worker. It talks with the page only through
// postMessage: keys come in, the terminal's bytes and the end go out.
/* global Module, VelmorastTty, ccall */

Module.velmorastTty = new VelmorastTty(
  (byte) => postMessage({ tipo: 'uscita', byte }, [byte.buffer]),
  () => postMessage({ tipo: 'interrotto' }),  // the page ends the worker
);

// The page follows the mode: a size is typed in line mode, s or n in key mode.
const modoTasti = Module.velmorastTty.modoTasti.bind(Module.velmorastTty);
Module.velmorastTty.modoTasti = (attivo) => {
  if (attivo !== Module.velmorastTty.tasti) postMessage({ tipo: 'modo', tasti: attivo });
  modoTasti(attivo);
};

// std::cerr (the message when memory is short) goes to the same terminal,
// as stderr does on a terminal. Emscripten hands it over line by line.
Module.printErr = (riga) => Module.velmorastTty.scrivi(new TextEncoder().encode(riga + '\n'));
Module.print = Module.printErr;

// The page compiled the program once and sends it with the first message;
// the instance is made here, when the runtime asks for it.
let modulo = null;
let quandoArriva = null;
Module.instantiateWasm = (imports, ricevi) => {
  quandoArriva = () => WebAssembly.instantiate(modulo, imports).then((istanza) => ricevi(istanza, modulo));
  if (modulo !== null) quandoArriva();
  return {};
};

onmessage = (evento) => {
  const messaggio = evento.data;
  if (messaggio.tipo === 'tasti') {
    Module.velmorastTty.ricevi(messaggio.testo);
  } else if (messaggio.tipo === 'avvia') {
    modulo = messaggio.modulo;
    if (quandoArriva !== null) quandoArriva();
  } else {
    Module.velmorastMemoria.ricevi(messaggio);  // step mode (web/memoria_lavoro.js)
  }
};

// main runs with Asyncify: it sleeps while it waits for keys, and the promise
// settles when it returns, with its status.
Module.onRuntimeInitialized = () => {
  ccall('main', 'number', [], [], { async: true }).then(
    (codice) => postMessage({ tipo: 'fine', codice }),
    (errore) => postMessage({ tipo: 'fine', codice: errore && errore.status !== undefined ? errore.status : 1, errore: String(errore) }),
  );
};
