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
// With --comprimi, last in the build: beside each file of the page its
// compressed copies, FILE.br (brotli) and FILE.gz (gzip), made once at the
// strongest settings, for a host that sends a copy when the browser accepts
// it (web/strumenti/serve.js does; the README says how for others). Not for
// the PNG icons (compressed already) nor the Laboratorio's folder (fetched
// only when it is opened).
// With --terminale, after pagina.js: xterm's script (web/node_modules) goes
// into the built index.html in place of <script src="xterm.js">. It is the
// largest file of a first visit, and in the page it comes with the first
// response, while the program's files are still being asked for: on a slow
// line the link is never idle waiting for it.
// With --modulo: a module of the page that stays a file of its own.
// Usage: node snellisci.js OUT_DIR
//        node snellisci.js --modulo MODULE OUT_FILE GLOBAL_NAME
//        node snellisci.js --terminale OUT_DIR
//        node snellisci.js --comprimi OUT_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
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

// es2017, the year of the first browsers with WebAssembly: the minifier
// writes no newer syntax than that (and lowers any it finds), so that every
// browser that ran the unminified file runs this one.
function minificaJs(file) {
  const { code, warnings } = esbuild.transformSync(fs.readFileSync(file, 'utf8'), {
    minify: true, format: 'iife', target: 'es2017', charset: 'utf8', legalComments: 'none',
  });
  for (const w of warnings) console.warn(`${file}: ${w.text}`);
  fs.writeFileSync(file, code);
}

// A module of the page that is a file of its own (memoria.js), bundled with
// what it imports and minified into a script whose exports are the global
// `nome` (pagina.js's A_PARTE: the page's script imports them from there).
// es2020, as the modules inside the page.
function modulo(entrata, file, nome) {
  const { warnings } = esbuild.buildSync({
    entryPoints: [entrata], outfile: file, bundle: true, format: 'iife', globalName: nome, minify: true, target: 'es2020',
    charset: 'utf8', legalComments: 'none', logLevel: 'silent',
  });
  for (const w of warnings) console.warn(`${file}: ${w.text}`);
}

const comprimibili = /\.(html|js|css|wasm|webmanifest|svg)$/;

function comprimi(cartella) {
  for (const nome of fs.readdirSync(cartella)) {
    const file = path.join(cartella, nome);
    if (!comprimibili.test(nome) || !fs.statSync(file).isFile()) continue;
    const dati = fs.readFileSync(file);
    const br = zlib.brotliCompressSync(dati, {
      params: {
        [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
        [zlib.constants.BROTLI_PARAM_SIZE_HINT]: dati.length,
      },
    });
    const gz = zlib.gzipSync(dati, { level: 9, memLevel: 9 });
    // A copy no smaller than the file is of no use.
    if (br.length < dati.length) fs.writeFileSync(file + '.br', br);
    if (gz.length < dati.length) fs.writeFileSync(file + '.gz', gz);
  }
}

function terminaleNellaPagina(cartella) {
  const xterm = path.join(__dirname, '../node_modules/@xterm/xterm');
  const { version } = JSON.parse(fs.readFileSync(path.join(xterm, 'package.json'), 'utf8'));
  // Its source map is not published.
  const codice = fs.readFileSync(path.join(xterm, 'lib/xterm.js'), 'utf8').replace(/\n\/\/# sourceMappingURL=\S+\s*$/, '\n');
  // Inside a script element the text ends at the first "</script", and
  // "<!--" with "<script" changes how it is read.
  if (/<\/script|<!--|<script/i.test(codice)) throw new Error('xterm.js: its text cannot go inside a script element as it is');
  const file = path.join(cartella, 'index.html');
  const pagina = fs.readFileSync(file, 'utf8');
  const marca = '<script src="xterm.js"></script>';
  const parti = pagina.split(marca);
  if (parti.length !== 2) throw new Error(`${file}: ${marca} not found once`);
  const licenza = `/* xterm.js ${version} (@xterm/xterm), MIT License, Copyright (c) 2017-2019, The xterm.js authors */`;
  fs.writeFileSync(file, parti[0] + `<script>${licenza}\n${codice}</script>` + parti[1]);
}

const argomenti = process.argv.slice(2);
if (argomenti[0] === '--comprimi') {
  comprimi(argomenti[1]);
} else if (argomenti[0] === '--modulo') {
  modulo(argomenti[1], argomenti[2], argomenti[3]);
} else if (argomenti[0] === '--terminale') {
  terminaleNellaPagina(argomenti[1]);
} else {
  snellisciWasm(path.join(argomenti[0], 'velmorast.wasm'));
  minificaJs(path.join(argomenti[0], 'velmorast.js'));
}
