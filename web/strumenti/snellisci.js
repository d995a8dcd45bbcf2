// After em++ -gsource-map: the program as small as a build without the line
// table. From the wasm go the custom sections that only debuggers read (the
// function names, the map's address); they follow the code, so every code
// offset stays as the line table has it. The JavaScript, which em++ leaves
// unminified when it writes a source map (Closure is off then), is minified
// by esbuild (web/node_modules) inside a function of its own: every name of
// the runtime and of the worker's files (web/lavoro/) is local there and
// gets short, while what the worker shares with the browser stays as it is
// (onmessage, postMessage, the messages' fields, Module's properties, the
// imports' names that the wasm asks for). The page reaches the worker only
// through its messages.
// Usage: node snellisci.js OUT_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const esbuild = require(path.join(__dirname, '../node_modules/esbuild'));

const via = new Set(['name', 'sourceMappingURL', 'external_debug_info']);

function leb(dati, i) {
  let valore = 0;
  let spostamento = 0;
  for (;;) {
    const b = dati[i++];
    valore += (b & 0x7f) * 2 ** spostamento;
    spostamento += 7;
    if (b < 0x80) return [valore, i];
  }
}

function snellisciWasm(file) {
  const dati = fs.readFileSync(file);
  if (dati.readUInt32LE(0) !== 0x6d736100) throw new Error(`${file}: not a wasm module`);
  const parti = [dati.subarray(0, 8)];
  let dopoIlCodice = false;
  for (let i = 8; i < dati.length;) {
    const inizio = i;
    const id = dati[i++];
    let misura;
    [misura, i] = leb(dati, i);
    const fine = i + misura;
    let nome = null;
    if (id === 0) {
      const [n, j] = leb(dati, i);
      nome = dati.subarray(j, j + n).toString('utf8');
    }
    if (id === 10) dopoIlCodice = true;
    if (nome !== null && via.has(nome)) {
      if (!dopoIlCodice) throw new Error(`${file}: section ${nome} before the code would move its offsets`);
    } else {
      parti.push(dati.subarray(inizio, fine));
    }
    i = fine;
  }
  fs.writeFileSync(file, Buffer.concat(parti));
}

// es2020: no syntax newer than the worker's own files use, so that every
// browser that ran the unminified file runs this one.
function minificaJs(file) {
  const { code, warnings } = esbuild.transformSync(fs.readFileSync(file, 'utf8'), {
    minify: true, format: 'iife', target: 'es2020', charset: 'utf8', legalComments: 'none',
  });
  for (const w of warnings) console.warn(`${file}: ${w.text}`);
  fs.writeFileSync(file, code);
}

const [cartella] = process.argv.slice(2);
snellisciWasm(path.join(cartella, 'velmorast.wasm'));
minificaJs(path.join(cartella, 'velmorast.js'));
