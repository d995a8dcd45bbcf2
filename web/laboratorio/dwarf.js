// The student's program's debug information, read as a debugger reads it:
// from the DWARF sections clang and wasm-ld leave in the linked module
// (DWARF 4 or 5, wasm32), the same two tables the lesson gets at build time
// (web/strumenti/righe.js and variabili.js), so that the watcher
// (web/lavoro/osservatore.js) treats both alike:
//   righe = { inizi: [offset...], righe: [line...] }: ascending MODULE byte
//     offsets (as the engines print them in a stack, wasm-function[K]:0xHEX)
//     where the line changes, and the line of the student's file there (0:
//     code from another file);
//   posti = { funzioni: [{ nome, righe: [first, last], variabili: [{ nome,
//     tipo, byte, lettura, offset, righe: [a, b, declared], puntato? }],
//     righeDiRand: [line...] }] }:
//     each function of the student's file, each variable's offset from the
//     frame base (DW_OP_fbreg; null: not in the frame), how the panel reads
//     it ('int', 'unsigned', 'puntatore', 'bool', 'char', 'double' or null),
//     the lines of its block, and the lines of the function's calls to rand;
//     also codice: [[from, to)...], the module offsets of the function's code
//     (two instances of a template share their lines, not their frames).
//     The narrowest function first, so that a lookup by line finds the
//     innermost.
// DWARF's code addresses in wasm count from the start of the Code section's
// contents; the engines count from the start of the module: the Code
// section's offset is added. It runs in the compiler's worker and under
// node (dwarf.test.js).
import { rigaA } from '../lavoro/tabella.js';


const decodificatore = new TextDecoder();

// ----- bytes

class Lettore {
  constructor(byte, pos = 0) {
    this.b = byte;
    this.pos = pos;
  }

  u8() { return this.b[this.pos++]; }
  u16() { const v = this.b[this.pos] | (this.b[this.pos + 1] << 8); this.pos += 2; return v; }
  u24() { const v = this.u16(); return v + this.u8() * 0x10000; }
  u32() { const v = (this.b[this.pos] | (this.b[this.pos + 1] << 8) | (this.b[this.pos + 2] << 16)) + this.b[this.pos + 3] * 0x1000000; this.pos += 4; return v; }
  u64() { const basso = this.u32(); const alto = this.u32(); return alto * 0x100000000 + basso; }
  i8() { const v = this.u8(); return v >= 0x80 ? v - 0x100 : v; }

  uleb() {
    let v = 0;
    let per = 1;
    for (;;) {
      const c = this.b[this.pos++];
      if (c === undefined) throw new Error('dwarf: read past the end');
      v += (c & 0x7f) * per;
      per *= 128;
      if ((c & 0x80) === 0) return v;
    }
  }

  sleb() {
    let v = 0;
    let per = 1;
    let c;
    do {
      c = this.b[this.pos++];
      if (c === undefined) throw new Error('dwarf: read past the end');
      v += (c & 0x7f) * per;
      per *= 128;
    } while (c & 0x80);
    return c & 0x40 ? v - per : v;
  }

  salta(n) { this.pos += n; }
  saltaLeb() { while (this.b[this.pos++] & 0x80) { /* the next byte */ } }

  pezzo(n) {
    const p = this.b.subarray(this.pos, this.pos + n);
    this.pos += n;
    return p;
  }

  stringa() {
    const fine = this.b.indexOf(0, this.pos);
    if (fine < 0) throw new Error('dwarf: unterminated string');
    const s = decodificatore.decode(this.b.subarray(this.pos, fine));
    this.pos = fine + 1;
    return s;
  }
}

const stringaA = (sezione, offset) => (sezione === undefined ? '' : new Lettore(sezione, offset).stringa());

// ----- the module

// The custom sections by name, where the Code section's contents begin
// and each function body's place in them, how many functions are imported,
// and the function names of the "name" section.
function modulo(wasm) {
  const b = wasm instanceof Uint8Array ? wasm : new Uint8Array(wasm);
  if (b.length < 8 || b[0] !== 0 || b[1] !== 0x61 || b[2] !== 0x73 || b[3] !== 0x6d) throw new Error('dwarf: not a wasm module');
  const m = { byte: b, sezioni: {}, codice: -1, fineCodice: -1, corpi: [], importate: 0, nomi: new Map() };
  const l = new Lettore(b, 8);
  while (l.pos < b.length) {
    const id = l.u8();
    const misura = l.uleb();
    const inizio = l.pos;
    const fine = inizio + misura;
    if (id === 0) {
      const lunghezza = l.uleb();
      const nome = decodificatore.decode(l.pezzo(lunghezza));
      m.sezioni[nome] = b.subarray(l.pos, fine);
    } else if (id === 2) {
      m.importate = importazioniDiFunzioni(new Lettore(b, inizio));
    } else if (id === 10) {
      m.codice = inizio;
      m.fineCodice = fine;
      const c = new Lettore(b, inizio);
      const quanti = c.uleb();
      for (let k = 0; k < quanti; k++) {
        const lunghezza = c.uleb();
        m.corpi.push([c.pos - inizio, c.pos + lunghezza - inizio]);
        c.salta(lunghezza);
      }
    }
    l.pos = fine;
  }
  if (m.codice < 0) throw new Error('dwarf: the module has no code');
  if (m.sezioni.name) leggiNomi(m.sezioni.name, m.nomi);
  return m;
}

