// Builds the Laboratorio into OUT/laboratorio/ (and its page script into
// OUT/): the compiler (npm's @yowasp/clang, served as static files and
// fetched by the page only when «Modifica» is first pressed), a precompiled
// header of the lesson's standard headers (made here in node with the flags
// the page's compiler uses) and the console's object files, and its
// modules bundled by esbuild: the Laboratorio itself, the editor (with npm's
// CodeMirror), the compiler's worker (with the reader of the program's
// debug information) and the program's worker (with the watcher); beside
// the page, the hook that loads it (web/pagina/laboratorio.js).
// The header and the objects are kept in web/node_modules/.cache/ under a
// hash of everything that makes them, so a build with the same inputs takes
// them from there (about 15 s to make them again on two cores).
// Usage: node web/strumenti/laboratorio.mjs OUT_DIR
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const qui = path.dirname(fileURLToPath(import.meta.url));
const web = path.join(qui, '..');
const src = path.join(web, '..', 'src');
const moduli = path.join(web, 'node_modules');
const clang = path.join(moduli, '@yowasp/clang/gen');

const [cartella] = process.argv.slice(2);
if (!cartella) throw new Error('usage: node laboratorio.mjs OUT_DIR');

// One set of flags for the header and the student's file: the header is
// accepted only with the flags it was made with (the optimisation level
// among them: it sets __OPTIMIZE__). No exceptions: the sysroot's libc++abi
// has no __cxa_throw (the lesson uses new (std::nothrow)); the libc++
// headers without their transitive includes keep the header at 10 MB.
// -O0: every variable of the student's program has its place in the
// frame, where the panel reads it. The C library's emulated signals and
// process clocks, so that <csignal> and clock() compile.
const BASE = ['--target=wasm32-wasip1', '-std=c++17', '-fno-exceptions', '-D_LIBCPP_REMOVE_TRANSITIVE_INCLUDES',
  '-D_WASI_EMULATED_SIGNAL', '-D_WASI_EMULATED_PROCESS_CLOCKS', '-fno-color-diagnostics'];
const OPZIONI = [...BASE, '-O0'];
// The student's file only: its debug information (the lines and the
// variables, read in the page by laboratorio/dwarf.js; the header needs
// none of its own: -g here gives the types it declares too), as DWARF 5
// tuned for SCE's debugger: the same lines and variables without the
// functions' linkage names, and of the 350 ms -g adds in Chromium about
// 200 ms less; the compiler's messages without the source line under them
// (the page shows the line itself); and a call in every block of its code
// (src/console_pagina.cpp), so that an endless loop still lets its worker
// hear the page.
// The program's warnings too (src/avvisi.txt): the page lists them.
const AVVISI = fs.readFileSync(path.join(src, 'avvisi.txt'), 'utf8').split('\n').filter((r) => r !== '' && !r.startsWith('#'));
const OPZIONI_STUDENTE = ['-g', '-gdwarf-5', '-gsce', '-fno-caret-diagnostics', '-ferror-limit=20', '-fsanitize-coverage=trace-pc', ...AVVISI];
// The console's objects, made without the header: optimised, and so its
// hooks have no frame of their own (the stack pointer they read is that of
// the student's function that called them); with the program's warnings
// (src/avvisi.txt, as the lesson's build and CMake have them), as errors.
const OPZIONI_CONSOLE = [...BASE, ...AVVISI, '-Werror', '-O2'];
// The memory a program may have: past it new fails, as when memory is short.
const MEMORIA_MASSIMA = 256 * 1024 * 1024;
const OPZIONI_LINK = [`-Wl,--max-memory=${MEMORIA_MASSIMA}`, '-Wl,-z,stack-size=1048576', '-Wl,--wrap=rand',
  '-lwasi-emulated-signal', '-lwasi-emulated-process-clocks'];
