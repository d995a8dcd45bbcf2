// The Laboratorio's compiler, a module worker that lives as long as the
// page: it fetches the compiler (npm's @yowasp/clang, in clang/) once, then
// compiles the student's text with the lesson's precompiled header and links
// it with the console's objects (all made by web/strumenti/laboratorio.mjs,
// which also gives the flags in laboratorio.json, and bundles this module
// with the reader of the debug information and the compiler's messages).
//
// page -> worker
//   carica   {}              fetch the compiler and its files
//   compila  { id, testo }   compile and link testo as Velmorast.cpp
// (a compile is stopped by ending this worker: the page makes another)
// worker -> page
//   avanzamento { fatti, totale }   bytes fetched so far, of totale
//   pronto      {}                  the compiler is ready
//   mancato     { messaggio }       it could not be fetched
//   compilato   { id, wasm, ms, righe, posti, msDebug, avvisi, nomi, conPch, senzaDebug }
//                                   the program (an ArrayBuffer, transferred),
//                                   the time to compile and link it, and
//                                   what its debug information says
//                                   (dwarf.js): righe { inizi, righe } the
//                                   line of Velmorast.cpp at each module
//                                   offset, posti { funzioni } its functions
//                                   and their variables' places in the frame
//                                   (empty if it could not be read), msDebug
//                                   the time to read them; avvisi the
//                                   compiler's warnings, as errori's
//                                   list; nomi { inizi, fini, nomi } the
//                                   functions that tell a trap's cause
//                                   (analisi.js, messaggi.js's CAUSE);
//                                   conPch whether the precompiled header
//                                   served; senzaDebug true when its lines
//                                   were too long for debug information
//   errori      { id, errori, avvisi, testo, ms, conPch }
//                                   it did not compile: errori a list of
//                                   { riga, colonna, messaggio } (riga 0: no
//                                   line, e.g. from the linker), testo the
//                                   compiler's whole output
import { runClang } from './clang/bundle.js';
import { leggi } from './dwarf.js';
import { avvisi, errori, NOMI_UTILI, SENZA_MAIN } from './messaggi.js';
import { conPrecompilata, funzioni, misura, RIGA_LUNGA, soloNomi } from './analisi.js';

let descrizione = null;
let file = null;  // the files every compile gets
let pronto = null;

async function carica() {
  descrizione = await (await fetch('laboratorio.json', { cache: 'no-cache' })).json();
  const totale = Object.values(descrizione.file).reduce((a, b) => a + b, 0);
  let altri = 0;
  let delCompilatore = 0;
  const avvisa = () => postMessage({ tipo: 'avanzamento', fatti: Math.min(altri + delCompilatore, totale), totale });
  avvisa();
  const scarica = async (nome) => {
    const risposta = await fetch(nome);
    if (!risposta.ok) throw new Error(`${nome}: ${risposta.status}`);
    const pezzi = [];
    const lettore = risposta.body.getReader();
    for (;;) {
      const { done, value } = await lettore.read();
      if (done) break;
      pezzi.push(value);
      altri += value.length;
      avvisa();
    }
    return new Uint8Array(await new Blob(pezzi).arrayBuffer());
  };
  const [, pch, consoleH, labH, ...oggetti] = await Promise.all([
    // args null: the compiler's files are fetched, nothing runs.
    runClang(null, {}, { fetchProgress: ({ doneLength }) => { delCompilatore = doneLength; avvisa(); } }),
    scarica('lab.pch'),
    fetch('console.h').then((r) => r.text()), fetch('lab.h').then((r) => r.text()),
    ...descrizione.oggetti.map(scarica),
  ]);
  file = { 'lab.h': labH, 'lab.pch': pch, 'console.h': consoleH };
  descrizione.oggetti.forEach((nome, k) => { file[nome] = oggetti[k]; });
}


// The compiler's words when its WASI layer has no descriptor left (see
// laboratorio.mjs): the same file is then compiled without the header.
const SENZA_DESCRITTORI = /cannot open file '[^']*': Out of memory/;

async function compila({ id, testo }) {
  await pronto;
  const inizio = performance.now();
  const uscita = [];
  const raccogli = (byte) => { if (byte) uscita.push(byte); };
  const d = descrizione;
  const senzaDebug = misura(testo).rigaPiuLunga > RIGA_LUNGA;
  const studente = senzaDebug ? d.opzioniStudente.filter((o) => !/^-g/.test(o)) : d.opzioniStudente;
  let conPch = conPrecompilata(testo, d.precompilate);
  const esegui = () => runClang(['clang++', ...d.opzioni, ...studente, ...d.opzioniLink,
    ...(conPch ? ['-include-pch', 'lab.pch'] : []), 'Velmorast.cpp', ...d.oggetti, '-o', 'programma.wasm'],
  { ...file, 'Velmorast.cpp': testo }, { stdout: raccogli, stderr: raccogli, decodeASCII: false });
  const letto = async () => new TextDecoder().decode(await new Blob(uscita).arrayBuffer());
  try {
    let fatti;
    try {
      fatti = await esegui();
    } catch (errore) {
      if (!conPch || !SENZA_DESCRITTORI.test(await letto())) throw errore;
      uscita.length = 0;
      conPch = false;
      fatti = await esegui();
    }
    const wasm = fatti['programma.wasm'];
    const testoUscita = await letto();
    const tutte = funzioni(wasm);
    if (tutte.nomi.includes(SENZA_MAIN)) {
      // The C library links without main, and its call traps at the start.
      const trovati = errori(`wasm-ld: error: undefined symbol: main\n`, testo);
      postMessage({ tipo: 'errori', id, errori: trovati, avvisi: avvisi(testoUscita), testo: testoUscita, ms: performance.now() - inizio, conPch });
      return;
    }
    const ms = performance.now() - inizio;
    let debug = { righe: { inizi: [], righe: [] }, posti: { funzioni: [] } };
    try {
      if (!senzaDebug) debug = leggi(wasm, 'Velmorast.cpp');
    } catch (errore) {
      // The program runs all the same, without its lines and variables.
      console.error(`debug information: ${errore && errore.message}`);
    }
    const msDebug = performance.now() - inizio - ms;
    const copia = wasm.slice().buffer;
    postMessage({ tipo: 'compilato', id, wasm: copia, ms, righe: debug.righe, posti: debug.posti, msDebug,
      avvisi: avvisi(testoUscita), nomi: soloNomi(tutte, NOMI_UTILI), conPch, senzaDebug }, [copia]);
  } catch (errore) {
    const testoErrori = await letto();
    const trovati = errori(testoErrori, testo);
    if (trovati.length === 0) trovati.push({ riga: 0, colonna: 0, messaggio: testoErrori.trim() || String(errore) });
    postMessage({ tipo: 'errori', id, errori: trovati, avvisi: avvisi(testoErrori), testo: testoErrori, ms: performance.now() - inizio, conPch });
  }
}

const dallaPagina = {
  carica() {
    if (pronto === null) {
      pronto = carica();
      pronto.then(() => postMessage({ tipo: 'pronto' }), (errore) => {
        pronto = null;
        postMessage({ tipo: 'mancato', messaggio: String(errore && errore.message || errore) });
      });
    }
  },
  compila,
};

onmessage = (evento) => {
  const tipo = evento.data && evento.data.tipo;
  if (!Object.prototype.hasOwnProperty.call(dallaPagina, tipo)) throw new Error(`compiler: unknown message ${JSON.stringify(tipo)}`);
  dallaPagina[tipo](evento.data);
};
