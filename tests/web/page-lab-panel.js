// The memory panel for the student's program in the Laboratorio, with the
// variants a teacher writes to show a mistake: `i <= n` (a write past the
// end), no `delete[]` (a block never released), `double` read with «Leggi
// come», a write after `delete[]`; step mode's stops. One story (one
// program, one mistake) per case, all on one page opened once with the
// compiler ready (lab-fixture.js's labFile): each starts with the lesson
// in the editor and at its first prompt, step mode off.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');

const { shots } = require('./config.js');
const { contrasts } = require('./contrast.js');
const { labFile, lesson, variant, focusTerminal, run, start, tableRows: terminalRows } = require('./lab-fixture.js');

const labTest = labFile('page-lab-panel.js');

// The screenshots of the panel in doc/laboratorio.md go here too.
const readmeShots = process.env.VELMORAST_PANEL_SHOTS || null;

// The panel's blocks as a reader gets them: each group's header and rows.
function blocks(p) {
  return p.page.evaluate(() => [...document.querySelectorAll('#memoria-tabella tbody')]
    .filter((g) => g.querySelector('tr.blocco-testa') !== null)
    .map((g) => {
      const head = g.querySelector('tr.blocco-testa th');
      return {
        head: head.textContent,
        headScope: head.scope,
        rows: [...g.querySelectorAll('tr:not(.blocco-testa)')].map((tr) => {
          const [name, address, content, state] = tr.children;
          return {
            header: name.tagName === 'TH' && name.scope === 'row',
            name: name.textContent,
            address: Number.parseInt(address.textContent, 16),
            content: content.firstChild ? content.firstChild.textContent : '',
            state: state ? state.firstChild.textContent : '',
            classes: tr.className,
          };
        }),
      };
    }));
}

const readAs = (p, type) => p.page.evaluate((t) => {
  const s = document.getElementById('memoria-leggi-come');
  s.value = t;
  s.dispatchEvent(new Event('change'));
}, type);

const paused = (p) => p.page.evaluate(() => /«Avanti»/.test(document.getElementById('memoria-passo').textContent) &&
  document.getElementById('avanti').getAttribute('aria-disabled') === 'false');

// Every text of the panel against what is behind it, as page-memory.js
// measures the lesson's (contrast.js).
async function expectContrast(p, when) {
  const all = await contrasts(p, '#memoria *');
  const measured = all.length;
  const low = all.filter((t) => t.exact < 4.5).map((t) => `${t.what} ${t.exact.toFixed(2)}:1`);
  assert.ok(measured > 10, `${when}: only ${measured} texts measured`);
  assert.deepEqual(low, [], `${when}: texts under 4.5:1`);
}

// The panel's picture, in a window wide enough for the whole table.
async function shoot(p, name) {
  const viewport = p.page.viewport();
  await p.page.setViewport({ width: 1900, height: 1000 });
  await p.drawn();
  for (const dir of [shots, readmeShots].filter(Boolean)) {
    fs.mkdirSync(dir, { recursive: true });
    await (await p.page.$('#memoria')).screenshot({ path: path.join(dir, name) });
  }
  await p.page.setViewport(viewport);
  await p.drawn();
}

// The lesson with i <= n: the element after the last is written.
const pastTheEnd = () => variant('for (int i = 0; i < n; i++)', 'for (int i = 0; i <= n; i++)');

