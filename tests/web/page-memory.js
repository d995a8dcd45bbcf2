// The page's memory panel, its step mode and the marks on the source's
// running line, as a student uses them. p is page.js's Page, opened at the
// first prompt.
// The edited lesson's build (scripts/web-test.sh makes it in a temporary
// folder) comes in VELMORAST_EDITED_BUILD, its source in VELMORAST_EDITED_LESSON.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');

const { pageTest, root } = require('./page.js');
const { rowPattern } = require('./texts.js');
const { contrasts } = require('./contrast.js');
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));

// The table's rows as the terminal shows them: [{ name, content, address }].
async function tableRows(p) {
  return (await p.allLines()).filter((l) => rowPattern.test(l)).map((l) => {
    const [, i, content, address] = l.match(rowPattern);
    return { name: `*(p+${i})`, content, address };
  });
}

// The panel as a reader gets it: the block's description and one entry per
// cell, each with the row header's text, the address, the content and the state.
function panel(p) {
  return p.page.evaluate(() => ({
    description: document.getElementById('memoria-blocco').textContent,
    released: document.getElementById('memoria-tabella').classList.contains('rilasciato'),
    cells: [...document.querySelectorAll('#memoria-celle tr')].map((tr) => {
      const [name, address, content, state] = tr.children;
      const pointer = name.querySelector('.puntatore');
      return {
        header: name.tagName === 'TH' && name.scope === 'row',
        name: name.lastChild.textContent,
        spoken: name.textContent,
        pointer: pointer !== null && getComputedStyle(pointer).display !== 'none' ? pointer.textContent : null,
        address: address.textContent,
        content: content.firstChild.textContent,
        bytes: content.querySelector('.byte')?.textContent ?? null,
        state: state.firstChild.textContent,  // without the mark of the element *(p+i)
        current: tr.classList.contains('corrente'),
        grey: getComputedStyle(tr).color,
      };
    }),
  }));
}

// The number of the marked source line (0: none), checking that exactly one
// line carries the mark and aria-current.
async function markedLine(p) {
  const marked = await p.page.$$eval('#sorgente .riga', (rows) => rows
    .map((r, i) => ({ line: i + 1, current: r.getAttribute('aria-current'), marked: r.classList.contains('corrente') }))
    .filter((r) => r.current !== null || r.marked));
  if (marked.length === 0) return 0;
  assert.equal(marked.length, 1, `more than one marked line: ${JSON.stringify(marked)}`);
  assert.equal(marked[0].current, 'true');
  assert.equal(marked[0].marked, true);
  return marked[0].line;
}

// Lines of a lesson's text, 1-based, found by their code (the test knows the
// lesson; the page does not look at the text).
function linesOf(source) {
  const lines = fs.readFileSync(source, 'utf8').split('\n');
  const find = (re) => {
    const found = lines.map((l, i) => (re.test(l) ? i + 1 : 0)).filter((n) => n > 0);
    assert.equal(found.length, 1, `${re} in ${source}: ${found}`);
    return found[0];
  };
  const loop = find(/^\s*for \(int i = 0; i < n; i\+\+\)/);
  return {
    size: find(/^\s*leggi_riga\(\w+\);/),
    decoy: lines.findIndex((l) => /^\s*\/\/ leggi_riga\(testo\);/.test(l)) + 1,  // 0: none
    key: find(/leggi_tasto\(\)/),
    newLine: find(/new \(std::nothrow\) int\[n\]/),
    write: find(/^\s*\*\(p \+ i\) = /),  // the element's line
    release: find(/^\s*delete\[\] p;/),
    loop: [loop, find(/^\s*std::cout << "\\n\\t\\t \*\(p\+"/)],  // the header to the row's output
  };
}

// Every text of the panel and of the source (line numbers included) with
// its contrast against what is behind it (contrast.js).
async function expectContrast(p, when) {
  const all = await contrasts(p, '#memoria *, #sorgente *');
  assert.ok(all.length > 0, 'no text measured');
  const low = all.filter((t) => t.ratio < 4.5);
  const least = all.reduce((a, b) => (b.ratio < a.ratio ? b : a));
  p.note(`${when}: ${all.length} texts, the least ${least.ratio}:1 (${least.what})`);
  assert.deepEqual(low, [], `${when}: texts under 4.5:1`);
}