function importazioniDiFunzioni(l) {
  let funzioni = 0;
  const quante = l.uleb();
  for (let k = 0; k < quante; k++) {
    l.salta(l.uleb());
    l.salta(l.uleb());
    const tipo = l.u8();
    if (tipo === 0) { funzioni++; l.uleb(); }
    else if (tipo === 1) { l.sleb(); limiti(l); }
    else if (tipo === 2) limiti(l);
    else if (tipo === 3) { l.sleb(); l.u8(); }
    else if (tipo === 4) { l.u8(); l.uleb(); }
    else throw new Error(`dwarf: import of kind ${tipo}`);
  }
  return funzioni;
}

function limiti(l) {
  const segni = l.u8();
  l.uleb();
  if (segni & 1) l.uleb();
}

function leggiNomi(sezione, nomi) {
  const l = new Lettore(sezione);
  while (l.pos < sezione.length) {
    const id = l.u8();
    const misura = l.uleb();
    const fine = l.pos + misura;
    if (id === 1) {
      const quanti = l.uleb();
      for (let k = 0; k < quanti; k++) {
        const indice = l.uleb();
        nomi.set(indice, decodificatore.decode(l.pezzo(l.uleb())));
      }
    }
    l.pos = fine;
  }
}

// ----- .debug_abbrev and .debug_info

// The DWARF names, in short: definisce is DW_AT_specification (an
// out-of-line definition's link to its declaration), senzaNome
// DW_TAG_unspecified_type (decltype(nullptr)).
const TAG = {
  array: 0x01, classe: 0x02, enumerazione: 0x04, parametro: 0x05, blocco: 0x0b, puntatore: 0x0f, riferimento: 0x10,
  unita: 0x11, struttura: 0x13, funzioneTipo: 0x15, typedef: 0x16, unione: 0x17, inline: 0x1d, intervallo: 0x21,
  base: 0x24, costante: 0x26, funzione: 0x2e, variabile: 0x34, volatile: 0x35, namespace: 0x39, senzaNome: 0x3b,
  riferimentoRvalue: 0x42,
};
const AT = {
  location: 0x02, name: 0x03, byteSize: 0x0b, stmtList: 0x10, lowPc: 0x11, highPc: 0x12, compDir: 0x1b,
  upperBound: 0x2f, abstractOrigin: 0x31, count: 0x37, declFile: 0x3a, declLine: 0x3b, encoding: 0x3e, frameBase: 0x40,
  definisce: 0x47, type: 0x49, ranges: 0x55, strOffsetsBase: 0x72, addrBase: 0x73, rnglistsBase: 0x74,
  exportSymbols: 0x89,
};

function abbreviazioni(sezione, offset) {
  const tabella = new Map();
  const l = new Lettore(sezione, offset);
  for (;;) {
    const codice = l.uleb();
    if (codice === 0) return tabella;
    const voce = { tag: l.uleb(), figli: l.u8() === 1, attributi: [] };
    for (;;) {
      const at = l.uleb();
      const forma = l.uleb();
      if (at === 0 && forma === 0) break;
      voce.attributi.push([at, forma, forma === 0x21 ? l.sleb() : 0]);
    }
    tabella.set(codice, voce);
  }
}