// The precompiled header: the lesson's headers and those a class adds
// first. A file that includes any other is compiled without it (the
// compiler's worker decides, laboratorio/analisi.js): a header of the
// precompiled one, reached again from one that is not in it, is opened
// and never closed, and past about a hundred of them the compiler's
// WASI layer runs out of descriptors («cannot open file ...: Out of
// memory»). With every standard header in it the header would be 21 MB
// (12.8 MB compressed, against 5.9 MB) and each compile slower.
const PRECOMPILATE = ['cctype', 'cstddef', 'cstdio', 'cstdlib', 'ctime', 'iostream', 'new', 'string',
  'vector', 'algorithm', 'array', 'cmath', 'cstring', 'climits', 'iomanip', 'utility', 'cstdint'];
const INTESTAZIONI = PRECOMPILATE.map((h) => `#include <${h}>\n`).join('');
const CONSOLE = ['console.cpp', 'console_pagina.cpp', 'osservatore_pagina.cpp'];
const OGGETTI = CONSOLE.map((f) => f.replace(/\.cpp$/, '.o'));
const DA_SRC = ['console.h', 'console_sistema.h', ...CONSOLE];

// The compiler's headers and libraries, less what no wasm32 program uses:
// other processors' intrinsics, GPU and sanitizer headers, the C++03 copy
// of libc++, the C++ modules' sources and maps, the include-what-you-use
// mapping, the profiling runtime, shared libraries.
const inutile = /^(include\/([^/]*intrin[^/]*\.h|__clang_(cuda|hip)[^/]*|opencl[^/]*|altivec\.h|vecintrin\.h|hexagon[^/]*|hvx[^/]*|arm_[^/]*|riscv_[^/]*|cuda_wrappers|ppc_wrappers|openmp_wrappers|llvm_libc_wrappers|llvm_offload_wrappers|zos_wrappers|hlsl[^/]*|sanitizer|fuzzer|xray|orc|profile)(\/|$)|include\/c\+\+\/v1\/(__cxx03(\/|$)|module\.modulemap$|libcxx\.imp$)|share\/|lib\/[^/]*\/([^/]*\.so|libclang_rt\.profile\.a|libc\+\+\.modules\.json)$)/;

// A tar holds 512-byte headers, each followed by its data in 512-byte blocks.
function sfoltisciTar(dati) {
  const parti = [];
  let i = 0;
  while (i + 512 <= dati.length && dati[i] !== 0) {
    const nome = dati.subarray(i, i + 100).toString('latin1').replace(/\0.*$/s, '');
    const misura = parseInt(dati.subarray(i + 124, i + 136).toString('latin1').replace(/\0.*$/s, '').trim() || '0', 8);
    const fine = i + 512 + Math.ceil(misura / 512) * 512;
    if (!inutile.test(nome)) parti.push(dati.subarray(i, fine));
    i = fine;
  }
  parti.push(Buffer.alloc(1024));
  return Buffer.concat(parti);
}

const versioneClang = JSON.parse(fs.readFileSync(path.join(moduli, '@yowasp/clang/package.json'), 'utf8')).version;
const chiave = crypto.createHash('sha256')
  .update(versioneClang).update('\0').update(JSON.stringify([OPZIONI, OPZIONI_CONSOLE, INTESTAZIONI, inutile.source]))
  .update(fs.readFileSync(fileURLToPath(import.meta.url)));
for (const f of DA_SRC) chiave.update(f).update('\0').update(fs.readFileSync(path.join(src, f)));
const deposito = path.join(moduli, '.cache', 'velmorast-laboratorio', chiave.digest('hex').slice(0, 16));
const FATTI = ['lab.pch', ...OGGETTI, 'llvm-resources.tar'];

const pronto = () => FATTI.every((f) => fs.existsSync(path.join(deposito, f)));
const attendi = (ms) => new Promise((fatto) => setTimeout(fatto, ms));

