// The lesson seen whole: tabella's variables read from the program's frame,
// the arrow from p, the element *(p+i), every stop of the step mode and the
// way back through them. p is page.js's Page, opened at the first prompt.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');

const { pageTest, root } = require('./page.js');
const { rowPattern } = require('./texts.js');

const lesson = fs.readFileSync(path.join(root, 'src/Velmorast.cpp'), 'utf8').split('\n');
const lineOf = (re) => lesson.findIndex((l) => re.test(l)) + 1;
const LINES = {
  newLine: lineOf(/new \(std::nothrow\) int\[n\]/),
  write: lineOf(/^\s*\*\(p \+ i\) = /),
  loop: lineOf(/^\s*for \(int i = 0; i < n; i\+\+\)/),
  release: lineOf(/^\s*delete\[\] p;/),
};

async function tableRows(p) {
  return (await p.allLines()).filter((l) => rowPattern.test(l)).map((l) => {
    const [, i, content, address] = l.match(rowPattern);
    return { i: Number(i), content, address };
  });
}

// What the panel shows: the variables' boxes as text, the marked line, the
// stop's words, the cells' states, the element picked out, the arrow.
function shown(p) {
  return p.page.evaluate(() => {
    const marked = document.querySelector('#sorgente .riga.corrente');
    const arrow = document.querySelector('#memoria-freccia path:not(marker path)');
    const target = document.querySelector('#memoria-variabili .punta');
    return {
      title: document.getElementById('memoria-variabili-titolo').textContent,
      variables: [...document.querySelectorAll('#memoria-variabili li')].map((li) => li.textContent),
      line: marked ? Number(marked.id.replace('riga-', '')) : 0,
      step: document.getElementById('memoria-passo').textContent,
      said: document.getElementById('memoria-annuncio').textContent,
      mark: document.querySelector('#memoria-celle tr .puntatore')?.textContent ?? null,
      note: document.getElementById('memoria-nota').textContent,
      states: [...document.querySelectorAll('#memoria-celle tr')].map((tr) => tr.children[3].firstChild.textContent),
      contents: [...document.querySelectorAll('#memoria-celle tr')].map((tr) => tr.children[2].firstChild.textContent),
      current: [...document.querySelectorAll('#memoria-celle tr')].findIndex((tr) => tr.classList.contains('corrente')),
      arrowTo: target ? Number(target.dataset.punta) : null,
      arrow: arrow ? arrow.getAttribute('d') : null,
      back: document.getElementById('indietro').getAttribute('aria-disabled') === 'false',
      forward: document.getElementById('avanti').getAttribute('aria-disabled') === 'false',
    };
  });
}

async function stepOn(p) {
  await p.page.click('#passo');
  await p.page.evaluate(() => velmorast.terminale.focus());
}

// Until the program waits at a stop and the panel has drawn it.
async function nextStop(p, click = true) {
  if (click) await p.page.click('#avanti');
  await p.waitUntil('a stop', async () => {
    const s = await shown(p);
    return s.forward && s.step !== '';
  });
  return shown(p);
}

const value = (s, name) => {
  const v = s.variables.find((t) => t.startsWith(`${name} = `) || t.startsWith(`${name}:`));
  return v === undefined ? undefined : v.slice(name.length).replace(/^ = |^: /, '');
};

