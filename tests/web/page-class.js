// The page as a class uses it: a projector's or a laptop's window, the
// text made larger, a high-contrast theme, a screen reader going back
// through the stops, the keyboard's focus, less motion, and links in the
// program's output. Geometry by ids and bounding boxes, never by pixels of
// a screenshot.
'use strict';
const assert = require('assert/strict');
const path = require('path');

const { Page, pageTest, root } = require('./page.js');

const puppeteer = require(path.join(root, 'web/node_modules/puppeteer-core'));

const paused = () => document.getElementById('avanti').getAttribute('aria-disabled') === 'false';

async function untilPaused(p) {
  await p.waitUntil('a stop', () => p.page.evaluate(paused));
  await p.drawn();
}

// Step mode on, a try of n, then `forward` stops past the first.
async function stepTo(p, n, forward) {
  await p.page.click('#passo');
  await p.page.evaluate(() => velmorast.terminale.focus());
  await p.type(`${n}\r`);
  await untilPaused(p);
  for (let k = 0; k < forward; k++) {
    await p.page.click('#avanti');
    await untilPaused(p);
  }
}

// Where the parts of a stepped try are, against the window.
function layout() {
  const r = (e) => {
    const b = e.getBoundingClientRect();
    return { top: Math.round(b.top), bottom: Math.round(b.bottom), left: Math.round(b.left), right: Math.round(b.right) };
  };
  const table = document.getElementById('memoria-tabella');
  return {
    window: { width: window.innerWidth, height: window.innerHeight },
    scrolled: window.scrollY,
    terminal: r(document.getElementById('terminale')),
    buttons: ['passo', 'indietro', 'avanti'].map((id) => r(document.getElementById(id))),
    table: r(table),
    cells: [...document.querySelectorAll('#memoria-celle tr')].map(r),
    font: velmorast.terminale.options.fontSize,
    cellFont: Number.parseFloat(getComputedStyle(document.querySelector('#memoria-celle td')).fontSize),
    sourceFont: Number.parseFloat(getComputedStyle(document.querySelector('#sorgente pre')).fontSize),
    variableFont: Number.parseFloat(getComputedStyle(document.querySelector('#memoria-variabili li')).fontSize),
  };
}

// Everything a stepped try shows at once, inside the window and (the
// cells) inside their box.
function allInWindow(l, what) {
  const at = `${what}: ${JSON.stringify(l)}`;
  const inside = (b) => b.top >= 0 && b.bottom <= l.window.height && b.left >= 0 && b.right <= l.window.width;
  assert.equal(l.scrolled, 0, `the page scrolled, ${at}`);
  assert.ok(inside(l.terminal), `the terminal is not in the window, ${at}`);
  assert.ok(l.buttons.every(inside), `a step button is not in the window, ${at}`);
  assert.equal(l.cells.length, 5, at);
  assert.ok(l.cells.every((c) => inside(c) && c.top >= l.table.top - 1 && c.bottom <= l.table.bottom + 1),
    `a cell of the block is out of the window or of its box, ${at}`);
}

pageTest('class: at 1024×768 and 1366×768 a stepped try of 5 shows the terminal, the step buttons and the whole block at once; A+ grows the panel and the source with the terminal', async (p) => {
  for (const [width, height] of [[1024, 768], [1366, 768]]) {
    const what = `${width}×${height}`;
    await p.page.setViewport({ width, height });
    await p.restart();
    await stepTo(p, 5, 2);
    const l = await p.page.evaluate(layout);
    assert.equal(l.font, 15, `${what}: not the default size`);
    allInWindow(l, what);
    p.note(`${what}: terminal ${l.terminal.top}–${l.terminal.bottom}, «Avanti» at ${l.buttons[2].top}, last cell ends at ${l.cells[4].bottom}`);
    await p.page.click('#passo');  // off: the try runs to its question
    await p.waitText('vuoi effettuare');
  }
  // One A+ at 1366×768: the panel's and the source's text grow as the
  // terminal's, and the stepped try still fits.
  const before = await p.page.evaluate(layout);
  await p.page.click('#ingrandisci');
  await p.restart();
  await stepTo(p, 5, 2);
  const after = await p.page.evaluate(layout);
  assert.equal(after.font, 16, JSON.stringify(after));
  for (const k of ['cellFont', 'sourceFont', 'variableFont']) {
    const ratio = after[k] / before[k];
    assert.ok(Math.abs(ratio - 16 / 15) < 0.02, `${k} from ${before[k]} to ${after[k]}, not as the terminal's 15 to 16`);
  }
  allInWindow(after, '1366×768 after A+');
});

