// The lesson's variables as a debugger finds them: from the DWARF that
// em++ -g -O0 writes into the lesson's object file, for each function of the
// lesson its lines and, for each of its variables (parameters included),
// the offset from the function's frame base (DW_OP_fbreg), the type, and the
// lines of the block it lives in. At -O0 every variable has its place in
// the frame, in the program's memory, for the whole of the function; the
// worker reads it there (web/lavoro/osservatore.js).
// The offsets count from the frame base, not from code addresses, so they
// hold after the linker and wasm-opt have moved the code; the lines are
// matched with the running line, which the source map gives (righe.js).
// Also, for each function, the lines where it calls rand: the stop before
// an element's write is in that call, and the final source map gives the
// call no line of its own (after wasm-opt's passes at link, Asyncify and
// -Os, its offset falls on the for's line); the object's line table still
// has it.
// Usage: node variabili.js LESSON_OBJECT LESSON_SOURCE > variables.json
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { rigaA } = require(path.join(__dirname, '../lavoro/tabella.js'));

const dwarfdump = (argomenti) => execFileSync('llvm-dwarfdump', argomenti, { encoding: 'utf8', maxBuffer: 1 << 28 });

// The types the panel can read from memory, by the name DWARF gives them.
// A pointer says what it points to: the panel reads a block by it.
function tipo(nome) {
  const semplice = nome.replace(/^const /, '');
  if (/\*$/.test(semplice)) {
    const puntato = tipo(semplice.replace(/\s*\*$/, ''));
    return { tipo: nome, byte: 4, lettura: 'puntatore', puntato: { tipo: puntato.tipo, byte: puntato.byte, lettura: puntato.lettura } };
  }
  const base = { int: [4, 'int'], 'unsigned int': [4, 'unsigned'], bool: [1, 'bool'], char: [1, 'char'] }[semplice];
  return base ? { tipo: nome, byte: base[0], lettura: base[1] } : { tipo: nome, byte: 0, lettura: null };
}

// address -> line for the rows of the lesson's file in the object's line table.
function righeDelCodice(oggetto, sorgente) {
  const testo = dwarfdump(['--debug-line', oggetto]);
  const voluto = path.basename(sorgente);
  let indice = -1;
  for (const m of testo.matchAll(/file_names\[\s*(\d+)\]:\s*\n\s*name: "([^"]*)"/g)) {
    if (path.basename(m[2]) === voluto) indice = Number(m[1]);
  }
  if (indice < 0) throw new Error(`${oggetto}: ${voluto} is not in the line table`);
  const righe = [];
  for (const m of testo.matchAll(/^0x([0-9a-f]+)\s+(\d+)\s+\d+\s+(\d+)\s/gm)) {
    if (Number(m[3]) === indice && Number(m[2]) > 0) righe.push([Number.parseInt(m[1], 16), Number(m[2])]);
  }
  return righe;
}

// The code offsets of the object's calls to a function, from its relocations:
// each names the callee's index, one byte after the call's opcode.
function chiamateA(oggetto, simbolo) {
  const testo = execFileSync('llvm-objdump', ['-d', '-r', oggetto], { encoding: 'utf8', maxBuffer: 1 << 28 });
  const chiamate = [];
  for (const m of testo.matchAll(/^\s*([0-9a-f]+):\s+R_WASM_FUNCTION_INDEX_LEB\s+(\S+)\+0$/gm)) {
    if (m[2] === simbolo) chiamate.push(Number.parseInt(m[1], 16) - 1);
  }
  return chiamate;
}

// The rows as a line table (web/lavoro/tabella.js), in the order of their
// offsets (of two at one offset, the later row counts).
function tabellaDi(righe) {
  const ordinate = [...righe].sort((a, b) => a[0] - b[0]);
  return { inizi: ordinate.map((r) => r[0]), righe: ordinate.map((r) => r[1]) };
}

// The lines of the code in [da, a).
function righeTra(righe, intervalli) {
  const scelte = righe.filter(([indirizzo]) => intervalli.some(([da, a]) => indirizzo >= da && indirizzo < a));
  if (scelte.length === 0) return null;
  const numeri = scelte.map((r) => r[1]);
  return [Math.min(...numeri), Math.max(...numeri)];
}

