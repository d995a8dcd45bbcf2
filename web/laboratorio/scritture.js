// Every store of the student's program, known: between the link and the run
// the program's worker (esecuzione.js) rewrites the module so that each
// store instruction (i32.store ... i64.store32, memory.fill, memory.copy)
// becomes a call to a small function appended to the module, which makes
// the same store and, for an address outside the program's stack and data,
// first tells the worker through the import velmorast.scrittura(address,
// bytes, judged) (src/console_pagina.cpp keeps it linked). judged: the
// store is in a function of the student's own file, whose writes outside
// every block end the program.
// Each call takes exactly the bytes of the store it replaces (its function
// index written as a padded LEB128, as wasm allows, and nops after it if the
// store is longer still), so that every code
// offset inside the functions stays where the debug information says; only
// the sections before the code grow (the new functions' types, their
// entries, two globals and their exports), which moves the whole code by
// one constant, spostamento, taken away from the engine's stack offsets.
// Defined functions appended after the others shift no index; the only
// import used is one the module already has.
// The allocator's own functions (malloc, free and what they call) keep
// their stores: their bookkeeping is not the program's writing.
// No DOM: scritture.test.js runs it under node on small hand-made modules.

const I32 = 0x7f;
const I64 = 0x7e;
const F32 = 0x7d;
const F64 = 0x7c;

// The store opcodes: the value's type and the bytes written.
const NEGOZI = {
  0x36: [I32, 4], 0x37: [I64, 8], 0x38: [F32, 4], 0x39: [F64, 8],
  0x3a: [I32, 1], 0x3b: [I32, 2], 0x3c: [I64, 1], 0x3d: [I64, 2], 0x3e: [I64, 4],
};
const RIEMPI = 0x0b;  // after the 0xfc prefix: memory.fill
const COPIA = 0x0a;   // memory.copy

// The allocator's functions, by their names in the module's name section.
const ALLOCATORE = /^(malloc|free|calloc|realloc|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|malloc_usable_size|sbrk|dl\w+|internal_\w+|prepend_alloc|dispose_chunk|try_realloc_chunk|tmalloc_\w+|sys_\w+|add_segment|init_\w+|release_unused_segments|change_mparam|mmap_\w+)$/;
// The functions that give the program memory outside new: a student's code
// that calls them may write into blocks the page cannot see.
const DA_MALLOC = /^(malloc|calloc|realloc|aligned_alloc|posix_memalign|memalign|valloc|strdup|strndup|getline|getdelim|open_memstream)$/;

// The import the appended functions call, and the exports of the globals
// that bound the program's stack and data (set by the worker).
export const IMPORTAZIONE = { modulo: 'velmorast', nome: 'scrittura' };
// A second range the worker may set: a block whose shown bytes are all
// marked written already, where a store has nothing more to tell.
export const GLOBALI = {
  basso: 'velmorast_scritture_basso', ampiezza: 'velmorast_scritture_ampiezza',
  caldoBasso: 'velmorast_scritture_caldo_basso', caldoAmpiezza: 'velmorast_scritture_caldo_ampiezza',
};

export class ModuloInatteso extends Error {}

// ----- reading

class Lettore {
  constructor(byte, i = 0) {
    this.b = byte;
    this.i = i;
  }

  byte() {
    if (this.i >= this.b.length) throw new ModuloInatteso('fine del modulo');
    return this.b[this.i++];
  }

  u32() {
    let v = 0;
    let spinta = 0;
    for (;;) {
      const x = this.byte();
      v += (x & 0x7f) * 2 ** spinta;
      spinta += 7;
      if ((x & 0x80) === 0) return v;
      if (spinta > 35) throw new ModuloInatteso('LEB128 troppo lungo');
    }
  }

  // A signed LEB128 skipped (its value is not needed).
  salta() {
    for (let n = 0; n < 10; n++) if ((this.byte() & 0x80) === 0) return;
    throw new ModuloInatteso('LEB128 troppo lungo');
  }

  nome() {
    const n = this.u32();
    const testo = new TextDecoder().decode(this.b.subarray(this.i, this.i + n));
    this.i += n;
    return testo;
  }
}

// ----- writing

function leb(v) {
  const fuori = [];
  do {
    let x = v % 128;
    v = Math.floor(v / 128);
    if (v > 0) x |= 0x80;
    fuori.push(x);
  } while (v > 0);
  return fuori;
}