labTest('lab panel: i <= n: the cell after the last is «oltre la fine», with its address and what was written; read as double, it starts where the block ends', async (p) => {
  // i <= n: the element after the last is written, over the guard bytes.
  await run(p, pastTheEnd());
  const leggi = await p.page.evaluate(() => {
    const s = document.getElementById('memoria-leggi-come');
    return { shown: s.offsetParent !== null, label: s.labels[0].textContent, options: [...s.options].map((o) => o.value) };
  });
  assert.deepEqual(leggi, { shown: true, label: 'Leggi come',
    options: ['tipo', 'int', 'unsigned int', 'short', 'char', 'unsigned char', 'float', 'double'] });
  await p.type('3\r');
  await p.waitText('vuoi effettuare');
  const rows = await terminalRows(p);
  assert.deepEqual(rows.map((r) => r.i), [0, 1, 2, 3]);
  await p.drawn();
  let shown = await blocks(p);
  assert.equal(shown.length, 1);
  assert.equal(shown[0].headScope, 'rowgroup');
  assert.match(shown[0].head, /^Blocco 1: 12 byte a 0x[0-9a-f]+, 3 int da 4 byte, rilasciato con delete\[\] — scritto oltre la fine$/);
  const inside = shown[0].rows.filter((r) => r.state === 'rilasciato con delete[]');
  assert.deepEqual(inside.map((r) => [r.address, r.content]), rows.slice(0, 3).map((r) => [r.address, r.content]));
  const past = shown[0].rows.filter((r) => r.state === 'oltre la fine');
  assert.deepEqual(past.map((r) => [r.address, r.content, r.header]), [[rows[3].address, rows[3].content, true]],
    'the cell after the last, with its address and what was written there');
  assert.match(past[0].classes, /\boltre\b/);
  assert.match(await p.page.$eval('#memoria-blocco', (e) => e.textContent), /1 scritto oltre la fine/);
  // Read as double, the 12 bytes are one cell and 4 bytes over; the cell
  // past the end starts where the block ends.
  await readAs(p, 'double');
  const asDouble = (await blocks(p))[0].rows;
  assert.deepEqual(asDouble.map((r) => [r.name, r.address - rows[0].address, r.state]),
    [['[0]', 0, 'rilasciato con delete[]'], ['…', 8, ''], ['fine+0', 12, 'oltre la fine']]);
  await expectContrast(p, 'a write past the end, read as double');
  await readAs(p, 'tipo');
  await expectContrast(p, 'a write past the end');
  await shoot(p, `laboratorio-oltre-la-fine-${p.engine}.png`);
});

