// The memory panel for the student's program in the Laboratorio, with the
// variants a teacher writes to show a mistake: `i <= n` (a write past the
// end), no `delete[]` (a block never released), `double` read with «Leggi
// come», a write after `delete[]`; step mode's stops. One case: the
// compiler is fetched once, each program compiled once, several checks on
// each run. p is page.js's Page, opened at the lesson's first prompt.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');

const { pageTest, root } = require('./page.js');
const { shots } = require('./config.js');
const { rowPattern } = require('./texts.js');

const lesson = fs.readFileSync(path.join(root, 'src/Velmorast.cpp'), 'utf8');
// The README's screenshots of the panel go here too.
const readmeShots = process.env.VELMORAST_PANEL_SHOTS || null;

function variant(...pairs) {
  let source = lesson;
  for (let i = 0; i < pairs.length; i += 2) {
    assert.equal(source.split(pairs[i]).length, 2, `${JSON.stringify(pairs[i])} not once in the lesson`);
    source = source.replace(pairs[i], pairs[i + 1]);
  }
  return source;
}

async function openLaboratorio(p) {
  await p.page.click('#modifica');
  await p.waitUntil('the compiler', () => p.page.evaluate(() =>
    document.getElementById('esegui')?.getAttribute('aria-disabled') === 'false'));
}

async function run(p, source) {
  await p.page.evaluate((s) => velmorast.laboratorio.editor().metti(s), source);
  await p.page.click('#esegui');
  await p.waitUntil('the program to start', async () => (await p.status()).startsWith('Il tuo programma è in esecuzione'));
  await p.firstPrompt();
}

