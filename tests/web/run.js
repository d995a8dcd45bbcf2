// The browser build's tests: the line discipline under node, then the page
// end to end in each browser of the list (headless Chromium and Firefox ESR,
// puppeteer-core), served from build-web/ on 127.0.0.1. Reads what the user
// sees from the terminal's rows and types with the browser's keyboard.
// A check that one engine cannot make is skipped there, and said so.
// Usage: node tests/web/run.js BUILD_DIR FAILING_NEW_BUILD_DIR [SCREENSHOT_DIR]
// (scripts/web-test.sh builds both; the second is the program with
// tests/failing_new.cpp linked in). VELMORAST_BROWSERS=chromium (or firefox)
// runs the page in one browser only; VELMORAST_ONLY=words only the page tests
// whose name has them.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const root = path.resolve(__dirname, '../..');
const build = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const failingNewBuild = path.resolve(process.argv[3] || path.join(root, 'build-web-failing-new'));
// Screenshots go here, never into the folder that is published.
const shots = path.resolve(process.argv[4] || path.join(root, 'build-web-shots'));
const { VelmorastTty, VELMORAST_FINE_LETTURA } = require(path.join(root, 'web/lavoro/tty.js'));
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));
const { launch, engineList } = require('./browser.js');
const { text, firstScreen, tableRow, render } = require('./screen.js');

const ROWS = 30;  // the page's terminal
const nodeTests = [];
const browserTests = [];
const unitTest = (name, fn) => nodeTests.push({ name, fn });
// skip: { engine: 'why' } for a test that engine cannot run at all.
const pageTest = (name, fn, build = 'normal', { skip = {} } = {}) => browserTests.push({ name, fn, build, skip });
const skipped = [];  // { engine, name, why }, listed at the end
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const show = (s) => JSON.stringify(s);

// ---------------------------------------------------------------------------
// The line discipline alone.

function newTty() {
  const echoed = [];
  const tty = new VelmorastTty({ uscita: (bytes) => echoed.push(...bytes) });
  return {
    tty,
    echo: () => Buffer.from(echoed).toString('utf8'),
    // Everything readable now, consumed; an end-of-read marker shows as <EOF>.
    read() {
      let out = '';
      const bytes = [];
      const flush = () => {
        out += Buffer.from(bytes.splice(0)).toString('utf8');
      };
      for (let c; (c = tty.primo()) !== -1;) {
        if (c === VELMORAST_FINE_LETTURA) {
          flush();
          out += '<EOF>';
          continue;
        }
        bytes.push(c);
        tty.consuma();
      }
      flush();
      return out;
    },
  };
}

const lineCases = [
  { name: 'digits and Enter make one line, echoed with CR LF', keys: '12\r', read: '12\n', echo: '12\r\n' },
  { name: 'Backspace removes the last character', keys: '1x\x7f2\r', read: '12\n', echo: '1x\b \b2\r\n' },
  { name: 'Backspace removes a whole UTF-8 character', keys: 'è€\x7f\x7f5\r', read: '5\n', echo: 'è€\b \b\b \b5\r\n' },
  { name: 'Backspace on an empty line does nothing', keys: '\x7f\x7f\r', read: '\n', echo: '\r\n' },
  { name: 'an escape sequence stays in the line, shown as ^[', keys: '\x1b[A\r', read: '\x1b[A\n', echo: '^[[A\r\n' },
  { name: 'erasing a control character erases its two columns', keys: '\x1b\x7f4\r', read: '4\n', echo: '^[\b \b\b \b4\r\n' },
  { name: 'Ctrl-U erases the whole line', keys: 'ab\x159\r', read: '9\n', echo: 'ab\b \b\b \b9\r\n' },
  { name: 'a Tab is erased back to where it began', before: '\tx: ', keys: '\t\x7f1\r', read: '1\n', echo: '\t\b\b\b\b\b1\r\n' },
  { name: 'pasted lines are read in order', keys: 'ab\r5\r\r', read: 'ab\n5\n\n', echo: 'ab\r\n5\r\n\r\n' },
  { name: 'LF ends a line like CR', keys: '7\n', read: '7\n', echo: '7\r\n' },
  { name: 'Ctrl-D on an empty line ends one read', keys: '\x04', read: '<EOF>', echo: '' },
  { name: 'Ctrl-D after text gives the text without LF', keys: '42\x04', read: '42', echo: '42' },
];
for (const c of lineCases) {
  unitTest(`line mode: ${c.name}`, () => {
    const t = newTty();
    if (c.before) t.tty.scrivi(Buffer.from(c.before));
    const echoedBefore = t.echo().length;
    t.tty.ricevi(c.keys);
    assert.equal(show(t.read()), show(c.read));
    assert.equal(show(t.echo().slice(echoedBefore)), show(c.echo));
  });
}

