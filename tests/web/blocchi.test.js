// The blocks of a program as the worker's watcher follows them
// (VelmorastBlocchi in web/lavoro/osservatore.js), under node, on a memory
// of its own: the lesson's way (no guard bytes, no scan) and the
// Laboratorio's (guard bytes, the scan of the pointers, the quarantine);
// and the line discipline beside the watcher, through its hook.
'use strict';
const assert = require('assert/strict');
const path = require('path');
const { test } = require('node:test');

const root = path.resolve(__dirname, '../..');
const { VelmorastTty } = require(path.join(root, 'web/lavoro/tty.js'));
global.VelmorastTty = VelmorastTty;  // as the worker has it, before osservatore.js
const { VelmorastBlocchi, VelmorastOsservatore, velmorastTerminale, velmorastNomeBreve } = require(path.join(root, 'web/lavoro/osservatore.js'));

const unitTest = (name, fn) => test(`blocks: ${name}`, fn);

const LESSON = {};
const LAB = { guardia: 16, scansione: true };

// A program's memory: 64 KiB, the stack at 0x1000-0x2000, the data at
// 0x2000-0x3000, the heap above. malloc(at, bytes) writes the guard bytes
// after the block where the program has them, as src/osservatore_pagina.cpp does.
function program(opzioni) {
  const buffer = new ArrayBuffer(65536);
  const bytes = new Uint8Array(buffer);
  const blocks = new VelmorastBlocchi(() => buffer, opzioni);
  blocks.memoriaDelProgramma(0x1000, 0x2000, 0x2000, 0x3000);
  return {
    bytes,
    blocks,
    words: new Uint32Array(buffer),
    malloc(at, n) {
      bytes.fill(0xfd, at + n, at + n + (opzioni.guardia || 0));
      blocks.creato(at, n, 0x1000);
    },
    // kept: out of malloc's hands (the quarantine), which writes nothing there.
    free(at, kept = false) {
      blocks.rilasciato(at, 0x1000);
      if (!kept) bytes.fill(0xee, at, at + 4);  // malloc's own bookkeeping
      blocks.liberato(at, kept);
    },
    shown: () => blocks.stato().map((b) => ({ ...b, dati: [...b.dati], segni: [...b.segni], guardia: [...b.guardia], guardiaCambiata: [...b.guardiaCambiata] })),
  };
}

unitTest('each byte marked as written since new[] and after delete[]; the guard bytes only where the program has them', () => {
  for (const [name, opzioni, guard] of [['lesson', LESSON, 0], ['Laboratorio', LAB, 16]]) {
    const p = program(opzioni);
    p.bytes.fill(7, 0x4000, 0x4008);  // what was there before
    p.malloc(0x4000, 8);
    p.bytes[0x4001] = 9;
    p.bytes[0x4008] = 1;  // past the end
    let [b] = p.shown();
    assert.deepEqual(b.dati, [7, 9, 7, 7, 7, 7, 7, 7], name);
    assert.deepEqual(b.segni, [0, 1, 0, 0, 0, 0, 0, 0], name);
    assert.equal(b.guardia.length, guard, name);
    assert.deepEqual(b.guardiaCambiata, guard === 0 ? [] : [1, ...Array(15).fill(0)], `${name}: the write past the end`);
    // Released and handed back to malloc: shown as it was at delete[],
    // whatever malloc or the program writes there afterwards.
    p.free(0x4000);
    p.bytes[0x4002] = 5;
    [b] = p.shown();
    assert.deepEqual([b.rilasciato, b.dati, b.segni], [true, [7, 9, 7, 7, 7, 7, 7, 7], [0, 1, 0, 0, 0, 0, 0, 0]], name);
    assert.equal(p.blocks.vivi(), false, name);
    assert.equal(p.blocks.daRileggere(), false, name);
  }
});

unitTest('a block kept from malloc after delete[] shows a write into it, until it is let go', () => {
  const p = program(LAB);
  p.malloc(0x4000, 8);
  p.free(0x4000, true);
  assert.equal(p.blocks.daRileggere(), true);
  p.bytes[0x4005] = 3;
  let [b] = p.shown();
  assert.deepEqual([b.dati[5], b.segni], [3, [0, 0, 0, 0, 0, 1 | 2, 0, 0]], 'written since new[], and after delete[]');
  p.blocks.dimenticato(0x4000);
  p.bytes[0x4006] = 3;
  [b] = p.shown();
  assert.equal(b.dati[6], 0, 'no longer the program\'s: as last seen');
  // delete[] again on it.
  p.blocks.doppio(0x4000);
  assert.equal(p.shown()[0].doppio, true);
});