function sleb(v) {
  const fuori = [];
  for (;;) {
    const x = v & 0x7f;
    v >>= 7;
    if ((v === 0 && (x & 0x40) === 0) || (v === -1 && (x & 0x40) !== 0)) {
      fuori.push(x);
      return fuori;
    }
    fuori.push(x | 0x80);
  }
}

// v in exactly n bytes of LEB128; null if it does not fit.
function lebLungo(v, n) {
  if (v >= 2 ** (7 * n)) return null;
  const fuori = [];
  for (let k = 0; k < n; k++) {
    const x = v % 128;
    v = Math.floor(v / 128);
    fuori.push(k < n - 1 ? x | 0x80 : x);
  }
  return fuori;
}

const vettore = (voci) => [...leb(voci.length), ...voci.flat()];
const sezione = (id, contenuto) => [id, ...leb(contenuto.length), ...contenuto];

// ----- the module's parts

function sezioni(byte) {
  if (byte.length < 8 || byte[0] !== 0 || byte[1] !== 0x61 || byte[2] !== 0x73 || byte[3] !== 0x6d || byte[4] !== 1) {
    throw new ModuloInatteso('non è un modulo WebAssembly');
  }
  const elenco = [];
  const l = new Lettore(byte, 8);
  while (l.i < byte.length) {
    const inizio = l.i;
    const id = l.byte();
    const misura = l.u32();
    const contenuto = l.i;
    l.i += misura;
    if (l.i > byte.length) throw new ModuloInatteso('sezione troncata');
    elenco.push({ id, inizio, contenuto, fine: l.i });
  }
  return elenco;
}

function tipi(byte, s) {
  const l = new Lettore(byte, s.contenuto);
  const n = l.u32();
  const elenco = [];
  for (let k = 0; k < n; k++) {
    if (l.byte() !== 0x60) throw new ModuloInatteso('tipo non di funzione');
    const parametri = [];
    for (let m = l.u32(); m > 0; m--) parametri.push(l.byte());
    const risultati = [];
    for (let m = l.u32(); m > 0; m--) risultati.push(l.byte());
    elenco.push(`${parametri.join(',')}:${risultati.join(',')}`);
  }
  return elenco;
}

function importazioni(byte, s) {
  const risultato = { funzioni: 0, globali: 0, scrittura: -1 };
  if (s === undefined) return risultato;
  const l = new Lettore(byte, s.contenuto);
  for (let n = l.u32(); n > 0; n--) {
    const modulo = l.nome();
    const nome = l.nome();
    const tipo = l.byte();
    if (tipo === 0) {
      l.u32();
      if (modulo === IMPORTAZIONE.modulo && nome === IMPORTAZIONE.nome) risultato.scrittura = risultato.funzioni;
      risultato.funzioni++;
    } else if (tipo === 1) {
      l.byte();
      limiti(l);
    } else if (tipo === 2) {
      limiti(l);
    } else if (tipo === 3) {
      l.byte();
      l.byte();
      risultato.globali++;
    } else if (tipo === 4) {
      l.byte();
      l.u32();
    } else {
      throw new ModuloInatteso(`importazione di tipo ${tipo}`);
    }
  }
  return risultato;
}

function limiti(l) {
  const segni = l.byte();
  l.u32();
  if (segni & 1) l.u32();
}

function contaVoci(byte, s) {
  return s === undefined ? 0 : new Lettore(byte, s.contenuto).u32();
}

// The function names of the name section: index -> name.
export function nomi(byte) {
  const trovati = new Map();
  for (const s of sezioni(byte)) {
    if (s.id !== 0) continue;
    const l = new Lettore(byte, s.contenuto);
    if (l.nome() !== 'name') continue;
    while (l.i < s.fine) {
      const sotto = l.byte();
      const misura = l.u32();
      const fine = l.i + misura;
      if (sotto === 1) {
        for (let n = l.u32(); n > 0; n--) {
          const indice = l.u32();
          trovati.set(indice, l.nome());
        }
      }
      l.i = fine;
    }
  }
  return trovati;
}

// ----- the code

const TIPI_VALORE = new Set([0x7f, 0x7e, 0x7d, 0x7c, 0x7b, 0x70, 0x6f]);