labTest('lab panel: step mode on i <= n: stops at new[], before each element, before and after delete[]; the variables, the arrow and the line marked; «Indietro» and «Avanti»', async (p) => {
  // The same program in step mode: it stops at new[] (the block not yet
  // written), before each element, before and after delete[].
  await run(p, pastTheEnd());
  await p.page.click('#passo');
  await focusTerminal(p);
  await p.type('1\r');
  await p.waitUntil('the stop at new[]', () => paused(p));
  assert.match(await p.page.$eval('#memoria-passo', (e) => e.textContent), /^new ha dato il blocco/);
  const shown = await blocks(p);
  assert.deepEqual(shown.map((b) => b.rows.map((r) => r.state)), [['non inizializzato']]);
  const source = pastTheEnd();
  const lineOf = (piece) => source.slice(0, source.indexOf(piece)).split('\n').length;
  const marked = () => p.page.evaluate(() => {
    const righe = [...document.querySelectorAll('#laboratorio-editor .cm-line')];
    const k = righe.findIndex((r) => r.classList.contains('cm-riga-corrente'));
    return k < 0 ? 0 : k + 1;  // the editor shows every line of a file this short
  });
  // The variables come with the program's debug information: where it
  // has it, p, n and i as read from the frame, the arrow and the marks.
  const withVariables = (await p.page.$$('#memoria-variabili li.variabile')).length > 0;
  if (withVariables) assert.equal(await marked(), lineOf('new (std::nothrow) int[n]'), 'the mark at new[]');
  else p.note('no debug information in this build: the variables and the line marks are not checked');
  let stops = 1;
  for (;;) {
    // «Avanti» lets the program go on: to its next stop, or past the last
    // one to its question, whenever the worker gets there.
    await p.page.click('#avanti');
    await p.waitUntil('the next stop or the question', async () =>
      (await paused(p)) || (await p.allLines()).some((l) => l.includes('vuoi effettuare')));
    await p.drawn();
    if (!(await paused(p))) break;
    stops++;
    assert.ok(stops < 10, 'too many stops');
    if (stops === 2 && withVariables) {
      const seen = await p.page.evaluate(() => ({
        variables: [...document.querySelectorAll('#memoria-variabili li')].map((li) => li.textContent),
        step: document.getElementById('memoria-passo').textContent,
        current: document.querySelector('#memoria-tabella tr.corrente')?.dataset.cella ?? null,
        arrow: document.querySelector('#memoria-freccia path:not(marker path)') !== null,
        block: document.querySelector('#memoria-tabella tr.blocco-testa th').textContent,
      }));
      const address = seen.block.match(/a (0x[0-9a-f]+)/)[1];
      assert.ok(seen.variables.includes('n = 1') && seen.variables.includes(`p = ${address}`) && seen.variables.includes('i = 0'),
        JSON.stringify(seen.variables));
      assert.match(seen.step, /^In pausa prima di scrivere \*\(p\+0\)/);
      assert.equal(seen.current, `${seen.block.match(/^Blocco (\d+):/)[1]}:0`, 'the element *(p+i) picked out');
      assert.ok(seen.arrow, 'the arrow from p');
      assert.equal(await marked(), lineOf('*(p + i) = std::rand()'), 'the mark on the element\'s line');
      // Said to a screen reader, from the editor's text (before «Esegui» the
      // lesson had said its size question's line).
      const write = lineOf('*(p + i) = std::rand()');
      const said = `Riga ${write}: ${source.split('\n')[write - 1].trim()}`;
      await p.waitUntil('the element\'s line said', async () =>
        (await p.page.$eval('#sorgente-annuncio', (e) => e.textContent)) === said);
    }
    if (stops === 4) {
      // Before delete[]: the block still in use, the write past its end already marked.
      const before = (await blocks(p))[0];
      assert.deepEqual(before.rows.map((r) => r.state), ['scritto', 'oltre la fine']);
      assert.match(before.head, /, in uso — scritto oltre la fine$/);
      await shoot(p, `laboratorio-oltre-la-fine-passo-${p.engine}.png`);
      // «Indietro»: the stop before, as it was; «Avanti» back to this one.
      await p.page.click('#indietro');
      await p.drawn();
      assert.match(await p.page.$eval('#memoria-passo', (e) => e.textContent), /^Fermata 3 di 4, già passata/);
      assert.deepEqual((await blocks(p))[0].rows.map((r) => r.state), ['scritto']);
      await p.page.click('#avanti');
      await p.drawn();
      assert.deepEqual((await blocks(p))[0].rows.map((r) => r.state), ['scritto', 'oltre la fine']);
    }
    if (stops === 3 && withVariables) {
      assert.match(await p.page.$eval('#memoria-passo', (e) => e.textContent),
        /^In pausa prima di scrivere \*\(p\+1\): è oltre la fine del blocco, che ha 1 cella;/);
    }
  }
  // new[], two elements (i <= n), before and after delete[].
  assert.equal(stops, 5);
  await p.waitText('vuoi effettuare');
  await p.page.click('#passo');
  await focusTerminal(p);
});

labTest('lab panel: no delete[]: each try\'s block stays, «non rilasciato» once no pointer reaches it and when the program ends', async (p) => {
  const flags = await p.page.evaluate(() => fetch('laboratorio/laboratorio.json').then((r) => r.json()));
  // No delete[]: each try's block stays, and is «non rilasciato» once no
  // pointer reaches it (where the program keeps its pointer in memory: at
  // -O0) and when the program ends.
  await run(p, variant('    delete[] p;\n', ''));
  await p.type('2\r');
  await p.waitText('vuoi effettuare');
  await p.type('s');
  await p.firstPrompt();
  await p.type('2\r');
  await p.waitText('vuoi effettuare');
  await p.drawn();
  let shown = await blocks(p);
  assert.equal(shown.length, 2);
  if (flags.opzioni.includes('-O0')) {
    assert.match(shown[0].head, /nessun puntatore lo raggiunge più — non rilasciato$/, 'the first try\'s block, its pointer gone');
    assert.match(shown[1].head, /, in uso$/);
  } else {
    p.note('the student\'s file is not built at -O0: its pointers are not in memory, only the end is checked');
  }
  await p.type('n');
  await p.waitUntil('the end', async () => (await p.status()).startsWith('Il tuo programma è terminato'));
  await p.drawn();
  shown = await blocks(p);
  assert.equal(shown.length, 2);
  for (const b of shown) assert.match(b.head, / — non rilasciato$/);
  assert.match(shown[1].head, /il programma è finito senza delete\[\]/);
  assert.match(await p.page.$eval('#memoria-blocco', (e) => e.textContent), /2 non rilasciati/);
  await expectContrast(p, 'blocks not released');
});

