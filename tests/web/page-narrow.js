// The page on phones and narrow windows, the text's size against the room
// the terminal has, «Indietro» when there is nothing to go back to, and a
// new version of the page reaching a visitor who has the old one.
// Positions are measured with getBoundingClientRect, never in pixels of a
// screenshot.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const { pageTest, root } = require('./page.js');
const { build } = require('./config.js');
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));

const paused = () => document.getElementById('avanti').getAttribute('aria-disabled') === 'false';

// Until the program waits at a stop of step mode.
async function untilPaused(p) {
  await p.waitUntil('a stop', () => p.page.evaluate(paused));
  await p.drawn();
}

// The prompt's text, from its first letter to the cursor's cell, against
// the part of the terminal's box that shows text and against the window.
function promptPlace() {
  const b = velmorast.terminale.buffer.active;
  const line = b.getLine(b.baseY + b.cursorY).translateToString(true);
  const screen = document.querySelector('.xterm-screen').getBoundingClientRect();
  const cell = { w: screen.width / velmorast.terminale.cols, h: screen.height / velmorast.terminale.rows };
  const box = document.getElementById('terminale');
  const r = box.getBoundingClientRect();
  const left = r.left + box.clientLeft;
  return {
    text: { left: screen.left + line.indexOf('inserisci') * cell.w, right: screen.left + (b.cursorX + 1) * cell.w,
      top: screen.top + b.cursorY * cell.h, bottom: screen.top + (b.cursorY + 1) * cell.h },
    seen: { left, right: left + box.clientWidth - Number.parseFloat(getComputedStyle(box).paddingRight) },
    window: { width: window.innerWidth, height: window.innerHeight },
    found: line.indexOf('inserisci') >= 0,
  };
}

// Parts of the panel's cells that a line break must not split: an
// element's name, an address, the four bytes, "p →", "i = k", and any
// word, each within its own text (a break between two elements is one the
// page chose). Each is checked to lie on one line. Text for screen readers
// only (.per-lettori) is left out.
function splitInCells() {
  const units = [/\*\(p\+\d+\)/g, /0x[0-9a-f]+/g, /[0-9a-f]{2}(?:\s[0-9a-f]{2}){3}/g, /p\s→/g, /i\s=\s\d+/g, /[^\s]+/g];
  const split = [];
  const walker = document.createTreeWalker(document.getElementById('memoria-celle'), NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n !== null; n = walker.nextNode()) {
    if (n.parentElement.closest('.per-lettori')) continue;
    for (const unit of units) {
      for (const m of n.data.matchAll(unit)) {
        const range = document.createRange();
        range.setStart(n, m.index);
        range.setEnd(n, m.index + m[0].length);
        const tops = [];
        for (const rect of range.getClientRects()) {
          if (rect.width > 0 && !tops.some((t) => Math.abs(t - rect.top) < 3)) tops.push(rect.top);
        }
        if (tops.length > 1) split.push(`«${m[0]}» in «${n.parentElement.closest('td, th').textContent}»`);
      }
    }
  }
  return split;
}

// Source lines whose first visible character is not on their first row
// (their number would stand beside a row of spaces).
function blankFirstRows() {
  const out = [];
  for (const line of document.querySelectorAll('#sorgente .riga')) {
    const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
    let n = walker.nextNode();
    let k = -1;
    while (n !== null && (k = n.data.search(/\S/)) < 0) n = walker.nextNode();
    if (n === null) continue;
    const range = document.createRange();
    range.setStart(n, k);
    range.setEnd(n, k + 1);
    const style = getComputedStyle(line);
    if (range.getBoundingClientRect().top - line.getBoundingClientRect().top > Number.parseFloat(style.lineHeight) / 2) out.push(line.id);
  }
  return out;
}

// xterm's vertical scrollbar against the box, at a sideways scroll.
function barAt(x) {
  const box = document.getElementById('terminale');
  box.scrollLeft = x;
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const bar = box.querySelector('.scrollbar.vertical').getBoundingClientRect();
    const r = box.getBoundingClientRect();
    const pad = Number.parseFloat(getComputedStyle(box).paddingRight);
    resolve({ scrolled: box.scrollLeft, barLeft: bar.left, barRight: bar.right, boxRight: r.right - box.clientLeft, pad,
      max: box.scrollWidth - box.clientWidth });
  })));
}