// The terminal's region read out to a screen reader.
const spoken = () => document.querySelector('#terminale .live-region')?.textContent ?? null;

pageTest('class: «Indietro» and «Avanti» through past stops read out only the rows that differ, and the program\'s next row is still read out', async (p) => {
  await stepTo(p, 5, 4);  // before *(p+3): three rows written
  for (const step of ['indietro', 'indietro']) {  // to the stop before *(p+1)
    await p.page.click(`#${step}`);
    await p.drawn();
    await p.settle();
    const said = await p.page.evaluate(spoken);
    assert.ok(said !== null, 'no region read out');
    assert.doesNotMatch(said, /Velmorast|posizione|\*\(p\+|Troppo testo/, `going back read the run again: ${JSON.stringify(said)}`);
  }
  // Forward to the present, a row coming back at each stop: only it is read.
  for (const row of [1, 2]) {
    await p.page.click('#avanti');
    const want = new RegExp(`\\*\\(p\\+${row}\\)`);
    await p.waitUntil(`*(p+${row}) read out`, async () => want.test(await p.page.evaluate(spoken)));
    await p.settle();
    const said = await p.page.evaluate(spoken);
    const others = [0, 1, 2].filter((k) => k !== row).map((k) => `*(p+${k})`);
    assert.ok(others.every((o) => !said.includes(o)) && !/Velmorast|posizione|Troppo testo/.test(said), `forward to *(p+${row}): ${JSON.stringify(said)}`);
  }
  // The program goes on: its new row is read out, not «too much text».
  await p.page.click('#avanti');
  await p.waitUntil('the new row read out', async () => /\*\(p\+3\)/.test(await p.page.evaluate(spoken)));
  const said = await p.page.evaluate(spoken);
  assert.doesNotMatch(said, /Velmorast|Troppo testo/, JSON.stringify(said));
  assert.deepEqual(await p.page.evaluate(() => [...document.querySelectorAll('#terminale [aria-live]')].map((e) => e.getAttribute('aria-live'))),
    ['polite'], 'the region read out is not polite, or there are two');
});

// The running line, the cell being written, «Passo passo» pressed and the
// arrow, at a stop of a stepped try, on a page in forced colours.
async function forcedLook(p) {
  await stepTo(p, 5, 1);
  const look = await p.page.evaluate(() => {
    const s = (q) => getComputedStyle(document.querySelector(q));
    const line = s('#sorgente .riga.corrente');
    const cell = s('#memoria tr.corrente');
    return {
      forced: matchMedia('(forced-colors: active)').matches,
      line: line.backgroundColor, lineOutline: `${line.outlineStyle} ${line.outlineWidth}`, other: s('#sorgente .riga:not(.corrente)').backgroundColor,
      cell: cell.backgroundColor, cellOutline: `${cell.outlineStyle} ${cell.outlineWidth}`,
      pressed: s('#passo').backgroundColor, unpressed: s('#indietro').backgroundColor,
      arrow: s('#memoria-freccia path:not(marker path)').stroke, text: s('body').color,
    };
  });
  const at = JSON.stringify(look);
  const transparent = (c) => c === 'rgba(0, 0, 0, 0)' || c === 'transparent';
  assert.equal(look.forced, true, at);
  assert.ok(!transparent(look.line) && look.line !== look.other, `the running line lost its background, ${at}`);
  assert.match(look.lineOutline, /^solid [1-9]/, `the running line lost its outline, ${at}`);
  assert.ok(!transparent(look.cell), `the cell being written lost its background, ${at}`);
  assert.match(look.cellOutline, /^solid [1-9]/, at);
  assert.notEqual(look.pressed, look.unpressed, `a pressed «Passo passo» looks unpressed, ${at}`);
  assert.equal(look.arrow, look.text, `the arrow is not in the text's colour, ${at}`);
}

pageTest('class: forced colours keep the running line, the cell being written, a pressed «Passo passo» and the arrow visible in the system\'s colours', async (p) => {
  if (p.engine === 'chromium') {
    // puppeteer's own emulation does not know this feature: the protocol's.
    const cdp = await p.page.createCDPSession();
    await cdp.send('Emulation.setEmulatedMedia', { features: [{ name: 'forced-colors', value: 'active' }] });
    await forcedLook(p);
    await cdp.send('Emulation.setEmulatedMedia', { features: [] });
    await cdp.detach();
    return;
  }
  // Firefox cannot emulate it: a Firefox of its own whose preference
  // overrides the pages' colours always, as its settings do.
  const firefox = await puppeteer.launch({
    browser: 'firefox', executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr', headless: true, timeout: 0,
    extraPrefsFirefox: { 'browser.display.document_color_use': 2, 'browser.shell.checkDefaultBrowser': false, 'app.update.enabled': false },
  });
  try {
    const page = await firefox.newPage();
    await page.setViewport({ width: 1400, height: 900 });
    const q = new Page(page, p.url, p.engine, p.testName, { deadline: p.deadline, note: p.note, skipped: [] });
    await q.open();
    await forcedLook(q);
    assert.deepEqual(q.errors, [], 'errors in the page');
  } finally {
    await firefox.close().catch(() => {});
  }
});

pageTest('class: the same 3 px focus ring on every control and box Tab reaches; less motion stops the cursor\'s blink', async (p) => {
  await p.type('20\r');  // a table that scrolls in its box
  await p.expectSecondScreen(20);
  await p.page.evaluate(() => velmorast.terminale.focus());
  const rings = {};
  for (let k = 0; k < 14; k++) {
    await p.press('Tab');
    const f = await p.page.evaluate(() => {
      const e = document.activeElement;
      const s = getComputedStyle(e);
      return { id: e.id || e.tagName.toLowerCase() + (e.closest('[id]') ? `@${e.closest('[id]').id}` : ''), ring: `${s.outlineStyle} ${s.outlineWidth}`,
        terminal: e === velmorast.terminale.textarea, page: e === document.body };
    });
    if (f.terminal || f.page) break;
    rings[f.id] = f.ring;
  }
  for (const id of ['ricomincia', 'rimpicciolisci', 'ingrandisci', 'passo', 'indietro', 'avanti', 'modifica'])
    assert.ok(id in rings, `Tab never reached #${id}: ${JSON.stringify(rings)}`);
  for (const [id, ring] of Object.entries(rings)) assert.equal(ring, 'solid 3px', `${id}: ${JSON.stringify(rings)}`);

  const blinking = () => p.page.evaluate(() => ({
    option: velmorast.terminale.options.cursorBlink,
    animations: document.getAnimations().map((a) => a.animationName || '').filter((n) => /blink/.test(n)).length,
  }));
  await p.page.evaluate(() => velmorast.terminale.focus());
  assert.equal((await blinking()).option, true);
  let emulated = true;
  await p.page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]).catch(() => { emulated = false; });
  if (!emulated) {
    p.note(`skip in ${p.engine}: prefers-reduced-motion cannot be emulated here`);
    return;
  }
  await p.waitUntil('the blink off', async () => (await blinking()).option === false);
  await p.drawn();
  assert.deepEqual(await blinking(), { option: false, animations: 0 });
  await p.page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'no-preference' }]);
  await p.waitUntil('the blink back', async () => (await blinking()).option === true);
});