// A value as its form has it. Indexes into other sections (strx, addrx,
// rnglistx) and references are kept as such and resolved by the unit.
function valore(l, forma, unita, costante) {
  switch (forma) {
    case 0x01: return unita.misuraIndirizzo === 8 ? l.u64() : l.u32();
    case 0x03: return l.pezzo(l.u16());
    case 0x04: return l.pezzo(l.u32());
    case 0x05: return l.u16();
    case 0x06: return l.u32();
    case 0x07: return l.u64();
    case 0x08: return l.stringa();
    case 0x09: case 0x18: return l.pezzo(l.uleb());
    case 0x0a: return l.pezzo(l.u8());
    case 0x0b: return l.u8();
    case 0x0c: return l.u8() !== 0;
    case 0x0d: return l.sleb();
    case 0x0e: return { strp: l.u32() };
    case 0x0f: return l.uleb();
    case 0x10: return { rif: l.u32() };
    case 0x11: return { rif: unita.offset + l.u8() };
    case 0x12: return { rif: unita.offset + l.u16() };
    case 0x13: return { rif: unita.offset + l.u32() };
    case 0x14: return { rif: unita.offset + l.u64() };
    case 0x15: return { rif: unita.offset + l.uleb() };
    case 0x16: return valore(l, l.uleb(), unita, costante);
    case 0x17: return l.u32();
    case 0x19: return true;
    case 0x1a: return { strx: l.uleb() };
    case 0x1b: return { addrx: l.uleb() };
    case 0x1c: return l.u32();
    case 0x1d: return l.u32();
    case 0x1e: return l.pezzo(16);
    case 0x1f: return { lineStrp: l.u32() };
    case 0x20: return l.pezzo(8);
    case 0x21: return costante;
    case 0x22: return { loclistx: l.uleb() };
    case 0x23: return { rnglistx: l.uleb() };
    case 0x24: return l.u64();
    case 0x25: return { strx: l.u8() };
    case 0x26: return { strx: l.u16() };
    case 0x27: return { strx: l.u24() };
    case 0x28: return { strx: l.u32() };
    case 0x29: return { addrx: l.u8() };
    case 0x2a: return { addrx: l.u16() };
    case 0x2b: return { addrx: l.u24() };
    case 0x2c: return { addrx: l.u32() };
    default: throw new Error(`dwarf: form 0x${forma.toString(16)}`);
  }
}

// The units of .debug_info, each with the tree of its entries:
// { tag, attributi: Map(at -> value), figli, genitore, offset }.
function unita(sezioni) {
  const info = sezioni['.debug_info'];
  const abbrev = sezioni['.debug_abbrev'];
  if (info === undefined || abbrev === undefined) return [];
  const elenco = [];
  const l = new Lettore(info);
  while (l.pos + 11 <= info.length) {
    const offset = l.pos;
    const lunghezza = l.u32();
    if (lunghezza >= 0xfffffff0) throw new Error('dwarf: 64-bit DWARF');
    const fine = l.pos + lunghezza;
    const versione = l.u16();
    const u = { offset, versione, misuraIndirizzo: 4, voci: new Map(), radice: null, sezioni };
    let offsetAbbrev;
    if (versione >= 5) {
      const tipo = l.u8();
      u.misuraIndirizzo = l.u8();
      offsetAbbrev = l.u32();
      if (tipo !== 1 && tipo !== 3) { l.pos = fine; continue; }  // only compile and partial units
    } else {
      offsetAbbrev = l.u32();
      u.misuraIndirizzo = l.u8();
    }
    const tabella = abbreviazioni(abbrev, offsetAbbrev);
    const pila = [];
    while (l.pos < fine) {
      const voceOffset = l.pos;
      const codice = l.uleb();
      if (codice === 0) { pila.pop(); continue; }
      const a = tabella.get(codice);
      if (a === undefined) throw new Error(`dwarf: abbreviation ${codice} missing`);
      const voce = { tag: a.tag, attributi: new Map(), figli: [], genitore: pila.length > 0 ? pila[pila.length - 1] : null, offset: voceOffset };
      for (const [at, forma, costante] of a.attributi) {
        voce.attributi.set(at, valore(l, forma, u, costante));
        // high_pc is an address in these forms, a length from low_pc in the others.
        if (at === AT.highPc) voce.altoAssoluto = forma === 0x01 || forma === 0x1b || (forma >= 0x29 && forma <= 0x2c);
      }
      if (voce.genitore === null) u.radice = voce;
      else voce.genitore.figli.push(voce);
      u.voci.set(voceOffset, voce);
      if (a.figli) pila.push(voce);
    }
    l.pos = fine;
    if (u.radice !== null) elenco.push(u);
  }
  return elenco;
}

// An attribute's value with the unit's indexes resolved.
function attributo(u, voce, at) {
  const v = voce.attributi.get(at);
  if (v === undefined || v === null || typeof v !== 'object' || v instanceof Uint8Array) return v;
  const s = u.sezioni;
  const base = (chiave, predefinita) => {
    const b = u.radice.attributi.get(chiave);
    return typeof b === 'number' ? b : predefinita;
  };
  if ('strp' in v) return stringaA(s['.debug_str'], v.strp);
  if ('lineStrp' in v) return stringaA(s['.debug_line_str'], v.lineStrp);
  if ('strx' in v) {
    const offsets = s['.debug_str_offsets'];
    if (offsets === undefined) return '';
    return stringaA(s['.debug_str'], new Lettore(offsets, base(AT.strOffsetsBase, 8) + 4 * v.strx).u32());
  }
  if ('addrx' in v) {
    const indirizzi = s['.debug_addr'];
    if (indirizzi === undefined) return undefined;
    const l = new Lettore(indirizzi, base(AT.addrBase, 8) + u.misuraIndirizzo * v.addrx);
    return u.misuraIndirizzo === 8 ? l.u64() : l.u32();
  }
  if ('rif' in v) return u.voci.get(v.rif);
  return v;  // rnglistx, loclistx: resolved where they are used
}