const phones = [
  { width: 390, height: 844, cellsInWindow: true },
  { width: 320, height: 640, cellsInWindow: false },
];
pageTest('phones (390×844, 320×640): the prompt and its cursor in sight, the step buttons and the cells reached without the page scrolling sideways, cells never split inside a part', async (p) => {
  const chromium = p.engine === 'chromium';
  for (const phone of phones) {
    const what = `${phone.width}×${phone.height}`;
    // Chromium emulates the phone (touch too) and loads the page again;
    // Firefox under puppeteer has no touch emulation: the window's size only.
    await p.page.setViewport({ width: phone.width, height: phone.height, ...(chromium ? { isMobile: true, hasTouch: true } : {}) });
    if (chromium && phone === phones[0]) await p.firstPrompt();
    else await p.restart();
    await p.drawn();
    const prompt = await p.page.evaluate(promptPlace);
    const said = `${what}: ${JSON.stringify(prompt)}`;
    assert.ok(prompt.found, said);
    assert.ok(prompt.text.left >= prompt.seen.left - 0.5 && prompt.text.right <= prompt.seen.right + 0.5, `the prompt is cut, ${said}`);
    assert.ok(prompt.text.left >= 0 && prompt.text.right <= prompt.window.width, `the prompt is off the window, ${said}`);
    assert.ok(prompt.text.top >= 0 && prompt.text.bottom <= prompt.window.height, `the prompt is below the window, ${said}`);
    assert.deepEqual(await p.page.evaluate(blankFirstRows), [], `${what}: a line number beside a blank row`);

    // Step mode, to the stop before *(p+0).
    if (chromium) await p.page.tap('#passo');
    else await p.page.click('#passo');
    await p.page.evaluate(() => velmorast.terminale.focus());
    await p.type('5\r');
    await untilPaused(p);
    if (chromium) await p.page.tap('#avanti');
    else await p.page.click('#avanti');
    await untilPaused(p);
    const place = await p.page.evaluate(() => {
      const box = (s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      };
      const table = document.getElementById('memoria-tabella');
      return { avanti: box('#avanti'), cell: box('#memoria-celle tr'), width: window.innerWidth, height: window.innerHeight,
        page: document.documentElement.scrollWidth, table: table.scrollWidth - table.clientWidth, scrolled: window.scrollY };
    });
    const at = `${what}: ${JSON.stringify(place)}`;
    assert.equal(place.scrolled, 0, `the page scrolled by itself, ${at}`);
    assert.ok(place.page <= place.width, `the page scrolls sideways, ${at}`);
    assert.ok(place.avanti.bottom <= place.height && place.avanti.right <= place.width, `«Avanti» out of the window, ${at}`);
    assert.ok(place.cell.right <= place.width, `the cells out of the window's width, ${at}`);
    if (phone.cellsInWindow) assert.ok(place.cell.bottom <= place.height, `the first cell below the window, ${at}`);
    assert.equal(place.table, 0, `the table scrolls sideways (a column cut), ${at}`);
    assert.deepEqual(await p.page.evaluate(splitInCells), [], `${what}: split inside a part`);
    p.note(`${what}: «Avanti» at y = ${Math.round(place.avanti.top)}, the first cell at y = ${Math.round(place.cell.top)}`);

    // A finger drags the terminal sideways, to the addresses.
    if (phone === phones[0]) {
      await p.chromiumOnly('touch goes through Chromium\'s DevTools protocol', async () => {
        const at = await p.page.evaluate(() => {
          const r = document.getElementById('terminale').getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        });
        const cdp = await p.page.createCDPSession();
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [at] });
        for (let k = 1; k <= 10; k++) {
          await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: at.x - 15 * k, y: at.y }] });
        }
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
        await p.waitUntil('the box dragged sideways', () => p.page.evaluate(() => document.getElementById('terminale').scrollLeft > 0));
        await cdp.detach();
      });
    }

    // Sideways in the terminal's box: the scrollbar stays in the box's
    // right padding, never over the columns.
    const ends = await p.page.evaluate(barAt, 0);
    assert.ok(ends.max > 0, `${what}: 80 columns fit, nothing to scroll`);
    for (const x of [0, Math.round(ends.max / 2), ends.max]) {
      const bar = await p.page.evaluate(barAt, x);
      const b = `${what} at ${x}: ${JSON.stringify(bar)}`;
      assert.ok(bar.barRight <= bar.boxRight + 0.5 && bar.barLeft >= bar.boxRight - bar.pad - 0.5, `the scrollbar is off the box's edge, ${b}`);
    }
    await p.page.click('#passo');  // off again, for the next window
    await p.page.evaluate(() => velmorast.terminale.focus());
  }
  // Wider again, the box left scrolled to its end: 80 columns fit, and
  // nothing keeps the box scrolling sideways.
  await p.page.setViewport({ width: 1000, height: 800, ...(chromium ? { isMobile: true, hasTouch: true } : {}) });
  await p.drawn();
  const wide = await p.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const box = document.getElementById('terminale');
    resolve({ sideways: box.scrollWidth - box.clientWidth, font: velmorast.terminale.options.fontSize });
  }))));
  assert.deepEqual(wide, { sideways: 0, font: 15 }, 'at 1000×800 after the phones');
});