// Calls visita(kind, start, length, extra) for each store of a function body
// (from just after its locals to its end) and for each direct call; throws
// ModuloInatteso on an instruction it does not know.
function istruzioni(byte, da, a, visita) {
  const l = new Lettore(byte, da);
  while (l.i < a) {
    const inizio = l.i;
    const op = l.byte();
    if (op in NEGOZI) {
      const allineamento = l.u32();
      if (allineamento & 0x40) throw new ModuloInatteso('più memorie');
      const offset = l.u32();
      visita('negozio', inizio, l.i - inizio, { op, allineamento, offset });
    } else if (op >= 0x28 && op <= 0x35) {
      if (l.u32() & 0x40) throw new ModuloInatteso('più memorie');
      l.u32();
    } else if (op === 0x02 || op === 0x03 || op === 0x04 || op === 0x06) {
      const t = byte[l.i];
      if (t === 0x40 || TIPI_VALORE.has(t)) l.i++;
      else l.salta();
    } else if (op === 0x0c || op === 0x0d || op === 0x20 || op === 0x21 || op === 0x22 || op === 0x23 || op === 0x24 ||
      op === 0x25 || op === 0x26 || op === 0x07 || op === 0x08 || op === 0x09 || op === 0x18 || op === 0xd2) {
      l.u32();
    } else if (op === 0x10 || op === 0x12) {
      visita('chiamata', inizio, 0, { funzione: l.u32() });
    } else if (op === 0x11 || op === 0x13) {
      l.u32();
      l.u32();
    } else if (op === 0x0e) {
      for (let n = l.u32(); n >= 0; n--) l.u32();
    } else if (op === 0x1c) {
      for (let n = l.u32(); n > 0; n--) l.byte();
    } else if (op === 0x3f || op === 0x40) {
      l.u32();
    } else if (op === 0x41 || op === 0x42) {
      l.salta();
    } else if (op === 0x43) {
      l.i += 4;
    } else if (op === 0x44) {
      l.i += 8;
    } else if (op === 0xd0) {
      const t = byte[l.i];
      if (TIPI_VALORE.has(t) || t >= 0x69) l.i++;
      else l.salta();
    } else if (op === 0xfc) {
      const sotto = l.u32();
      if (sotto <= 7) { /* saturating truncations */ } else if (sotto === 8 || sotto === 12 || sotto === 14) {
        l.u32();
        l.u32();
      } else if (sotto === COPIA) {
        l.u32();
        l.u32();
        visita('copia', inizio, l.i - inizio, {});
      } else if (sotto === RIEMPI) {
        l.u32();
        visita('riempi', inizio, l.i - inizio, {});
      } else if (sotto === 9 || sotto === 13 || (sotto >= 15 && sotto <= 17)) {
        l.u32();
      } else {
        throw new ModuloInatteso(`istruzione 0xfc ${sotto}`);
      }
    } else if (op <= 0x01 || op === 0x05 || op === 0x0b || op === 0x0f || op === 0x19 || op === 0x1a || op === 0x1b ||
      (op >= 0x45 && op <= 0xc4) || op === 0xd1) {
      // no immediates
    } else {
      throw new ModuloInatteso(`istruzione 0x${op.toString(16)}`);
    }
  }
  if (l.i !== a) throw new ModuloInatteso('corpo troncato');
}

// ----- the rewrite

