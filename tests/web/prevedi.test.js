// «Prevedi»'s questions and checks (web/pagina/prevedi.js) alone, under
// node: which questions a stop asks from its facts, how a typed address or
// count is read, and what the page says of a right, a wrong and an
// unreadable answer.
'use strict';
const assert = require('assert/strict');
const path = require('path');
const { pathToFileURL } = require('url');
const { test } = require('node:test');

const root = path.resolve(__dirname, '../..');
const loaded = import(pathToFileURL(path.join(root, 'web/pagina/prevedi.js')).href);
const unitTest = (name, fn) => test(`predict: ${name}`, async () => fn(await loaded));

const int = { nome: 'int', byte: 4 };
const double = { nome: 'double', byte: 8 };

unitTest('an address is read in hex, with or without 0x, in any case; anything else is not one', (m) => {
  for (const [typed, value] of [
    ['0x11eb0', 0x11eb0], ['11EB0', 0x11eb0], ['  0X11eB0 ', 0x11eb0], ['ffffffff', 0xffffffff], ['0', 0],
    ['', null], ['0x', null], ['0x11g0', null], ['11 eb0', null], ['-0x10', null], ['123456789', null],
  ]) assert.equal(m.leggiIndirizzo(typed), value, JSON.stringify(typed));
  for (const [typed, value] of [['20', 20], [' 40 ', 40], ['0', 0], ['2.5', null], ['0x14', null], ['', null], ['-4', null]]) {
    assert.equal(m.leggiNumero(typed), value, JSON.stringify(typed));
  }
});

unitTest('the element about to be written: its address from the pointer\'s value and its type\'s size', (m) => {
  for (const [tipo, valore, i, address, why] of [
    [int, 0x11eb0, 3, '0x11ebc', '*(p+3) è 3 · 4 = 12 byte dopo p'],
    [int, 0x11eb0, 0, '0x11eb0', '*(p+0) è 0 · 4 = 0 byte dopo p'],
    [double, 0x20010, 3, '0x20028', '*(p+3) è 3 · 8 = 24 byte dopo p'],
    // A pointer that walked into the block: from its own value, not the block's start.
    [double, 0x20018, 2, '0x20028', '*(p+2) è 2 · 8 = 16 byte dopo p'],
  ]) {
    const [d] = m.domandeDi({ perche: 'elemento', tipo, puntatore: 'p', valore, indice: 'i', i });
    assert.equal(d.modo, 'indirizzo');
    assert.equal(m.esadecimale(d.giusta), address);
    assert.equal(d.perche, why);
    assert.match(d.testo, new RegExp(`p vale 0x${valore.toString(16)}`));
    assert.deepEqual(m.verifica(d, address.toUpperCase().slice(2)), { giusto: true, valida: true, testo: `Giusto: ${why}.` });
    assert.deepEqual(m.verifica(d, m.esadecimale(d.giusta + tipo.byte)),
      { giusto: false, valida: true, testo: `Non proprio: è ${address}; ${why}.` });
  }
});

unitTest('at new: the block\'s bytes, then its last element\'s address, by the type\'s size', (m) => {
  const [bytes, last] = m.domandeDi({ perche: 'new', blocco: { indirizzo: 0x20010, byte: 32 }, tipo: double, puntatore: 'q' });
  assert.equal(bytes.giusta, 32);
  assert.equal(bytes.perche, '4 double da 8 byte: 4 · 8 = 32 byte');
  assert.equal(m.verifica(bytes, '32').giusto, true);
  assert.equal(m.verifica(bytes, '4').testo, 'Non proprio: è 32; 4 double da 8 byte: 4 · 8 = 32 byte.');
  assert.equal(m.esadecimale(last.giusta), '0x20028');
  assert.match(last.testo, /\*\(q\+3\)/);
  assert.equal(last.perche, '*(q+3) è 3 · 8 = 24 byte dopo q');
  // A block of no element (new int[0]) and a type of no known size ask nothing.
  assert.deepEqual(m.domandeDi({ perche: 'new', blocco: { indirizzo: 0x20010, byte: 0 }, tipo: int, puntatore: 'p' }), []);
  assert.deepEqual(m.domandeDi({ perche: 'new', blocco: { indirizzo: 0x20010, byte: 8 }, tipo: null, puntatore: 'p' }), []);
  assert.deepEqual(m.domandeDi(null), []);
});

unitTest('after delete[]: what the pointer holds, from its value now', (m) => {
  const blocco = { indirizzo: 0x11eb0, byte: 20 };
  for (const [valore, right, why] of [
    [0x11eb0, 'stesso', /non cambia p: contiene ancora 0x11eb0/],
    [0, 'nullptr', /nullptr in p/],
    [0x30000, 'nuovo', /un altro indirizzo, 0x30000/],
  ]) {
    const [d] = m.domandeDi({ perche: 'rilasciato', blocco, puntatore: 'p', valore });
    assert.equal(d.modo, 'scelta');
    assert.deepEqual(d.scelte.map(([k]) => k), ['stesso', 'nullptr', 'nuovo', 'niente']);
    assert.equal(d.giusta, right);
    assert.match(d.perche, why);
    assert.equal(m.verifica(d, right).giusto, true);
    const wrong = m.verifica(d, 'niente');
    assert.equal(wrong.giusto, false);
    assert.ok(wrong.testo.startsWith(`Non proprio: è ${m.detta(d)};`), wrong.testo);
  }
});

unitTest('an answer the question cannot read is asked again, and counts neither way', (m) => {
  const [d] = m.domandeDi({ perche: 'elemento', tipo: int, puntatore: 'p', valore: 0x100, indice: 'i', i: 1 });
  for (const typed of ['', 'ciao', '0x']) {
    const r = m.verifica(d, typed);
    assert.equal(r.valida, false, typed);
    assert.match(r.testo, /^Scrivi un indirizzo in esadecimale/);
  }
  assert.equal(m.punteggio(3, 5), '3 risposte giuste su 5.');
  assert.equal(m.punteggio(1, 1), '1 risposta giusta su 1.');
});
