// The page driver: what the user sees, read from the terminal's rows, and
// the browser's keyboard, mouse and clipboard. The page test files register
// their cases with pageTest; run.js runs them in each browser.
//
// Waiting: every wait is for the event itself (a text, the exact screen,
// a status), never a fixed time for work. Each case has one deadline, set
// by run.js from how long this machine took to show the first prompt, so
// that a loaded machine gets more; a wait that reaches it fails with the
// screen. settle() adds a short quiet time only where a check is that
// nothing more happens (there a late change can only be missed, never fail).
'use strict';
const assert = require('assert/strict');
const path = require('path');

const { text, tableRow, rowPattern, render } = require('./texts.js');

const root = path.resolve(__dirname, '../..');
const ROWS = 30;  // the page's terminal
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const show = (s) => JSON.stringify(s);

// The page cases, in order. build: which build serves the page ('normal',
// 'failingNew'); skip: { engine: 'why' } for a case that engine cannot run;
// shared: { name, open(p), reset(p) } for the cases (one after the other)
// that share one page: run.js opens it and calls open(p) before the first
// of them, reset(p) at the start of each, and closes it after the last, or
// after one that failed (the next then opens it anew).
const pageCases = [];
function pageTest(name, fn, build = 'normal', { skip = {}, shared = null } = {}) {
  pageCases.push({ name, fn, build, skip, shared });
}

class Page {
  // note(text): a line for the case's report (a check skipped, and why).
  constructor(page, url, engine, testName, { deadline, note, skipped }) {
    this.page = page;
    this.url = url;
    this.engine = engine;
    this.testName = testName;
    this.deadline = deadline;  // Date.now() value at which every wait gives up
    this.note = note;
    this.skipped = skipped;
    this.requests = [];
    this.errors = [];
    page.on('request', (r) => this.requests.push(r.url()));
    page.on('pageerror', (e) => this.errors.push(e.message));
  }

  // A new case on this page (a shared one): its name, its deadline, its
  // report; the errors and the requests counted from here.
  begin(testName, { deadline, note }) {
    this.testName = testName;
    this.deadline = deadline;
    this.note = note;
    this.requests.length = 0;
    this.errors.length = 0;
  }

  // Runs a check only Chromium's DevTools protocol can make; elsewhere the
  // check is skipped and said so.
  async chromiumOnly(why, fn) {
    if (this.engine === 'chromium') return fn();
    this.skipped.push({ engine: this.engine, name: this.testName, why });
    this.note(`skip in ${this.engine}: ${why}`);
    return undefined;
  }

  // Until a service worker of the page's controls it.
  async waitServiceWorker() {
    await this.page.evaluate(() => navigator.serviceWorker.ready);
    await this.waitUntil('the service worker', () => this.page.evaluate(() => navigator.serviceWorker.controller !== null));
  }

  // No service worker and no cache: the next load goes to the network.
  dropServiceWorker() {
    return this.page.evaluate(async () => {
      for (const r of await navigator.serviceWorker.getRegistrations()) await r.unregister();
      for (const k of await caches.keys()) await caches.delete(k);
    });
  }

  async open() {
    await this.page.goto(this.url);
    await this.firstPrompt();
  }

  // Ricomincia, then the new run's first prompt.
  async restart() {
    await this.page.click('#ricomincia');
    await this.firstPrompt();
  }

  // Where a part of the page is: beside the terminal (to its right, starting
  // above its bottom) or below it.
  async placeOf(id) {
    return this.page.evaluate((id) => {
      const t = document.getElementById('terminale').getBoundingClientRect();
      const e = document.getElementById(id).getBoundingClientRect();
      return { beside: e.left >= t.right - 1 && e.top < t.bottom, below: e.top >= t.bottom - 1 };
    }, id);
  }

  // The prompt for a size, with the cursor on its row.
  async firstPrompt() {
    await this.waitUntil(show('desiderata :'), async () => {
      const { rows, cursor } = await this.screen();
      return rows[cursor.row].includes('desiderata :');
    });
    await this.drawn();
  }

  // The terminal's visible rows, right-trimmed, and its cursor.
  async screen() {
    return this.page.evaluate(() => {
      const b = velmorast.terminale.buffer.active;
      const rows = [];
      for (let r = 0; r < velmorast.terminale.rows; r++) rows.push(b.getLine(b.viewportY + r).translateToString(true).trimEnd());
      return { rows, cursor: { row: b.cursorY, col: b.cursorX } };
    });
  }

  // The rows as the page draws them (xterm's DOM renderer), right-trimmed.
  domRows() {
    return this.page.$$eval('.xterm-rows > div', (rows) => rows.map((r) => r.textContent.replace(/\u00a0/g, ' ').trimEnd()));
  }