pageTest('lesson: every stop of size 3 with n, p and i read from the frame, the line, the element and the arrow', async (p) => {
  await stepOn(p);
  await p.type('3\r');
  // At new: the block as new gave it, nothing written, i not yet in scope.
  let s = await nextStop(p, false);
  assert.equal(s.line, LINES.newLine);
  assert.equal(s.title, 'Le variabili di tabella (stack)');
  assert.equal(value(s, 'n'), '3');
  assert.equal(value(s, 'i'), 'fuori dal suo blocco');
  assert.deepEqual(s.states, ['non inizializzato', 'non inizializzato', 'non inizializzato']);
  assert.equal(s.note, "new non azzera: è ciò che c'era in memoria.");
  // new has returned, its result is not yet in p: p holds nothing of its own.
  assert.equal(value(s, 'p'), 'non ancora assegnato');
  assert.equal(s.mark, null, 'the p mark before p holds the address');
  assert.match(s.step, /^new ha dato il blocco di 3 int \(12 byte\) a 0x[0-9a-f]+: nessun elemento è ancora scritto; p non è ancora assegnato\. /);
  assert.equal(s.said, s.step, 'the first stop says what it is, nothing before it');
  const stops = [s];
  // Before each element's write: its own line, i its index, p the block.
  for (let k = 0; k < 3; k++) {
    s = await nextStop(p);
    stops.push(s);
    const rows = await tableRows(p);
    assert.equal(rows.length, k, `rows at the stop before *(p+${k})`);
    // The element's own line, where rand is called, not the for's.
    assert.equal(s.line, LINES.write, `the mark before *(p+${k})`);
    assert.equal(value(s, 'n'), '3');
    assert.equal(value(s, 'i'), String(k));
    assert.equal(s.current, k, 'the element *(p+i) picked out');
    assert.equal(s.arrowTo, 0, 'p points to the first cell');
    assert.ok(s.arrow, 'no arrow from p');
    assert.equal(s.step, `In pausa prima di scrivere *(p+${k}): «Avanti» lo fa scrivere.`);
    assert.deepEqual(s.states, [0, 1, 2].map((j) => (j < k ? 'scritto' : 'non inizializzato')));
    assert.equal(s.mark, 'p →');
    // Said once: the stop, then what changed since the one before.
    const written = k === 0 ? '' : ` Scritto: *(p+${k - 1}) = ${rows[k - 1].content}.`;
    const now = k === 0 ? ` Ora p = ${value(s, 'p')}, i = 0.` : ` Ora i = ${k}.`;
    assert.equal(s.said, `${s.step}${written}${now}`);
  }
  // After the last write, at delete[]: the whole array alive.
  s = await nextStop(p);
  stops.push(s);
  const rows = await tableRows(p);
  assert.equal(rows.length, 3);
  assert.equal(value(s, 'p'), rows[0].address, 'p as the table prints it');
  assert.equal(s.line, LINES.release);
  assert.deepEqual(s.states, ['scritto', 'scritto', 'scritto']);
  assert.deepEqual(s.contents, rows.map((r) => r.content));
  assert.equal(value(s, 'i'), 'fuori dal suo blocco');
  assert.equal(s.note, '');
  // After delete[]: p still holds the address.
  s = await nextStop(p);
  stops.push(s);
  assert.equal(s.line, LINES.release);
  assert.deepEqual(s.states, ['rilasciato con delete[]', 'rilasciato con delete[]', 'rilasciato con delete[]']);
  assert.equal(value(s, 'p'), `${rows[0].address}p punta a memoria rilasciata`);
  assert.equal(s.step, 'delete[] ha rilasciato il blocco: p contiene ancora il suo indirizzo. «Avanti» fa proseguire il programma.');
  assert.deepEqual(s.contents, ['—', '—', '—'], 'values malloc has taken back');
  assert.ok(s.arrow, 'no arrow from p to the released block');
  // The p of every stop after new is the one the table prints.
  for (const t of stops.slice(1)) assert.ok(value(t, 'p').startsWith(rows[0].address), JSON.stringify(t.variables));
  await p.page.click('#avanti');
  await p.expectSecondScreen(3);
});

pageTest('lesson: «Indietro» shows each stop as it was, terminal rows too; «Avanti» comes back and then goes on', async (p) => {
  await stepOn(p);
  await p.type('2\r');
  const stops = [await nextStop(p, false)];
  const screens = [await p.allLines()];
  for (let k = 0; k < 3; k++) {
    stops.push(await nextStop(p));
    screens.push(await p.allLines());
  }
  // Now before delete[], the 4th stop; back to each one before it.
  for (let k = stops.length - 2; k >= 0; k--) {
    await p.page.click('#indietro');
    await p.waitUntil(`stop ${k + 1} shown again`, async () => (await shown(p)).step.startsWith(`Fermata ${k + 1} di 4`));
    await p.waitUntil(`the terminal of stop ${k + 1}`, async () => JSON.stringify(await p.allLines()) === JSON.stringify(screens[k]));
    const s = await shown(p);
    for (const key of ['variables', 'line', 'states', 'contents', 'current', 'arrowTo', 'note']) {
      assert.deepEqual(s[key], stops[k][key], `${key} at stop ${k + 1}`);
    }
  }
  assert.equal((await shown(p)).back, false, 'back past the first stop');
  // Forward through them to the present, which is the pause before delete[].
  for (let k = 1; k < stops.length; k++) await p.page.click('#avanti');
  await p.waitUntil('the present', async () => !(await shown(p)).step.startsWith('Fermata'));
  await p.waitUntil('the terminal of now', async () => JSON.stringify(await p.allLines()) === JSON.stringify(screens[3]));
  assert.deepEqual((await shown(p)).variables, stops[3].variables);
  // And on with the program: the stop after delete[], then the question.
  const after = await nextStop(p);
  assert.deepEqual(after.states, ['rilasciato con delete[]', 'rilasciato con delete[]']);
  await p.page.click('#avanti');
  await p.expectSecondScreen(2);
});