pageTest('A+ at 1280×800: 80 columns always fit, the panel goes below when they no longer fit beside it, A+ refused beyond the page with the reason', async (p) => {
  await p.page.setViewport({ width: 1280, height: 800 });
  await p.type('5\r');  // a block in the panel: its table must not be cut either
  await p.expectSecondScreen(5);
  const look = () => p.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const box = document.getElementById('terminale');
    const screen = document.querySelector('.xterm-screen').getBoundingClientRect();
    const bar = box.querySelector('.scrollbar.vertical').getBoundingClientRect();
    const t = box.getBoundingClientRect();
    const m = document.getElementById('memoria').getBoundingClientRect();
    const a = document.getElementById('avanti').getBoundingClientRect();
    const table = document.getElementById('memoria-tabella');
    resolve({
      cells: document.querySelectorAll('#memoria-celle tr').length,
      tableCut: table.scrollWidth - table.clientWidth,
      font: velmorast.terminale.options.fontSize,
      sideways: box.scrollWidth - box.clientWidth,
      page: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      fits: screen.right <= t.right - box.clientLeft,
      barOff: bar.left >= screen.right - 0.5,
      beside: m.left >= t.right - 1 && m.top < t.bottom,
      avantiInWindow: a.bottom <= window.innerHeight,
      refused: document.getElementById('ingrandisci').getAttribute('aria-disabled') === 'true',
      note: document.getElementById('carattere-nota').textContent,
      noteShown: document.getElementById('carattere-nota').getClientRects().length > 0,
    });
  }))));
  let l = await look();
  assert.equal(l.cells, 5);
  assert.equal(l.tableCut, 0);
  assert.equal(l.font, 15);
  assert.equal(l.beside, true);
  assert.equal(l.note, '');
  const fonts = [15];
  let wentBelow = false;
  for (let n = 0; n < 20 && !l.refused; n++) {
    await p.page.click('#ingrandisci');
    l = await look();
    const what = `after ${n + 1} A+: ${JSON.stringify(l)}`;
    assert.ok(l.font > fonts[fonts.length - 1], `A+ did not enlarge, ${what}`);
    fonts.push(l.font);
    assert.equal(l.sideways, 0, `the 80 columns do not fit, ${what}`);
    assert.equal(l.page, 0, `the page scrolls sideways, ${what}`);
    assert.ok(l.fits && l.barOff, `a column is cut or under the scrollbar, ${what}`);
    assert.ok(l.avantiInWindow, `the step buttons left the window, ${what}`);
    assert.equal(l.tableCut, 0, `the panel's table is cut, ${what}`);
    if (!l.beside) wentBelow = true;
    else assert.equal(wentBelow, false, `the panel came back beside at a larger size, ${what}`);
  }
  assert.equal(l.refused, true, 'A+ never refused');
  assert.equal(wentBelow, true, 'the panel never went below the terminal');
  assert.ok(l.noteShown && /80 colonne/.test(l.note), `no visible reason: ${JSON.stringify(l)}`);
  p.note(`1280×800: sizes ${fonts.join(', ')}; A+ refused after ${fonts.length - 1} presses`);
  // Refused: nothing changes.
  await p.page.click('#ingrandisci');
  assert.equal((await look()).font, fonts[fonts.length - 1]);
  // A− from the size shown, and back beside the panel at the start.
  await p.page.click('#rimpicciolisci');
  l = await look();
  assert.equal(l.font, fonts[fonts.length - 2]);
  assert.equal(l.refused, false);
  assert.equal(l.note, '');
  for (let n = fonts.length - 2; n > 0; n--) await p.page.click('#rimpicciolisci');
  l = await look();
  assert.equal(l.font, 15);
  assert.equal(l.beside, true);
});