unitTest('line mode: only finished lines can be read, and a waiting read wakes on Enter', async () => {
  const t = newTty();
  let woken = 0;
  t.tty.attendi(-1, () => woken++);
  t.tty.ricevi('12');
  assert.equal(t.tty.primo(), -1);
  assert.equal(woken, 0);
  t.tty.ricevi('\r');
  assert.equal(woken, 1);
  assert.equal(show(t.read()), show('12\n'));
  t.tty.attendi(10, () => woken++);  // a timed wait ends by itself
  await sleep(60);
  assert.equal(woken, 2);
});

unitTest('line mode: a pasted line of 300 000 characters, then another line', () => {
  const t = newTty();
  const long = 'è'.repeat(300000);
  t.tty.ricevi(long + '\r5\r');
  const read = t.read();
  assert.equal(read.length, long.length + 3);
  assert.ok(read === long + '\n5\n', 'the lines read are not the lines pasted');
});

unitTest('key mode: no echo, keys readable at once, CR read as LF', () => {
  const t = newTty();
  t.tty.modoTasti(true);
  t.tty.ricevi('s\x1b[3~\r');
  assert.equal(t.echo(), '');
  assert.equal(show(t.read()), show('s\x1b[3~\n'));
});

unitTest('type-ahead survives mode changes: a partial line becomes keys, unread keys become line input', () => {
  const t = newTty();
  t.tty.ricevi('4');
  t.tty.modoTasti(true);
  assert.equal(t.tty.primo(), '4'.charCodeAt(0));
  t.tty.consuma();
  t.tty.ricevi('s7\r');
  assert.equal(t.tty.primo(), 's'.charCodeAt(0));
  t.tty.consuma();
  t.tty.modoTasti(false);
  t.tty.ricevi('8\r');
  assert.equal(show(t.read()), show('7\n8\n'));
  assert.equal(show(t.echo()), show('48\r\n'));
});

unitTest('Ctrl-C in either mode: echoed as ^C, the program is told, what was typed is dropped', () => {
  for (const keys of [false, true]) {
    let interrupted = 0;
    const echoed = [];
    const tty = new VelmorastTty({ uscita: (bytes) => echoed.push(...bytes), interruzione: () => interrupted++ });
    tty.modoTasti(keys);
    tty.ricevi('5\r1\x037\r');
    assert.equal(interrupted, 1);
    assert.equal(tty.primo(), -1);
    assert.equal(Buffer.from(echoed).toString(), keys ? '^C' : '5\r\n1^C');
  }
});

unitTest('output: LF goes to the terminal as CR LF', () => {
  const t = newTty();
  t.tty.scrivi(Buffer.from('\n\ta\nb'));
  assert.equal(show(t.echo()), show('\r\n\ta\r\nb'));
});

// ---------------------------------------------------------------------------
// The page in the browser.

class Page {
  constructor(page, url, engine, testName) {
    this.page = page;
    this.url = url;
    this.engine = engine;
    this.testName = testName;
    this.requests = [];
    this.errors = [];
    page.on('request', (r) => this.requests.push(r.url()));
    page.on('pageerror', (e) => this.errors.push(e.message));
  }