pageTest('lesson: at full speed the panel ends with n, p and the released block; a try of size 0 empties it', async (p) => {
  await p.type('4\r');
  await p.expectSecondScreen(4);
  const rows = await tableRows(p);
  // tabella has returned: its variables are gone.
  await p.waitUntil('the variables gone', async () => (await shown(p)).variables.join() === 'Nessuna funzione con un blocco in corso.');
  await p.type('s');
  await p.firstPrompt();
  await p.type('\r');
  await p.expectSecondScreen(0);
  await p.waitUntil('the panel emptied', async () => (await shown(p)).states.length === 0);
  assert.ok(rows.length === 4);
});

pageTest('lesson: F8 steps and Shift+F8 goes back from the terminal, keys a reader announces; after the last stop the keys are the terminal\'s', async (p) => {
  const keys = await p.page.evaluate(() => ['avanti', 'indietro'].map((id) => document.getElementById(id).getAttribute('aria-keyshortcuts')));
  assert.deepEqual(keys, ['F8', 'Shift+F8']);
  await p.chromiumOnly('the accessibility tree is read through Chromium\'s DevTools protocol', async () => {
    for (const [id, name, key] of [['avanti', 'Avanti', 'F8'], ['indietro', 'Indietro', 'Shift+F8']]) {
      const node = await p.page.accessibility.snapshot({ root: await p.page.$(`#${id}`), interestingOnly: false });
      assert.equal(node.name, name);
      assert.equal(node.keyshortcuts, key, `${name}'s key in the accessibility tree`);
    }
  });
  await stepOn(p);
  await p.type('1\r');
  let s = await nextStop(p, false);
  assert.equal(s.line, LINES.newLine);
  await p.press('F8');
  s = await nextStop(p, false);
  assert.equal(s.line, LINES.write);
  assert.equal(s.current, 0);
  await p.press('F8', 'Shift');
  await p.waitUntil('stop 1 shown again', async () => (await shown(p)).step.startsWith('Fermata 1 di 2'));
  assert.equal((await shown(p)).line, LINES.newLine);
  await p.press('F8');
  await p.waitUntil('the present', async () => !(await shown(p)).step.startsWith('Fermata'));
  await p.press('F8');  // before delete[]
  s = await nextStop(p, false);
  assert.equal(s.line, LINES.release);
  assert.equal(await p.page.evaluate(() => document.activeElement === velmorast.terminale.textarea), true, 'F8 took the focus away');
  // The last stop, after delete[], left with the button: then the terminal
  // has the keys, and n answers the question.
  s = await nextStop(p);
  assert.deepEqual(s.states, ['rilasciato con delete[]']);
  await p.page.click('#avanti');
  assert.equal(await p.page.evaluate(() => document.activeElement === velmorast.terminale.textarea), true, 'the focus after the last stop');
  await p.expectSecondScreen(1);  // no F8 reached the program: the screen is the table's alone
  await p.type('n');
  await p.waitUntil('the end', async () => (await p.status()).includes('terminato'));
});