// The code ranges of an entry: [[from, to)...], DWARF addresses.
function intervalli(u, voce) {
  const basso = attributo(u, voce, AT.lowPc);
  const alto = attributo(u, voce, AT.highPc);
  if (typeof basso === 'number' && typeof alto === 'number') return [[basso, voce.altoAssoluto ? alto : basso + alto]];
  const r = voce.attributi.get(AT.ranges);
  if (r === undefined) return [];
  const baseUnita = attributo(u, u.radice, AT.lowPc);
  return u.versione >= 5 ? listaIntervalli(u, r, typeof baseUnita === 'number' ? baseUnita : 0)
    : intervalliV4(u, r, typeof baseUnita === 'number' ? baseUnita : 0);
}

function intervalliV4(u, offset, base) {
  const s = u.sezioni['.debug_ranges'];
  if (s === undefined) return [];
  const l = new Lettore(s, offset);
  const tutti = u.misuraIndirizzo === 8 ? 2 ** 64 - 1 : 0xffffffff;
  const trovati = [];
  for (;;) {
    const da = u.misuraIndirizzo === 8 ? l.u64() : l.u32();
    const a = u.misuraIndirizzo === 8 ? l.u64() : l.u32();
    if (da === 0 && a === 0) return trovati;
    if (da === tutti) base = a;
    else trovati.push([base + da, base + a]);
  }
}

function listaIntervalli(u, r, base) {
  const s = u.sezioni['.debug_rnglists'];
  if (s === undefined) return [];
  let offset = r;
  if (typeof r === 'object' && 'rnglistx' in r) {
    const inizio = u.radice.attributi.get(AT.rnglistsBase);
    const radiceLista = typeof inizio === 'number' ? inizio : 12;
    offset = radiceLista + new Lettore(s, radiceLista + 4 * r.rnglistx).u32();
  }
  const indirizzo = (l) => (u.misuraIndirizzo === 8 ? l.u64() : l.u32());
  const daIndice = (i) => attributo(u, { attributi: new Map([[AT.lowPc, { addrx: i }]]) }, AT.lowPc);
  const l = new Lettore(s, offset);
  const trovati = [];
  for (;;) {
    const tipo = l.u8();
    if (tipo === 0) return trovati;
    if (tipo === 1) base = daIndice(l.uleb());
    else if (tipo === 2) { const da = daIndice(l.uleb()); trovati.push([da, daIndice(l.uleb())]); }
    else if (tipo === 3) { const da = daIndice(l.uleb()); trovati.push([da, da + l.uleb()]); }
    else if (tipo === 4) { const da = l.uleb(); trovati.push([base + da, base + l.uleb()]); }
    else if (tipo === 5) base = indirizzo(l);
    else if (tipo === 6) { const da = indirizzo(l); trovati.push([da, indirizzo(l)]); }
    else if (tipo === 7) { const da = indirizzo(l); trovati.push([da, da + l.uleb()]); }
    else throw new Error(`dwarf: range list entry ${tipo}`);
  }
}

// ----- .debug_line

