// The student's program as C++ runs it, in the Laboratorio: standard input
// from the terminal's line discipline (std::cin, std::getline, scanf wait
// for a line, with echo, Backspace and what was typed ahead), every byte
// written before a trap or abort on the terminal, printf and std::cout in
// one order, every store into a block known (a written 0 too), a write
// outside every block stopped with its line, delete on a new[] block said.
// A table of small programs, each with what the terminal must show and,
// where it matters, what the worker's last state said; all on one page
// opened once with the compiler ready (lab-fixture.js's labFile).
'use strict';
const assert = require('assert/strict');

const { labFile, lineOf, start } = require('./lab-fixture.js');

// The program worker's states, as the page receives them: window.statiLab
// keeps the last one.
const labTest = labFile('page-lab-run.js', {
  beforeOpen: (p) => p.page.evaluate(() => {
    window.statoLab = null;
    const Original = window.Worker;
    window.Worker = class extends Original {
      constructor(...args) {
        super(...args);
        if (!String(args[0]).includes('esecuzione')) return;
        this.addEventListener('message', (e) => {
          if (e.data.tipo === 'stato') window.statoLab = e.data;
        });
      }
    };
  }),
});
const lastState = (p) => p.page.evaluate(() => window.statoLab && {
  attesa: window.statoLab.attesa,
  blocchi: window.statoLab.blocchi.map((b) => ({ ...b, dati: [...b.dati], segni: [...b.segni], guardiaCambiata: [...b.guardiaCambiata] })),
});

const program = (body, head = '') => `#include <cstdio>\n#include <cstdlib>\n#include <iostream>\n#include <string>\n${head}\nint main()\n{\n${body}\n}\n`;

const ended = async (p) => /^Il tuo programma (è terminato|si è fermato)/.test(await p.status());
const trapPrefix = (source, at) => `Il tuo programma si è fermato per un errore alla riga ${lineOf(source, at)}: `;

// The terminal's lines from the one that starts with first.
async function linesFrom(p, first) {
  const lines = await p.allLines();
  const k = lines.findIndex((l) => l.startsWith(first));
  return k < 0 ? lines : lines.slice(k);
}