pageTest('«Indietro» looks and is disabled with nothing to go back to, and enabled when there is', async (p) => {
  const look = () => p.page.evaluate(() => {
    const b = document.getElementById('indietro');
    return { disabled: b.getAttribute('aria-disabled'), opacity: Number(getComputedStyle(b).opacity),
      step: document.getElementById('memoria-passo').textContent };
  });
  const off = { disabled: 'true', dim: true };
  const on = { disabled: 'false', dim: false };
  const expect = async (want, when) => {
    const l = await look();
    assert.deepEqual({ disabled: l.disabled, dim: l.opacity < 1 }, want, `${when}: ${JSON.stringify(l)}`);
    return l;
  };
  await expect(off, 'at the first prompt');
  await p.page.click('#indietro');
  await expect(off, 'pressed at the first prompt');
  await p.page.click('#passo');
  await expect(off, 'step mode on, before a stop');
  await p.page.evaluate(() => velmorast.terminale.focus());
  await p.type('3\r');
  await untilPaused(p);
  await expect(off, 'at the first stop');
  await p.page.click('#avanti');
  await untilPaused(p);
  await expect(on, 'at the second stop');
  await p.page.click('#indietro');
  await p.drawn();
  const back = await expect(off, 'back at the first stop');
  assert.match(back.step, /^Fermata 1 di 2/);
  await p.page.click('#avanti');
  await p.drawn();
  await expect(on, 'forward to the second stop');
  await p.restart();
  await expect(off, 'a new run');
});

pageTest('a new version: a returning visitor is told «È disponibile una nuova versione», and the button (by keyboard) loads it', async (p) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmorast-build-'));
  const served = await serve(dir);
  try {
    fs.cpSync(build, dir, { recursive: true });
    await p.page.goto(served.url);
    await p.firstPrompt();
    await p.waitServiceWorker();
    const message = () => p.page.$eval('#aggiornamento', (e) => ({
      text: e.textContent, role: e.getAttribute('role'), button: e.querySelector('button')?.textContent ?? null,
      shown: e.getClientRects().length > 0,
    }));
    assert.deepEqual(await message(), { text: '', role: 'status', button: null, shown: false }, 'a message on the first visit');
    const caches = () => p.page.evaluate(() => caches.keys());
    const first = await caches();
    // The teacher rebuilds: another page, and the service worker that goes with it.
    const page = path.join(dir, 'index.html');
    fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace('<h1>Velmorast</h1>', '<h1>Velmorast, di nuovo</h1>'));
    execFileSync('node', [path.join(root, 'web/strumenti/versione.js'), dir]);
    await p.page.reload();
    await p.firstPrompt();
    await p.waitUntil('the message', async () => (await message()).button !== null);
    const m = await message();
    assert.equal(m.role, 'status');
    assert.ok(m.shown);
    assert.match(m.text, /^È disponibile una nuova versione/);
    assert.equal(m.button, 'Carica la nuova versione');
    // Until then the page is the one it was, with its own files.
    assert.equal(await p.page.$eval('h1', (e) => e.textContent), 'Velmorast');
    assert.ok((await caches()).includes(first[0]), 'the old cache went before the new version was asked for');
    // From the keyboard: the button comes just before the terminal (Shift+Tab
    // from it), Enter loads the new version.
    await p.page.evaluate(() => velmorast.terminale.focus());
    await p.press('Tab', 'Shift');
    assert.equal(await p.page.evaluate(() => document.activeElement.textContent), 'Carica la nuova versione', 'Shift+Tab from the terminal does not reach the button');
    await Promise.all([p.page.waitForNavigation(), p.press('Enter')]);
    await p.firstPrompt();
    assert.equal(await p.page.$eval('h1', (e) => e.textContent), 'Velmorast, di nuovo');
    assert.equal((await message()).button, null, 'the message is still there in the new version');
  } finally {
    served.server.closeAllConnections();
    served.server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
