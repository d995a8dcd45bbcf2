// Every student: a screen reader, the keyboard alone, a phone, a
// projector, copying from the terminal, a narrow window.
'use strict';
const assert = require('assert/strict');
const path = require('path');

const { pageTest, root, show } = require('./page.js');
const { firstScreen } = require('./texts.js');

// The terminal's rows as assistive technology gets them (xterm's
// accessibility tree), right-trimmed, and its live region.
async function accessibleRows(p) {
  return p.page.evaluate(() => ({
    rows: [...document.querySelectorAll('.xterm-accessibility-tree > div')].map((r) => r.textContent.replace(/\u00a0/g, ' ').trimEnd()),
    live: [...document.querySelectorAll('#terminale [aria-live]')].map((e) => e.getAttribute('aria-live')),
    label: velmorast.terminale.textarea.getAttribute('aria-label'),
  }));
}

// The names of the text nodes in Chromium's accessibility tree, trimmed.
async function axTexts(p) {
  const out = [];
  const walk = (n) => {
    if (n.name) out.push(n.name.replace(/\u00a0/g, ' ').trim());
    for (const c of n.children || []) walk(c);
  };
  walk(await p.page.accessibility.snapshot({ interestingOnly: true }));
  return out;
}

pageTest('screen readers: the prompt, the messages, every table row and the question are text, announced politely, in Italian', async (p) => {
  await p.type('abc\r');
  await p.waitText('troppo grande');
  await p.settle();
  const rows = (await p.screen()).rows;
  await p.waitUntil('the accessible rows', async () => JSON.stringify((await accessibleRows(p)).rows) === JSON.stringify(rows));
  const a = await accessibleRows(p);
  assert.ok(a.rows.includes('        inserisci la dimensione desiderata : abc'), a.rows.join('\n'));
  assert.ok(a.rows.includes('        dimensione troppo grande, ripeti :'), a.rows.join('\n'));
  assert.deepEqual(a.live, ['polite']);
  assert.equal(a.label, "Terminale dell'esercizio: scrivi qui la risposta");
  await p.chromiumOnly('the accessibility tree is read through Chromium\'s DevTools protocol', async () => {
    const texts = await axTexts(p);
    for (const want of ['inserisci la dimensione desiderata : abc', 'dimensione troppo grande, ripeti :'])
      assert.ok(texts.includes(want), `${show(want)} not a text of its own in the accessibility tree`);
    assert.ok(texts.includes("Terminale dell'esercizio: scrivi qui la risposta"));
  });
  await p.type('4\r');
  await p.expectSecondScreen(4);
  const shown = (await p.screen()).rows;
  await p.waitUntil('the accessible rows', async () => JSON.stringify((await accessibleRows(p)).rows) === JSON.stringify(shown));
  const table = (await p.screen()).rows.filter((r) => r.includes('*(p+'));
  assert.equal(table.length, 4);
  await p.chromiumOnly('the accessibility tree is read through Chromium\'s DevTools protocol', async () => {
    const texts = await axTexts(p);
    for (const want of [...table, "        vuoi effettuare un'altra prova (s / n) ?"].map((r) => r.trim()))
      assert.ok(texts.includes(want), `${show(want)} not in the accessibility tree:\n${texts.join('\n')}`);
    // The live region has what was written, for the reader to announce.
    assert.match(await p.page.$eval('#terminale [aria-live]', (e) => e.textContent), /vuoi effettuare/);
  });
});

pageTest('keyboard: Tab and Shift+Tab leave the terminal and come back, type nothing; focus outline and hint', async (p) => {
  const look = () => p.page.evaluate(() => ({
    active: document.activeElement.id || (document.activeElement === velmorast.terminale.textarea ? 'terminal' : document.activeElement.tagName),
    outline: getComputedStyle(document.getElementById('terminale')).outlineColor,
    hint: getComputedStyle(document.getElementById('suggerimento')).visibility,
  }));
  let l = await look();
  assert.equal(l.active, 'terminal');
  assert.equal(l.hint, 'hidden');
  const focused = l.outline;
  await p.type('12');
  await p.press('Tab');
  await p.settle(150);
  l = await look();
  assert.equal(l.active, 'ricomincia', 'Tab did not leave the terminal');
  assert.equal(l.hint, 'visible');
  assert.notEqual(l.outline, focused, 'the outline does not change with the focus');
  await p.press('Tab');
  assert.equal((await look()).active, 'rimpicciolisci');
  await p.press('Tab', 'Shift');
  await p.press('Tab', 'Shift');
  l = await look();
  assert.equal(l.active, 'terminal', 'Shift+Tab did not come back to the terminal');
  assert.equal(l.hint, 'hidden');
  assert.match(focused, /rgb\(11, 99, 206\)/);
  await p.expectScreen(firstScreen + '12');  // no Tab in the answer
  await p.type('\r');
  await p.expectSecondScreen(12);
});

