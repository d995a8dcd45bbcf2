// The mistakes said at their cause (web/pagina/cause.js) alone, under
// node: which mistakes a state's blocks hold, which stop of the history
// each one goes back to, and the lines that say it with the program's
// names and numbers.
'use strict';
const assert = require('assert/strict');
const path = require('path');
const { pathToFileURL } = require('url');
const { test } = require('node:test');

const root = path.resolve(__dirname, '../..');
const loaded = import(pathToFileURL(path.join(root, 'web/pagina/cause.js')).href);
const unitTest = (name, fn) => test(`causes: ${name}`, async () => fn(await loaded));

// A block as the worker sends it, with what changed from a clean one.
function block(numero, changes = {}) {
  return {
    numero, indirizzo: 0x1000 * numero, byte: 16, segni: new Uint8Array(16), guardiaCambiata: [0, 0, 0, 0],
    rilasciato: false, perso: null, doppio: false, origine: null, ...changes,
  };
}
const past = { guardiaCambiata: [1, 1, 0, 0] };
const afterDelete = { rilasciato: true, segni: Uint8Array.from([0, 0, 0, 0, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]) };

unitTest('a state\'s mistakes, one per kind and block; the standard library\'s blocks left out', (m) => {
  const found = m.guasti([
    block(1, past), block(2), block(3, afterDelete), block(4, { rilasciato: true, doppio: true }),
    block(5, { perso: 'puntatore' }), block(6, { perso: 'fine', origine: 'std::vector' }),
    // Released, its loss no longer a mistake.
    block(7, { rilasciato: true, perso: 'fine' }),
  ]);
  assert.deepEqual(found.map((g) => [g.tipo, g.blocco.numero]), [['oltre', 1], ['dopo', 3], ['doppio', 4], ['perso', 5]]);
});

unitTest('the stop each mistake goes back to', (m) => {
  const at = (...blocchi) => ({ blocchi });
  // i <= n: new, four clean writes, the write past the end, delete[].
  const history = [at(block(1)), at(block(1)), at(block(1)), at(block(1, past)), at(block(1, { ...past, rilasciato: true }))];
  assert.equal(m.causa(history, 'oltre', 1), 2, 'the last stop before the guard changed');
  // Written past the end after the last stop: that stop.
  assert.equal(m.causa([at(block(1)), at(block(1))], 'oltre', 1), 1);
  // After delete[]: the last stop with the block released and clean, not one before delete[].
  const late = [at(block(1)), at(block(1, { rilasciato: true })), at(block(1, afterDelete))];
  assert.equal(m.causa(late, 'dopo', 1), 1);
  assert.equal(m.causa([at(block(1)), at(block(1, afterDelete))], 'dopo', 1), null, 'no stop with it released and clean');
  // A second delete[] and a lost block: the first stop that shows it.
  assert.equal(m.causa([at(block(1)), at(block(1, { rilasciato: true })), at(block(1, { rilasciato: true, doppio: true }))], 'doppio', 1), 2);
  assert.equal(m.causa([at(block(1)), at(block(1), block(2)), at(block(1, { perso: 'puntatore' }), block(2))], 'perso', 1), 2);
  // A block the history never had (a stop-less run): none.
  assert.equal(m.causa([], 'oltre', 1), null);
  assert.equal(m.causa([at(block(2))], 'perso', 1), null);
});

unitTest('the lines, with the program\'s names and numbers', (m) => {
  const base = { numero: 1, indirizzo: 0x11eb0, n: 5, tipoNome: 'int', puntatore: 'p' };
  for (const [facts, lines] of [
    [{ ...base, tipo: 'oltre', cella: 5, dove: 0x11ec4, indice: { nome: 'i', valore: 5 } }, [
      'Blocco 1 (5 celle di int a 0x11eb0), scritto oltre la fine: le sue celle vanno da *(p+0) a *(p+4).',
      'Con i = 5 il programma scrive *(p+5), la cella subito dopo le 5 del blocco, a 0x11ec4: memoria che non è del blocco.',
    ]],
    // Further out, no index known, no pointer's name.
    [{ ...base, tipo: 'oltre', puntatore: null, cella: 7, dove: 0x11ecc, indice: null }, [
      'Blocco 1 (5 celle di int a 0x11eb0), scritto oltre la fine: le sue celle vanno dalla 0 alla 4.',
      'Il programma ha scritto la cella 7, 3 celle dopo l\'ultima del blocco, a 0x11ecc: memoria che non è del blocco.',
    ]],
    [{ ...base, tipo: 'dopo', n: 1, cella: 0, dove: 0x11eb0 }, [
      'Blocco 1 (1 cella di int a 0x11eb0), scritto dopo delete[]: il blocco era già stato rilasciato.',
      'Poi il programma ha scritto *(p+0), a 0x11eb0: quella memoria non è più del programma, anche se p ne ha ancora l\'indirizzo.',
    ]],
    [{ ...base, tipo: 'doppio' }, [
      'Blocco 1 (5 celle di int a 0x11eb0): delete[] due volte.',
      'La seconda volta il blocco era già rilasciato: un blocco si rilascia una volta sola.',
    ]],
    [{ ...base, tipo: 'perso', quando: 'puntatore', tipoNome: 'double' }, [
      'Blocco 1 (5 celle di double a 0x11eb0), non rilasciato.',
      'Nessun puntatore ha più il suo indirizzo (l\'ultimo a averlo era p): non si può più rilasciare; ' +
        'la sua memoria resta occupata fino alla fine del programma.',
    ]],
    [{ ...base, tipo: 'perso', quando: 'fine' }, [
      'Blocco 1 (5 celle di int a 0x11eb0), non rilasciato.',
      'Il programma è finito senza delete[] su questo blocco; la sua memoria resta occupata fino alla fine del programma.',
    ]],
  ]) assert.deepEqual(m.frasi(facts), lines, facts.tipo);
});