pageTest('class: a link in the program\'s output (OSC 8, or an address in plain text) is text: a click opens nothing', async (p) => {
  await p.page.evaluate(() => {
    window.aperto = [];
    window.open = (...a) => { window.aperto.push(['open', ...a]); return null; };
    window.confirm = (...a) => { window.aperto.push(['confirm', ...a]); return true; };
    // As the program's bytes reach the terminal (avvio.js).
    velmorast.storia.scrivi(new TextEncoder().encode('\r\n\x1b]8;;https://example.com/\x07premi qui\x1b]8;;\x07 o https://example.org/\r\n'));
  });
  await p.waitText('premi qui o https://example.org/');
  const cells = await p.page.evaluate(() => {
    const b = velmorast.terminale.buffer.active;
    const screen = document.querySelector('.xterm-screen').getBoundingClientRect();
    const w = screen.width / velmorast.terminale.cols;
    const h = screen.height / velmorast.terminale.rows;
    for (let r = 0; r < velmorast.terminale.rows; r++) {
      const line = b.getLine(b.viewportY + r).translateToString(true);
      const k = line.indexOf('premi qui');
      if (k >= 0) return [[screen.left + (k + 2.5) * w, screen.top + (r + 0.5) * h], [screen.left + (line.indexOf('https') + 4.5) * w, screen.top + (r + 0.5) * h]];
    }
    return null;
  });
  assert.ok(cells !== null);
  const pointer = () => p.page.evaluate(() => document.querySelector('#terminale .xterm-cursor-pointer') !== null);
  for (const [x, y] of cells) {
    await p.page.mouse.move(x, y, { steps: 3 });
    await p.drawn();
    assert.equal(await pointer(), false, 'the text under the mouse is shown as a link');
    await p.page.mouse.click(x, y);
    await p.page.keyboard.down('Control');
    await p.page.mouse.click(x, y);
    await p.page.keyboard.up('Control');
  }
  await p.settle();
  assert.deepEqual(await p.page.evaluate(() => window.aperto), [], 'a link opened, or asked to');
});