  // Runs a check only Chromium's DevTools protocol can make; elsewhere the
  // check is skipped and said so.
  async chromiumOnly(why, fn) {
    if (this.engine === 'chromium') return fn();
    skipped.push({ engine: this.engine, name: this.testName, why });
    console.log(`  skip in ${this.engine}: ${why}`);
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

  async firstPrompt() {
    await this.waitText('desiderata :');
    await this.settle();
  }

  // The terminal's visible rows, right-trimmed, and its cursor.
  async screen() {
    return this.page.evaluate(() => {
      const b = terminale.buffer.active;
      const rows = [];
      for (let r = 0; r < terminale.rows; r++) rows.push(b.getLine(b.viewportY + r).translateToString(true).trimEnd());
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
      const b = terminale.buffer.active;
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

  async waitUntil(what, fn, ms = 10000) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      if (await fn()) return;
      await sleep(20);
    }
    throw new Error(`timed out waiting for ${what}; screen:\n${await this.text()}`);
  }

  waitText(s) {
    return this.waitUntil(show(s), async () => (await this.text()).includes(s));
  }

  // Until the screen and the cursor have not changed for a while.
  async settle(ms = 250) {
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
      terminale.textarea.dispatchEvent(event);
    }, s);
  }

  // The screen is exactly what these bytes draw on an empty screen.
  async expectScreen(bytes) {
    const want = render(bytes, ROWS);
    const got = await this.screen();
    assert.deepEqual(got.rows, want.rows);
    assert.deepEqual(got.cursor, want.cursor);
  }