// Programs that run to their end (or their trap) with nothing typed.
const outputs = [
  {
    name: 'printf, putchar and std::cout in program order',
    source: program('    std::printf("A");\n    std::cout << "B";\n    std::printf("C\\n");\n    std::cout << "D\\n";\n' +
      '    std::putchar(\'E\');\n    std::cout << "F" << std::endl;\n    std::puts("G");\n    std::cout << "H\\n";'),
    lines: ['ABC', 'D', 'EF', 'G', 'H'],
  },
  {
    name: 'what was printed before a division by zero',
    source: program('    std::cout << "riga 1\\n";\n    std::cout << "riga 2, senza a capo";\n    std::cout << 10 / zero();',
      'int zero() { return 0; }'),
    lines: ['riga 1', 'riga 2, senza a capo'],
    trap: ['std::cout << 10 / zero();', 'ha diviso un intero per zero'],
  },
  {
    name: 'what was printed before abort',
    source: program('    std::printf("prima di abort\\n");\n    std::cout << "ancora";\n    std::abort();'),
    lines: ['prima di abort', 'ancora'],
    trap: ['std::abort();', 'si è interrotto (abort)'],
  },
  {
    name: 'a write through a null pointer stops the program before it happens',
    source: program('    int* q = nullptr;\n    std::cout << "prima\\n";\n    *q = 5;\n    std::cout << *q << "\\n";'),
    lines: ['prima'],
    trap: ['*q = 5;', 'ha scritto all\'indirizzo 0x0, dove il programma non ha memoria (un puntatore nullo?)'],
  },
  {
    name: 'a write past the guard bytes of a 3-int block',
    source: program('    int* p = new int[3];\n    std::cout << "scrivo p[8]\\n";\n    p[8] = 7;\n    delete[] p;'),
    lines: ['scrivo p[8]'],
    trap: ['p[8] = 7;', /^ha scritto all'indirizzo 0x[0-9a-f]+, fuori da ogni blocco di memoria in uso/],
  },
  {
    name: 'a write before the start of a block',
    source: program('    int* p = new int[3];\n    std::cout << "scrivo p[-1]\\n";\n    p[-1] = 7;\n    delete[] p;'),
    lines: ['scrivo p[-1]'],
    trap: ['p[-1] = 7;', /^ha scritto all'indirizzo 0x[0-9a-f]+, fuori da ogni blocco di memoria in uso/],
  },
  {
    name: 'writes into memory of new without [] and of the standard library are the program\'s own',
    source: program('    int* uno = new int;\n    *uno = 4;\n    std::string s(40, \'x\');\n    s[39] = \'y\';\n' +
      '    std::cout << *uno << " " << s.substr(38) << "\\n";\n    delete uno;'),
    lines: ['4 xy'],
  },
];

labTest('lab run: output in order, kept before a trap or abort; a write outside every block is stopped with its line', async (p) => {
  for (const c of outputs) {
    // The status line emptied first: the one the program before left is not this one's end.
    await p.page.evaluate(() => { document.getElementById('stato').textContent = ''; });
    await start(p, c.source, { what: `the program to start (${c.name})`, started: /^Il tuo programma (è in esecuzione|è terminato|si è fermato)/ });
    await p.waitUntil(`the end (${c.name})`, () => ended(p));
    await p.drawn();
    const status = await p.status();
    if (c.trap) {
      const [at, says] = c.trap;
      const prefix = trapPrefix(c.source, at);
      assert.ok(status.startsWith(prefix), `${c.name}: ${status}`);
      const sentence = status.slice(prefix.length).replace(/\. Premi «Esegui» per riprovare\.$/, '');
      if (says instanceof RegExp) assert.match(sentence, says, c.name);
      else assert.equal(sentence, says, c.name);
    } else {
      assert.match(status, /^Il tuo programma è terminato/, c.name);
    }
    const lines = await linesFrom(p, c.lines[0]);
    assert.deepEqual(lines.slice(0, c.lines.length), c.lines, c.name);
    assert.equal(lines.length, c.lines.length, `${c.name}: nothing after it (${JSON.stringify(lines)})`);
  }
});

labTest('lab run: std::cin, std::getline and scanf wait for a line: echo, Backspace, a paste typed ahead, end of input only at Ctrl-D', async (p) => {
  const source = program([
    '    int n = -1;',
    '    std::cout << "numero: ";',
    '    std::cin >> n;',
    '    std::string resto;',
    '    std::getline(std::cin, resto);',
    '    std::string s;',
    '    std::cout << "riga: ";',
    '    std::getline(std::cin, s);',
    '    int m = -1;',
    '    std::printf("scanf: ");',
    '    std::scanf("%d", &m);',
    '    std::cout << "n=" << n << " s=" << s << " m=" << m << "\\n";',
    '    int x = 0;',
    '    int somma = 0;',
    '    while (std::cin >> x)',
    '        somma += x;',
    '    std::cout << "somma=" << somma << " eof=" << std::cin.eof() << "\\n";',
  ].join('\n'));
  await start(p, source);
  await p.waitText('numero:');
  await p.settle(100);
  assert.equal((await p.status()).startsWith('Il tuo programma è in esecuzione'), true, 'it waits for the number');
  await p.type('42');
  await p.waitText('numero: 42');
  await p.press('Backspace');
  await p.type('3\r');
  await p.waitText('riga:');
  // Typed ahead, in one paste: the line for getline, then the one for
  // scanf before it asks, both echoed as they come.
  await p.paste('ciao mondo\r7\r');
  await p.waitText('n=43 s=ciao mondo m=7');
  await p.type('1 2\r3\r');
  await p.waitUntil('the sum\'s line read', async () => (await p.text()).includes('3'));
  await p.settle(100);
  assert.ok(!(await p.text()).includes('somma='), 'no end of input before Ctrl-D');
  await p.press('d', 'Control');
  await p.waitText('somma=6 eof=1');
  await p.waitUntil('the end', () => ended(p));
  const lines = await linesFrom(p, 'numero:');
  assert.deepEqual(lines, ['numero: 43', 'riga: ciao mondo', '7', 'scanf: n=43 s=ciao mondo m=7', '1 2', '3', 'somma=6 eof=1']);
});

labTest('lab run: every store into a block is marked, a written 0 too; delete on a new[] block is said as such', async (p) => {
  const source = program([
    '    int* p = new int[4];',
    '    p[0] = 0;',
    '    p[2] = 0;',
    '    char* c = new char[3];',
    '    c[1] = 0;',
    '    delete c;',
    '    std::string s;',
    '    std::getline(std::cin, s);',
    '    delete[] p;',
  ].join('\n'));
  await start(p, source);
  await p.waitUntil('the wait for a line', async () => (await lastState(p))?.attesa === 'ingresso');
  const { blocchi } = await lastState(p);
  assert.deepEqual(blocchi.map((b) => [b.byte, b.rilasciato, b.conDelete, b.origine]), [[16, false, false, null], [3, true, true, null]]);
  assert.deepEqual(blocchi[0].segni, [1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0], 'p[0] and p[2], written with 0');
  assert.deepEqual(blocchi[1].segni, [0, 1, 0], 'c[1]');
  assert.ok(blocchi.every((b) => b.guardiaCambiata.every((x) => x === 0)), 'no guard byte written');
  await p.type('\r');
  await p.waitUntil('the end', () => ended(p));
  assert.match(await p.status(), /^Il tuo programma è terminato/);
});
