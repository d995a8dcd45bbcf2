// The student's program's debug information in the page: the compiler's
// worker reads it (laboratorio/dwarf.js) and sends it with the program, and
// a trap is said with the line of the student's file it happened on, from
// the engine's own stack. One trap per case, all on one page opened once
// with the compiler ready (lab-fixture.js's labFile), what the compiler's
// worker answers caught from before «Modifica».
'use strict';
const assert = require('assert/strict');

const { labFile, variant, lineOf, start } = require('./lab-fixture.js');

// What the compiler's worker answers, as the page receives it, in window.compiled.
const labTest = labFile('page-lab-debug.js', {
  beforeOpen: (p) => p.page.evaluate(() => {
    window.compiled = [];
    const Original = window.Worker;
    window.Worker = class extends Original {
      constructor(...args) {
        super(...args);
        if (!String(args[0]).includes('compilatore')) return;
        this.addEventListener('message', (e) => {
          if (e.data.tipo !== 'compilato') return;
          const { ms, msDebug, righe, posti } = e.data;
          window.compiled.push({ ms, msDebug, righe, posti });
        });
      }
    };
  }),
});

const allTraps = [
  {
    name: 'a call through a null pointer in a function of the student\'s',
    source: variant('void titolo()\n{\n', 'void (*azione)() = nullptr;\nvoid chiama()\n{\n    azione();\n}\n\nvoid titolo()\n{\n')
      .replace('    riga_di_comando(argc, argv);', '    riga_di_comando(argc, argv);\n    chiama();'),
    at: 'azione();', typed: '',
    says: 'ha chiamato una funzione attraverso un puntatore non valido',
  },
  {
    name: 'new with no memory: the line of the new, not of the console\'s abort',
    source: variant('new (std::nothrow) int[n]', 'new int[n * 100000000]'),
    at: 'new int[n * 100000000]', typed: '5\r',
    says: 'si è interrotto (abort: per esempio un new senza memoria)',
  },
  {
    name: 'a division by zero',
    source: variant('std::rand() % 100 + 1', 'std::rand() % (i - i)'),
    at: 'std::rand() % (i - i)', typed: '3\r',
    says: 'ha diviso un intero per zero',
  },
];

// The traps' story: each program run until its trap, said with its line;
// then the tables each came with.
async function expectTraps(p, traps) {
  await p.page.evaluate(() => { window.compiled = []; });
  for (const t of traps) {
    await start(p, t.source, { what: `the program to start (${t.name})`, started: /^Il tuo programma (è in esecuzione|si è fermato)/ });
    if (t.typed) {
      await p.firstPrompt();
      await p.type(t.typed);
    }
    await p.waitUntil(`the trap (${t.name})`, async () => (await p.status()).startsWith('Il tuo programma si è fermato per un errore'));
    assert.equal(await p.status(), `Il tuo programma si è fermato per un errore alla riga ${lineOf(t.source, t.at)}: ${t.says}. ` +
      'Premi «Esegui» per riprovare.', t.name);
  }

  // Each program came with its tables, the shape the watcher reads.
  const compiled = await p.page.evaluate(() => window.compiled);
  assert.equal(compiled.length, traps.length);
  for (const [k, c] of compiled.entries()) {
    assert.equal(c.righe.inizi.length, c.righe.righe.length);
    const tabella = c.posti.funzioni.find((f) => f.nome === 'tabella');
    assert.deepEqual(tabella.variabili.map((v) => [v.nome, v.lettura]), [['n', 'int'], ['p', 'puntatore'], ['i', 'int']], traps[k].name);
    assert.deepEqual(tabella.righeDiRand, [lineOf(traps[k].source, 'std::rand() %')]);
  }
  p.note(`compile and link ${compiled.map((c) => Math.round(c.ms)).join(', ')} ms; debug information read in ` +
    `${compiled.map((c) => c.msDebug.toFixed(1)).join(', ')} ms`);
}

for (const trap of allTraps) {
  labTest(`laboratorio: ${trap.name}: the program comes with its line table and variables; the trap is said with the line of the student's file it happened on`,
    (p) => expectTraps(p, [trap]));
}