labTest('lab panel: double read as its pointer\'s type, then with «Leggi come» as int and char: the same bytes, the addresses stepping by 8, 4 and 1', async (p) => {
  // double: the cells are the pointer's doubles, as the terminal prints
  // them; «Leggi come» reads the same bytes as int and char, the addresses
  // stepping by 4 and 1.
  await run(p, variant('int* p = new (std::nothrow) int[n];', 'double* p = new (std::nothrow) double[n];'));
  await p.type('3\r');
  await p.waitText('vuoi effettuare');
  const doubles = await terminalRows(p);
  const step = (r) => r.slice(1).map((x, k) => x.address - r[k].address);
  await p.drawn();
  let shown = await blocks(p);
  assert.match(shown[0].head, /24 byte .* 3 double da 8 byte/);
  let cells = shown[0].rows;
  assert.deepEqual(cells.map((r) => [r.address, r.content]), doubles.map((r) => [r.address, r.content]));
  await readAs(p, 'int');
  cells = (await blocks(p))[0].rows;
  assert.equal(cells.length, 6, 'as int: two cells for each double');
  assert.deepEqual(step(cells), [4, 4, 4, 4, 4]);
  await readAs(p, 'double');
  shown = await blocks(p);
  assert.deepEqual(shown[0].rows.map((r) => [r.address, r.content]), doubles.map((r) => [r.address, r.content]));
  await readAs(p, 'char');
  cells = (await blocks(p))[0].rows;
  assert.equal(cells.length, 24);
  assert.deepEqual(step(cells), Array(23).fill(1));
  assert.equal(cells[0].address, doubles[0].address);
  await readAs(p, 'tipo');
});

labTest('lab panel: a write after delete[]: that cell is «scritto dopo delete[]», and a second delete[] is said', async (p) => {
  // A write into the released block: that cell is marked; and a second delete[].
  await run(p, variant('    delete[] p;\n', '    delete[] p;\n    *(p + 1) = 7;\n    delete[] p;\n'));
  await p.type('3\r');
  await p.waitText('vuoi effettuare');
  const three = await terminalRows(p);
  await p.drawn();
  await p.waitUntil('the write after delete[]', async () => (await blocks(p))[0].rows.some((r) => r.state === 'scritto dopo delete[]'));
  const shown = await blocks(p);
  assert.match(shown[0].head, /rilasciato con delete\[\] — scritto dopo delete\[\], delete\[\] due volte$/);
  assert.deepEqual(shown[0].rows.map((r) => r.state), ['rilasciato con delete[]', 'scritto dopo delete[]', 'rilasciato con delete[]']);
  assert.deepEqual(shown[0].rows.map((r) => r.address), three.map((r) => r.address));
  assert.equal(shown[0].rows[1].content, '7');
  await expectContrast(p, 'a write after delete[]');
});

// The lesson's tabella with its pointer and its index renamed: every
// p and i in it, the text it writes too.
function renamed(pointer, index) {
  const start = lesson.indexOf('bool tabella(int n)');
  const end = lesson.indexOf('\n}\n', start);
  assert.ok(start >= 0 && end > start, 'tabella not in the lesson');
  const body = lesson.slice(start, end).replace(/\bp\b/g, pointer).replace(/\bi\b/g, index);
  return lesson.slice(0, start) + body + lesson.slice(end);
}