// Builds side by side (scripts/web-test.sh) make it once: the others wait
// for the first. A lock left by a build that was killed is old, and dropped.
async function prepara() {
  const chiavistello = `${deposito}.lock`;
  fs.mkdirSync(path.dirname(deposito), { recursive: true });
  for (;;) {
    if (pronto()) return;
    try {
      fs.mkdirSync(chiavistello);
      break;
    } catch (errore) {
      if (errore.code !== 'EEXIST') throw errore;
      try {
        if (Date.now() - fs.statSync(chiavistello).mtimeMs > 10 * 60 * 1000) fs.rmdirSync(chiavistello);
      } catch { /* gone meanwhile */ }
      await attendi(200);
    }
  }
  try {
    if (!pronto()) await fai();
  } finally {
    fs.rmdirSync(chiavistello);
  }
}

async function fai() {
  const inizio = Date.now();
  const { runClang } = await import(path.join(clang, 'bundle.js'));
  const errori = [];
  const opzioni = { stdout: null, stderr: (b) => { if (b) errori.push(Buffer.from(b)); }, fetchProgress: () => {} };
  const file = { 'lab.h': INTESTAZIONI };
  for (const f of DA_SRC) file[f] = fs.readFileSync(path.join(src, f), 'utf8');
  try {
    const pch = await runClang(['clang++', ...OPZIONI, '-x', 'c++-header', 'lab.h', '-o', 'lab.pch'], file, opzioni);
    file['lab.pch'] = pch['lab.pch'];
    const oggetti = await runClang(['clang++', ...OPZIONI_CONSOLE, '-c', ...CONSOLE], file, opzioni);
    Object.assign(file, oggetti);
  } catch (errore) {
    process.stderr.write(Buffer.concat(errori));
    throw errore;
  }
  const provvisorio = `${deposito}.${process.pid}`;
  fs.mkdirSync(provvisorio, { recursive: true });
  for (const f of ['lab.pch', ...OGGETTI]) fs.writeFileSync(path.join(provvisorio, f), file[f]);
  fs.writeFileSync(path.join(provvisorio, 'llvm-resources.tar'), sfoltisciTar(fs.readFileSync(path.join(clang, 'llvm-resources.tar'))));
  fs.rmSync(deposito, { recursive: true, force: true });
  fs.renameSync(provvisorio, deposito);
  console.log(`web: Laboratorio's header and console made in ${((Date.now() - inizio) / 1000).toFixed(1)} s`);
}