pageTest('narrow and short windows: never under 12 px, 80 columns scroll inside the box, not the page; the rows fit the height', async (p) => {
  const measure = () => p.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const box = document.getElementById('terminale');
    resolve({
      font: velmorast.terminale.options.fontSize,
      rows: velmorast.terminale.rows,
      boxScrolls: box.scrollWidth > box.clientWidth,
      pageScrolls: document.documentElement.scrollWidth > window.innerWidth,
      boxBottom: box.getBoundingClientRect().bottom + window.scrollY,
      boxTop: box.getBoundingClientRect().top + window.scrollY,
      avantiBottom: document.getElementById('avanti').getBoundingClientRect().bottom + window.scrollY,
      height: window.innerHeight,
    });
  }))));
  const cases = [
    { width: 1400, height: 900, font: 15, scrolls: false, rows: 30 },
    // The panel below: fewer rows, so that its step buttons are in the window too.
    { width: 700, height: 900, scrolls: false, buttonsInWindow: true },
    { width: 390, height: 844, font: 12, scrolls: true },  // a phone: fewer rows (page-narrow.js)
    { width: 320, height: 640, font: 12, scrolls: true },
    { width: 844, height: 390, scrolls: false },
  ];
  for (const c of cases) {
    await p.page.setViewport({ width: c.width, height: c.height });
    const m = await measure();
    const what = `${c.width}x${c.height}: ${JSON.stringify(m)}`;
    assert.ok(m.font >= 12, what);
    if (c.font) assert.equal(m.font, c.font, what);
    assert.equal(m.boxScrolls, c.scrolls, what);
    assert.equal(m.pageScrolls, false, what);
    if (c.rows) assert.equal(m.rows, c.rows, what);
    if (c.buttonsInWindow) assert.ok(m.avantiBottom <= m.height, `the step buttons below the window, ${what}`);
    assert.ok(m.boxBottom - m.boxTop <= m.height, `the terminal is taller than the window, ${what}`);
  }
  await p.page.setViewport({ width: 1400, height: 900 });
  await p.type('3\r');
  await p.expectSecondScreen(3);
  assert.equal(await p.page.$eval('#tocco', (e) => e.hidden), true, 'touch buttons without a touch screen');
});

pageTest('the keyboard asked for: the numeric keypad for the size, text at the question, and back', async (p) => {
  const input = () => p.page.evaluate(() => [velmorast.terminale.textarea.getAttribute('inputmode'), velmorast.terminale.textarea.getAttribute('enterkeyhint')]);
  assert.deepEqual(await input(), ['numeric', 'done']);
  await p.type('2\r');
  await p.expectSecondScreen(2);
  assert.deepEqual(await input(), ['text', 'enter']);
  await p.type('s');
  await p.firstPrompt();
  assert.deepEqual(await input(), ['numeric', 'done']);
  await p.type('1\r');
  await p.expectSecondScreen(1);
  await p.type('n');
  await p.waitUntil('the end', async () => (await p.status()).includes('terminato'));
  assert.deepEqual(await input(), ['numeric', 'done']);
});

pageTest('a phone with touch: the numeric keypad for the size, s and n buttons at the question', async (p) => {
  const { KnownDevices } = require(path.join(root, 'web/node_modules/puppeteer-core'));
  await p.page.emulate(KnownDevices['Pixel 5']);
  await p.open();
  const input = () => p.page.evaluate(() => ({
    mode: velmorast.terminale.textarea.getAttribute('inputmode'),
    enter: velmorast.terminale.textarea.getAttribute('enterkeyhint'),
    buttons: !document.getElementById('tocco').hidden,
    font: velmorast.terminale.options.fontSize,
  }));
  let i = await input();
  assert.deepEqual(i, { mode: 'numeric', enter: 'done', buttons: false, font: 12 });
  await p.type('3\r');
  await p.expectSecondScreen(3);
  await p.waitUntil('the buttons', async () => (await input()).buttons);
  i = await input();
  assert.equal(i.mode, 'text');
  assert.ok(i.enter);
  await p.page.tap('#tocco button[data-tasto="s"]');
  await p.waitText('desiderata :');
  await p.settle();
  await p.expectScreen(firstScreen);
  assert.deepEqual(await input(), { mode: 'numeric', enter: 'done', buttons: false, font: 12 });
  await p.type('2\r');
  await p.expectSecondScreen(2);
  await p.page.tap('#tocco button[data-tasto="n"]');
  await p.waitUntil('the end', async () => (await p.status()).includes('terminato'));
  assert.equal((await input()).buttons, false);
}, 'normal', { skip: { firefox: "touch and mobile emulation go through Chromium's DevTools protocol" } });