// The table's rows on the terminal: [{ i, content, address }].
async function terminalRows(p) {
  return (await p.allLines()).filter((l) => rowPattern.test(l)).map((l) => {
    const [, i, content, address] = l.match(rowPattern);
    return { i: Number(i), content, address: Number.parseInt(address, 16) };
  });
}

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
// measures the lesson's (computed styles, backgrounds blended down).
function lowContrast(p) {
  return p.page.evaluate(() => {
    const parse = (c) => {
      const m = c.match(/rgba?\(([^)]+)\)/);
      if (m === null) return [0, 0, 0, 0];
      const v = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
      return [v[0], v[1], v[2], v.length > 3 ? v[3] : 1];
    };
    const over = ([r, g, b, a], [R, G, B]) => [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a)];
    const background = (e) => {
      const layers = [];
      for (let n = e; n !== null; n = n.parentElement) {
        const c = parse(getComputedStyle(n).backgroundColor);
        if (c[3] > 0) layers.push(c);
        if (c[3] === 1) break;
      }
      let bg = [255, 255, 255];
      for (const c of layers.reverse()) bg = over(c, bg);
      return bg;
    };
    const luminance = (rgb) => {
      const [r, g, b] = rgb.map((v) => {
        const s = v / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const out = [];
    let measured = 0;
    for (const e of document.querySelectorAll('#memoria *')) {
      if (e.closest('[aria-disabled="true"], :disabled, svg, .per-lettori') !== null) continue;
      const style = getComputedStyle(e);
      if (style.display === 'none' || style.visibility === 'hidden') continue;
      if (![...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '')) continue;
      let o = 1;
      for (let n = e; n !== null; n = n.parentElement) o *= Number(getComputedStyle(n).opacity);
      const bg = background(e);
      const c = parse(style.color);
      const [a, b] = [luminance(over([c[0], c[1], c[2], c[3] * o], bg)), luminance(bg)].sort((x, y) => y - x);
      const ratio = (a + 0.05) / (b + 0.05);
      measured++;
      if (ratio < 4.5) out.push(`${e.tagName}.${e.className} «${e.textContent.trim().slice(0, 30)}» ${ratio.toFixed(2)}:1`);
    }
    return { measured, low: out };
  });
}

async function expectContrast(p, when) {
  const { measured, low } = await lowContrast(p);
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

pageTest('lab panel: the student\'s blocks, «oltre la fine», «non rilasciato», «Leggi come», a write after delete[], step mode', async (p) => {
  await openLaboratorio(p);
  const flags = await p.page.evaluate(() => fetch('laboratorio/laboratorio.json').then((r) => r.json()));

  // i <= n: the element after the last is written, over the guard bytes.
  await run(p, variant('for (int i = 0; i < n; i++)', 'for (int i = 0; i <= n; i++)'));
  const leggi = await p.page.evaluate(() => {
    const s = document.getElementById('memoria-leggi-come');
    return { shown: s.offsetParent !== null, label: s.labels[0].textContent, options: [...s.options].map((o) => o.value) };
  });
  assert.deepEqual(leggi, { shown: true, label: 'Leggi come', options: ['int', 'double', 'char'] });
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
  await readAs(p, 'int');
  await expectContrast(p, 'a write past the end');
  await shoot(p, `laboratorio-oltre-la-fine-${p.engine}.png`);

  // The same program in step mode: it stops at new[] (the block not yet
  // written), before each element, before and after delete[].
  await p.type('s');
  await p.firstPrompt();
  await p.page.click('#passo');
  await p.page.evaluate(() => velmorast.terminale.focus());
  await p.type('1\r');
  await p.waitUntil('the stop at new[]', () => paused(p));
  assert.match(await p.page.$eval('#memoria-passo', (e) => e.textContent), /^new ha dato il blocco/);
  shown = await blocks(p);
  assert.deepEqual(shown.map((b) => b.rows.map((r) => r.state)), [['non inizializzato']]);
  const source = variant('for (int i = 0; i < n; i++)', 'for (int i = 0; i <= n; i++)');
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
  await p.page.evaluate(() => velmorast.terminale.focus());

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
  shown = await blocks(p);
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

  // double: «Leggi come» reads the same bytes as int, double and char, the
  // addresses stepping by 4, 8 and 1.
  await run(p, variant('int* p = new (std::nothrow) int[n];', 'double* p = new (std::nothrow) double[n];'));
  await p.type('3\r');
  await p.waitText('vuoi effettuare');
  const doubles = await terminalRows(p);
  const step = (r) => r.slice(1).map((x, k) => x.address - r[k].address);
  await p.drawn();
  let cells = (await blocks(p))[0].rows;
  assert.equal(cells.length, 6, 'as int: two cells for each double');
  assert.deepEqual(step(cells), [4, 4, 4, 4, 4]);
  await readAs(p, 'double');
  shown = await blocks(p);
  assert.match(shown[0].head, /24 byte .* 3 double da 8 byte/);
  cells = shown[0].rows;
  assert.deepEqual(cells.map((r) => [r.address, r.content]), doubles.map((r) => [r.address, r.content]));
  await readAs(p, 'char');
  cells = (await blocks(p))[0].rows;
  assert.equal(cells.length, 24);
  assert.deepEqual(step(cells), Array(23).fill(1));
  assert.equal(cells[0].address, doubles[0].address);
  await readAs(p, 'int');

  // A write into the released block: that cell is marked; and a second delete[].
  await run(p, variant('    delete[] p;\n', '    delete[] p;\n    *(p + 1) = 7;\n    delete[] p;\n'));
  await p.type('3\r');
  await p.waitText('vuoi effettuare');
  const three = await terminalRows(p);
  await p.drawn();
  await p.waitUntil('the write after delete[]', async () => (await blocks(p))[0].rows.some((r) => r.state === 'scritto dopo delete[]'));
  shown = await blocks(p);
  assert.match(shown[0].head, /rilasciato con delete\[\] — scritto dopo delete\[\], delete\[\] due volte$/);
  assert.deepEqual(shown[0].rows.map((r) => r.state), ['rilasciato con delete[]', 'scritto dopo delete[]', 'rilasciato con delete[]']);
  assert.deepEqual(shown[0].rows.map((r) => r.address), three.map((r) => r.address));
  assert.equal(shown[0].rows[1].content, '7');
  await expectContrast(p, 'a write after delete[]');
});