const waitMark = (p, line, what) => p.waitUntil(`the mark on line ${line} (${what})`, async () => (await markedLine(p)) === line);

async function focusTerminal(p) {
  await p.page.evaluate(() => velmorast.terminale.focus());
}

async function stepMode(p, on) {
  const pressed = async () => (await p.page.$eval('#passo', (b) => b.getAttribute('aria-pressed'))) === 'true';
  if ((await pressed()) !== on) await p.page.click('#passo');
  assert.equal(await pressed(), on);
  await focusTerminal(p);
}

// Until the program is paused before an element («Avanti» usable).
function waitPaused(p) {
  return p.waitUntil('the pause before an element', async () =>
    (await p.page.$eval('#avanti', (b) => b.getAttribute('aria-disabled'))) === 'false');
}

{
  const lesson = linesOf(path.join(root, 'src/Velmorast.cpp'));

  pageTest('memory: size 5 shows 5 cells with the table\'s addresses and contents, p on the first, 20 bytes', async (p) => {
    await p.type('5\r');
    const addresses = await p.expectSecondScreen(5);
    const rows = await tableRows(p);
    const shown = await panel(p);
    assert.equal(shown.cells.length, 5);
    shown.cells.forEach((c, i) => {
      assert.equal(c.name, rows[i].name);
      assert.equal(c.address, rows[i].address, `the address of ${c.name}`);
      // Released by now: malloc has those bytes back, the array's values are gone.
      assert.equal(c.content, '—', `the content of ${c.name}`);
      assert.equal(c.header, true, 'the name is the row header');
      // tabella has returned: no p points there any more.
      assert.equal(c.pointer, null, `the p mark at ${c.name}`);
    });
    assert.equal(shown.cells[0].spoken, '*(p+0)');
    assert.deepEqual(addresses.slice(1).map((a, i) => a - addresses[i]), [4, 4, 4, 4]);
    assert.ok(shown.description.includes('20 byte'), shown.description);
    // At the question the block has been released with delete[].
    assert.ok(shown.released);
    assert.ok(shown.cells.every((c) => c.state === 'rilasciato con delete[]'), JSON.stringify(shown.cells));
    assert.ok(shown.description.includes('rilasciato con delete[]'), shown.description);
  });

  pageTest('memory: the next try shows the old block released until new, then the new one where new put it; size 0 makes none', async (p) => {
    await p.type('3\r');
    await p.expectSecondScreen(3);
    const first = await tableRows(p);
    await p.type('s');
    await p.firstPrompt();
    const between = await panel(p);
    assert.ok(between.released, 'the old block is not shown released');
    // Released, its bytes are malloc's again: no values, and the note says why.
    assert.deepEqual(between.cells.map((c) => [c.address, c.content, c.state]),
      first.map((r) => [r.address, '—', 'rilasciato con delete[]']));
    assert.ok(between.cells.every((c) => c.bytes === ' (ora li usa malloc)'), JSON.stringify(between.cells));
    assert.notEqual(between.cells[0].grey, 'rgb(28, 28, 28)', 'the released cells are not greyed');
    await p.type('4\r');
    await p.expectSecondScreen(4);
    const second = await tableRows(p);
    const now = await panel(p);
    assert.deepEqual(now.cells.map((c) => [c.name, c.address, c.content]), second.map((r) => [r.name, r.address, '—']));
    assert.ok(now.description.includes('16 byte') && now.description.includes(second[0].address), now.description);
    // Size 0: the lesson creates no block, and the panel shows none: the
    // released one belonged to a try whose table is no longer on the screen.
    await p.type('s');
    await p.firstPrompt();
    await p.type('0\r');
    await p.expectSecondScreen(0);
    await p.waitUntil('the panel emptied', async () => (await panel(p)).cells.length === 0);
    assert.deepEqual(await panel(p), { description: 'Nessun blocco: il programma non ha ancora chiamato new.', released: false, cells: [] });
  });

  pageTest('memory: step mode writes one element per «Avanti», the mark in the loop; off runs the rest; Ricomincia keeps it', async (p) => {
    assert.equal(await p.page.$eval('#passo', (b) => b.getAttribute('aria-pressed')), 'false', 'step mode is on by default');
    await stepMode(p, true);
    await p.type('6\r');
    // The first stop is at new, before any element.
    await waitPaused(p);
    assert.equal((await tableRows(p)).length, 0, 'rows at new');
    assert.match(await p.page.$eval('#memoria-passo', (e) => e.textContent), /^new ha dato il blocco/);
    for (let k = 0; k <= 3; k++) {
      await p.page.click('#avanti');
      await waitPaused(p);
      await p.waitUntil(`${k} rows`, async () => (await tableRows(p)).length === k);
      await p.settle(150);
      const rows = await tableRows(p);
      assert.equal(rows.length, k, `rows after ${k} presses`);
      const shown = await panel(p);
      assert.equal(shown.cells.length, 6);
      assert.deepEqual(shown.cells.map((c) => c.state),
        [...Array(6)].map((_, i) => (i < k ? 'scritto' : 'non inizializzato')), `after ${k} presses`);
      rows.forEach((r, i) => assert.equal(shown.cells[i].content, r.content));
      assert.deepEqual(shown.cells.map((c) => c.current), [...Array(6)].map((_, i) => i === k), `the element *(p+i) after ${k} presses`);
      assert.equal(await p.page.$eval('#memoria-passo', (e) => e.textContent),
        `In pausa prima di scrivere *(p+${k}): «Avanti» lo fa scrivere.`);
      shown.cells.slice(k).forEach((c) => {
        // The bytes that are there, as the int they make.
        const [b0, b1, b2, b3] = c.bytes.match(/[0-9a-f]{2}/g).map((h) => Number.parseInt(h, 16));
        assert.equal(String((b0 | (b1 << 8) | (b2 << 16) | (b3 << 24)) >> 0), c.content, `${c.name}: ${c.bytes}`);
      });
      const line = await markedLine(p);
      assert.ok(line >= lesson.loop[0] && line <= lesson.loop[1], `the mark on line ${line}, not in the loop`);
      assert.equal(line, lesson.write, 'the mark on the element\'s own line');
    }
    assert.ok(!(await p.text()).includes('vuoi effettuare'));
    await stepMode(p, false);  // the rest at once
    await p.expectSecondScreen(6);
    assert.ok((await panel(p)).released);
    await waitMark(p, lesson.key, 'the key call');
    assert.equal(await p.page.$eval('#memoria-passo', (e) => e.textContent), '');
    assert.equal(await p.page.$eval('#avanti', (b) => b.getAttribute('aria-disabled')), 'true');
    await stepMode(p, true);
    await p.restart();
    assert.equal((await panel(p)).cells.length, 0, 'Ricomincia leaves cells');
    await p.type('2\r');
    await waitPaused(p);
    assert.equal((await tableRows(p)).length, 0, 'step mode was lost with Ricomincia');
    // On through the stops: before *(p+0), *(p+1), before and after delete[].
    for (let k = 0; k < 4; k++) {
      await p.page.click('#avanti');
      await waitPaused(p);
    }
    await p.page.click('#avanti');
    await p.expectSecondScreen(2);
    await stepMode(p, false);
  });

  pageTest('memory: keys typed in a pause have no echo and wait for the question; the mark ends on the key call', async (p) => {
    await stepMode(p, true);
    await p.type('2\r');
    await waitPaused(p);  // at new
    await p.page.click('#avanti');
    await waitPaused(p);  // before *(p+0)
    await p.page.click('#avanti');
    await p.waitUntil('the first row', async () => (await p.allLines()).some((l) => rowPattern.test(l)));
    await waitPaused(p);  // before *(p+1)
    await focusTerminal(p);
    await p.type('xn');  // typed ahead: x is no answer, n ends at the question
    await p.settle();
    // On through the stops before and after delete[].
    for (let k = 0; k < 2; k++) {
      await p.page.click('#avanti');
      await waitPaused(p);
    }
    await p.page.click('#avanti');
    await p.waitUntil('the end', async () => (await p.status()).includes('terminato'));
    await p.expectSecondScreen(2);  // no x or n inside the table
    assert.equal(await markedLine(p), lesson.key);
  });

  pageTest('memory: the marks on the size call while it waits, on new, in the loop, on delete[] and on the key call', async (p) => {
    assert.equal(await markedLine(p), lesson.size);
    await stepMode(p, true);
    await p.type('1\r');
    await waitPaused(p);
    assert.equal(await markedLine(p), lesson.newLine, 'the mark at the stop at new');
    await p.page.click('#avanti');
    await waitPaused(p);
    const inLoop = await markedLine(p);
    assert.ok(inLoop >= lesson.loop[0] && inLoop <= lesson.loop[1], `the mark on line ${inLoop}, not in the loop`);
    // On through the stops before and after delete[], each on its line.
    for (let k = 0; k < 2; k++) {
      await p.page.click('#avanti');
      await waitPaused(p);
      assert.equal(await markedLine(p), lesson.release, `the mark at stop ${k + 3}`);
    }
    await p.page.click('#avanti');
    await p.expectSecondScreen(1);
    assert.equal(await markedLine(p), lesson.key);
    await stepMode(p, false);
    // The moments in between, too quick to be drawn at full speed: the
    // lines the page takes from each message's stack.
    await p.page.evaluate(() => {
      window.segnate = [];
      const ricevi = velmorast.memoria.ricevi.bind(velmorast.memoria);
      velmorast.memoria.ricevi = (m) => {
        if (m.riga !== null) window.segnate.push(m.riga);
        ricevi(m);
      };
    });
    await p.type('s');
    await p.firstPrompt();
    await p.type('2\r');
    await p.expectSecondScreen(2);
    const marks = (await p.page.evaluate(() => window.segnate)).filter((n, i, all) => n !== all[i - 1]);
    assert.deepEqual(marks, [lesson.size, lesson.newLine, lesson.release, lesson.key]);
    // The key call is near the end of the source: its mark is in the window,
    // not in a part of the source box below the window's bottom.
    await p.settle();
    const sight = await p.page.evaluate(() => {
      const r = document.querySelector('#sorgente [aria-current]').getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, height: window.innerHeight };
    });
    assert.ok(sight.top >= 0 && sight.bottom <= sight.height, `the marked line at ${JSON.stringify(sight)}`);
  });

  pageTest('memory: a build of an edited lesson marks the lines where they now are', async (p) => {
    const build = process.env.VELMORAST_EDITED_BUILD;
    const source = process.env.VELMORAST_EDITED_LESSON;
    assert.ok(build && source, 'VELMORAST_EDITED_BUILD and VELMORAST_EDITED_LESSON unset: run scripts/web-test.sh');
    const edited = linesOf(source);
    assert.equal(edited.decoy, edited.size - 1);
    assert.notEqual(edited.size, lesson.size);
    const { server, url } = await serve(build);
    try {
      await p.page.goto(url);
      await p.firstPrompt();
      assert.equal(await p.page.$eval('#sorgente pre', (e) => e.textContent), fs.readFileSync(source, 'utf8'));
      await waitMark(p, edited.size, 'the size call');
      await stepMode(p, true);
      await p.type('2\r');
      await waitPaused(p);
      assert.equal(await markedLine(p), edited.newLine, 'the mark at the stop at new');
      await p.page.click('#avanti');
      await waitPaused(p);
      const inLoop = await markedLine(p);
      assert.ok(inLoop >= edited.loop[0] && inLoop <= edited.loop[1], `the mark on line ${inLoop}, not in the loop ${edited.loop}`);
      assert.equal(inLoop, edited.write, 'the mark on the element\'s own line, where it now is');
      await stepMode(p, false);
      await p.expectSecondScreen(2);
      await waitMark(p, edited.key, 'the key call');
    } finally {
      await p.page.goto('about:blank');
      server.closeAllConnections();
      server.close();
    }
  });

  pageTest('memory: the panel is a table with headers; the buttons are reachable with Tab', async (p) => {
    const structure = await p.page.evaluate(() => ({
      title: document.getElementById('memoria').getAttribute('aria-labelledby'),
      heading: document.getElementById('memoria-titolo').textContent,
      columns: [...document.querySelectorAll('#memoria thead th')].map((th) => [th.scope, th.textContent]),
      caption: document.querySelector('#memoria caption').textContent,
    }));
    assert.deepEqual(structure.columns, [['col', 'elemento'], ['col', 'indirizzo'], ['col', 'contenuto'], ['col', 'stato']]);
    assert.equal(structure.heading, 'La memoria');
    assert.ok(structure.caption.length > 0);
    await p.page.focus('#ricomincia');
    const order = [];
    for (let i = 0; i < 5; i++) {
      await p.press('Tab');
      order.push(await p.page.evaluate(() => document.activeElement.textContent));
    }
    // After «Ricomincia» and the text size, the panel's three buttons.
    assert.deepEqual(order, ['A−', 'A+', 'Passo passo', 'Indietro', 'Avanti']);
    await p.press(' ');  // Avanti with nothing to step: nothing happens
    await p.page.focus('#passo');
    await p.press('Enter');
    assert.equal(await p.page.$eval('#passo', (b) => b.getAttribute('aria-pressed')), 'true');
    await p.press('Enter');
    assert.equal(await p.page.$eval('#passo', (b) => b.getAttribute('aria-pressed')), 'false');
  });

  pageTest('memory: the source has a number on every line and whole lines, wrapped, never cut, at 1280×800 and 1920×1080', async (p) => {
    const lines = fs.readFileSync(path.join(root, 'src/Velmorast.cpp'), 'utf8').replace(/\n$/, '').split('\n');
    for (const [width, height] of [[1280, 800], [1920, 1080]]) {
      await p.page.setViewport({ width, height });
      await p.settle();
      const seen = await p.page.evaluate(() => {
        const pre = document.querySelector('#sorgente pre');
        const rows = [...pre.querySelectorAll('.riga')];
        return {
          sideways: pre.scrollWidth - pre.clientWidth,
          numbers: rows.map((r) => getComputedStyle(r, '::before').content),
          // Every row ends inside the box: nothing is hidden to the right.
          cut: rows.filter((r) => r.getBoundingClientRect().right > pre.getBoundingClientRect().right + 1).length,
        };
      });
      assert.equal(seen.numbers.length, lines.length, `${width}: one numbered row per line of the source`);
      assert.ok(seen.numbers.every((c) => c !== 'none' && c !== ''), `${width}: a row without its number`);
      assert.equal(seen.sideways, 0, `${width}: the source scrolls sideways`);
      assert.equal(seen.cut, 0, `${width}: rows cut at the right`);
    }
  });

  pageTest('memory: every text of the panel and the source is at least 4.5:1 against its background, at rest and mid-step', async (p) => {
    await expectContrast(p, 'the first prompt');
    await p.type('5\r');
    await p.expectSecondScreen(5);
    await waitMark(p, lesson.key, 'the key call');
    assert.ok((await panel(p)).released);
    await expectContrast(p, 'the block released');
    await p.type('s');
    await p.firstPrompt();
    await stepMode(p, true);
    await p.type('3\r');
    await waitPaused(p);
    await p.page.click('#avanti');
    await waitPaused(p);
    await p.page.click('#avanti');
    await waitPaused(p);
    await p.drawn();
    assert.equal(await markedLine(p), lesson.write);
    await expectContrast(p, 'paused before *(p+1)');
  });

  pageTest('memory: the running line reaches a screen reader: a mark in the accessibility tree, «Riga N: …» said politely, one a second at most', async (p) => {
    const source = fs.readFileSync(path.join(root, 'src/Velmorast.cpp'), 'utf8').split('\n');
    const said = (line) => `Riga ${line}: ${source[line - 1].trim()}`;
    const region = await p.page.$eval('#sorgente-annuncio', (e) => e.getAttribute('aria-live'));
    assert.equal(region, 'polite');
    await p.page.evaluate(() => {
      window.annunci = [];
      const e = document.getElementById('sorgente-annuncio');
      new MutationObserver(() => window.annunci.push({ text: e.textContent, at: performance.now() }))
        .observe(e, { childList: true, characterData: true, subtree: true });
    });
    const last = () => p.page.$eval('#sorgente-annuncio', (e) => e.textContent);
    await p.waitUntil('the size call said', async () => (await last()) === said(lesson.size));
    // A fast run of 99 rows: the last line said, never two within a second.
    await p.type('99\r');
    await p.expectSecondScreen(99);
    await waitMark(p, lesson.key, 'the key call');
    await p.waitUntil('the key call said', async () => (await last()) === said(lesson.key));
    const heard = await p.page.evaluate(() => window.annunci);
    const gaps = heard.slice(1).map((a, i) => a.at - heard[i].at);
    p.note(`a run of 99: ${heard.length} announcements, the closest ${Math.round(Math.min(...gaps))} ms apart`);
    assert.ok(gaps.every((g) => g >= 990), `announcements closer than a second: ${JSON.stringify(heard)}`);
    assert.ok(heard.every((a) => /^Riga \d+: \S/.test(a.text)), JSON.stringify(heard));
    // A stop before an element: its own line said.
    await p.type('s');
    await p.firstPrompt();
    await stepMode(p, true);
    await p.type('2\r');
    await waitPaused(p);
    await p.page.click('#avanti');
    await waitPaused(p);
    await waitMark(p, lesson.write, 'the element\'s line');
    await p.waitUntil('the element\'s line said', async () => (await last()) === said(lesson.write));
    await p.chromiumOnly('the accessibility tree is read through Chromium\'s DevTools protocol', async () => {
      const node = await p.page.accessibility.snapshot({ root: await p.page.$('#sorgente .riga.corrente'), interestingOnly: false });
      assert.ok(node !== null, 'the marked line is not in the accessibility tree');
      assert.equal(node.role, 'mark');
    });
  });

  pageTest('memory: at the question the marked line and the whole source box are in the window, at 1280×800 and 1366×768', async (p) => {
    for (const [width, height] of [[1280, 800], [1366, 768]]) {
      await p.page.setViewport({ width, height });
      for (const n of [5, 9, 99]) {
        await p.restart();
        await p.type(`${n}\r`);
        await p.expectSecondScreen(n);
        await waitMark(p, lesson.key, 'the key call');
        await p.settle();
        const sight = await p.page.evaluate(() => {
          const line = document.querySelector('#sorgente .riga.corrente').getBoundingClientRect();
          const box = document.querySelector('#sorgente pre').getBoundingClientRect();
          return { line: [Math.round(line.top), Math.round(line.bottom)], box: [Math.round(box.top), Math.round(box.bottom)],
            window: window.innerHeight, scrolled: window.scrollY };
        });
        p.note(`${width}×${height}, ${n} elements: ${JSON.stringify(sight)}`);
        assert.ok(sight.line[0] >= 0 && sight.line[1] <= sight.window, `${width}×${height}, ${n}: the marked line at ${JSON.stringify(sight)}`);
        assert.ok(sight.box[1] <= sight.window, `${width}×${height}, ${n}: the source box reaches past the window: ${JSON.stringify(sight)}`);
      }
    }
  });

  pageTest('memory: the panel beside the terminal on a wide window, below it on a narrow one', async (p) => {
    assert.equal((await p.placeOf('memoria')).beside, true, 'not beside the terminal on a wide window');
    await p.page.setViewport({ width: 600, height: 900 });
    assert.equal((await p.placeOf('memoria')).below, true, 'not below the terminal on a narrow window');
  });

  pageTest('memory: when new fails the panel says so and shows no block', async (p) => {
    await p.type('5\r');
    await p.waitUntil('the end', async () => (await p.status()).includes('terminato'));
    const shown = await panel(p);
    assert.equal(shown.cells.length, 0);
    assert.ok(shown.description.startsWith('new non è riuscito') && shown.description.includes('20 byte'), shown.description);
    assert.equal(await markedLine(p), lesson.newLine);
  }, 'failingNew');
}