// The arrow's path as the points it runs through (M, H and V only), in the
// page's coordinates, and every text box of the panel it must not cross:
// each variable's box but p's, the heap's words, the table's header and its
// rows but the one it points to; and the table's rows in view.
function arrowAndText(p) {
  return p.page.evaluate(() => {
    const path = document.querySelector('#memoria-freccia path:not(marker path)');
    if (path === null) return null;
    const base = document.getElementById('memoria-vista').getBoundingClientRect();
    const points = [];
    let x = 0;
    let y = 0;
    for (const [, op, a, b] of path.getAttribute('d').matchAll(/([MHV])\s*(-?[\d.]+)(?:,(-?[\d.]+))?/g)) {
      if (op === 'M') [x, y] = [Number(a), Number(b)];
      else if (op === 'H') x = Number(a);
      else y = Number(a);
      points.push([x + base.left, y + base.top]);
    }
    const from = document.querySelector('#memoria-variabili .punta');
    const target = document.querySelector(`#memoria-celle tr[data-cella="${from.dataset.cella}"]`);
    const box = (e) => { const r = e.getBoundingClientRect(); return { what: e.textContent.slice(0, 30), left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
    const table = document.getElementById('memoria-tabella').getBoundingClientRect();
    const head = document.querySelector('#memoria thead th').getBoundingClientRect();
    const inView = (r) => r.bottom > head.bottom && r.top < table.bottom;
    const texts = [...document.querySelectorAll('#memoria-variabili li, #memoria-blocco, #memoria-nota, #memoria thead th, #memoria-celle tr')]
      .filter((e) => e !== from && e !== target && e.getClientRects().length > 0 && (e.tagName !== 'TR' || inView(e.getBoundingClientRect())))
      .map(box);
    return { points, texts, target: box(target), rows: { top: head.bottom, bottom: table.bottom }, said: from.querySelector('.dove-punta')?.textContent ?? '' };
  });
}

// The texts a path crosses, sampled every 2 px along it.
function crossed({ points, texts }) {
  const hit = new Set();
  for (let k = 1; k < points.length; k++) {
    const [[x0, y0], [x1, y1]] = [points[k - 1], points[k]];
    const steps = Math.max(1, Math.ceil(Math.hypot(x1 - x0, y1 - y0) / 2));
    for (let s = 0; s <= steps; s++) {
      const [x, y] = [x0 + ((x1 - x0) * s) / steps, y0 + ((y1 - y0) * s) / steps];
      for (const t of texts) if (x > t.left + 0.5 && x < t.right - 0.5 && y > t.top + 0.5 && y < t.bottom - 0.5) hit.add(t.what);
    }
  }
  return [...hit];
}

pageTest('lesson: the arrow from p runs clear of every text to p\'s cell, wide and narrow; scrolled out of view, p\'s box says where it points', async (p) => {
  await stepOn(p);
  await p.type('99\r');
  await nextStop(p, false);  // at new: p not yet assigned, no arrow
  assert.equal(await arrowAndText(p), null, 'an arrow from a p not yet assigned');
  await nextStop(p);  // before *(p+0)
  for (const [width, height] of [[1280, 800], [1024, 768], [390, 844]]) {
    await p.page.setViewport({ width, height });
    await p.drawn();
    const seen = await arrowAndText(p);
    const [endX, endY] = seen.points[seen.points.length - 1];
    p.note(`${width}×${height}: the arrow through ${JSON.stringify(seen.points.map(([x, y]) => [Math.round(x), Math.round(y)]))}`);
    assert.deepEqual(crossed(seen), [], `${width}×${height}: texts crossed`);
    assert.ok(endY > seen.target.top && endY < seen.target.bottom && endX >= seen.target.left, `${width}×${height}: the arrow ends off *(p+0): ${JSON.stringify(seen)}`);
    assert.equal(seen.said, '');
  }
  // The table scrolled down, *(p+0) out of view: the arrow ends on the
  // rows in view, under the header, and p's box says where it points.
  // After a resize the page brings the cell being written back into sight
  // once the boxes have their new size, which on a loaded machine may come
  // after a scroll made at once: the table is scrolled down again, each time
  // to a place of its own (a scroll that changes nothing has no event), until
  // the page has settled and p's box says where.
  await p.page.setViewport({ width: 1280, height: 800 });
  let tries = 0;
  await p.waitUntil('p\'s box says where', async () => {
    tries++;
    await p.page.evaluate((k) => {
      const t = document.getElementById('memoria-tabella');
      t.scrollTop = t.scrollHeight - t.clientHeight - (k % 2);
    }, tries);
    await p.drawn();
    return (await arrowAndText(p)).said === '→ *(p+0), più su nella tabella';
  });
  const seen = await arrowAndText(p);
  const [, endY] = seen.points[seen.points.length - 1];
  assert.ok(endY > seen.rows.top && endY < seen.rows.bottom, `the arrow ends out of the rows in view: ${JSON.stringify(seen)}`);
  assert.deepEqual(crossed(seen), [], `texts crossed, scrolled: ${JSON.stringify(seen)}`);
  await p.page.click('#passo');  // the rest at full speed
  await p.expectSecondScreen(99);
});
