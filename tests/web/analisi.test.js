// What the compiler's worker decides from the student's text and learns
// from the linked module (web/laboratorio/analisi.js), under node: the
// includes that choose the precompiled header, the measure of a text, and
// the functions' names at their code offsets, from a module built here
// byte by byte (an imported function before the bodies shifts the indices
// the name section uses).
'use strict';
const assert = require('assert/strict');
const path = require('path');
const { test } = require('node:test');

const root = path.join(__dirname, '../..');
const { inclusi, conPrecompilata, misura, funzioni, soloNomi, nomeAllOffset } = require(path.join(root, 'web/laboratorio/analisi.js'));

test('the includes of a text, each once; the precompiled header only when it holds them all', () => {
  const testo = [
    '#include <iostream>',
    '  #  include<vector>',
    '#include "console.h"',
    '// #include <map> in a comment at the end of a line is not at its start',
    '#include <iostream>',
    '#if 0',
    '#include <regex>',
    '#endif',
  ].join('\n');
  assert.deepEqual(inclusi(testo), ['iostream', 'vector', 'regex']);
  const precompilate = ['iostream', 'vector', 'string'];
  // Even an include under #if 0 leaves the header out: that is only slower.
  assert.equal(conPrecompilata(testo, precompilate), false);
  assert.equal(conPrecompilata('#include <vector>\n#include "console.h"\nint main() {}\n', precompilate), true);
  assert.equal(conPrecompilata('int main() {}\n', precompilate), true);
  assert.equal(conPrecompilata('#include <stdio.h>\n', precompilate), false);
});

test('the measure of a text: its UTF-8 bytes and its longest line', () => {
  assert.deepEqual(misura(''), { byte: 0, rigaPiuLunga: 0 });
  assert.deepEqual(misura('ab\ncàde\n\nx'), { byte: 11, rigaPiuLunga: 4 });
});

// A module: one imported function, three bodies, names for the import and
// for bodies 1 and 3 (indices 0, 1 and 3; body 2, index 2, has none).
function modulo() {
  const uleb = (n) => { const b = []; do { let x = n & 0x7f; n >>>= 7; if (n) x |= 0x80; b.push(x); } while (n); return b; };
  const str = (s) => [...uleb(Buffer.byteLength(s)), ...Buffer.from(s)];
  const sezione = (id, corpo) => [id, ...uleb(corpo.length), ...corpo];
  const tipo = sezione(1, [1, 0x60, 0, 0]);
  const importazioni = sezione(2, [1, ...str('env'), ...str('f'), 0, 0]);
  const dichiarate = sezione(3, [3, 0, 0, 0]);
  // Bodies of different sizes: 2, 4 and 3 bytes.
  const corpi = [[0, 0x0b], [0, 0x01, 0x01, 0x0b], [0, 0x01, 0x0b]];
  const codice = sezione(10, [3, ...corpi.flatMap((c) => [...uleb(c.length), ...c])]);
  const nomiFunzioni = [3, ...uleb(0), ...str('env.f'), ...uleb(1), ...str('operator new(unsigned long)'), ...uleb(3), ...str('__original_main')];
  const nomi = sezione(0, [...str('name'), 1, ...uleb(nomiFunzioni.length), ...nomiFunzioni]);
  const prima = [0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, ...tipo, ...importazioni, ...dichiarate];
  // Where each body starts: past the section's id, size and count, and its own size.
  const inizi = [];
  let dove = prima.length + 3;
  for (const c of corpi) {
    inizi.push(dove + 1);
    dove += 1 + c.length;
  }
  return { wasm: Uint8Array.from([...prima, ...codice, ...nomi]), inizi, fini: inizi.map((i, k) => i + corpi[k].length) };
}

test('the functions\' names at their module offsets, from the name section; none where no body or name is', () => {
  const { wasm, inizi, fini } = modulo();
  const tabella = funzioni(wasm);
  assert.deepEqual(tabella.nomi, ['operator new(unsigned long)', '__original_main']);
  assert.deepEqual(tabella.inizi, [inizi[0], inizi[2]]);
  assert.deepEqual(tabella.fini, [fini[0], fini[2]]);
  const primo = inizi[0];
  assert.equal(nomeAllOffset(tabella, primo), 'operator new(unsigned long)');
  assert.equal(nomeAllOffset(tabella, primo + 1), 'operator new(unsigned long)');
  assert.equal(nomeAllOffset(tabella, inizi[1] + 1), null, 'the body without a name');
  assert.equal(nomeAllOffset(tabella, tabella.inizi[1] + 2), '__original_main');
  assert.equal(nomeAllOffset(tabella, tabella.fini[1]), null);
  assert.equal(nomeAllOffset(tabella, 0), null);
  const scelti = soloNomi(tabella, /^operator new/);
  assert.deepEqual(scelti, { inizi: [primo], fini: [primo + 2], nomi: ['operator new(unsigned long)'] });
});
