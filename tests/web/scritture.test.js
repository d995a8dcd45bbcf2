// The rewriter of the student's stores (web/laboratorio/scritture.js), under
// node, on small modules made here byte by byte: each store becomes a call
// that makes the same store and, outside the bounds the worker sets, tells
// the import first (a written 0 too, memory.fill with its length); the code
// keeps its offsets, moved by one constant; the allocator's stores stay;
// what it cannot read leaves the module as it was.
'use strict';
const assert = require('assert/strict');
const path = require('path');
const { test } = require('node:test');

const root = path.resolve(__dirname, '../..');
const { strumenta, pilaOriginale, ModuloInatteso, GLOBALI } = require(path.join(root, 'web/laboratorio/scritture.js'));

const unitTest = (name, fn) => test(`writes: ${name}`, fn);

const leb = (v) => {
  const out = [];
  do {
    let x = v & 0x7f;
    v >>>= 7;
    if (v) x |= 0x80;
    out.push(x);
  } while (v);
  return out;
};
const str = (s) => [...leb(s.length), ...Buffer.from(s)];
const vec = (items) => [...leb(items.length), ...items.flat()];
const section = (id, bytes) => [id, ...leb(bytes.length), ...bytes];
const body = (code) => [...leb(code.length + 1), 0, ...code];  // no locals

const I32 = 0x7f;
// The functions of the test module, after the import (index 0): their
// bodies' code, the exports' names, and the name section's names.
const FUNCTIONS = [
  // put32(a, v): i32.store offset=4, its offset a padded LEB of 5 bytes (as wasm-ld leaves them)
  { name: 'put32', type: 1, code: [0x20, 0, 0x20, 1, 0x36, 2, 0x84, 0x80, 0x80, 0x80, 0x00, 0x0b] },
  // put8(a, v): i32.store8, the shortest store
  { name: 'put8', type: 1, code: [0x20, 0, 0x20, 1, 0x3a, 0, 0, 0x0b] },
  // fill(d, v, n): memory.fill
  { name: 'fill', type: 0, code: [0x20, 0, 0x20, 1, 0x20, 2, 0xfc, 0x0b, 0, 0x0b] },
  // malloc(a, v): the allocator's bookkeeping, inside a block and a loop
  { name: 'malloc', type: 1, code: [0x02, 0x40, 0x03, 0x40, 0x20, 0, 0x20, 1, 0x36, 2, 0, 0x0b, 0x0b, 0x0b] },
];

function moduleBytes({ withImport = true, extraCode = null } = {}) {
  const functions = extraCode ? [...FUNCTIONS, { name: 'odd', type: 1, code: extraCode }] : FUNCTIONS;
  const types = [[0x60, ...vec([I32, I32, I32]), 0], [0x60, ...vec([I32, I32]), 0]];
  const imports = withImport ? [[...str('velmorast'), ...str('scrittura'), 0, 0]] : [[...str('velmorast'), ...str('altro'), 0, 0]];
  const exports = [[...str('memory'), 2, 0], ...functions.map((f, k) => [...str(f.name), 0, ...leb(k + 1)])];
  const names = [1, ...(() => {
    const sub = vec(functions.map((f, k) => [...leb(k + 1), ...str(f.name)]));
    return [...leb(sub.length), ...sub];
  })()];
  return Uint8Array.from([
    0, 0x61, 0x73, 0x6d, 1, 0, 0, 0,
    ...section(1, vec(types)),
    ...section(2, vec(imports)),
    ...section(3, vec(functions.map((f) => [f.type]))),
    ...section(5, vec([[0, 1]])),
    ...section(6, vec([[I32, 1, 0x41, 0, 0x0b]])),
    ...section(7, vec(exports)),
    ...section(10, vec(functions.map((f) => body(f.code)))),
    ...section(0, [...str('name'), ...names]),
  ]);
}

// The rewritten module, run: its calls to the import, and its memory.
async function run(rewritten, calls) {
  const told = [];
  const { instance } = await WebAssembly.instantiate(rewritten.wasm, {
    velmorast: { scrittura: (a, n, own) => told.push([a >>> 0, n >>> 0, own]) },
  });
  const e = instance.exports;
  e[GLOBALI.basso].value = 0x100;
  e[GLOBALI.ampiezza].value = 0x100;  // the stack and the data: [0x100, 0x200)
  for (const [name, ...args] of calls) {
    if (name === 'hot') {
      [e[GLOBALI.caldoBasso].value, e[GLOBALI.caldoAmpiezza].value] = args;
    } else {
      e[name](...args);
    }
  }
  return { told, memory: new Uint8Array(e.memory.buffer) };
}

