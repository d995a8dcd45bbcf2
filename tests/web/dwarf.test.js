// The reader of the student's program's debug information
// (web/laboratorio/dwarf.js) under node: programs compiled as the page
// compiles them (npm's @yowasp/clang with the build's flags, header and
// console objects from BUILD_DIR/laboratorio/), run under node with stub
// imports. At each call of an import the stub reads the variables where the
// reader says they are (the frame base is the stack pointer: the function
// that calls an import has stored its frame there) and checks them against
// what the program stored, and maps the JavaScript stack to the line of the
// call. A trap's stack gives the trap's line.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');
const { describe, test, before } = require('node:test');

const { build } = require('./config.js');

const root = path.resolve(__dirname, '../..');
// The reader, with the stack's and the line table's functions the page uses with it.
const dwarf = { ...require(path.join(root, 'web/laboratorio/dwarf.js')), ...require(path.join(root, 'web/lavoro/pila.js')),
  ...require(path.join(root, 'web/lavoro/tabella.js')) };
const lab = path.join(build, 'laboratorio');

let runClang = null;
let description = null;
let files = null;

// Compiles and links source as Velmorast.cpp with the page's flags and
// objects, plus extra flags; the module's bytes.
async function compile(source, extra = []) {
  const d = description;
  const output = [];
  const collect = (b) => { if (b) output.push(Buffer.from(b)); };
  try {
    const made = await runClang(['clang++', ...d.opzioni, ...d.opzioniStudente, ...d.opzioniLink, ...extra,
      '-include-pch', 'lab.pch', 'Velmorast.cpp', ...d.oggetti, '-o', 'programma.wasm'],
    { ...files, 'Velmorast.cpp': source }, { stdout: collect, stderr: collect, decodeASCII: false, fetchProgress: () => {} });
    return made['programma.wasm'];
  } catch (error) {
    throw new Error(`${error}\n${Buffer.concat(output)}`, { cause: error });
  }
}

// Runs the module's _start; every import returns 0 but proc_exit and those
// in own ({ name: fn }, for any import module), which get the instance.
function run(wasm, own = {}) {
  const module = new WebAssembly.Module(wasm);
  const imports = {};
  let instance = null;
  for (const i of WebAssembly.Module.imports(module)) {
    if (i.kind !== 'function') continue;
    imports[i.module] ??= {};
    if (i.name === 'proc_exit') imports[i.module][i.name] = (code) => { throw Object.assign(new Error('exit'), { code }); };
    else if (own[i.name]) imports[i.module][i.name] = (...args) => own[i.name](instance, ...args);
    else imports[i.module][i.name] = () => 0;
  }
  instance = new WebAssembly.Instance(module, imports);
  try {
    instance.exports._start();
    return { code: 0 };
  } catch (error) {
    if (error.code !== undefined) return { code: error.code };
    return { error };
  }
}

// A program whose function calls guarda(k) at chosen moments.
const watched = `#include <cstdlib>
extern "C" __attribute__((import_module("prova"), import_name("guarda"))) void guarda(int momento);

struct Punto { int x; int y; };

int conta(int quanti, const char* nome)
{
    int somma = 0;
    for (int i = 0; i < quanti; i++) {
        somma += std::rand() % 10;
        guarda(10 + i);
    }
    int ultimo = std::rand();
    (void)nome;
    return somma + ultimo;
}

int main()
{
    int a = -1234567;
    unsigned u = 4000000000u;
    bool b = true;
    char c = 'Z';
    double d = 2.5;
    int* p = &a;
    Punto punto = { 3, 4 };
    Punto* dove = &punto;
    {
        int dentro = -77;
        guarda(1);
        (void)dentro;
    }
    guarda(2);
    (void)punto;
    (void)dove;
    return conta(2, "x") == -1 ? 1 : 0;
}
`;
const lineOf = (source, piece) => source.slice(0, source.indexOf(piece)).split('\n').length;

// The value of a variable as the panel reads it, from memory.
function read(memory, address, lettura) {
  const v = new DataView(memory.buffer);
  switch (lettura) {
    case 'int': return v.getInt32(address, true);
    case 'unsigned': case 'puntatore': return v.getUint32(address, true);
    case 'bool': return v.getUint8(address) !== 0;
    case 'char': return v.getInt8(address);
    case 'double': return v.getFloat64(address, true);
    default: return undefined;
  }
}