  // Waits for the question, then: the banner, a table of exactly n rows
  // (positions in order, contents 1 to 100, addresses 4 apart, 32-bit) and
  // the question, and nothing else. Returns the addresses.
  async expectSecondScreen(n) {
    await this.waitText('vuoi effettuare');
    await this.settle();
    const lines = await this.allLines();
    const rowPattern = /^ {17}\*\(p\+(\d+)\) +(\d+) +(0x[0-9a-f]+)$/;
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

pageTest('the first screen row by row, the cursor after the prompt, the terminal focused', async (p) => {
  const { rows, cursor } = await p.screen();
  const expected = [
    '',
    '        Velmorast       Ordwenica',
    '',
    '        Brastelvine',
    '',
    '',
    '        Creazione di un array dinamico contenente numeri interi compresi',
    '',
    '        tra 1 e 100, attraverso l\'operatore new e un un puntatore.',
    '',
    '',
    '',
    '        inserisci la dimensione desiderata :',
  ];
  rows.forEach((row, r) => assert.equal(row, r < expected.length ? expected[r] : '', `row ${r}`));
  assert.deepEqual(cursor, { row: 12, col: 45 });
  assert.deepEqual(await p.domRows(), rows, 'the drawn rows differ from the terminal');
  assert.ok(await p.page.evaluate(() => document.activeElement === terminale.textarea), 'terminal not focused');
  assert.equal(await p.status(), 'Esercizio in corso.');
});

pageTest('rejected lines stay on the screen with their two messages', async (p) => {
  await p.type('abc\r');
  await p.waitText('troppo grande');
  await p.type('1a\r');
  await p.waitText('non consentiti');
  await p.type('èè\r');
  await p.waitUntil('a second message', async () => (await p.text()).split('non consentiti').length === 3);
  await p.settle();
  await p.expectScreen(firstScreen + 'abc\n' + text.tooLarge + '1a\n' + text.invalid + 'èè\n' + text.invalid);
});

pageTest('Backspace edits the line on the screen and in what is read', async (p) => {
  await p.type('1è');
  await p.waitText(': 1è');
  await p.press('Backspace');
  await p.settle();
  await p.expectScreen(firstScreen + '1');
  await p.type('x');
  await p.press('Backspace');
  await p.type('2');
  await p.settle();
  await p.expectScreen(firstScreen + '12');
  await p.press('Enter');
  await p.expectSecondScreen(12);
});

pageTest('a table of 5 rows, addresses 4 apart (screenshot: tabella-ENGINE.png, outside build-web)', async (p) => {
  await p.type('5');
  await p.press('Enter');
  await p.expectSecondScreen(5);
  assert.deepEqual(await p.domRows(), (await p.screen()).rows, 'the drawn rows differ from the terminal');
  fs.mkdirSync(shots, { recursive: true });
  await p.page.screenshot({ path: path.join(shots, `tabella-${p.engine}.png`) });
});

pageTest('a table of 99 rows scrolls within the terminal; the first screen is not in the scrollback', async (p) => {
  await p.type('99\r');
  await p.expectSecondScreen(99);
  const { rows, cursor } = await p.screen();
  assert.equal(rows[ROWS - 1], "        vuoi effettuare un'altra prova (s / n) ?");
  assert.equal(rows[ROWS - 2], '');
  assert.equal(rows[ROWS - 3].slice(0, 24), '                 *(p+98)');
  assert.deepEqual(cursor, { row: ROWS - 1, col: 49 });
});

pageTest('size 0: an empty line and 00 show only the banner and the question', async (p) => {
  for (const answer of ['', '00']) {
    await p.type(answer + '\r');
    await p.expectSecondScreen(0);
    await p.expectScreen(text.banner + text.question);
    await p.type('s');
    await p.firstPrompt();
  }
});

pageTest('Delete, arrows, F4, Home, Esc and Alt+s at the question change nothing', async (p) => {
  await p.type('2\r');
  await p.expectSecondScreen(2);
  const before = await p.screen();
  for (const [key, modifier] of [['Delete'], ['ArrowUp'], ['ArrowLeft'], ['F4'], ['Home'], ['Escape'], ['s', 'Alt'], ['n', 'Alt']]) {
    await p.press(key, modifier);
    await p.settle(150);
    assert.deepEqual(await p.screen(), before, `after ${modifier ? modifier + '+' : ''}${key}`);
  }
  assert.equal(await p.status(), 'Esercizio in corso.');
  await p.type('s');
  await p.firstPrompt();
  await p.expectScreen(firstScreen);
});

pageTest('s and S start a new try on a cleared screen and an empty scrollback', async (p) => {
  for (const key of ['s', 'S']) {
    await p.type('40\r');
    await p.expectSecondScreen(40);
    await p.type(key);
    await p.waitText('desiderata :');
    await p.settle();
    await p.expectScreen(firstScreen);
    assert.deepEqual(await p.allLines(), render(firstScreen).rows);
  }
  await p.type('2\r');
  await p.expectSecondScreen(2);
});

pageTest('n and N end the exercise: the screen stays, the page says so, later keys do nothing', async (p) => {
  for (const key of ['n', 'N']) {
    await p.type('3\r');
    await p.expectSecondScreen(3);
    const before = await p.screen();
    await p.type(key);
    await p.waitUntil('the end', async () => (await p.status()).includes('terminato'));
    assert.equal(await p.status(), "L'esercizio è terminato. Premi «Ricomincia» per una nuova prova.");
    await p.type('s5\r');
    await p.settle();
    assert.deepEqual(await p.screen(), before);
    await p.restart();
  }
});

pageTest('Ricomincia starts afresh, while running and after the end, and gives the terminal the keys', async (p) => {
  await p.type('12');
  await p.restart();
  await p.expectScreen(firstScreen);
  assert.deepEqual(await p.allLines(), render(firstScreen).rows);
  assert.equal(await p.status(), 'Esercizio in corso.');
  await p.type('3\r');  // no click in the terminal: the button gave it the focus back
  await p.expectSecondScreen(3);
  await p.type('n');
  await p.waitUntil('the end', async () => (await p.status()).includes('terminato'));
  await p.restart();
  await p.expectScreen(firstScreen);
  await p.type('1\r');
  await p.expectSecondScreen(1);
});

pageTest('without the network once loaded: Ricomincia starts the program again', async (p) => {
  await p.page.setOfflineMode(true);
  await p.restart();
  await p.expectScreen(firstScreen);
  await p.type('6\r');
  await p.expectSecondScreen(6);
  await p.page.setOfflineMode(false);
});

pageTest('keys typed while the page loads are kept for the first prompt', async (p) => {
  await p.page.reload({ waitUntil: 'domcontentloaded' });
  await p.type('8\r');
  await p.expectSecondScreen(8);
});

pageTest('Ctrl-C ends the exercise at the prompt and at the question, as on a terminal', async (p) => {
  for (const answer of ['12', '3\r']) {
    await p.type(answer);
    if (answer.endsWith('\r')) await p.expectSecondScreen(3);
    await p.press('c', 'Control');
    await p.waitUntil('the end', async () => (await p.status()).includes('interrotto'));
    assert.equal(await p.status(), "L'esercizio è stato interrotto con Ctrl-C. Premi «Ricomincia» per una nuova prova.");
    assert.ok((await p.text()).trimEnd().endsWith(answer.endsWith('\r') ? '(s / n) ? ^C' : 'desiderata : 12^C'), await p.text());
    await p.type('s');
    await p.settle();
    assert.ok((await p.text()).trimEnd().endsWith('^C'), 'a key after Ctrl-C reached the program');
    await p.restart();
  }
});

pageTest('pasted lines are answered in order; what is typed ahead is kept for the lines and keys after', async (p) => {
  await p.paste('abc\n5\n');
  await p.expectSecondScreen(5);
  await p.type('s');
  await p.firstPrompt();
  await p.type('1\rs7\r');  // in one go: the s starts a try, 7 is its answer
  await p.waitText('*(p+6)');
  await p.expectSecondScreen(7);
  await p.type('s3\r');
  await p.waitUntil('the next table', async () => !(await p.text()).includes('*(p+6)'));
  await p.expectSecondScreen(3);
});

pageTest('a pasted line of 100 000 characters is too large, and the next line is read', async (p) => {
  await p.paste('9'.repeat(100000) + '\n4\n');
  await p.expectSecondScreen(4);
});

pageTest('Ctrl-D on an empty line gives size 0, and the next prompt waits for a size again', async (p) => {
  await p.press('d', 'Control');
  await p.expectSecondScreen(0);
  await p.type('s');
  await p.waitText('desiderata :');
  await p.settle(400);
  await p.expectScreen(firstScreen);
  await p.type('4\r');
  await p.expectSecondScreen(4);
});

pageTest('the page: Italian, only local files, the running source beside the terminal, below it when narrow', async (p) => {
  assert.equal(await p.page.$eval('html', (e) => e.lang), 'it');
  assert.deepEqual(fs.readdirSync(build).sort(), ['icona-192.png', 'icona-512.png', 'icona.svg', 'index.html',
    'manifest.webmanifest', 'memoria.js', 'sw.js', 'velmorast.js', 'velmorast.wasm', 'xterm.css', 'xterm.js']);
  const source = await p.page.$eval('#sorgente pre', (e) => e.textContent);
  assert.equal(source, fs.readFileSync(path.join(root, 'src/Velmorast.cpp'), 'utf8'));
  const local = [p.url, 'blob:' + p.url.replace(/\/$/, ''), 'data:'];
  const foreign = p.requests.filter((u) => !local.some((l) => u.startsWith(l)));
  assert.deepEqual(foreign, []);
  assert.equal((await p.placeOf('sorgente')).beside, true, 'source not beside the terminal on a wide window');
  await p.page.setViewport({ width: 600, height: 900 });
  assert.equal((await p.placeOf('sorgente')).below, true, 'source not below the terminal on a narrow window');
});

pageTest('no memory for the array: the message on the terminal, and the page says it ended with an error', async (p) => {
  await p.type('5\r');
  await p.waitUntil('the end', async () => (await p.status()).includes('terminato'));
  assert.equal(await p.status(), "L'esercizio è terminato con un errore (codice 1). Premi «Ricomincia».");
  await p.settle();
  await p.expectScreen(text.banner + "\n\tmemoria insufficiente: impossibile creare l'array\n");
}, 'failingNew');

require('./memory.js')(pageTest);

// ---------------------------------------------------------------------------
// Every student: a screen reader, the keyboard alone, a phone, a projector,
// no network, copying from the terminal.

// The terminal's rows as assistive technology gets them (xterm's
// accessibility tree), right-trimmed, and its live region.
async function accessibleRows(p) {
  return p.page.evaluate(() => ({
    rows: [...document.querySelectorAll('.xterm-accessibility-tree > div')].map((r) => r.textContent.replace(/\u00a0/g, ' ').trimEnd()),
    live: [...document.querySelectorAll('#terminale [aria-live]')].map((e) => e.getAttribute('aria-live')),
    label: terminale.textarea.getAttribute('aria-label'),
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
    active: document.activeElement.id || (document.activeElement === terminale.textarea ? 'terminal' : document.activeElement.tagName),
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
      font: terminale.options.fontSize,
      rows: terminale.rows,
      boxScrolls: box.scrollWidth > box.clientWidth,
      pageScrolls: document.documentElement.scrollWidth > window.innerWidth,
      boxBottom: box.getBoundingClientRect().bottom + window.scrollY,
      boxTop: box.getBoundingClientRect().top + window.scrollY,
      height: window.innerHeight,
    });
  }))));
  const cases = [
    { width: 1400, height: 900, font: 15, scrolls: false, rows: 30 },
    { width: 700, height: 900, scrolls: false, rows: 30 },
    { width: 390, height: 844, font: 12, scrolls: true, rows: 30 },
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
    assert.ok(m.boxBottom - m.boxTop <= m.height, `the terminal is taller than the window, ${what}`);
  }
  await p.page.setViewport({ width: 1400, height: 900 });
  await p.type('3\r');
  await p.expectSecondScreen(3);
  assert.equal(await p.page.$eval('#tocco', (e) => e.hidden), true, 'touch buttons without a touch screen');
});