labTest('lab panel: the pointer and the index go by what they are, not by their names: renamed, the stop still says which element and picks out its cell', async (p) => {
  await p.page.click('#passo');  // step mode, for every run below
  for (const [pointer, index] of [['p', 'i'], ['q', 'k'], ['dati', 'j']]) {
    const source = renamed(pointer, index);
    assert.ok(source.includes(`*(${pointer} + ${index}) = std::rand()`), `${pointer}, ${index}: the lesson's write`);
    await run(p, source);
    await p.type('2\r');
    await p.waitUntil('the stop at new[]', () => paused(p));
    assert.match(await p.page.$eval('#memoria-passo', (e) => e.textContent), /^new ha dato il blocco/, `${pointer}, ${index}`);
    for (let k = 0; k < 2; k++) {
      await p.page.click('#avanti');
      // The next stop, before the element k: the index, read from the frame, is k.
      await p.waitUntil(`${pointer}, ${index}: the stop before element ${k}`, async () => (await paused(p)) &&
        (await p.page.$$eval('#memoria-variabili li', (li, v) => li.some((e) => e.textContent === v), `${index} = ${k}`)));
      await p.drawn();
      const seen = await p.page.evaluate(() => {
        const current = document.querySelector('#memoria-tabella tr.corrente');
        return {
          step: document.getElementById('memoria-passo').textContent,
          block: document.querySelector('#memoria-tabella tr.blocco-testa th').textContent.match(/^Blocco (\d+):/)[1],
          current: current?.dataset.cella ?? null,
          name: current?.firstChild.textContent ?? null,
          mark: current?.querySelector('.qui')?.textContent ?? null,
          variables: [...document.querySelectorAll('#memoria-variabili li')].map((li) => li.textContent),
        };
      });
      const what = `${pointer}, ${index}, element ${k}: ${JSON.stringify(seen)}`;
      assert.ok(seen.variables.includes(`${index} = ${k}`) && seen.variables.includes('n = 2'), what);
      assert.equal(seen.step, `In pausa prima di scrivere *(${pointer}+${k}): «Avanti» lo fa scrivere.`, what);
      assert.equal(seen.current, `${seen.block}:${k}`, `the element picked out: ${what}`);
      assert.equal(seen.name, `*(${pointer}+${k})`, what);
      assert.equal(seen.mark, ` ← *(${pointer}+${index}), ${index} = ${k}`, what);
    }
  }
  await p.page.click('#passo');  // the rest at full speed
  await p.waitText('vuoi effettuare');
});

