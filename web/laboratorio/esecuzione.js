// The student's program, in a worker of its own for each run, so that
// «Ferma» ends it with Worker.terminate() whatever it does. It is a
// wasm32-wasi program (src/console_pagina.cpp is its console) run with a few
// WASI calls: standard output and error go to the same line discipline as
// the lesson's (tty.js); no files, no network, no clock but the time. It
// waits for keys through JSPI: attendi_byte suspends it (WebAssembly.Suspending)
// and _start runs as a promise (WebAssembly.promising).
//
// The memory panel's watcher is the lesson's (osservatore.js), its blocks
// followed with their guard bytes and the scan of the pointers:
// src/osservatore_pagina.cpp tells it of each new[] and delete[] and stops where
// step mode wants.
//
// page -> worker
//   avvia  { wasm, righe, posti }  the program (an ArrayBuffer), its line
//                      table and its variables' places (either may be null:
//                      no marks, no variables)
//   tasti  { testo }   what was typed, as the terminal sends it
//   scritto { quanti } the terminal has drawn that many bytes of uscita
//   passo  { attivo }, avanti {}   step mode, as for the lesson
// worker -> page (as the lesson's worker: web/lavoro/lavoro.js)
//   stato  { blocchi, blocchiNonMostrati, fallito, riga, attesa, variabili,
//          pulito }: as the lesson's; blocchi: [{ numero, indirizzo, byte,
//          dati, segni, guardia, guardiaCambiata, rilasciato, perso,
//          doppio }]: each block's bytes
//          (the first ones, at most 4 KiB), a mark per byte (1 written since
//          new[], 2 written after delete[]), its 16 guard bytes and which of
//          them changed (written past the end), perso null, 'puntatore' (its
//          last pointer lost) or 'fine' (the program ended), doppio: a
//          second delete[]; the last 32 blocks made, blocchiNonMostrati
//          how many older ones are left out
//   uscita { byte }, modo { tasti }, interrotto {}
//   fine   { codice, errore?, pila? }
//                      errore: the trap's message, in English; pila: the
//                      module offsets of its stack, innermost first
import { VelmorastOsservatore, velmorastTerminale } from '../lavoro/osservatore.js';
import { offsetDellaPila } from '../lavoro/pila.js';

// A trap's stack reaches down to the student's function.
Error.stackTraceLimit = 100;

// A program that writes without end would bury the page in messages: past
// this many bytes not yet drawn, its next write waits for the terminal.
const IN_VIAGGIO_MASSIMO = 64 * 1024;
let inViaggio = 0;
let quandoDisegnati = null;
const attendiTerminale = () => (inViaggio <= IN_VIAGGIO_MASSIMO ? 0 : new Promise((fatto) => { quandoDisegnati = fatto; }));

// The watcher and, beside it, the line discipline.
let memoria = null;
const invia = (messaggio, trasferiti) => postMessage(messaggio, trasferiti || []);
const osservatore = new VelmorastOsservatore(invia, {
  memoria: () => memoria.buffer,
  blocchi: { guardia: 16, scansione: true },  // as src/osservatore_pagina.cpp writes the guard
});
const tty = velmorastTerminale(invia, osservatore, (byte) => { inViaggio += byte.length; });

class Uscita extends Error {
  constructor(codice) {
    super(`exit ${codice}`);
    this.codice = codice;
  }
}

const EBADF = 8;
const ENOSYS = 52;
const ESPIPE = 70;
// Views are taken again at every call: memory may grow while the program runs.
const byte = () => new Uint8Array(memoria.buffer);
const vista = () => new DataView(memoria.buffer);

const wasi = {
  args_sizes_get: (quanti, misura) => { vista().setUint32(quanti, 0, true); vista().setUint32(misura, 0, true); return 0; },
  args_get: () => 0,
  environ_sizes_get: (quanti, misura) => { vista().setUint32(quanti, 0, true); vista().setUint32(misura, 0, true); return 0; },
  environ_get: () => 0,
  clock_time_get: (_orologio, _precisione, dove) => {
    vista().setBigUint64(dove, BigInt(Date.now()) * 1000000n, true);
    return 0;
  },
  // Standard input, output and error are a character device (a terminal).
  fd_fdstat_get: (fd, dove) => {
    if (fd > 2) return EBADF;
    const v = vista();
    v.setUint8(dove, 2);  // filetype character_device
    v.setUint16(dove + 2, 0, true);
    v.setBigUint64(dove + 8, 0xffffffffn, true);
    v.setBigUint64(dove + 16, 0xffffffffn, true);
    return 0;
  },
  fd_prestat_get: () => EBADF,  // no folders
  fd_prestat_dir_name: () => EBADF,
  fd_close: () => 0,
  fd_seek: () => ESPIPE,
  // The console reads through console_pagina.cpp; a plain read of stdin ends.
  fd_read: (fd, _vettori, _quanti, letti) => { if (fd !== 0) return EBADF; vista().setUint32(letti, 0, true); return 0; },
  fd_write: new WebAssembly.Suspending((fd, vettori, quanti, scritti) => {
    if (fd !== 1 && fd !== 2) return EBADF;
    const v = vista();
    let totale = 0;
    for (let i = 0; i < quanti; i++) {
      const dove = v.getUint32(vettori + 8 * i, true);
      const misura = v.getUint32(vettori + 8 * i + 4, true);
      if (misura > 0) tty.scrivi(byte().slice(dove, dove + misura));
      totale += misura;
    }
    v.setUint32(scritti, totale, true);
    return attendiTerminale();
  }),
  proc_exit: (codice) => { throw new Uscita(codice); },
};