// The rows of a unit's line program, [address, file, line, end of sequence],
// and its files' paths (index as the program gives it).
function programmaRighe(sezioni, offset, misuraIndirizzo, cartellaUnita) {
  const s = sezioni['.debug_line'];
  const l = new Lettore(s, offset);
  const lunghezza = l.u32();
  const fine = l.pos + lunghezza;
  const versione = l.u16();
  if (versione >= 5) { misuraIndirizzo = l.u8(); l.u8(); }
  const lunghezzaTesta = l.u32();
  const inizioProgramma = l.pos + lunghezzaTesta;
  const minimo = l.u8();
  if (versione >= 4) l.u8();  // maximum operations per instruction: 1 on wasm
  const predefinitoStmt = l.u8();
  void predefinitoStmt;
  const baseRiga = l.i8();
  const ampiezza = l.u8();
  const baseOpcode = l.u8();
  const lunghezzeStandard = [];
  for (let k = 1; k < baseOpcode; k++) lunghezzeStandard.push(l.u8());
  const cartelle = [];
  const file = [];
  if (versione >= 5) {
    const voci = (aggiungi) => {
      const formati = [];
      for (let n = l.u8(), k = 0; k < n; k++) formati.push([l.uleb(), l.uleb()]);
      for (let n = l.uleb(), k = 0; k < n; k++) {
        const voce = {};
        for (const [tipo, forma] of formati) {
          const v = valore(l, forma, { misuraIndirizzo, offset: 0 }, 0);
          let testo = v;
          if (v && typeof v === 'object' && 'lineStrp' in v) testo = stringaA(sezioni['.debug_line_str'], v.lineStrp);
          else if (v && typeof v === 'object' && 'strp' in v) testo = stringaA(sezioni['.debug_str'], v.strp);
          if (tipo === 1) voce.nome = testo;
          else if (tipo === 2) voce.cartella = v;
        }
        aggiungi(voce);
      }
    };
    voci((v) => cartelle.push(v.nome));
    voci((v) => file.push(unisci(cartelle[v.cartella || 0], v.nome)));
  } else {
    cartelle.push(cartellaUnita);
    for (let c = l.stringa(); c !== ''; c = l.stringa()) cartelle.push(c);
    file.push(null);  // files count from 1
    for (let n = l.stringa(); n !== ''; n = l.stringa()) {
      const cartella = l.uleb();
      l.uleb();
      l.uleb();
      file.push(unisci(cartelle[cartella], n));
    }
  }
  l.pos = inizioProgramma;
  const righe = [];
  let indirizzo = 0;
  let fileAttuale = 1;
  let riga = 1;
  const azzera = () => { indirizzo = 0; fileAttuale = 1; riga = 1; };
  while (l.pos < fine) {
    const op = l.u8();
    if (op >= baseOpcode) {
      const scarto = op - baseOpcode;
      indirizzo += Math.floor(scarto / ampiezza) * minimo;
      riga += baseRiga + (scarto % ampiezza);
      righe.push([indirizzo, fileAttuale, riga, false]);
    } else if (op === 0) {
      const n = l.uleb();
      const dopo = l.pos + n;
      const sotto = l.u8();
      if (sotto === 1) {
        righe.push([indirizzo, fileAttuale, riga, true]);
        azzera();
      } else if (sotto === 2) {
        indirizzo = misuraIndirizzo === 8 ? l.u64() : l.u32();
      } else if (sotto === 3) {
        const nome = l.stringa();
        const cartella = l.uleb();
        file.push(unisci(cartelle[cartella], nome));
      }
      l.pos = dopo;
    } else if (op === 1) righe.push([indirizzo, fileAttuale, riga, false]);
    else if (op === 2) indirizzo += l.uleb() * minimo;
    else if (op === 3) riga += l.sleb();
    else if (op === 4) fileAttuale = l.uleb();
    else if (op === 5) l.uleb();
    else if (op === 8) indirizzo += Math.floor((255 - baseOpcode) / ampiezza) * minimo;
    else if (op === 9) indirizzo += l.u16();
    else if (op === 12) l.uleb();
    else if (op === 6 || op === 7 || op === 10 || op === 11) { /* no operands */ }
    else for (let k = 0; k < lunghezzeStandard[op - 1]; k++) l.uleb();
  }
  return { righe, file };
}

function unisci(cartella, nome) {
  if (nome === undefined || nome === null) return '';
  if (nome.startsWith('/') || !cartella) return nome;
  return `${cartella.replace(/\/+$/, '')}/${nome}`;
}

// Whether a path is the student's file: its name, in the compiler's own
// folder (the file is given to the compiler with no folder).
function eIlFile(percorso, voluto) {
  if (!percorso) return false;
  const normale = percorso.replace(/^(\.\/)+/, '').replace(/^\/+/, '');
  return normale === voluto;
}

// ----- the code: calls to a function