// byte: the linked module. giudicata(inizio, fine): the function whose
// body lies at these module offsets is the student's (its writes outside
// every block end the program).
// Returns { wasm, spostamento, inizioCodice, fineCodice, negozi, mancati,
// usaMalloc, nomi }: the new module; how far its code moved; where the
// original's function bodies start and end (module offsets); the stores
// rewritten and those left as they were (a function index too long for the
// room); whether the student's code calls malloc or its kin; the function
// names. Throws ModuloInatteso for a module it cannot rewrite (the program
// then runs as it is, its writes read from its memory).
export function strumenta(byte, giudicata = () => false) {
  const tutte = sezioni(byte);
  const di = (id) => tutte.find((s) => s.id === id);
  const [sTipi, sImport, sFunzioni, sGlobali, sExport, sCodice] = [1, 2, 3, 6, 7, 10].map(di);
  if (!sTipi || !sFunzioni || !sCodice || !sExport) throw new ModuloInatteso('sezioni mancanti');
  const imp = importazioni(byte, sImport);
  if (imp.scrittura < 0) throw new ModuloInatteso(`manca l'importazione ${IMPORTAZIONE.nome}`);
  const elencoTipi = tipi(byte, sTipi);
  const funzioniDefinite = contaVoci(byte, sFunzioni);
  const globaliDefinite = contaVoci(byte, sGlobali);
  const nomiFunzioni = nomi(byte);

  // The bodies, and the stores in each.
  const corpi = [];
  const l = new Lettore(byte, sCodice.contenuto);
  const quanti = l.u32();
  if (quanti !== funzioniDefinite) throw new ModuloInatteso('funzioni e corpi non tornano');
  const inizioCodice = l.i;
  let usaMalloc = false;
  for (let k = 0; k < quanti; k++) {
    const misura = l.u32();
    const inizio = l.i;
    const fine = inizio + misura;
    const indice = imp.funzioni + k;
    const nome = nomiFunzioni.get(indice) || '';
    const locali = new Lettore(byte, inizio);
    for (let n = locali.u32(); n > 0; n--) {
      locali.u32();
      locali.byte();
    }
    const siti = [];
    const propria = giudicata(inizio, fine);
    istruzioni(byte, locali.i, fine, (tipo, dove, lunghezza, extra) => {
      if (tipo === 'chiamata') {
        if (propria && DA_MALLOC.test(nomiFunzioni.get(extra.funzione) || '')) usaMalloc = true;
      } else {
        siti.push({ tipo, dove, lunghezza, ...extra });
      }
    });
    corpi.push({ inizio, fine, siti: ALLOCATORE.test(nome) ? [] : siti, propria });
    l.i = fine;
  }

  // One appended function per kind of store, offset and judgement.
  const nuoviTipi = [];
  const indiceTipo = (firma) => {
    let t = elencoTipi.indexOf(firma);
    if (t < 0) {
      t = elencoTipi.length;
      elencoTipi.push(firma);
      nuoviTipi.push(firma);
    }
    return t;
  };
  const aiutanti = new Map();
  const nuove = [];  // { tipo, corpo }
  const basso = imp.globali + globaliDefinite;
  const ampiezza = basso + 1;
  const caldo = [basso + 2, basso + 3];
  const primoAiutante = imp.funzioni + funzioniDefinite;
  const chiama = [0x10, ...leb(imp.scrittura)];
  const aiutante = (sito, giudica) => {
    const chiave = `${sito.tipo}:${sito.op}:${sito.allineamento}:${sito.offset}:${giudica}`;
    if (!aiutanti.has(chiave)) {
      aiutanti.set(chiave, primoAiutante + nuove.length);
      nuove.push(corpoAiutante(sito, giudica ? 1 : 0, { basso, ampiezza, caldo, chiama, indiceTipo }));
    }
    return aiutanti.get(chiave);
  };
  let negozi = 0;
  let mancati = 0;
  const codice = byte.slice(sCodice.contenuto, sCodice.fine);
  for (const c of corpi) {
    for (const s of c.siti) {
      const indice = aiutante(s, c.propria);
      // An index takes at most 5 bytes: the rest of a longer store, nops after the call.
      const chiamata = lebLungo(indice, Math.min(5, s.lunghezza - 1));
      if (chiamata === null) {
        mancati++;
        continue;
      }
      const nop = new Array(s.lunghezza - 1 - chiamata.length).fill(0x01);
      codice.set([0x10, ...chiamata, ...nop], s.dove - sCodice.contenuto);
      negozi++;
    }
  }

  // The new module: the same sections, five of them longer.
  const pezzi = [byte.subarray(0, 8)];
  let nuovoInizioCodice = 0;
  let lunghezza = 8;
  const aggiungi = (parte) => {
    pezzi.push(parte instanceof Uint8Array ? parte : Uint8Array.from(parte));
    lunghezza += parte.length;
  };
  // A section's entries, after its count.
  const coda = (s) => {
    const dopo = new Lettore(byte, s.contenuto);
    dopo.u32();
    return [...byte.subarray(dopo.i, s.fine)];
  };
  const globaliNuove = [0, 1, 2, 3].map(() => [I32, 1, 0x41, 0, 0x0b]);
  for (const s of tutte) {
    if (s.id === 1) {
      const nuovi = nuoviTipi.map((f) => {
        const [p, r] = f.split(':').map((x) => (x === '' ? [] : x.split(',').map(Number)));
        return [0x60, ...vettore(p), ...vettore(r)];
      });
      aggiungi(sezione(1, [...leb(elencoTipi.length), ...coda(s), ...nuovi.flat()]));
    } else if (s.id === 3) {
      aggiungi(sezione(3, [...leb(funzioniDefinite + nuove.length), ...coda(s), ...nuove.flatMap((f) => leb(f.tipo))]));
    } else if (s.id === 6) {
      aggiungi(sezione(6, [...leb(globaliDefinite + globaliNuove.length), ...coda(s), ...globaliNuove.flat()]));
    } else if (s.id === 7) {
      if (sGlobali === undefined) {
        // No global section before: one, in its place before the exports.
        aggiungi(sezione(6, [...leb(globaliNuove.length), ...globaliNuove.flat()]));
      }
      const nome = (t) => [...leb(new TextEncoder().encode(t).length), ...new TextEncoder().encode(t)];
      aggiungi(sezione(7, [...leb(contaVoci(byte, s) + 4), ...coda(s),
        ...nome(GLOBALI.basso), 3, ...leb(basso), ...nome(GLOBALI.ampiezza), 3, ...leb(ampiezza),
        ...nome(GLOBALI.caldoBasso), 3, ...leb(caldo[0]), ...nome(GLOBALI.caldoAmpiezza), 3, ...leb(caldo[1])]));
    } else if (s.id === 10) {
      const testa = leb(quanti + nuove.length);
      const corpiNuovi = nuove.flatMap((f) => [...leb(f.corpo.length), ...f.corpo]);
      const dopoIlConto = codice.subarray(inizioCodice - sCodice.contenuto);
      const contenuto = testa.length + dopoIlConto.length + corpiNuovi.length;
      const intestazione = [10, ...leb(contenuto), ...testa];
      nuovoInizioCodice = lunghezza + intestazione.length;
      aggiungi(intestazione);
      aggiungi(dopoIlConto);
      aggiungi(corpiNuovi);
    } else {
      aggiungi(byte.subarray(s.inizio, s.fine));
    }
  }
  const wasm = new Uint8Array(lunghezza);
  let i = 0;
  for (const p of pezzi) {
    wasm.set(p, i);
    i += p.length;
  }
  return {
    wasm, spostamento: nuovoInizioCodice - inizioCodice, inizioCodice, fineCodice: sCodice.fine,
    negozi, mancati, usaMalloc, nomi: nomiFunzioni,
  };
}