// Programs not shaped like the lesson, stepped through stop by stop: what
// each stop says comes from what happened (which new[], which delete[],
// which pointer, by its name), the cells are read as the pointer's type,
// the variables as theirs. Each stop is [its words, then checks on it].
const stepped = [
  {
    what: 'a double*, a char* and an unsigned char* block, a char and an unsigned char',
    source: `#include <cstdio>

int main()
{
    double* d = new double[2];
    d[0] = 1.5;
    d[1] = -2.25;
    char* c = new char[3];
    c[0] = 'A';
    c[1] = 'b';
    c[2] = 0;
    unsigned char* u = new unsigned char[2];
    u[0] = 200;
    u[1] = 7;
    unsigned char piccolo = 200;
    char lettera = 'A';
    std::printf("%p %p\\n", (void*)d, (void*)(d + 1));
    delete[] u;
    delete[] c;
    delete[] d;
    return piccolo + lettera == 0;
}
`,
    stops: [
      [/^new ha dato il blocco 1: 16 byte, 2 double a 0x[0-9a-f]+: nessun elemento è ancora scritto; d non è ancora assegnato\. /,
        (s) => assert.ok(s.variables.includes('d: non ancora assegnato'), JSON.stringify(s.variables))],
      // The second new[] is about the new block, not the one written before it.
      [/^new ha dato il blocco 2: 3 byte, 3 char a 0x[0-9a-f]+: nessun elemento è ancora scritto; c non è ancora assegnato\. /,
        (s) => assert.match(s.said, / Scritto: \*\(d\+0\) = 1\.5, \*\(d\+1\) = -2\.25\. Ora d = 0x[0-9a-f]+\.$/)],
      [/^new ha dato il blocco 3: 2 byte, 2 unsigned char a /, (s) => {
        assert.match(s.said, / Scritto: \*\(c\+0\) = 'A' \(65\), \*\(c\+1\) = 'b' \(98\)/);
      }],
      // Before delete[] u: which block it is about, only where the watcher says so.
      [/^(In pausa a delete\[\] sul blocco 3 \(u\): tutti gli elementi sono scritti; «Avanti» lo rilascia\.|In pausa: in uso i blocchi 1 \(d\), 2 \(c\) e 3 \(u\); )/, (s, printed) => {
        assert.ok(s.variables.includes('piccolo = 200') && s.variables.includes("lettera = 'A' (65)"), JSON.stringify(s.variables));
        const [d, c, u] = s.blocks;
        assert.match(d.head, /^Blocco 1: 16 byte a 0x[0-9a-f]+, 2 double da 8 byte, in uso$/);
        assert.deepEqual(d.rows.map((r) => [r.name, r.address, r.content]), [['*(d+0)', printed[0], '1.5'], ['*(d+1)', printed[1], '-2.25']]);
        assert.deepEqual(c.rows.map((r) => r.content), ["'A' (65)", "'b' (98)", "'\\0' (0)"]);
        assert.deepEqual(u.rows.map((r) => [r.content, r.address - u.rows[0].address]), [['200', 0], ['7', 1]]);
      }],
      [/^delete\[\] ha rilasciato il blocco 3: u contiene ancora il suo indirizzo\. /],
      [/^(In pausa a delete\[\] sul blocco 2 \(c\): |In pausa: in uso i blocchi 1 \(d\) e 2 \(c\); )/],
      [/^delete\[\] ha rilasciato il blocco 2: c contiene ancora il suo indirizzo\. /],
      [/^(In pausa a delete\[\] sul blocco 1 \(d\): |In pausa: del blocco 1 \(d\) tutti gli elementi sono scritti\. )/],
      [/^delete\[\] ha rilasciato il blocco 1: d contiene ancora il suo indirizzo\. /],
    ],
  },
  {
    what: 'a block filled by riempi(int* a, int n), released through s',
    source: `#include <cstdlib>

void riempi(int* a, int n)
{
    for (int k = 0; k < n; k++)
        a[k] = std::rand() % 10 + 1;
}

int main()
{
    int* s = new int[2];
    riempi(s, 2);
    delete[] s;
    return 0;
}
`,
    stops: [
      [/^new ha dato il blocco 1: 8 byte, 2 int a 0x[0-9a-f]+: nessun elemento è ancora scritto; s non è ancora assegnato\. /],
      [/^In pausa prima di scrivere \*\(a\+0\): «Avanti» lo fa scrivere\.$/, (s) => assert.ok(s.variables.includes('k = 0'), JSON.stringify(s.variables))],
      [/^In pausa prima di scrivere \*\(a\+1\): «Avanti» lo fa scrivere\.$/, (s) => assert.match(s.said, / Scritto: \*\(a\+0\) = \d+\. Ora k = 1\.$/)],
      [/^(In pausa a delete\[\] sul blocco 1 \(s\): |In pausa: del blocco 1 \(s\) tutti gli elementi sono scritti\. )/],
      [/^delete\[\] ha rilasciato il blocco 1: s contiene ancora il suo indirizzo\. /],
    ],
  },
  {
    // A struct's size comes with the pointer's debug type, where the
    // watcher passes it on (puntato): checked only then.
    what: 'an array of structs, each cell one struct',
    pointee: true,
    source: `struct Punto { int x; int y; };

int main()
{
    Punto* q = new Punto[2];
    q[0].x = 1;
    q[0].y = 2;
    q[1].x = 3;
    q[1].y = -1;
    delete[] q;
    return 0;
}
`,
    stops: [
      [/^new ha dato il blocco 1: 16 byte, 2 Punto a 0x[0-9a-f]+: nessun elemento è ancora scritto; q non è ancora assegnato\. /],
      [/^(In pausa a delete\[\] sul blocco 1 \(q\): |In pausa: del blocco 1 \(q\) tutti gli elementi sono scritti\. )/, (s) => {
        assert.match(s.blocks[0].head, /^Blocco 1: 16 byte a 0x[0-9a-f]+, 2 Punto da 8 byte, in uso$/);
        assert.deepEqual(s.blocks[0].rows.map((r) => [r.name, r.content]), [['*(q+0)', '01 00 00 00 02 00 00 00'], ['*(q+1)', '03 00 00 00 ff ff ff ff']]);
      }],
      [/^delete\[\] ha rilasciato il blocco 1: q contiene ancora il suo indirizzo\. /],
    ],
  },
];