unitTest('which blocks stay: a cleared screen drops the released ones, new[] over a released one\'s bytes drops it', () => {
  const p = program(LAB);
  p.malloc(0x4000, 8);
  p.malloc(0x5000, 8);
  p.malloc(0x6000, 8);
  p.free(0x4000);
  p.free(0x6000, true);
  p.blocks.pulito();
  assert.deepEqual(p.shown().map((b) => b.indirizzo), [0x5000], 'the live one stays');
  p.free(0x5000);
  p.malloc(0x5004, 4);  // inside the released block's bytes
  p.malloc(0x7000, 4);
  assert.deepEqual(p.shown().map((b) => [b.numero, b.indirizzo]), [[4, 0x5004], [5, 0x7000]]);
  p.blocks.finito();
  assert.deepEqual(p.shown().map((b) => b.perso), ['fine', 'fine'], 'not released when the program ends');
});

unitTest('a block is lost once no pointer on the stack or in the data reaches it, only where the pointers are looked for', () => {
  for (const [name, opzioni, lost] of [['lesson', LESSON, null], ['Laboratorio', LAB, 'puntatore']]) {
    const p = program(opzioni);
    p.malloc(0x4000, 8);
    p.malloc(0x5000, 8);
    p.words[0x1800 / 4] = 0x4000;  // a pointer on the stack
    p.words[0x2800 / 4] = 0x5004;  // one in the data, into the block
    p.blocks.passando(0x1000, true);
    assert.deepEqual(p.shown().map((b) => b.perso), [null, null], name);
    p.words[0x1800 / 4] = 0;
    p.blocks.passando(0x1000, true);
    assert.deepEqual(p.shown().map((b) => b.perso), [lost, null], name);
  }
  // Reached only through another block: not lost.
  const p = program(LAB);
  p.malloc(0x4000, 8);
  p.malloc(0x5000, 8);
  p.words[0x1800 / 4] = 0x4000;
  p.words[0x4004 / 4] = 0x5000;
  p.blocks.passando(0x1000, true);
  p.blocks.passando(0x1000, true);
  assert.deepEqual(p.shown().map((b) => b.perso), [null, null]);
});

unitTest('the line discipline beside the watcher: output, a cleared screen, the wait for input, keys held in a pause', () => {
  const sent = [];
  const buffer = new ArrayBuffer(65536);
  const watcher = new VelmorastOsservatore((m) => sent.push(m), { memoria: () => buffer });
  let counted = 0;
  const tty = velmorastTerminale((m) => sent.push(m), watcher, (bytes) => { counted += bytes.length; });
  const kinds = () => sent.splice(0).map((m) => (m.tipo === 'stato' ? `stato${m.pulito ? ' pulito' : ''}${m.attesa ? ` ${m.attesa}` : ''}` : m.tipo));
  watcher.creato(0x4000, 8, 0x1000);
  assert.deepEqual(kinds(), ['stato']);
  tty.scrivi(new TextEncoder().encode('x'));
  assert.deepEqual(kinds(), ['uscita', 'stato'], 'the live block read again after the output');
  // The program clears the screen: its bytes, then the import that tells it.
  tty.scrivi(new TextEncoder().encode('\x1b[2J'));
  watcher.pulito();
  assert.deepEqual(kinds(), ['uscita', 'stato', 'stato pulito']);
  assert.equal(counted, 5);
  tty.modoTasti(true);
  assert.deepEqual(kinds(), ['modo', 'stato ingresso']);
  tty.modoTasti(false);
  kinds();
  // Paused: what is typed in line mode has no echo and waits.
  let resumed = false;
  watcher.pausa(() => { resumed = true; });
  assert.deepEqual(kinds(), ['stato passo']);
  tty.ricevi('s');
  assert.deepEqual(kinds(), [], 'no echo in a pause');
  watcher.avanti();
  assert.equal(resumed, true);
  tty.ricevi('7');
  assert.deepEqual(kinds(), ['stato', 'uscita'], 'the echo again after it');
  // One shape of state for any program.
  watcher.creato(0x5000, 4, 0x1000);
  const state = sent.pop();
  assert.deepEqual(Object.keys(state).sort(), ['attesa', 'blocchi', 'blocchiNonMostrati', 'fallito', 'fermata', 'pulito', 'riga', 'tipo', 'variabili']);
  assert.deepEqual(Object.keys(state.blocchi[0]).sort(),
    ['byte', 'conDelete', 'dati', 'doppio', 'guardia', 'guardiaCambiata', 'indirizzo', 'numero', 'origine', 'perso', 'rilasciato', 'segni', 'trattenuto']);
  assert.deepEqual([state.blocchi[0].conDelete, state.blocchi[0].origine], [false, null], 'the lesson\'s block: made by its own new[]');
});