// The DWARF addresses of the calls in one function body whose target is
// one of the function indexes in bersagli. The instructions are decoded
// one by one (an immediate may hold the call's opcode as a byte); an
// instruction this reader does not know ends the search in that body.
function chiamate(m, corpo, bersagli) {
  const l = new Lettore(m.byte, m.codice + corpo[0]);
  const fine = m.codice + corpo[1];
  const trovate = [];
  for (let n = l.uleb(), k = 0; k < n; k++) {
    l.saltaLeb();
    const t = l.u8();
    if (t === 0x63 || t === 0x64) l.sleb();
  }
  const memoria = () => { const allineamento = l.uleb(); if (allineamento & 0x40) l.uleb(); l.uleb(); };
  while (l.pos < fine) {
    const dove = l.pos;
    const op = l.u8();
    if (op === 0x10) {
      if (bersagli.has(l.uleb())) trovate.push(dove - m.codice);
    } else if (op <= 0x01 || op === 0x05 || op === 0x0b || op === 0x0f || op === 0x1a || op === 0x1b || op === 0x19 || op === 0x0a ||
      (op >= 0x45 && op <= 0xc4) || op === 0xd1 || op === 0xd3 || op === 0xd4) {
      // no immediates
    } else if (op >= 0x02 && op <= 0x04) l.sleb();
    else if (op === 0x06) l.sleb();
    else if (op === 0x07 || op === 0x08 || op === 0x09 || op === 0x0c || op === 0x0d || op === 0x12 || op === 0x14 || op === 0x15 ||
      op === 0x18 || (op >= 0x20 && op <= 0x26) || op === 0x3f || op === 0x40 || op === 0xd2 || op === 0xd5 || op === 0xd6) l.uleb();
    else if (op === 0x0e) { for (let n = l.uleb(), k = 0; k <= n; k++) l.uleb(); }
    else if (op === 0x11 || op === 0x13) { l.uleb(); l.uleb(); }
    else if (op === 0x1c) { for (let n = l.uleb(), k = 0; k < n; k++) l.u8(); }
    else if (op >= 0x28 && op <= 0x3e) memoria();
    else if (op === 0x41 || op === 0x42) l.saltaLeb();
    else if (op === 0x43) l.salta(4);
    else if (op === 0x44) l.salta(8);
    else if (op === 0xd0) l.sleb();
    else if (op === 0xfc) {
      const sotto = l.uleb();
      if (sotto <= 7) { /* saturating truncations */ }
      else if (sotto === 8 || sotto === 10 || sotto === 12 || sotto === 14) { l.uleb(); l.uleb(); }
      else if (sotto <= 17) l.uleb();
      else break;
    } else if (op === 0xfd) {
      const sotto = l.uleb();
      if (sotto <= 11 || sotto === 92 || sotto === 93) memoria();
      else if (sotto === 12 || sotto === 13) l.salta(16);
      else if (sotto >= 21 && sotto <= 34) l.u8();
      else if (sotto >= 84 && sotto <= 91) { memoria(); l.u8(); }
    } else if (op === 0xfe) {
      const sotto = l.uleb();
      if (sotto === 3) l.u8();
      else memoria();
    } else break;
  }
  return trovate;
}

// ----- types

const ATE = { boolean: 0x02, float: 0x04, signed: 0x05, signedChar: 0x06, unsigned: 0x07, unsignedChar: 0x08 };

// A type's name as C++ writes it, its size, and how the panel reads it.
function tipo(u, voce, profondita = 0) {
  if (voce === undefined || voce === null) return { tipo: 'void', byte: 0, lettura: null };
  if (profondita > 20) return { tipo: '?', byte: 0, lettura: null };
  const sotto = () => tipo(u, attributo(u, voce, AT.type), profondita + 1);
  const misura = attributo(u, voce, AT.byteSize);
  switch (voce.tag) {
    case TAG.base: {
      const nome = attributo(u, voce, AT.name) || '?';
      const e = attributo(u, voce, AT.encoding);
      let lettura = null;
      if (e === ATE.boolean && misura === 1) lettura = 'bool';
      else if ((e === ATE.signedChar || e === ATE.unsignedChar) && misura === 1) lettura = 'char';
      else if (e === ATE.signed && misura === 4) lettura = 'int';
      else if (e === ATE.unsigned && misura === 4) lettura = 'unsigned';
      else if (e === ATE.float && misura === 8) lettura = 'double';
      return { tipo: nome, byte: misura || 0, lettura };
    }
    case TAG.puntatore: {
      const a = attributo(u, voce, AT.type);
      const funzione = a !== undefined && a.tag === TAG.funzioneTipo;
      const t = funzione ? null : sotto();
      const dentro = funzione ? 'funzione' : t.tipo;
      const nome = dentro.endsWith('*') ? `${dentro}*` : `${dentro} *`;
      // What it points to: the panel reads a block by the pointer's own type.
      const puntato = t === null ? null : { tipo: t.tipo, byte: t.byte, lettura: t.lettura };
      return { tipo: nome, byte: misura || u.misuraIndirizzo, lettura: 'puntatore', puntato };
    }
    // A reference's slot holds an address, not the value it names.
    case TAG.riferimento: return { tipo: `${sotto().tipo} &`, byte: u.misuraIndirizzo, lettura: null };
    case TAG.riferimentoRvalue: return { tipo: `${sotto().tipo} &&`, byte: u.misuraIndirizzo, lettura: null };
    case TAG.costante: { const t = sotto(); return { ...t, tipo: `const ${t.tipo}` }; }
    case TAG.volatile: { const t = sotto(); return { ...t, tipo: `volatile ${t.tipo}` }; }
    case TAG.typedef: { const t = sotto(); return { ...t, tipo: nomePieno(u, voce) }; }
    case TAG.enumerazione: {
      const sottostante = attributo(u, voce, AT.type);
      const t = sottostante ? sotto() : { lettura: misura === 4 ? 'int' : null };
      return { tipo: nomePieno(u, voce), byte: misura || 0, lettura: t.lettura };
    }
    case TAG.array: {
      const t = sotto();
      let elementi = 1;
      let dimensioni = '';
      for (const f of voce.figli) {
        if (f.tag !== TAG.intervallo) continue;
        const conta = attributo(u, f, AT.count);
        const alto = attributo(u, f, AT.upperBound);
        const n = typeof conta === 'number' ? conta : typeof alto === 'number' ? alto + 1 : 0;
        elementi *= n;
        dimensioni += `[${n}]`;
      }
      return { tipo: `${t.tipo}${dimensioni}`, byte: elementi * t.byte, lettura: null };
    }
    case TAG.senzaNome: {
      const nome = attributo(u, voce, AT.name) || '?';
      return { tipo: nome === 'decltype(nullptr)' ? 'std::nullptr_t' : nome, byte: u.misuraIndirizzo, lettura: 'puntatore' };
    }
    default:
      return { tipo: nomePieno(u, voce) || '?', byte: misura || 0, lettura: null };
  }
}