describe('dwarf: the student\'s program\'s debug information', () => {
  before(async () => {
    const json = path.join(lab, 'laboratorio.json');
    if (!fs.existsSync(json)) throw new Error(`${json} missing: run scripts/web-build.sh`);
    description = JSON.parse(fs.readFileSync(json, 'utf8'));
    ({ runClang } = await import(path.join(root, 'web/node_modules/@yowasp/clang/gen/bundle.js')));
    files = {};
    for (const f of ['lab.h', 'lab.pch', 'console.h', ...description.oggetti]) files[f] = fs.readFileSync(path.join(lab, f));
  });

  test('dwarf: each variable is read where the program stored it, in scope on its block\'s lines; each stop\'s stack gives its line (DWARF 4 and 5)', async (t) => {
    // The stack pointer is exported for the stub only; the code stays as the page has it.
    const extra = ['-Wl,--export=__stack_pointer'];
    const results = [];
    for (const version of [[], ['-gdwarf-4']]) {
      const wasm = await compile(watched, [...extra, ...version]);
      const start = performance.now();
      const { righe, posti } = dwarf.leggi(wasm);
      t.diagnostic(`${version.join(' ') || 'the page\'s flags'}: ${wasm.length} bytes, read in ${(performance.now() - start).toFixed(1)} ms`);
      results.push({ righe, posti });
      const main = posti.funzioni.find((f) => f.nome === 'main');
      const conta = posti.funzioni.find((f) => f.nome === 'conta');
      assert.ok(main && conta, JSON.stringify(posti.funzioni.map((f) => f.nome)));
      assert.deepEqual(main.righe, [lineOf(watched, 'int a = '), lineOf(watched, 'return conta')].map((r, k) => r - 1 + k));
      // Type, size and reading of each, as the panel needs them.
      const shape = Object.fromEntries(main.variabili.map((v) => [v.nome, [v.tipo, v.byte, v.lettura]]));
      assert.deepEqual(shape, {
        a: ['int', 4, 'int'], u: ['unsigned int', 4, 'unsigned'], b: ['bool', 1, 'bool'], c: ['char', 1, 'char'],
        d: ['double', 8, 'double'], p: ['int *', 4, 'puntatore'], punto: ['Punto', 8, null], dove: ['Punto *', 4, 'puntatore'],
        dentro: ['int', 4, 'int'],
      });
      // A pointer says what it points to, a struct with its size: the panel
      // reads a block by it; every variable the line it is declared on.
      const pointed = Object.fromEntries([...main.variabili, ...conta.variabili].filter((v) => v.puntato).map((v) => [v.nome, v.puntato]));
      assert.deepEqual(pointed, {
        p: { tipo: 'int', byte: 4, lettura: 'int' }, dove: { tipo: 'Punto', byte: 8, lettura: null },
        nome: { tipo: 'const char', byte: 1, lettura: 'char' },
      });
      assert.deepEqual(['a', 'p', 'dove', 'dentro'].map((n) => main.variabili.find((v) => v.nome === n).righe[2]),
        ['int a = ', 'int* p', 'Punto* dove', 'int dentro'].map((piece) => lineOf(watched, piece)));
      assert.equal(conta.variabili.find((v) => v.nome === 'i').righe[2], lineOf(watched, 'for (int i'));
      assert.deepEqual(Object.fromEntries(conta.variabili.map((v) => [v.nome, v.tipo])),
        { quanti: 'int', nome: 'const char *', somma: 'int', i: 'int', ultimo: 'int' });
      const block = main.variabili.find((v) => v.nome === 'dentro').righe;
      assert.ok(block[0] >= lineOf(watched, 'int dentro') - 1 && block[1] <= lineOf(watched, '(void)dentro') + 1, `${block}`);
      assert.deepEqual(conta.variabili.find((v) => v.nome === 'i').righe.slice(0, 2).map((r) => r >= lineOf(watched, 'for (int i')
        && r <= lineOf(watched, 'guarda(10 + i)') + 1), [true, true]);
      assert.deepEqual(conta.righeDiRand, [lineOf(watched, 'std::rand() % 10'), lineOf(watched, 'ultimo = std::rand')]);
      for (const f of posti.funzioni) for (const v of f.variabili) assert.notEqual(v.offset, null, `${f.nome}'s ${v.nome}`);

      const seen = [];
      const outcome = run(wasm, {
        guarda(instance, moment) {
          const base = instance.exports.__stack_pointer.value;
          const memory = instance.exports.memory;
          const line = dwarf.rigaDellaPila(righe, dwarf.offsetDellaPila(new Error().stack));
          const f = moment >= 10 ? conta : main;
          const value = (name) => {
            const v = f.variabili.find((x) => x.nome === name);
            return read(memory, base + v.offset, v.lettura);
          };
          if (moment === 1) {
            assert.equal(line, lineOf(watched, 'guarda(1)'));
            assert.deepEqual(['a', 'u', 'b', 'c', 'd', 'dentro'].map(value), [-1234567, 4000000000, true, 'Z'.charCodeAt(0), 2.5, -77]);
            assert.equal(value('p'), base + f.variabili.find((x) => x.nome === 'a').offset, 'p points to a');
            const punto = f.variabili.find((x) => x.nome === 'punto');
            assert.deepEqual([read(memory, base + punto.offset, 'int'), read(memory, base + punto.offset + 4, 'int')], [3, 4]);
          } else if (moment === 2) {
            assert.equal(line, lineOf(watched, 'guarda(2)'));
            // Out of dentro's block.
            const dentro = f.variabili.find((x) => x.nome === 'dentro').righe;
            assert.ok(line > dentro[1]);
          } else {
            assert.equal(line, lineOf(watched, 'guarda(10 + i)'));
            assert.deepEqual([value('quanti'), value('i')], [2, moment - 10]);
            assert.ok(line >= f.variabili.find((x) => x.nome === 'i').righe[0]);
          }
          seen.push(moment);
          return 0;
        },
      });
      assert.equal(outcome.error, undefined, outcome.error && outcome.error.stack);
      assert.deepEqual(seen, [1, 2, 10, 11]);
    }
    // Both versions say the same.
    assert.deepEqual(results[1].posti, results[0].posti);
  });

  test('dwarf: a lambda within main is found first by its lines; two instances of a template by their code, each with its frame; calls to rand through --wrap=rand', async () => {
    const source = `#include <cstdlib>
extern "C" __attribute__((import_module("prova"), import_name("guarda"))) void guarda(int momento);

template <typename T>
T doppio(T x)
{
    T y = x + x;
    guarda(sizeof(T));
    return y;
}

int main()
{
    int base = 7;
    auto somma = [base](int k) {
        int totale = base + k + std::rand() % 2;
        guarda(100);
        return totale;
    };
    int a = doppio(21);
    double b = doppio(1.25);
    return somma(a) > 0 && b > 0 ? 0 : 1;
}
`;
    const wasm = await compile(source, ['-Wl,--export=__stack_pointer', '-Wl,--wrap=rand']);
    const { righe, posti } = dwarf.leggi(wasm);
    const seen = [];
    const outcome = run(wasm, {
      guarda(instance, moment) {
        const base = instance.exports.__stack_pointer.value;
        const memory = instance.exports.memory;
        const stack = dwarf.offsetDellaPila(new Error().stack);
        const line = dwarf.rigaDellaPila(righe, stack);
        const byLine = posti.funzioni.find((f) => line >= f.righe[0] && line <= f.righe[1]);
        // The innermost frame that lies in a function of the program.
        const inside = (o) => posti.funzioni.find((f) => f.codice.some(([from, to]) => o >= from && o < to));
        const byCode = stack.map(inside).find((f) => f !== undefined);
        const value = (f, name) => {
          const v = f.variabili.find((x) => x.nome === name);
          return read(memory, base + v.offset, v.lettura);
        };
        if (moment === 100) {
          assert.equal(line, lineOf(source, 'guarda(100)'));
          assert.equal(byLine.nome, 'operator()');
          assert.ok([49, 50].includes(value(byLine, 'totale')), `totale ${value(byLine, 'totale')}`);
          assert.deepEqual(byLine.righeDiRand, [lineOf(source, 'std::rand() % 2')]);
        } else {
          assert.equal(line, lineOf(source, 'guarda(sizeof(T))'));
          assert.match(byCode.nome, /^doppio/);
          assert.deepEqual([value(byCode, 'x'), value(byCode, 'y')], moment === 4 ? [21, 42] : [1.25, 2.5]);
        }
        seen.push(moment);
        return 0;
      },
    });
    assert.equal(outcome.error, undefined, outcome.error && outcome.error.stack);
    assert.deepEqual(seen, [4, 8, 100]);
    assert.deepEqual(posti.funzioni.filter((f) => f.nome.startsWith('doppio')).map((f) => f.variabili.map((v) => v.lettura)),
      [['int', 'int'], ['double', 'double']]);
  });

  test('dwarf: the line table gives the lines of the student\'s file only, at module offsets; a trap\'s stack gives its line', async () => {
    const cases = [
      { name: 'a store out of memory', line: 'v[i * 100000000] = 1;', expect: /out of bounds/ },
      { name: 'a call through a null pointer', line: 'f();', expect: /null|table|signature|undefined|indirect/i },
      { name: 'a division by zero', line: 'r = r / zero;', expect: /divi/i },
    ];
    const source = `#include <string>
#include <cstdlib>
int zero = 0;
int quale = 0;
void (*f)() = nullptr;
int main()
{
    std::string s = "testo";
    int* v = new int[4];
    int r = 5 + static_cast<int>(s.size());
    for (int i = 0; i < 4; i++)
        v[i * 100000000] = 1;
    f();
    r = r / zero;
    return r;
}
`;
    const wasm = await compile(source);
    const { righe, posti } = dwarf.leggi(wasm);
    // Ascending offsets, each a change of line; only the program's lines or 0.
    const lines = source.split('\n').length;
    for (let k = 1; k < righe.inizi.length; k++) {
      assert.ok(righe.inizi[k] > righe.inizi[k - 1]);
      assert.notEqual(righe.righe[k], righe.righe[k - 1]);
    }
    assert.ok(righe.righe.every((r) => r >= 0 && r <= lines));
    // From main's first line; after its code, the library's (no line).
    assert.equal(righe.righe[0], lineOf(source, 'int main') + 1);
    assert.equal(righe.righe[righe.righe.length - 1], 0);
    assert.ok(righe.inizi[0] > 8, 'an offset in the module, past its header');
    assert.deepEqual(posti.funzioni.map((f) => f.nome), ['main']);
    assert.equal(posti.funzioni[0].variabili.find((v) => v.nome === 's').tipo, 'std::string');
    // Each of the three traps in turn: the program with the ones before taken out.
    let variant = source;
    for (const c of cases) {
      const compiled = variant === source ? wasm : await compile(variant);
      const table = variant === source ? righe : dwarf.leggi(compiled).righe;
      const outcome = run(compiled);
      assert.ok(outcome.error, `${c.name}: no trap`);
      assert.match(outcome.error.message, c.expect, c.name);
      assert.equal(dwarf.rigaDellaPila(table, dwarf.offsetDellaPila(outcome.error.stack)), lineOf(variant, c.line), c.name);
      variant = variant.replace(c.line, `// ${c.line}`);
    }
    // No frame of the program's: no line.
    assert.equal(dwarf.rigaDellaPila(righe, [righe.inizi[0] - 1]), 0);
    assert.equal(dwarf.rigaDellaPila(righe, []), 0);
  });

  test('dwarf: the lesson as the page compiles it: its functions, lines and variables as the lesson\'s own build finds them with em++', async () => {
    const lesson = fs.readFileSync(path.join(root, 'src/Velmorast.cpp'), 'utf8');
    const { righe, posti } = dwarf.leggi(await compile(lesson));
    // The lesson's table, from its object by llvm-dwarfdump (web/strumenti/variabili.js), in the page.
    const page = fs.readFileSync(path.join(build, 'index.html'), 'utf8');
    const own = JSON.parse(/<script type="application\/json" id="posti">(.*?)<\/script>/s.exec(page)[1]);
    const outline = (p) => p.funzioni.map((f) => ({ nome: f.nome, righe: f.righe, righeDiRand: f.righeDiRand,
      variabili: f.variabili.map((v) => [v.nome, v.righe, v.offset === null]) })).sort((a, b) => a.righe[0] - b.righe[0]);
    assert.deepEqual(outline(posti), outline(own));
    // What the lesson's table reads, this one reads the same way.
    for (const f of own.funzioni) {
      for (const v of f.variabili.filter((x) => x.lettura !== null)) {
        const mine = posti.funzioni.find((g) => g.nome === f.nome).variabili.find((x) => x.nome === v.nome);
        assert.deepEqual([mine.tipo, mine.byte, mine.lettura], [v.tipo, v.byte, v.lettura], `${f.nome}'s ${v.nome}`);
      }
    }
    const inserisci = posti.funzioni.find((f) => f.nome === 'inserisci').variabili;
    assert.deepEqual(inserisci.map((v) => [v.nome, v.tipo, v.lettura]),
      [['testo', 'std::string', null], ['accettato', 'bool', 'bool'], ['i', 'std::size_t', 'unsigned']]);
    // std::string's inline code, compiled into the lesson, has no line of it.
    const tabella = posti.funzioni.find((f) => f.nome === 'tabella').righe;
    let zeros = 0;
    for (let k = 1; k < righe.righe.length; k++) if (righe.righe[k] === 0 && righe.righe[k - 1] < tabella[0] && righe.righe[k - 1] > 0) zeros++;
    assert.ok(zeros >= 3, `${zeros} stretches of library code among the lesson's first functions`);
  });

  test('dwarf: a module without debug information gives empty tables; bytes that are no module are refused', async () => {
    const source = 'int main() { return 0; }\n';
    const d = description;
    const made = await runClang(['clang++', ...d.opzioni, ...d.opzioniLink, '-include-pch', 'lab.pch', 'Velmorast.cpp', '-o', 'p.wasm'],
      { ...files, 'Velmorast.cpp': source }, { stdout: null, stderr: null, fetchProgress: () => {} });
    assert.deepEqual(dwarf.leggi(made['p.wasm']), { righe: { inizi: [], righe: [] }, posti: { funzioni: [] } });
    assert.throws(() => dwarf.leggi(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8])), /not a wasm module/);
  });
});