// The body of the function that stands for one store: if the address lies
// in [basso, basso + ampiezza) (the stack and the data), or in the hot
// block's range, only the store; else first the import, with the address,
// the bytes and giudica.
function corpoAiutante(sito, giudica, { basso, ampiezza, caldo, chiama, indiceTipo }) {
  const nel = (indirizzo, [da, per]) => [...indirizzo, 0x23, ...leb(da), 0x6b, 0x23, ...leb(per), 0x49];
  const nelConfine = (indirizzo) => nel(indirizzo, [basso, ampiezza]);
  if (sito.tipo === 'negozio') {
    const [valore, misura] = NEGOZI[sito.op];
    const indirizzo = [0x20, 0, 0x41, ...sleb(sito.offset | 0), 0x6a];
    const negozio = [0x20, 0, 0x20, 1, sito.op, ...leb(sito.allineamento), ...leb(sito.offset)];
    return {
      tipo: indiceTipo(`${I32},${valore}:`),
      corpo: [0, ...nelConfine(indirizzo), 0x04, 0x40, ...negozio, 0x0f, 0x0b,
        ...nel(indirizzo, caldo), 0x04, 0x40, ...negozio, 0x0f, 0x0b,
        ...indirizzo, 0x41, ...sleb(misura), 0x41, giudica, ...chiama, ...negozio, 0x0b],
    };
  }
  // memory.fill (d, valore, n) and memory.copy (d, s, n): the n bytes from d.
  const istruzione = sito.tipo === 'riempi' ? [0xfc, RIEMPI, 0] : [0xfc, COPIA, 0, 0];
  const fa = [0x20, 0, 0x20, 1, 0x20, 2, ...istruzione];
  const resta = [0x23, ...leb(ampiezza), 0x20, 0, 0x23, ...leb(basso), 0x6b, 0x6b, 0x20, 2, 0x4f];
  return {
    tipo: indiceTipo(`${I32},${I32},${I32}:`),
    corpo: [0, ...nelConfine([0x20, 0]), 0x04, 0x40, ...resta, 0x04, 0x40, ...fa, 0x0f, 0x0b, 0x0b,
      0x20, 0, 0x20, 2, 0x41, giudica, ...chiama, ...fa, 0x0b],
  };
}

// A stack as the engine writes it, with the rewritten module's offsets:
// [{ funzione, offset }] innermost first, offsets of the original module;
// the appended functions' frames left out.
export function pilaOriginale(testo, strumentato) {
  const cornici = [];
  for (const m of String(testo).matchAll(/wasm-function\[(\d+)\]:0x([0-9a-f]+)/g)) {
    const offset = Number.parseInt(m[2], 16) - (strumentato ? strumentato.spostamento : 0);
    if (strumentato && offset >= strumentato.fineCodice) continue;
    cornici.push({ funzione: Number(m[1]), offset });
  }
  return cornici;
}