pageTest('projector: A+ and A− change the font, the browser keeps it; the source does not move when the status grows', async (p) => {
  await p.page.setViewport({ width: 1920, height: 1080 });
  const font = () => p.page.evaluate(() => velmorast.terminale.options.fontSize);
  assert.equal(await font(), 15);
  for (let n = 0; n < 4; n++) await p.page.click('#ingrandisci');
  assert.equal(await font(), 22);
  await p.page.click('#rimpicciolisci');
  assert.equal(await font(), 20);
  await p.page.reload();
  await p.firstPrompt();
  assert.equal(await font(), 20, 'the size was not kept');
  for (let n = 0; n < 12; n++) await p.page.click('#rimpicciolisci');
  assert.equal(await font(), 12);
  for (let n = 0; n < 3; n++) await p.page.click('#ingrandisci');
  assert.equal(await font(), 15);

  // Beside the terminal at 1280, below it at 1000: nothing moves.
  for (const width of [1280, 1000]) {
    await p.page.setViewport({ width, height: 800 });
    await p.restart();
    const place = () => p.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(JSON.stringify(
      ['sorgente', 'terminale', 'ricomincia'].map((id) => document.getElementById(id).getBoundingClientRect()))))));
    const before = await place();
    await p.press('c', 'Control');
    await p.waitUntil('the interruption', async () => (await p.status()).includes('interrotto'));
    assert.equal(await place(), before, `the page moved with the status at ${width}`);
  }
});

// Drags the mouse over the terminal's cells, from (row, col) to (row, col).
async function dragSelect(p, from, to) {
  const box = await p.page.$eval('.xterm-screen', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width / velmorast.terminale.cols, h: r.height / velmorast.terminale.rows };
  });
  const at = ([row, col]) => [box.x + (col + 0.5) * box.w, box.y + (row + 0.5) * box.h];
  await p.page.mouse.move(...at(from));
  await p.page.mouse.down();
  await p.page.mouse.move(...at(to), { steps: 8 });
  await p.page.mouse.up();
}

pageTest('copy: Ctrl-C and Ctrl-Shift-C with a selection copy it and the program goes on', async (p) => {
  await p.type('4\r');
  await p.expectSecondScreen(4);
  const before = await p.screen();
  const first = before.rows.findIndex((r) => r.includes('*(p+0)'));
  await p.page.evaluate(() => {
    window.copied = [];
    document.addEventListener('copy', (e) => window.copied.push(e.clipboardData.getData('text/plain')));
  });
  for (const modifiers of [['Control'], ['Control', 'Shift']]) {
    await dragSelect(p, [first, 0], [first + 3, 79]);
    const selected = await p.page.evaluate(() => velmorast.terminale.getSelection());
    assert.match(selected, /\*\(p\+0\)[\s\S]*\*\(p\+3\)/);
    for (const m of modifiers) await p.page.keyboard.down(m);
    await p.page.keyboard.press('c');
    for (const m of [...modifiers].reverse()) await p.page.keyboard.up(m);
    await p.settle(150);
    const copied = await p.page.evaluate(() => window.copied.pop());
    assert.equal(copied, selected, `${modifiers.join('+')}+C copied something else`);
    assert.equal(await p.page.evaluate(() => velmorast.terminale.getSelection()), selected, 'the selection is lost');
    assert.deepEqual((await p.screen()).rows, before.rows, `${modifiers.join('+')}+C reached the program`);
    assert.equal(await p.status(), 'Esercizio in corso.');
  }
  await p.page.evaluate(() => velmorast.terminale.clearSelection());
  await p.page.keyboard.down('Control');
  await p.page.keyboard.down('Shift');
  await p.page.keyboard.press('c');  // nothing selected: no copy, no interruption
  await p.page.keyboard.up('Shift');
  await p.page.keyboard.up('Control');
  await p.settle(150);
  assert.equal(await p.status(), 'Esercizio in corso.');
  await p.type('s');
  await p.firstPrompt();
  await p.expectScreen(firstScreen);
});

pageTest('the scrollbar stays off the 80th column; at a width where the terminal fits the box never scrolls sideways', async (p) => {
  await p.type('99\r');
  await p.expectSecondScreen(99);
  const look = () => p.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const screen = document.querySelector('.xterm-screen').getBoundingClientRect();
    const bar = document.querySelector('#terminale .scrollbar.vertical').getBoundingClientRect();
    const box = document.getElementById('terminale');
    resolve({ screenRight: screen.right, barLeft: bar.left, barWidth: bar.width, sideways: box.scrollWidth - box.clientWidth });
  }))));
  for (const width of [1400, 1000, 760, 1400]) {
    await p.page.setViewport({ width, height: 900 });
    const l = await look();
    assert.ok(l.barWidth > 0, 'no scrollbar');
    assert.ok(l.barLeft >= l.screenRight - 0.5, `the scrollbar covers the last column at ${width}: ${JSON.stringify(l)}`);
    assert.equal(l.sideways, 0, `the box scrolls sideways at ${width}`);
  }
});