pageTest('class: after a resize mid-step the marked line and the cell being written stay in sight in their boxes', async (p) => {
  const sizes = p.engine === 'chromium' ? [[800, 600], [390, 844], [1920, 1080], [800, 600]] : [[800, 600], [1400, 900], [800, 600]];
  await stepTo(p, 20, 16);  // a block taller than its box
  for (const [width, height] of sizes) {
    await p.page.setViewport({ width, height });
    await p.drawn();
    await p.drawn();
    const sight = await p.page.evaluate(() => {
      const line = document.querySelector('#sorgente .riga.corrente').getBoundingClientRect();
      const box = document.querySelector('#sorgente pre').getBoundingClientRect();
      const cell = document.querySelector('#memoria-celle tr.corrente').getBoundingClientRect();
      const table = document.getElementById('memoria-tabella');
      const cells = table.getBoundingClientRect();
      const head = table.querySelector('thead').getBoundingClientRect();
      const y = (r) => [Math.round(r.top), Math.round(r.bottom)];
      return { line: y(line), box: y(box), cell: y(cell), table: [Math.round(head.bottom), Math.round(cells.bottom)] };
    });
    const within = ([top, bottom], [from, to]) => top >= from - 1 && bottom <= to + 1;
    assert.ok(within(sight.line, sight.box), `${width}×${height}: the marked line out of its box, ${JSON.stringify(sight)}`);
    assert.ok(within(sight.cell, sight.table), `${width}×${height}: the cell being written out of its box, ${JSON.stringify(sight)}`);
  }
});
