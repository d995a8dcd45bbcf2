// The student's program, in a worker of its own for each run, so that
// «Ferma» ends it with Worker.terminate() whatever it does. It is a
// wasm32-wasi program (src/console_pagina.cpp is its console) run with a few
// WASI calls: standard input, output and error are the same line
// discipline as the lesson's (tty.js); no files, no network, no clock but
// the time. It waits for keys and lines through JSPI: attendi_byte and
// fd_read suspend it (WebAssembly.Suspending) and _start runs as a promise
// (WebAssembly.promising). Before it runs, its stores are rewritten so that
// the watcher knows every write (scritture.js).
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
//          doppio, conDelete, origine }]: each block's bytes
//          (the first ones, at most 4 KiB), a mark per byte (1 written since
//          new[], 2 written after delete[]: every store, a written 0 too),
//          its 16 guard bytes and which of them were written (past the end),
//          perso null, 'puntatore' (its last pointer lost) or 'fine' (the
//          program ended), doppio: a second delete[], conDelete: released
//          by delete without [], origine: null (the student's own new[]) or
//          what in the standard library made it ("std::basic_filebuf");
//          the last 32 blocks made, blocchiNonMostrati how many older ones
//          are left out; at full speed at most one state in 16 ms
//   uscita { byte }, modo { tasti }, interrotto {}
//   fine   { codice, errore?, pila? }
//                      errore: the trap's message, in English (a write
//                      outside every block: an Italian sentence); pila: the
//                      module offsets of its stack, innermost first (of
//                      the module as linked)
import { VelmorastOsservatore, velmorastTerminale } from '../lavoro/osservatore.js';
import { ModuloInatteso, GLOBALI, pilaOriginale, strumenta } from './scritture.js';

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
// Every other message leaves after the output written before it.
const invia = (messaggio, trasferiti) => {
  if (messaggio.tipo !== 'uscita') svuota();
  postMessage(messaggio, trasferiti || []);
};
const osservatore = new VelmorastOsservatore(invia, {
  memoria: () => memoria.buffer,
  blocchi: { guardia: 16, scansione: true },  // as src/osservatore_pagina.cpp writes the guard
  fotogramma: 16,  // a loop of new[] sends the page at most a state a frame
});
// The program as rewritten for its writes (scritture.js), and its instance.
let strumentato = null;
let istanza = null;
// Under this address nothing is the program's: the first 4 KiB (a null
// pointer, and whatever it points to) and anything under its stack and data.
const BASSO_MINIMO = 4096;
const tty = velmorastTerminale(invia, osservatore, (byte) => { inViaggio += byte.length; });