// The name with its namespaces and classes, less the inline namespaces
// (std::string, not std::__2::string).
function nomePieno(u, voce) {
  const parti = [attributo(u, voce, AT.name) || ''];
  for (let g = voce.genitore; g !== null; g = g.genitore) {
    if (g.tag !== TAG.namespace && g.tag !== TAG.struttura && g.tag !== TAG.classe && g.tag !== TAG.unione) continue;
    if (g.tag === TAG.namespace && attributo(u, g, AT.exportSymbols) === true) continue;
    parti.unshift(attributo(u, g, AT.name) || '(anonimo)');
  }
  return parti.join('::');
}

// ----- the two tables

// wasm-ld writes a function it dropped at a tombstone address (-1, -2):
// past the end of the code, never an address of it.
const nelCodice = (m, indirizzo) => indirizzo >= 0 && indirizzo < m.fineCodice - m.codice;

// The lines of the rows in the ranges: [first, last], or null if none.
function righeTra(rowsFile, ranges) {
  let minimo = Infinity;
  let massimo = -Infinity;
  for (const [indirizzo, riga] of rowsFile) {
    if (riga > 0 && ranges.some(([da, a]) => indirizzo >= da && indirizzo < a)) {
      if (riga < minimo) minimo = riga;
      if (riga > massimo) massimo = riga;
    }
  }
  return minimo === Infinity ? null : [minimo, massimo];
}