// The program's code calls cedi every so often (src/console_pagina.cpp): every
// 10 ms it waits for one turn of the worker's events, without the clamp of
// a timer, so that the page's messages come in.
let ceduto = performance.now();
const turno = new MessageChannel();
let dopoIlTurno = null;
turno.port1.onmessage = () => dopoIlTurno();
function cedi() {
  if (performance.now() - ceduto < 10) return 0;
  return new Promise((fatto) => {
    dopoIlTurno = () => {
      ceduto = performance.now();
      fatto(0);
    };
    turno.port2.postMessage(0);
  });
}

// The program's imports (src/console_sistema.h); the lesson's, the same
// ones, come from web/lavoro/importazioni.js.
const velmorast = {
  cedi: new WebAssembly.Suspending(cedi),
  byte_pronto: () => tty.primo(),
  attendi_byte: new WebAssembly.Suspending((attesaMs) => new Promise((riprendi) => tty.attendi(attesaMs, riprendi))),
  consuma_byte: () => tty.consuma(),
  scrivi_terminale: new WebAssembly.Suspending((dati, quanti) => {
    tty.scrivi(byte().slice(dati, dati + quanti));
    return attendiTerminale();
  }),
  modo_tasti: (attivo) => tty.modoTasti(attivo !== 0),
  schermo_pulito: () => osservatore.pulito(),
  // The blocks (i32 arrive signed: addresses and sizes as unsigned).
  memoria: (pilaBassa, pilaAlta, dati, fineDati) =>
    osservatore.memoriaDelProgramma(pilaBassa >>> 0, pilaAlta >>> 0, dati >>> 0, fineDati >>> 0),
  blocco_creato: (dove, byte, base) => osservatore.creato(dove >>> 0, byte >>> 0, base >>> 0),
  blocco_negato: (byte, base) => osservatore.negato(byte >>> 0, base >>> 0),
  blocco_rilasciato: (dove, base) => osservatore.rilasciato(dove >>> 0, base >>> 0),
  blocco_liberato: (dove, base, trattenuto) => osservatore.liberato(dove >>> 0, base >>> 0, trattenuto !== 0),
  blocco_dimenticato: (dove) => osservatore.dimenticato(dove >>> 0),
  blocco_doppio: (dove, base) => osservatore.doppio(dove >>> 0, base >>> 0),
  pausa_voluta: (base, elemento) => (osservatore.pausaVoluta(base >>> 0, elemento !== 0) ? 1 : 0),
  attendi_passo: new WebAssembly.Suspending(() => new Promise((riprendi) => osservatore.pausa(() => riprendi(0)))),
};

async function avvia({ wasm, righe, posti }) {
  osservatore.lezione(righe || null, posti || null);
  const modulo = await WebAssembly.compile(wasm);
  const importazioni = { velmorast, wasi_snapshot_preview1: {} };
  // Any other WASI call the student's program makes says it is not there.
  for (const voce of WebAssembly.Module.imports(modulo)) {
    if (voce.module === 'wasi_snapshot_preview1') importazioni.wasi_snapshot_preview1[voce.name] = wasi[voce.name] || (() => ENOSYS);
  }
  const istanza = await WebAssembly.instantiate(modulo, importazioni);
  memoria = istanza.exports.memory;
  const principale = WebAssembly.promising(istanza.exports._start);
  try {
    await principale().finally(() => osservatore.finito());  // before `fine`, however it ends
    postMessage({ tipo: 'fine', codice: 0 });
  } catch (errore) {
    if (errore instanceof Uscita) postMessage({ tipo: 'fine', codice: errore.codice });
    else {
      // Where it trapped: the page finds its line with the debug information.
      const pila = offsetDellaPila(errore && errore.stack);
      postMessage({ tipo: 'fine', codice: 1, errore: String(errore && errore.message || errore), pila });
    }
  }
}

const dallaPagina = {
  avvia,
  tasti: (m) => tty.ricevi(m.testo),
  passo: (m) => osservatore.passo(m.attivo),
  avanti: () => osservatore.avanti(),
  scritto(m) {
    inViaggio -= m.quanti;
    if (quandoDisegnati !== null && inViaggio <= IN_VIAGGIO_MASSIMO) {
      const fatto = quandoDisegnati;
      quandoDisegnati = null;
      fatto(0);
    }
  },
};

onmessage = (evento) => {
  const tipo = evento.data && evento.data.tipo;
  if (!Object.prototype.hasOwnProperty.call(dallaPagina, tipo)) throw new Error(`run: unknown message ${JSON.stringify(tipo)}`);
  dallaPagina[tipo](evento.data);
};
