// The stops of step mode (web/pagina/fermate.js) alone, under node: which
// stop «Indietro» and «Avanti» show, when «Avanti» lets the program go on,
// and when either button has nothing to do.
'use strict';
const assert = require('assert/strict');
const path = require('path');
const { pathToFileURL } = require('url');
const { test } = require('node:test');

const root = path.resolve(__dirname, '../..');
const loaded = import(pathToFileURL(path.join(root, 'web/pagina/fermate.js')).href);
const unitTest = (name, fn) => test(`stops: ${name}`, async () => fn((await loaded).StoriaDelleFermate));

// A try that reached `quante` stops, each with its terminal's length; paused
// at the last one, or gone on past it.
function tryWith(StoriaDelleFermate, quante, paused) {
  const f = new StoriaDelleFermate();
  for (let k = 0; k < quante; k++) f.ferma({ k }, 10 * k);
  if (!paused) f.riparte();
  return f;
}

// Presses «Indietro» (<) and «Avanti» (>) as the panel does, and says what
// is shown after each: the stop's k, 'now', or 'go' (the program goes on).
function press(f, keys, running = true) {
  return [...keys].map((key) => {
    const where = key === '<' ? f.indietro() : f.avanti(running);
    if (where === 'programma') return 'go';
    if (where !== null) f.vai(key === '<' ? where : where.vai);
    const shown = f.mostrata();
    return shown === null ? 'now' : shown.stato.k;
  });
}

unitTest('back and forth through the stops of a try, paused at its last', (StoriaDelleFermate) => {
  const cases = [
    // The present is the last stop: «Indietro» starts from the one before it.
    { stops: 3, paused: true, keys: '<<<>>>', shown: [1, 0, 0, 1, 'now', 'go'] },
    // Gone on past the last stop: «Indietro» shows it, «Avanti» after it is the present.
    { stops: 3, paused: false, keys: '<<>>>', shown: [2, 1, 2, 'now', 'now'] },
    { stops: 1, paused: true, keys: '<>>', shown: ['now', 'go', 'now'] },
    { stops: 0, paused: false, keys: '<>', shown: ['now', 'now'] },
  ];
  for (const c of cases) {
    const f = tryWith(StoriaDelleFermate, c.stops, c.paused);
    assert.deepEqual(press(f, c.keys), c.shown, JSON.stringify(c));
  }
});

unitTest('«Avanti» in the present lets the program go on once, and only while it runs and waits', (StoriaDelleFermate) => {
  const f = tryWith(StoriaDelleFermate, 2, true);
  assert.equal(f.avanti(false), null, 'no program to go on');
  assert.equal(f.inPausa, true);
  assert.equal(f.avanti(true), 'programma');
  assert.equal(f.inPausa, false, 'it waits no more');
  assert.equal(f.avanti(true), null, 'twice for one stop');
  // Looking back at a stop works after the program ended too.
  assert.equal(f.indietro(), 1);
  f.vai(1);
  assert.deepEqual(f.mostrata(), { stato: { k: 1 }, lunghezza: 10 });
  assert.equal(f.dove(), 'Fermata 2 di 2');
});

unitTest('the buttons: what each can do, as the panel shows them enabled', (StoriaDelleFermate) => {
  const cases = [
    { stops: 0, paused: false, running: true, back: false, forward: false },
    { stops: 1, paused: true, running: true, back: false, forward: true },
    { stops: 1, paused: true, running: false, back: false, forward: false },
    { stops: 2, paused: true, running: true, back: true, forward: true },
    { stops: 2, paused: false, running: true, back: true, forward: false },
  ];
  for (const c of cases) {
    const f = tryWith(StoriaDelleFermate, c.stops, c.paused);
    assert.deepEqual([f.puoIndietro(), f.puoAvanti(c.running)], [c.back, c.forward], JSON.stringify(c));
  }
  // At the first stop of the past, back is over, forward is not.
  const f = tryWith(StoriaDelleFermate, 3, false);
  f.vai(0);
  assert.deepEqual([f.puoIndietro(), f.puoAvanti(false)], [false, true]);
});

unitTest('a new run forgets the stops and comes back to the present', (StoriaDelleFermate) => {
  const f = tryWith(StoriaDelleFermate, 3, true);
  f.vai(0);
  f.azzera();
  assert.deepEqual([f.mostrata(), f.elenco, f.inPausa, f.dove()], [null, [], false, '']);
  assert.equal(f.vai(null), false, 'already in the present');
});

unitTest('a new try (the screen cleared) keeps the last try\'s stops for «Indietro» until its own first stop', (StoriaDelleFermate) => {
  const f = tryWith(StoriaDelleFermate, 3, true);
  f.nuovaProva();
  assert.equal(f.inPausa, false, 'the last try waits at no stop');
  // From the present the last try's stops, its last one first.
  assert.deepEqual(press(f, '<<>>>', true), [2, 1, 2, 'now', 'now']);
  // The new try's first stop: the old ones are gone, and it has none before it.
  f.ferma({ k: 'new' }, 99);
  assert.deepEqual(f.elenco, [{ stato: { k: 'new' }, lunghezza: 99 }]);
  assert.equal(f.primaDi(f.ultima()), null);
  assert.deepEqual([f.puoIndietro(), f.puoAvanti(true)], [false, true]);
});

unitTest('a long loop keeps its last stops only, each with the one before it', (StoriaDelleFermate) => {
  const f = new StoriaDelleFermate(3);
  for (let k = 0; k < 5; k++) f.ferma({ k }, k);
  assert.deepEqual(f.elenco.map((e) => e.stato.k), [2, 3, 4]);
  assert.equal(f.ultima().stato.k, 4);
  assert.equal(f.primaDi(f.ultima()).stato.k, 3);
  assert.equal(f.primaDi(f.elenco[0]), null, 'the oldest kept has none before it');
  assert.deepEqual(press(f, '<<<'), [3, 2, 2]);
  assert.equal(f.dove(), 'Fermata 1 di 3');
});