pageTest('the keyboard asked for: the numeric keypad for the size, text at the question, and back', async (p) => {
  const input = () => p.page.evaluate(() => [terminale.textarea.getAttribute('inputmode'), terminale.textarea.getAttribute('enterkeyhint')]);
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
    mode: terminale.textarea.getAttribute('inputmode'),
    enter: terminale.textarea.getAttribute('enterkeyhint'),
    buttons: !document.getElementById('tocco').hidden,
    font: terminale.options.fontSize,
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
  const font = () => p.page.evaluate(() => terminale.options.fontSize);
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

pageTest('serving: the page asks for a service worker, a manifest and an icon of its own', async (p) => {
  const manifest = await p.page.evaluate(async () => {
    const m = await fetch(document.querySelector('link[rel=manifest]').href).then((r) => r.json());
    const icons = [];
    for (const i of m.icons) {
      const r = await fetch(i.src);
      const b = new Uint8Array(await r.arrayBuffer());
      icons.push({ ...i, status: r.status, type: r.headers.get('content-type'),
        width: i.type === 'image/png' ? new DataView(b.buffer).getUint32(16) : null });
    }
    return { ...m, icons };
  });
  assert.equal(manifest.lang, 'it');
  assert.equal(manifest.display, 'standalone');
  assert.equal(manifest.start_url, './');
  for (const i of manifest.icons) {
    assert.equal(i.status, 200, i.src);
    assert.equal(i.type, i.type.startsWith('image/png') ? 'image/png' : 'image/svg+xml');
    if (i.width !== null) assert.equal(`${i.width}x${i.width}`, i.sizes, i.src);
  }
  await p.waitServiceWorker();
  await p.chromiumOnly("installability is judged by Chromium's DevTools protocol", async () => {
    const page = await p.page.browser().newPage();  // not a private window, where nothing installs
    try {
      await page.goto(p.url);
      await page.evaluate(() => navigator.serviceWorker.ready);
      const cdp = await page.createCDPSession();
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, []);
    } finally {
      await page.close();
    }
  });
});

pageTest('offline after one visit: the page reloads from the service worker and runs', async (p) => {
  await p.waitServiceWorker();
  await p.page.setOfflineMode(true);
  await p.page.reload();
  await p.firstPrompt();
  await p.expectScreen(firstScreen);
  await p.type('6\r');
  await p.expectSecondScreen(6);
  await p.restart();
  await p.type('2\r');
  await p.expectSecondScreen(2);
  await p.page.setOfflineMode(false);
});

pageTest('a new build reaches a returning visitor: a cache named after the build, the old one dropped', async (p) => {
  const dir = fs.mkdtempSync(path.join(require('os').tmpdir(), 'velmorast-build-'));
  const served = await serve(dir);
  try {
    fs.cpSync(build, dir, { recursive: true });
    await p.page.goto(served.url);
    await p.firstPrompt();
    await p.waitServiceWorker();
    const caches = () => p.page.evaluate(() => caches.keys());
    const first = await caches();
    assert.equal(first.length, 1);
    assert.match(first[0], /^velmorast-[0-9a-f]{16}$/);
    // A new build: another page, and the service worker that goes with it.
    const page = path.join(dir, 'index.html');
    fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace('<h1>Velmorast</h1>', '<h1>Velmorast, di nuovo</h1>'));
    execFileSync('node', [path.join(root, 'web/strumenti/versione.js'), dir]);
    await p.page.reload();
    await p.firstPrompt();
    await p.waitUntil('the new cache alone', async () => {
      const now = await caches();
      return now.length === 1 && now[0] !== first[0];
    });
    await p.page.reload();
    await p.firstPrompt();
    assert.equal(await p.page.$eval('h1', (e) => e.textContent), 'Velmorast, di nuovo');
  } finally {
    served.server.closeAllConnections();
    served.server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

const downloadFailures = [
  { name: 'no network', fail: (r) => r.abort('internetdisconnected'),
    status: "L'esercizio non è potuto partire: non è stato possibile scaricare velmorast.wasm: la rete non risponde. " +
      'Controlla la connessione e premi «Ricomincia» per riprovare.' },
  { name: 'a 404', fail: (r) => r.respond({ status: 404, body: 'no' }),
    status: "L'esercizio non è potuto partire: velmorast.wasm non si trova sul server (risposta 404). " +
      'Controlla la connessione e premi «Ricomincia» per riprovare.' },
];
pageTest('a failed download is said in Italian and Ricomincia tries it again', async (p) => {
  await p.waitServiceWorker();
  await p.dropServiceWorker();
  for (const c of downloadFailures) {
    let failing = true;
    await p.page.setRequestInterception(true);
    const handler = (r) => {
      if (r.isInterceptResolutionHandled()) return;
      if (failing && r.url().endsWith('/velmorast.wasm')) c.fail(r);
      else r.continue();
    };
    p.page.on('request', handler);
    await p.page.reload();
    await p.waitUntil(`the failure (${c.name})`, async () => (await p.status()).includes('non è potuto'));
    assert.equal(await p.status(), c.status, c.name);
    failing = false;
    await p.restart();
    await p.type('3\r');
    await p.expectSecondScreen(3);
    p.page.off('request', handler);
    await p.page.setRequestInterception(false);
    await p.dropServiceWorker();
  }
});

pageTest('opened from the file itself: the page says, in Italian, to open it through a server', async (p) => {
  await p.page.goto('file://' + path.join(build, 'index.html'));
  await p.waitUntil('the message', async () => (await p.status()).includes('server'));
  assert.equal(await p.status(), 'Questa pagina va aperta attraverso un server web, non dal file: per esempio con ' +
    '«python3 -m http.server -d build-web» nella cartella del progetto, poi http://localhost:8000/ nel browser.');
  await p.page.click('#ricomincia');
  assert.match(await p.status(), /python3 -m http\.server -d build-web/);
});

// Drags the mouse over the terminal's cells, from (row, col) to (row, col).
async function dragSelect(p, from, to) {
  const box = await p.page.$eval('.xterm-screen', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width / terminale.cols, h: r.height / terminale.rows };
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
    const selected = await p.page.evaluate(() => terminale.getSelection());
    assert.match(selected, /\*\(p\+0\)[\s\S]*\*\(p\+3\)/);
    for (const m of modifiers) await p.page.keyboard.down(m);
    await p.page.keyboard.press('c');
    for (const m of [...modifiers].reverse()) await p.page.keyboard.up(m);
    await p.settle(150);
    const copied = await p.page.evaluate(() => window.copied.pop());
    assert.equal(copied, selected, `${modifiers.join('+')}+C copied something else`);
    assert.equal(await p.page.evaluate(() => terminale.getSelection()), selected, 'the selection is lost');
    assert.deepEqual((await p.screen()).rows, before.rows, `${modifiers.join('+')}+C reached the program`);
    assert.equal(await p.status(), 'Esercizio in corso.');
  }
  await p.page.evaluate(() => terminale.clearSelection());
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

unitTest('serve.js: gzip when asked, the type, how long to keep, and 304 for what the browser has', async () => {
  const http = require('http');
  const zlib = require('zlib');
  const { server, url } = await serve(build);
  const get = (file, headers = {}) => new Promise((resolve, reject) => {
    http.get(url + file, { headers }, (r) => {
      const parts = [];
      r.on('data', (d) => parts.push(d));
      r.on('end', () => resolve({ status: r.statusCode, headers: r.headers, body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
  try {
    const cases = [
      { file: '', path: 'index.html', type: 'text/html; charset=utf-8', gzip: true, keep: 'no-cache' },
      { file: 'velmorast.wasm', type: 'application/wasm', gzip: true, keep: 'no-cache' },
      { file: 'xterm.js', type: 'text/javascript; charset=utf-8', gzip: true, keep: 'no-cache' },
      { file: 'sw.js', type: 'text/javascript; charset=utf-8', gzip: true, keep: 'no-cache' },
      { file: 'manifest.webmanifest', type: 'application/manifest+json', gzip: true, keep: 'no-cache' },
      { file: 'icona-192.png', type: 'image/png', gzip: false, keep: 'public, max-age=86400' },
    ];
    for (const c of cases) {
      const data = fs.readFileSync(path.join(build, c.path || c.file));
      const zipped = await get(c.file, { 'Accept-Encoding': 'gzip, deflate, br' });
      assert.equal(zipped.status, 200);
      assert.equal(zipped.headers['content-type'], c.type);
      assert.equal(zipped.headers['cache-control'], c.keep);
      assert.equal(zipped.headers['content-encoding'], c.gzip ? 'gzip' : undefined, c.file);
      assert.ok((c.gzip ? zlib.gunzipSync(zipped.body) : zipped.body).equals(data), c.file);
      const plain = await get(c.file);
      assert.equal(plain.headers['content-encoding'], undefined);
      assert.ok(plain.body.equals(data));
      if (c.gzip) assert.notEqual(plain.headers.etag, zipped.headers.etag, 'one ETag for two bodies');
      const again = await get(c.file, { 'Accept-Encoding': 'gzip', 'If-None-Match': zipped.headers.etag });
      assert.equal(again.status, 304);
      assert.equal(again.body.length, 0);
    }
    assert.equal((await get('nothing-here.js')).status, 404);
    assert.equal((await get('..%2f..%2fetc%2fpasswd')).status, 404);
  } finally {
    server.closeAllConnections();
    server.close();
  }
});

// ---------------------------------------------------------------------------

async function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no result after ${ms / 1000} s`)), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

async function main() {
  let passed = 0;
  let failed = 0;
  const report = (name, error) => {
    if (error) {
      failed++;
      console.log(`FAIL ${name}\n  ${String(error.stack || error).split('\n').join('\n  ')}`);
    } else {
      passed++;
      console.log(`ok   ${name}`);
    }
  };

  for (const t of nodeTests) {
    try {
      await t.fn();
      report(`tty: ${t.name}`);
    } catch (e) {
      report(`tty: ${t.name}`, e);
    }
  }

  const servers = [];
  const versions = [];
  try {
    const urls = {};
    for (const [name, dir] of [['normal', build], ['failingNew', failingNewBuild]]) {
      if (!fs.existsSync(path.join(dir, 'index.html'))) throw new Error(`${dir}/index.html missing: run scripts/web-test.sh`);
      const served = await serve(dir);
      servers.push(served.server);
      urls[name] = served.url;
    }
    for (const engine of engineList()) {
      let browser = null;
      try {
        browser = await launch(engine);
        versions.push(`${engine} ${browser.version}`);
        console.log(`browser: ${engine}, ${browser.version}, headless`);
        for (const t of browserTests) {
          const name = `page (${engine}): ${t.name}`;
          if (process.env.VELMORAST_ONLY && !t.name.includes(process.env.VELMORAST_ONLY)) continue;
          if (t.skip[engine]) {
            skipped.push({ engine, name: t.name, why: t.skip[engine] });
            console.log(`skip ${name}: ${t.skip[engine]}`);
            continue;
          }
          // A context of its own: no cache, no service worker, no storage from the test before.
          const context = await browser.browser.createBrowserContext();
          const page = await context.newPage();
          const p = new Page(page, urls[t.build], engine, t.name);
          try {
            await withTimeout((async () => {
              await p.open();
              await t.fn(p);
              assert.deepEqual(p.errors, [], 'errors in the page');
            })(), 60000, t.name);
            report(name);
          } catch (e) {
            report(name, e);
          }
          await context.close().catch(() => {});
        }
      } catch (e) {
        report(`page (${engine}): starting the browser`, e);
      } finally {
        if (browser) await browser.close();
      }
    }
  } catch (e) {
    report('page: starting the servers', e);
  } finally {
    for (const server of servers) {
      server.closeAllConnections();
      server.close();
    }
  }

  console.log(`browsers: ${versions.join('; ')}`);
  const said = new Set(skipped.map((s) => `skipped in ${s.engine}: ${s.name}: ${s.why}`));
  for (const line of said) console.log(line);
  console.log(`web: ${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main();