function variabili(oggetto, sorgente) {
  const righe = righeDelCodice(oggetto, sorgente);
  const tabella = tabellaDi(righe);
  const chiamateDiRand = chiamateA(oggetto, 'rand');
  const voluto = fs.realpathSync(sorgente);
  const testo = dwarfdump(['--debug-info', oggetto]);
  // The entries as dwarfdump prints them: "0x...: <indent>DW_TAG_x" and
  // their attributes below, the indent giving the nesting.
  const voci = [];
  for (const blocco of testo.split(/\n(?=0x[0-9a-f]+:)/)) {
    const m = /^0x[0-9a-f]+:( *)(DW_TAG_\w+|NULL)/.exec(blocco);
    if (!m) continue;
    const attributi = {};
    for (const a of blocco.matchAll(/^\s+(DW_AT_\w+)\s+\((.*)\)$/gm)) attributi[a[1]] = a[2];
    const intervalli = [...blocco.matchAll(/\[0x([0-9a-f]+), 0x([0-9a-f]+)\)/g)].map((r) => [Number.parseInt(r[1], 16), Number.parseInt(r[2], 16)]);
    voci.push({ livello: m[1].length, tag: m[2], attributi, intervalli });
  }
  const nome = (v) => (v.attributi.DW_AT_name || '').replace(/^"|"$/g, '');
  const file = (v) => (v.attributi.DW_AT_decl_file || '').replace(/^"|"$/g, '');
  const codice = (v) => {
    const basso = v.attributi.DW_AT_low_pc;
    const alto = v.attributi.DW_AT_high_pc;
    if (basso && alto) return [[Number.parseInt(basso, 16), Number.parseInt(alto, 16)]];
    return v.intervalli;
  };
  const funzioni = [];
  for (let k = 0; k < voci.length; k++) {
    const f = voci[k];
    if (f.tag !== 'DW_TAG_subprogram' || !f.attributi.DW_AT_frame_base) continue;
    if (!fs.existsSync(file(f)) || fs.realpathSync(file(f)) !== voluto) continue;
    const intervalli = codice(f);
    const rand = chiamateDiRand.filter((o) => intervalli.some(([da, a]) => o >= da && o < a)).map((o) => rigaA(tabella, o));
    const funzione = { nome: nome(f), righe: righeTra(righe, intervalli), variabili: [], righeDiRand: [...new Set(rand)].filter((r) => r > 0).sort((a, b) => a - b) };
    // Its entries: those below it, until the indent comes back to its own.
    const blocchi = [];
    for (let j = k + 1; j < voci.length && voci[j].livello > f.livello; j++) {
      const v = voci[j];
      while (blocchi.length > 0 && blocchi[blocchi.length - 1].livello >= v.livello) blocchi.pop();
      if (v.tag === 'DW_TAG_lexical_block') blocchi.push({ livello: v.livello, righe: righeTra(righe, codice(v)) });
      if (v.tag !== 'DW_TAG_variable' && v.tag !== 'DW_TAG_formal_parameter') continue;
      const posto = /DW_OP_fbreg ([+-]\d+)/.exec(v.attributi.DW_AT_location || '');
      const nomeTipo = /"(.*)"/.exec(v.attributi.DW_AT_type || '');
      const ambito = blocchi.length > 0 ? blocchi[blocchi.length - 1].righe : funzione.righe;
      // Then the line it is declared on: there, before its initialiser has
      // run, it holds nothing of its own yet.
      const dichiarata = Number(v.attributi.DW_AT_decl_line);
      funzione.variabili.push({
        nome: nome(v),
        offset: posto ? Number(posto[1]) : null,  // null: not in the frame
        ...tipo(nomeTipo ? nomeTipo[1] : '?'),
        righe: ambito !== null && Number.isInteger(dichiarata) ? [...ambito, dichiarata] : ambito,
      });
    }
    if (funzione.righe !== null) funzioni.push(funzione);
  }
  return { funzioni };
}

if (require.main === module) {
  const [oggetto, sorgente] = process.argv.slice(2);
  process.stdout.write(JSON.stringify(variabili(oggetto, sorgente)));
}

module.exports = { variabili };