// The program writes each piece at once (src/console_pagina.cpp: std::cout
// and stdout without buffers), so nothing is left in its memory when it
// traps, and printf and std::cout keep their order. Here the pieces wait
// to leave together: until the program waits or pauses, yields, ends, a
// message for the page, or this many bytes.
const IN_USCITA_MASSIMO = 16 * 1024;
let inUscita = [];
let byteInUscita = 0;
function svuota() {
  if (byteInUscita === 0) return;
  const tutto = new Uint8Array(byteInUscita);
  let i = 0;
  for (const pezzo of inUscita) {
    tutto.set(pezzo, i);
    i += pezzo.length;
  }
  inUscita = [];
  byteInUscita = 0;
  tty.scrivi(tutto);
}
function scrivi(pezzo) {
  inUscita.push(pezzo);
  byteInUscita += pezzo.length;
  if (byteInUscita >= IN_USCITA_MASSIMO) svuota();
  return attendiTerminale();
}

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
  // Standard input, output and error are a character device (a terminal):
  // with no seek nor tell among its rights, isatty() says so, and stdio
  // treats it as one.
  fd_fdstat_get: (fd, dove) => {
    if (fd > 2) return EBADF;
    const v = vista();
    v.setUint8(dove, 2);  // filetype character_device
    v.setUint16(dove + 2, 0, true);
    const senzaSeekTell = 0xffffffffn & ~((1n << 2n) | (1n << 5n));
    v.setBigUint64(dove + 8, senzaSeekTell, true);
    v.setBigUint64(dove + 16, senzaSeekTell, true);
    return 0;
  },
  fd_prestat_get: () => EBADF,  // no folders
  fd_prestat_dir_name: () => EBADF,
  fd_close: () => 0,
  fd_seek: () => ESPIPE,
  // Standard input (std::cin, scanf, getchar) is the terminal's line
  // discipline, as the console's own reads: a read waits for a finished
  // line and gives at most that line; 0 bytes (end of input) only for
  // Ctrl-D on an empty line.
  fd_read: new WebAssembly.Suspending(async (fd, vettori, quanti, letti) => {
    if (fd !== 0) return EBADF;
    let v = vista();
    let spazio = 0;
    for (let i = 0; i < quanti; i++) spazio += v.getUint32(vettori + 8 * i + 4, true);
    if (spazio === 0) {
      v.setUint32(letti, 0, true);
      return 0;
    }
    svuota();
    let riga = tty.leggi(spazio);
    while (riga === null) {
      await new Promise((riprendi) => tty.attendi(-1, riprendi));
      riga = tty.leggi(spazio);
    }
    v = vista();
    const b = byte();
    let k = 0;
    for (let i = 0; i < quanti && k < riga.length; i++) {
      const dove = v.getUint32(vettori + 8 * i, true);
      const misura = v.getUint32(vettori + 8 * i + 4, true);
      const pezzo = riga.slice(k, k + misura);
      b.set(pezzo, dove);
      k += pezzo.length;
    }
    v.setUint32(letti, riga.length, true);
    return 0;
  }),
  fd_write: new WebAssembly.Suspending((fd, vettori, quanti, scritti) => {
    if (fd !== 1 && fd !== 2) return EBADF;
    const v = vista();
    let totale = 0;
    for (let i = 0; i < quanti; i++) {
      const dove = v.getUint32(vettori + 8 * i, true);
      const misura = v.getUint32(vettori + 8 * i + 4, true);
      if (misura > 0) inUscita.push(byte().slice(dove, dove + misura));
      byteInUscita += misura;
      totale += misura;
    }
    v.setUint32(scritti, totale, true);
    if (byteInUscita >= IN_USCITA_MASSIMO) svuota();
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
  svuota();
  osservatore.aggiorna();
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
  attendi_byte: new WebAssembly.Suspending((attesaMs) => {
    svuota();
    return new Promise((riprendi) => tty.attendi(attesaMs, riprendi));
  }),
  consuma_byte: () => tty.consuma(),
  scrivi_terminale: new WebAssembly.Suspending((dati, quanti) => scrivi(byte().slice(dati, dati + quanti))),
  modo_tasti: (attivo) => {
    svuota();
    tty.modoTasti(attivo !== 0);
  },
  schermo_pulito: () => osservatore.pulito(),
  // The blocks (i32 arrive signed: addresses and sizes as unsigned).
  // Told before main: the stack and the data are where the program's
  // stores need no look (the rewritten code's globals), the rest is seen.
  memoria: (pilaBassa, pilaAlta, dati, fineDati, heap) => {
    osservatore.memoriaDelProgramma(pilaBassa >>> 0, pilaAlta >>> 0, dati >>> 0, fineDati >>> 0);
    const basso = Math.max(BASSO_MINIMO, Math.min(pilaBassa >>> 0, dati >>> 0));
    osservatore.confini(basso, heap >>> 0);
    if (strumentato !== null && (heap >>> 0) > basso) {
      istanza.exports[GLOBALI.basso].value = basso;
      istanza.exports[GLOBALI.ampiezza].value = (heap >>> 0) - basso;
    }
  },
  scrittura: (dove, quanti, propria) => osservatore.scritto(dove >>> 0, quanti >>> 0, propria !== 0),
  memoria_presa: (dove, byte) => osservatore.presa(dove >>> 0, byte >>> 0),
  memoria_resa: (dove) => (osservatore.resa(dove >>> 0) ? 1 : 0),
  blocco_creato: (dove, byte, base) => osservatore.creato(dove >>> 0, byte >>> 0, base >>> 0),
  blocco_negato: (byte, base) => osservatore.negato(byte >>> 0, base >>> 0),
  blocco_rilasciato: (dove, base) => osservatore.rilasciato(dove >>> 0, base >>> 0),
  blocco_liberato: (dove, base, trattenuto) => osservatore.liberato(dove >>> 0, base >>> 0, trattenuto !== 0),
  blocco_dimenticato: (dove) => osservatore.dimenticato(dove >>> 0),
  blocco_doppio: (dove, base) => osservatore.doppio(dove >>> 0, base >>> 0),
  pausa_voluta: (base, elemento) => (osservatore.pausaVoluta(base >>> 0, elemento !== 0) ? 1 : 0),
  attendi_passo: new WebAssembly.Suspending(() => {
    svuota();
    return new Promise((riprendi) => osservatore.pausa(() => riprendi(0)));
  }),
};

// The functions of the student's own file: those whose code has a line of
// it in the line table.
function dellaStudente(righe) {
  const { inizi, righe: linee } = righe || { inizi: [], righe: [] };
  return (inizio, fine) => {
    let da = 0;
    let a = inizi.length;
    while (da < a) {
      const mezzo = (da + a) >> 1;
      if (inizi[mezzo] < inizio) da = mezzo + 1;
      else a = mezzo;
    }
    for (let k = da; k < inizi.length && inizi[k] < fine; k++) if (linee[k] > 0) return true;
    return false;
  };
}

async function avvia({ wasm, righe, posti }) {
  osservatore.lezione(righe || null, posti || null);
  try {
    strumentato = strumenta(new Uint8Array(wasm), dellaStudente(righe));
    osservatore.strumenta(strumentato);
  } catch (errore) {
    // The program runs as linked, its writes seen as changed bytes.
    if (!(errore instanceof ModuloInatteso)) throw errore;
    console.info(`writes not followed: ${errore.message}`);
    strumentato = null;
  }
  const modulo = await WebAssembly.compile(strumentato === null ? wasm : strumentato.wasm);
  const importazioni = { velmorast, wasi_snapshot_preview1: {} };
  // Any other WASI call the student's program makes says it is not there.
  for (const voce of WebAssembly.Module.imports(modulo)) {
    if (voce.module === 'wasi_snapshot_preview1') importazioni.wasi_snapshot_preview1[voce.name] = wasi[voce.name] || (() => ENOSYS);
  }
  istanza = await WebAssembly.instantiate(modulo, importazioni);
  if (strumentato !== null) {
    const e = istanza.exports;
    osservatore.blocchi.caldo = (inizio, ampiezza) => {
      e[GLOBALI.caldoBasso].value = inizio;
      e[GLOBALI.caldoAmpiezza].value = ampiezza;
    };
  }
  memoria = istanza.exports.memory;
  const principale = WebAssembly.promising(istanza.exports._start);
  try {
    await principale().finally(() => osservatore.finito());  // before `fine`, however it ends
    invia({ tipo: 'fine', codice: 0 });
  } catch (errore) {
    if (errore instanceof Uscita) invia({ tipo: 'fine', codice: errore.codice });
    else {
      // Where it trapped: the page finds its line with the debug information.
      const pila = pilaOriginale(errore && errore.stack, strumentato).map((c) => c.offset);
      invia({ tipo: 'fine', codice: 1, errore: String(errore && errore.message || errore), pila });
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