// { righe, posti } of the linked module wasm (an ArrayBuffer or bytes) for
// the source file named file (as it was given to the compiler).
export function leggi(wasm, file = 'Velmorast.cpp') {
  const m = modulo(wasm);
  const elenco = unita(m.sezioni);
  // All the rows of every unit, as [address, line] (0: another file).
  const tutte = [];
  const delFile = [];  // [address, line] of the student's file only
  const funzioni = [];
  const bersagli = new Set();
  for (const [indice, nome] of m.nomi) if (nome === 'rand' || nome === '__wrap_rand') bersagli.add(indice);
  const perUnita = [];
  for (const u of elenco) {
    const radice = u.radice;
    const lista = attributo(u, radice, AT.stmtList);
    if (typeof lista !== 'number' || m.sezioni['.debug_line'] === undefined) continue;
    const { righe, file: percorsi } = programmaRighe(m.sezioni, lista, u.misuraIndirizzo, attributo(u, radice, AT.compDir) || '');
    const suoi = new Set();
    percorsi.forEach((p, k) => { if (eIlFile(p, file)) suoi.add(k); });
    // Rows of one sequence, kept only if it starts in the code.
    let sequenza = [];
    for (const [indirizzo, f, riga, fine] of righe) {
      sequenza.push([indirizzo, fine ? 0 : suoi.has(f) ? riga : 0, fine]);
      if (!fine) continue;
      if (sequenza.length > 0 && nelCodice(m, sequenza[0][0])) {
        for (const r of sequenza) {
          tutte.push(r);
          if (!r[2] && r[1] > 0) delFile.push([r[0], r[1]]);
        }
      }
      sequenza = [];
    }
    perUnita.push({ u, suoi });
  }
  // One line for each offset: at an offset where a sequence ends and
  // another begins, the one that begins; among rows at one offset, the last.
  const ordinate = tutte.map((r, k) => [r[0], r[1], r[2], k]).sort((x, y) => x[0] - y[0] || (y[2] - x[2]) || x[3] - y[3]);
  const tabella = { inizi: [], righe: [] };
  for (let k = 0; k < ordinate.length; k++) {
    if (k + 1 < ordinate.length && ordinate[k + 1][0] === ordinate[k][0]) continue;
    const [indirizzo, riga] = ordinate[k];
    const n = tabella.righe.length;
    if (n > 0 && tabella.righe[n - 1] === riga) continue;
    tabella.inizi.push(indirizzo);
    tabella.righe.push(riga);
  }
  for (const { u, suoi } of perUnita) {
    for (const voce of u.voci.values()) {
      if (voce.tag !== TAG.funzione || !voce.attributi.has(AT.frameBase)) continue;
      const dichiarazione = attributo(u, voce, AT.definisce) || attributo(u, voce, AT.abstractOrigin);
      const fileDecl = attributo(u, voce, AT.declFile) ?? (dichiarazione && attributo(u, dichiarazione, AT.declFile));
      if (!suoi.has(fileDecl)) continue;
      const codice = intervalli(u, voce).filter(([da]) => nelCodice(m, da));
      const righeFunzione = righeTra(delFile, codice);
      if (righeFunzione === null) continue;
      const nome = attributo(u, voce, AT.name) ?? (dichiarazione && attributo(u, dichiarazione, AT.name)) ?? '?';
      const funzione = { nome, righe: righeFunzione, variabili: [], righeDiRand: [], codice };
      const visita = (genitore, righeBlocco) => {
        for (const v of genitore.figli) {
          if (v.tag === TAG.blocco) {
            visita(v, righeTra(delFile, intervalli(u, v)) || righeBlocco);
          } else if (v.tag === TAG.variabile || v.tag === TAG.parametro) {
            const luogo = attributo(u, v, AT.location);
            let offset = null;
            if (luogo instanceof Uint8Array && luogo.length > 1 && luogo[0] === 0x91) {
              const l = new Lettore(luogo, 1);
              const o = l.sleb();
              if (l.pos === luogo.length) offset = o;  // DW_OP_fbreg N and nothing more
            }
            const origine = attributo(u, v, AT.abstractOrigin);
            const nomeVariabile = attributo(u, v, AT.name) ?? (origine && attributo(u, origine, AT.name)) ?? '?';
            const t = tipo(u, attributo(u, v, AT.type) ?? (origine && attributo(u, origine, AT.type)));
            // The scope's lines, then the line it is declared on: there,
            // before its initialiser has run, it holds nothing of its own yet.
            const riga = attributo(u, v, AT.declLine) ?? (origine && attributo(u, origine, AT.declLine));
            const righe = typeof riga === 'number' ? [...righeBlocco, riga] : righeBlocco;
            const variabile = { nome: nomeVariabile, tipo: t.tipo, byte: t.byte, lettura: t.lettura, offset, righe };
            if (t.puntato) variabile.puntato = t.puntato;
            funzione.variabili.push(variabile);
          }
          // Inlined calls' variables are another function's.
        }
      };
      visita(voce, righeFunzione);
      if (bersagli.size > 0) {
        const lineeRand = new Set();
        for (const [da, a] of codice) {
          const corpo = corpoCon(m, da);
          if (corpo === null) continue;
          for (const dove of chiamate(m, corpo, bersagli)) {
            if (dove < da || dove >= a) continue;
            const r = rigaA(tabella, dove);
            if (r > 0) lineeRand.add(r);
          }
        }
        funzione.righeDiRand = [...lineeRand].sort((x, y) => x - y);
      }
      funzioni.push(funzione);
    }
  }
  // The narrowest first: a lookup by line finds the innermost function (a
  // lambda in main, say), then in the order of the file.
  funzioni.sort((a, b) => (a.righe[1] - a.righe[0]) - (b.righe[1] - b.righe[0]) || a.righe[0] - b.righe[0]);
  // From DWARF addresses to the module's.
  tabella.inizi = tabella.inizi.map((o) => o + m.codice);
  for (const f of funzioni) f.codice = f.codice.map(([da, a]) => [da + m.codice, a + m.codice]);
  return { righe: tabella, posti: { funzioni } };
}

// The function body that holds a DWARF address.
function corpoCon(m, indirizzo) {
  let da = 0;
  let a = m.corpi.length - 1;
  while (da <= a) {
    const mezzo = (da + a) >> 1;
    const [inizio, fine] = m.corpi[mezzo];
    if (indirizzo < inizio) a = mezzo - 1;
    else if (indirizzo >= fine) da = mezzo + 1;
    else return m.corpi[mezzo];
  }
  return null;
}