  // Every line the terminal holds, scrollback included, trailing empty ones dropped.
  async allLines() {
    const lines = await this.page.evaluate(() => {
      const b = velmorast.terminale.buffer.active;
      const out = [];
      for (let r = 0; r < b.length; r++) out.push(b.getLine(r).translateToString(true).trimEnd());
      return out;
    });
    while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
    return lines;
  }

  async text() {
    return (await this.screen()).rows.join('\n');
  }

  status() {
    return this.page.$eval('#stato', (e) => e.textContent);
  }

  // Until fn() is true, or the case's deadline.
  async waitUntil(what, fn) {
    for (;;) {
      if (await fn()) return;
      if (Date.now() > this.deadline) break;
      await sleep(20);
    }
    throw new Error(`no ${what} by the case's deadline; screen:\n${await this.text()}`);
  }

  waitText(s) {
    return this.waitUntil(show(s), async () => (await this.text()).includes(s));
  }

  // Everything the terminal was given is parsed, and the frames the page
  // asked for are drawn (the panel and the mark draw in the next frame).
  drawn() {
    return this.page.evaluate(() => new Promise((resolve) => velmorast.terminale.write('', () =>
      requestAnimationFrame(() => requestAnimationFrame(() => resolve())))));
  }

  // Drawn, then the screen and the cursor have not changed for ms: for the
  // checks that nothing more happens.
  async settle(ms = 250) {
    await this.drawn();
    let last = JSON.stringify(await this.screen());
    let since = Date.now();
    while (Date.now() - since < ms) {
      await sleep(25);
      const now = JSON.stringify(await this.screen());
      if (now !== last) {
        last = now;
        since = Date.now();
      }
    }
  }

  type(s) {
    return this.page.keyboard.type(s);
  }

  async press(key, modifier) {
    if (modifier) await this.page.keyboard.down(modifier);
    await this.page.keyboard.press(key);
    if (modifier) await this.page.keyboard.up(modifier);
  }

  paste(s) {
    return this.page.evaluate((s) => {
      const data = new DataTransfer();
      data.setData('text/plain', s);
      const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
      // Firefox gives a constructed paste event an empty clipboard: the data as the event's own.
      Object.defineProperty(event, 'clipboardData', { value: data });
      velmorast.terminale.textarea.dispatchEvent(event);
    }, s);
  }

  // The screen becomes exactly what these bytes draw on an empty screen
  // (waited for: the program and the terminal may still be on their way).
  async expectScreen(bytes) {
    // As many rows as the terminal has (fewer on a phone).
    const want = render(bytes, await this.page.evaluate(() => velmorast.terminale.rows));
    const same = (got) => JSON.stringify(got.rows) === JSON.stringify(want.rows) &&
      got.cursor.row === want.cursor.row && got.cursor.col === want.cursor.col;
    try {
      await this.waitUntil('expected screen', async () => same(await this.screen()));
    } catch (e) {
      // The difference, said by the assertions below.
    }
    const got = await this.screen();
    assert.deepEqual(got.rows, want.rows);
    assert.deepEqual(got.cursor, want.cursor);
  }

  // Waits for the question, then: the banner, a table of exactly n rows
  // (positions in order, contents 1 to 100, addresses 4 apart, 32-bit) and
  // the question, and nothing else. Returns the addresses.
  async expectSecondScreen(n) {
    await this.waitText('vuoi effettuare');
    // The whole question, the cursor after it.
    const question = render(text.question).rows.pop();
    await this.waitUntil('the whole question', async () => {
      const { rows, cursor } = await this.screen();
      return rows[cursor.row] === question && cursor.col === question.length + 1;
    });
    await this.drawn();
    const lines = await this.allLines();
    const table = lines.filter((l) => rowPattern.test(l)).map((l) => l.match(rowPattern));
    assert.equal(table.length, n, `table rows:\n${lines.join('\n')}`);
    let bytes = text.banner + (n > 0 ? text.header : '');
    const addresses = [];
    table.forEach(([, i, value, address], k) => {
      assert.equal(Number(i), k);
      assert.ok(Number(value) >= 1 && Number(value) <= 100, `content ${value}`);
      const a = Number.parseInt(address, 16);
      assert.ok(a < 2 ** 32, `${address} is not a 32-bit address`);
      if (k > 0) assert.equal(a - addresses[k - 1], 4, `${address} after ${table[k - 1][3]}`);
      addresses.push(a);
      bytes += tableRow(k, value, address);
    });
    bytes += text.question;
    const want = render(bytes);
    assert.deepEqual(lines, want.rows.slice(0, lines.length));
    assert.deepEqual(lines.length, want.rows.length);
    await this.expectScreen(bytes);
    return addresses;
  }
}

module.exports = { Page, pageTest, pageCases, ROWS, root, show, sleep };