{
  pageTest('memory: Ctrl-C mid-step leaves the block as it was, but nothing of the try runs: no element, no mark, no variables', async (p) => {
    await stepMode(p, true);
    await p.type('4\r');
    await waitPaused(p);  // at new
    await p.page.click('#avanti');
    await waitPaused(p);  // before *(p+0)
    await p.page.click('#avanti');
    await p.waitUntil('the stop before *(p+1)', async () =>
      (await p.page.$eval('#memoria-passo', (e) => e.textContent)).startsWith('In pausa prima di scrivere *(p+1)'));
    await focusTerminal(p);
    await p.press('c', 'Control');
    await p.waitUntil('the interruption', async () => (await p.status()).includes('interrotto con Ctrl-C'));
    await p.drawn();
    const after = await p.page.evaluate(() => ({
      step: document.getElementById('memoria-passo').textContent,
      current: document.querySelectorAll('#memoria-celle tr.corrente, #memoria-celle .qui').length,
      pointer: document.querySelectorAll('#memoria-celle .puntatore').length,
      variables: [...document.querySelectorAll('#memoria-variabili li')].map((li) => li.textContent),
      description: document.getElementById('memoria-blocco').textContent,
      forward: document.getElementById('avanti').getAttribute('aria-disabled'),
    }));
    assert.deepEqual({ ...after, description: undefined }, {
      step: '', current: 0, pointer: 0, variables: ['Nessuna funzione con un blocco in corso.'], description: undefined, forward: 'true',
    });
    assert.match(after.description, /^Heap: il blocco di 4 int \(16 byte\) a 0x[0-9a-f]+: il programma si è fermato prima di delete\[\]\.$/);
    assert.equal(await markedLine(p), 0, 'a line still marked as running');
    const shown = await panel(p);
    assert.deepEqual(shown.cells.map((c) => c.state), ['scritto', 'non inizializzato', 'non inizializzato', 'non inizializzato']);
    await stepMode(p, false);
  });

  pageTest('memory: a key typed in a pause is shown as waiting, and after the new try\'s clear «Indietro» still reaches the last try\'s stops', async (p) => {
    await stepMode(p, true);
    await p.type('1\r');
    await waitPaused(p);  // at new
    await p.type('s');
    await p.waitUntil('the key shown', async () =>
      (await p.page.$eval('#memoria-passo', (e) => e.textContent)).endsWith('(già scritto: s)'));
    // On through the stops: before *(p+0), before and after delete[]; then
    // the question, which s answers at once: a new try, the screen cleared.
    for (let k = 0; k < 3; k++) {
      await p.page.click('#avanti');
      await waitPaused(p);
    }
    await p.page.click('#avanti');
    await p.firstPrompt();
    await p.waitUntil('«Indietro» usable', async () =>
      (await p.page.$eval('#indietro', (b) => b.getAttribute('aria-disabled'))) === 'false');
    await p.page.click('#indietro');
    await p.waitUntil('the last try\'s last stop', async () =>
      /^Fermata 4 di 4, già passata: delete\[\] ha rilasciato il blocco/.test(await p.page.$eval('#memoria-passo', (e) => e.textContent)));
    await p.waitUntil('its table on the terminal', async () => (await tableRows(p)).length === 1);
    await p.page.click('#avanti');
    await p.firstPrompt();
    // The new try's first stop: the old ones are gone.
    await focusTerminal(p);
    await p.type('1\r');
    await waitPaused(p);
    assert.equal(await p.page.$eval('#indietro', (b) => b.getAttribute('aria-disabled')), 'true');
    await stepMode(p, false);
  });

  pageTest('memory: «Passo passo» is kept across a reload, as the text size is', async (p) => {
    await stepMode(p, true);
    await p.page.reload();
    await p.firstPrompt();
    assert.equal(await p.page.$eval('#passo', (b) => b.getAttribute('aria-pressed')), 'true');
    await focusTerminal(p);
    await p.type('1\r');
    await waitPaused(p);  // it stops at new: the mode reached the program
    assert.match(await p.page.$eval('#memoria-passo', (e) => e.textContent), /^new ha dato il blocco/);
    await stepMode(p, false);
    await p.page.reload();
    await p.firstPrompt();
    assert.equal(await p.page.$eval('#passo', (b) => b.getAttribute('aria-pressed')), 'false');
  });
}