unitTest('every store outside the bounds is told before it is made, a written 0 too; inside them only made', async () => {
  const put32Body = [];
  const rewritten = strumenta(moduleBytes(), (start, end) => {
    put32Body.push([start, end]);
    return put32Body.length === 1;  // the first function is "the student's"
  });
  assert.equal(rewritten.negozi, 3, 'put32, put8 and fill; the allocator\'s store left as it was');
  assert.equal(rewritten.mancati, 0);
  const { told, memory } = await run(rewritten, [
    ['put32', 0x80, 7],       // under the bounds, at 0x84
    ['put32', 0x120, 9],      // inside: only made
    ['put8', 0x50, 0],        // a written 0 is a write
    ['put8', 0x150, 5],
    ['fill', 0x300, 0, 16],   // memory.fill, told with its length
    ['fill', 0x180, 1, 0x80], // within the bounds to their last byte
    ['fill', 0x1f0, 1, 0x20], // across their end
    ['malloc', 0x400, 1],     // the allocator's: never told
    ['put32', 0x1fc, 3],      // at 0x200, the first address past them
    ['hot', 0x800, 0x10],     // the hot block's range: [0x800, 0x810) for starts
    ['put32', 0x80c, 1],      // at 0x810: past it
    ['put32', 0x7fc, 2],      // at 0x800: inside, not told
  ]);
  assert.deepEqual(told, [[0x84, 4, 1], [0x50, 1, 0], [0x300, 16, 0], [0x1f0, 0x20, 0], [0x200, 4, 1], [0x810, 4, 1]]);
  assert.equal(memory[0x800], 2);
  const word = (a) => memory[a] | (memory[a + 1] << 8);
  assert.deepEqual([word(0x84), word(0x124), word(0x200), memory[0x150], memory[0x400]], [7, 9, 3, 5, 1], 'each store made');
  assert.deepEqual([...memory.subarray(0x180, 0x184)], [1, 1, 1, 1]);
});

unitTest('the code keeps its offsets, moved by one constant; an engine\'s stack is taken back to them', () => {
  const original = moduleBytes();
  const rewritten = strumenta(original, () => false);
  const d = rewritten.spostamento;
  assert.ok(d > 0);
  // Each body's bytes are where they were plus d: the same but for the stores.
  const from = rewritten.inizioCodice;
  const before = original.subarray(from, rewritten.fineCodice);
  const after = rewritten.wasm.subarray(from + d, rewritten.fineCodice + d);
  const differ = [...before].filter((b, k) => b !== after[k]).length;
  assert.ok(differ > 0 && differ <= 7 + 3 + 3, `only the stores' bytes change (${differ})`);
  // put32's store (after the body's size, its locals and two local.get)
  // became a call at the same offset, its index padded, a nop after it.
  const put32 = from + 2 + 4;
  assert.equal(original[put32], 0x36);
  assert.deepEqual([...rewritten.wasm.subarray(put32 + d, put32 + d + 8)].map((b, k) => (k >= 1 && k <= 5 ? b & 0x80 : b)),
    [0x10, 0x80, 0x80, 0x80, 0x80, 0, 0x01, 0x0b]);
  const stack = `Error\n    at put32 (wasm://wasm/1:wasm-function[1]:0x${(put32 + d).toString(16)})\n` +
    `    at helper (wasm://wasm/1:wasm-function[9]:0x${(rewritten.fineCodice + d + 3).toString(16)})`;
  assert.deepEqual(pilaOriginale(stack, rewritten), [{ funzione: 1, offset: put32 }], 'the appended function\'s frame left out');
  assert.deepEqual(pilaOriginale(stack, null).map((c) => c.offset), [put32 + d, rewritten.fineCodice + d + 3]);
});

unitTest('a module it cannot read, or without the import, is refused: the program then runs as linked', () => {
  assert.throws(() => strumenta(moduleBytes({ withImport: false })), ModuloInatteso);
  // A SIMD instruction (0xfd): not one the student's build has.
  assert.throws(() => strumenta(moduleBytes({ extraCode: [0xfd, 0x0c, 0x0b] })), ModuloInatteso);
  assert.throws(() => strumenta(Uint8Array.from([1, 2, 3, 4, 5, 6, 7, 8])), ModuloInatteso);
});

unitTest('a call to malloc from the student\'s code is noticed (its blocks are not followed)', () => {
  // odd(a, v) calls malloc (function 4).
  const calling = strumenta(moduleBytes({ extraCode: [0x20, 0, 0x20, 1, 0x10, 4, 0x0b] }), () => true);
  assert.equal(calling.usaMalloc, true);
  assert.equal(strumenta(moduleBytes(), () => true).usaMalloc, false);
});