unitTest('writes told (the Laboratorio): every byte a store covers is marked, a 0 too, and the guard; what lies in no block says so', () => {
  let buffer = new ArrayBuffer(0x10000);
  const blocks = new VelmorastBlocchi(() => buffer, { guardia: 16 });
  blocks.scritture();
  blocks.creato(0x2000, 12, 0);
  blocks.presa(0x3000, 8);  // new without []: the program's, not the panel's
  // p[0] = 0 and p[2] = 0 (the bytes do not change), then p[3] (in the guard).
  assert.deepEqual([[0x2000, 4], [0x2008, 4], [0x200c, 4], [0x3004, 4], [0x3008, 1], [0x1ffc, 4], [0x201c, 1]]
    .map(([a, n]) => blocks.scritto(a, n)), [true, true, true, true, false, false, false]);
  let [b] = blocks.stato();
  assert.deepEqual([...b.segni], [1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1]);
  // Every byte written: the block becomes the hot one (its stores need not
  // be told any more), until it is released.
  const hot = [];
  blocks.caldo = (from, span) => hot.push([from, span]);
  blocks.scritto(0x2004, 4);
  assert.deepEqual(hot, [[0x2000, 12 - 7]]);
  assert.deepEqual([...b.guardiaCambiata], [1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
  // delete on it: a block of new[], marked; then kept, a write after it is 2.
  assert.equal(blocks.resa(0x2000), true);
  assert.deepEqual(hot.pop(), [0, 0]);
  blocks.rilasciato(0x2000, 0);
  blocks.liberato(0x2000, true);
  assert.equal(blocks.scritto(0x2004, 1), true);
  [b] = blocks.stato();
  assert.deepEqual([b.conDelete, b.rilasciato, [...b.segni.slice(4, 6)]], [true, true, [3, 1]]);
  // delete of the other memory: no longer the program's.
  assert.equal(blocks.resa(0x3000), false);
  assert.equal(blocks.scritto(0x3000, 4), false);
  buffer = new ArrayBuffer(0x10000);  // memory that grew: the marks stay
  assert.deepEqual([...blocks.stato()[0].segni.slice(0, 6)], [1, 1, 1, 1, 3, 1]);
});

unitTest('what made a block, as the name section names the function the student\'s code called', () => {
  const names = [
    ['std::__2::vector<int, std::__2::allocator<int>>::__vallocate[abi:nqn220100](unsigned long)', 'std::vector'],
    ['std::__2::basic_filebuf<char, std::__2::char_traits<char>>::setbuf(char*, long)', 'std::basic_filebuf'],
    ['std::__2::basic_ofstream<char, std::__2::char_traits<char>>::basic_ofstream(char const*, unsigned int)', 'std::basic_ofstream'],
    ['std::__2::unique_ptr<int [], std::__2::default_delete<int []>> std::__2::make_unique[abi:nqn220100]<int [], 0>(unsigned long)', 'std::make_unique'],
    ['std::__2::getline[abi:nqn220100]<char>(std::__2::basic_istream<char>&, std::__2::basic_string<char>&)', 'std::getline'],
    ['riempi(int*, int)', 'riempi'],
  ];
  assert.deepEqual(names.map(([n]) => velmorastNomeBreve(n)), names.map(([, short]) => short));
});