{
  // A block of the student's, as the worker's `stato` message carries it.
  const block = (numero, indirizzo, valori, extra = {}) => ({
    numero, indirizzo, byte: valori.length * 4,
    dati: new Uint8Array(new Int32Array(valori).buffer), segni: new Uint8Array(valori.length * 4).fill(1),
    guardia: new Uint8Array(16).fill(0xfd), guardiaCambiata: new Uint8Array(16),
    rilasciato: false, perso: null, doppio: false, ...extra,
  });

  pageTest('memory: a block released with plain delete is said so; the standard library\'s blocks come after the student\'s, behind a button, named by what made them', async (p) => {
    // The panel as the Laboratorio has it, given states built here: the
    // fields the watcher adds (conDelete, origine) drawn when present.
    const seen = await p.page.evaluate((source) => {
      const make = new Function(`return (${source});`)();
      const m = velmorast.memoria;
      m.avvia(null, { laboratorio: true, segno: { segna() {} } });
      m.ricevi({
        tipo: 'stato', pulito: false, fallito: null, riga: null, attesa: null, variabili: null, blocchiNonMostrati: 0,
        blocchi: [
          make(1, 0x11000, [7, 8, 9], { rilasciato: true, conDelete: true, origine: null }),
          make(2, 0x12000, [1, 2], { origine: 'std::vector' }),
          make(3, 0x13000, [5], {}),
          make(4, 0x14000, [3, 3, 3, 3], { origine: 'std::basic_filebuf' }),
        ],
      });
      m.disegna();
      const heads = () => [...document.querySelectorAll('#memoria-tabella tr.blocco-testa th')].map((th) => th.textContent);
      const before = { heads: heads(), description: document.getElementById('memoria-blocco').textContent,
        states: [...document.querySelectorAll('#memoria-celle tr:not(.blocco-testa) td:last-child')].map((td) => td.textContent) };
      const button = document.querySelector('#memoria-tabella button.mostra-libreria');
      const label = [button.textContent, button.getAttribute('aria-expanded')];
      button.click();
      return { before, label, after: heads(), expanded: document.querySelector('#memoria-tabella button.mostra-libreria').getAttribute('aria-expanded') };
    }, block.toString());
    assert.deepEqual(seen.before.heads, [
      'Blocco 1: 12 byte a 0x11000, 3 int da 4 byte, rilasciato con delete invece di delete[] — delete senza []',
      'Blocco 3: 4 byte a 0x13000, 1 int da 4 byte, in uso',
      'Mostra 2 blocchi della libreria standard (std::vector, std::basic_filebuf)',
    ]);
    assert.deepEqual(seen.before.states.slice(0, 3), Array(3).fill('rilasciato con delete invece di delete[]'));
    assert.match(seen.before.description, /^Heap: 2 blocchi dati da new\[\], 1 in uso, 0 rilasciati con delete\[\]; 1 rilasciato con delete invece di delete\[\]\. .* Altri 2 blocchi della libreria standard \(std::vector, std::basic_filebuf\), non chiesti con new\[\]\.$/);
    assert.deepEqual(seen.label, ['Mostra 2 blocchi della libreria standard (std::vector, std::basic_filebuf)', 'false']);
    assert.deepEqual(seen.after.slice(2), [
      'Nascondi 2 blocchi della libreria standard (std::vector, std::basic_filebuf)',
      'Blocco 2 di std::vector: 8 byte a 0x12000, 2 int da 4 byte, in uso',
      'Blocco 4 di std::basic_filebuf: 16 byte a 0x14000, 4 int da 4 byte, in uso',
    ]);
    assert.equal(seen.expanded, 'true');
    await p.restart();
  });
}