await prepara();
let gancio = null;  // the page's hook, written last with the version
const lab = path.join(cartella, 'laboratorio');
fs.mkdirSync(path.join(lab, 'clang'), { recursive: true });
const copia = (da, a) => fs.copyFileSync(da, path.join(lab, a));
// The compiler's files and what is made from them are linked where the file
// system allows it (100 MB for each build), never written to.
const collega = (da, a) => {
  try {
    fs.linkSync(da, path.join(lab, a));
  } catch {
    copia(da, a);
  }
};
for (const f of fs.readdirSync(clang).filter((f) => /\.(wasm|js)$/.test(f))) collega(path.join(clang, f), `clang/${f}`);
collega(path.join(deposito, 'llvm-resources.tar'), 'clang/llvm-resources.tar');
for (const f of ['lab.pch', ...OGGETTI]) collega(path.join(deposito, f), f);
fs.writeFileSync(path.join(lab, 'lab.h'), INTESTAZIONI);
copia(path.join(src, 'console.h'), 'console.h');
// Each module under its source's name: the Laboratorio and the compiler's
// worker as modules, whose imports of their neighbours (the editor, loaded
// at the first «Modifica», and the compiler's own bundle) stay imports; the
// program's worker as a classic one. es2020: what the browsers with JSPI
// all run, so nothing is lowered.
const daFuori = (...nomi) => ({
  name: 'vicini',
  setup(b) { b.onResolve({ filter: /^\.\// }, (a) => (nomi.includes(a.path) ? { path: a.path, external: true } : undefined)); },
});
const modulo = (entrata, uscita, opzioni = {}) => build({
  entryPoints: [path.join(web, entrata)], bundle: true, minify: true, format: 'esm', target: 'es2020',
  outfile: uscita, logLevel: 'warning', legalComments: 'eof', ...opzioni,
});
// The examples (web/esempi/*.cpp, in the order of their names), inside the
// Laboratorio's module: offline with it. Each one's name is its first line,
// "// Esempio: ...".
const cartellaEsempi = path.join(web, 'esempi');
const esempi = fs.readdirSync(cartellaEsempi).filter((f) => f.endsWith('.cpp')).sort().map((f) => {
  const testo = fs.readFileSync(path.join(cartellaEsempi, f), 'utf8');
  const nome = /^\/\/\s*Esempio:\s*(.+?)\.?\s*$/m.exec(testo.split('\n')[0]);
  if (!nome) throw new Error(`web/esempi/${f}: its first line must be "// Esempio: ..."`);
  return { file: f, nome: nome[1], testo };
});
await Promise.all([
  modulo('laboratorio/laboratorio.js', path.join(lab, 'laboratorio.js'), { define: { VELMORAST_ESEMPI: JSON.stringify(esempi) } }),
  modulo('laboratorio/editor.js', path.join(lab, 'editor.js')),
  modulo('laboratorio/compilatore.js', path.join(lab, 'compilatore.js'), { plugins: [daFuori('./clang/bundle.js')] }),
  modulo('laboratorio/esecuzione.js', path.join(lab, 'esecuzione.js'), { format: 'iife' }),
  // The hook: a script beside the page, loaded before the page's own, which
  // imports it from this global name (web/strumenti/pagina.js's A_PARTE).
  modulo('pagina/laboratorio.js', path.join(cartella, 'laboratorio.js'), { format: 'iife', globalName: 'VelmorastGancio', write: false }).then(({ outputFiles }) => {
    gancio = outputFiles[0].text;
  }),
]);

// What the compiler's worker fetches, with its size for the progress bar,
// and the flags; its hash names the service worker's cache (versione.js
// hashes this file with the page's).
const scaricati = ['clang/llvm.core.wasm', 'clang/llvm.core2.wasm', 'clang/llvm.core3.wasm', 'clang/llvm.core4.wasm',
  'clang/llvm-resources.tar', 'lab.pch', ...OGGETTI];
const impronta = crypto.createHash('sha256');
for (const f of fs.readdirSync(lab, { recursive: true }).sort()) {
  const pieno = path.join(lab, f);
  if (!fs.statSync(pieno).isFile()) continue;
  impronta.update(f).update('\0');
  // The compiler's files are named by its version, the rest by content.
  impronta.update(f.startsWith('clang') && f !== path.join('clang', 'llvm-resources.tar') ? versioneClang : fs.readFileSync(pieno));
}
const descrizione = {
  versione: impronta.digest('hex').slice(0, 16),
  compilatore: versioneClang,
  opzioni: OPZIONI,
  opzioniStudente: OPZIONI_STUDENTE,
  opzioniLink: OPZIONI_LINK,
  oggetti: OGGETTI,
  memoriaMassima: MEMORIA_MASSIMA,
  precompilate: PRECOMPILATE,
  file: Object.fromEntries(scaricati.map((f) => [f, fs.statSync(path.join(lab, f)).size])),
};
fs.writeFileSync(path.join(lab, 'laboratorio.json'), JSON.stringify(descrizione, null, 1) + '\n');
// The hook carries the version, so that the page's cache changes with it.
fs.writeFileSync(path.join(cartella, 'laboratorio.js'), `${gancio}// Laboratorio ${descrizione.versione}\n`);
const totale = Object.values(descrizione.file).reduce((a, b) => a + b, 0);
console.log(`web: Laboratorio in ${lab} (${(totale / 1e6).toFixed(1)} MB fetched at its first use)`);