labTest('lab panel: programs not shaped like the lesson: each stop said from what happened, the cells read as the pointer\'s type, a char as a character', async (p) => {
  await p.page.click('#passo');
  for (const program of stepped) {
    await start(p, program.source);
    const seen = [];
    for (;;) {
      await p.waitUntil(`${program.what}: a stop or the end`, async () =>
        (await paused(p)) || (await p.status()).startsWith('Il tuo programma è terminato'));
      if (!(await paused(p))) break;
      await p.drawn();
      seen.push(await p.page.evaluate(() => ({
        pointee: velmorast.memoria.attuale.variabili?.elenco.some((v) => v.puntato) ?? false,
        step: document.getElementById('memoria-passo').textContent,
        said: document.getElementById('memoria-annuncio').textContent,
        variables: [...document.querySelectorAll('#memoria-variabili li')].map((li) => li.textContent),
      })));
      seen[seen.length - 1].blocks = await blocks(p);
      assert.ok(seen.length <= program.stops.length, `${program.what}: more stops than ${program.stops.length}: ${seen.map((s) => s.step).join(' | ')}`);
      await p.page.click('#avanti');
    }
    const withVariables = seen.some((s) => s.variables.some((v) => / = /.test(v)));
    if (!withVariables) {
      p.note(`${program.what}: no debug information in this build, the stops are not checked`);
      continue;
    }
    if (program.pointee && !seen.some((s) => s.pointee)) {
      p.note(`${program.what}: the variables come without what their pointers point to, the stops are not checked`);
      continue;
    }
    const printed = (await p.allLines()).join(' ').match(/0x[0-9a-f]+ 0x[0-9a-f]+/);
    const addresses = printed ? printed[0].split(' ').map((a) => Number.parseInt(a, 16)) : [];
    assert.equal(seen.length, program.stops.length, `${program.what}: ${seen.map((s) => s.step).join(' | ')}`);
    program.stops.forEach(([words, check], k) => {
      assert.match(seen[k].step, words, `${program.what}, stop ${k + 1}`);
      if (check) check(seen[k], addresses);
    });
  }
  await p.page.click('#passo');
});

labTest('lab panel: a program that makes hundreds of blocks: «Ferma» stays where it is at every frame while the panel fills', async (p) => {
  const source = `#include <cstdio>

int main()
{
    for (int k = 0; k < 2000; k++) {
        int* p = new int[k % 7 + 1];
        p[0] = k;
        if (k % 3 != 0)
            delete[] p;
        if (k % 500 == 0)
            std::printf("giro %d\\n", k);
    }
    std::printf("fine\\n");
    return 0;
}
`;
  // Where «Ferma» is at every frame, until the run ends.
  await p.page.evaluate(() => {
    window.doveFerma = [];
    const guarda = () => {
      const stato = document.getElementById('stato').textContent;
      if (stato.startsWith('Il tuo programma è terminato')) return;
      if (stato.startsWith('Il tuo programma è in esecuzione')) {
        window.doveFerma.push(Math.round(document.getElementById('ferma').getBoundingClientRect().top + window.scrollY));
      }
      requestAnimationFrame(guarda);
    };
    requestAnimationFrame(guarda);
  });
  await start(p, source);
  await p.waitUntil('the end', async () => (await p.status()).startsWith('Il tuo programma è terminato'));
  await p.waitText('fine');
  const seen = await p.page.evaluate(() => window.doveFerma);
  const places = [...new Set(seen)];
  p.note(`«Ferma» seen at ${seen.length} frames, at ${places.join(', ')} px`);
  assert.ok(seen.length > 0, 'no frame while the program ran');
  assert.deepEqual(places, [seen[0]], '«Ferma» moved while the program ran');
  assert.match(await p.page.$eval('#memoria-blocco', (e) => e.textContent), /^Heap: \d+ blocchi dati da new\[\]/);
});