pageTest('memory: on a phone, the row the panel brings into view is below the table\'s sticky header, not under it', async (p) => {
  await p.page.setViewport({ width: 390, height: 844 });
  await stepMode(p, true);
  await p.type('30\r');
  await waitPaused(p);  // at new
  // Before *(p+k) for k up to 20: the element being written in view, whole.
  const sights = [];
  for (let k = 0; k <= 20; k++) {
    await p.page.click('#avanti');
    await waitPaused(p);
    await p.drawn();
    sights.push(await p.page.evaluate(() => {
      const head = document.querySelector('#memoria thead th').getBoundingClientRect();
      const row = document.querySelector('#memoria-celle tr.corrente').getBoundingClientRect();
      const box = document.getElementById('memoria-tabella');
      return { head: head.bottom, top: row.top, bottom: row.bottom, box: box.getBoundingClientRect().top + box.clientHeight, scrolled: box.scrollTop };
    }));
  }
  assert.ok(sights[20].scrolled > 0, `the table did not scroll: ${JSON.stringify(sights[20])}`);
  const hidden = sights.map((s, k) => ({ k, ...s })).filter((s) => s.top < s.head - 0.5 || s.bottom > s.box + 0.5);
  assert.deepEqual(hidden, [], 'elements being written not whole in view');
  await stepMode(p, false);
});
