// Serving the page: its manifest and icons, the service worker (offline
// after one visit, a new build reaching a returning visitor), a failed
// download, and the page opened from the file itself.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const { pageTest, root } = require('./page.js');
const { firstScreen } = require('./texts.js');
const { build } = require('./config.js');
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));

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
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmorast-build-'));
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
    // The new version waits until the page's button asks for it.
    await p.page.waitForSelector('#aggiornamento button');
    await Promise.all([p.page.waitForNavigation(), p.page.click('#aggiornamento button')]);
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

// The page arrives slowly: its end (xterm's script onwards) is held back
// until the page has started the program's worker, which it does as soon as
// the program is compiled. The first screen then waits in the page for the
// terminal, and shows whole.
pageTest('on a slow line the first run starts before the terminal has arrived, and its first screen shows whole', async (p) => {
  const http = require('http');
  const backend = await serve(build);
  const html = fs.readFileSync(path.join(build, 'index.html'));
  const cut = html.indexOf('<script>/* xterm.js');
  assert.ok(cut > 0, 'xterm\'s script is not inside the page');
  let release;
  const started = new Promise((resolve) => { release = resolve; });
  const front = http.createServer((req, res) => {
    if (req.url === '/') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
      res.write(html.subarray(0, cut));
      started.then(() => res.end(html.subarray(cut)));
    } else if (req.url === '/__worker-started') {
      release();
      res.writeHead(204).end();
    } else {
      http.get(backend.url + req.url.slice(1), { headers: req.headers }, (r) => {
        res.writeHead(r.statusCode, r.headers);
        r.pipe(res);
      });
    }
  });
  await new Promise((resolve) => front.listen(0, '127.0.0.1', resolve));
  try {
    // Each worker the page makes, and whether xterm's script had run then.
    await p.page.evaluateOnNewDocument(() => {
      const Original = window.Worker;
      window.workersMade = [];
      window.Worker = function Worker(url) {
        const early = typeof Terminal === 'undefined';
        window.workersMade.push(early ? 'before the terminal' : 'after');
        if (early) fetch('/__worker-started');
        return new Original(url);
      };
    });
    await p.page.goto(`http://127.0.0.1:${front.address().port}/`);
    await p.firstPrompt();
    await p.expectScreen(firstScreen);
    assert.deepEqual(await p.page.evaluate(() => window.workersMade), ['before the terminal']);
    await p.type('5\r');
    await p.expectSecondScreen(5);
    await p.waitUntil('the block in the panel', async () => (await p.page.$$('#memoria-celle tr')).length === 5);
    assert.deepEqual(p.errors, []);
  } finally {
    release();
    front.closeAllConnections();
    front.close();
    backend.server.closeAllConnections();
    backend.server.close();
  }
});

const downloadFailures = [
  { name: 'no network', fail: (r) => r.abort('internetdisconnected'),
    status: "L'esercizio non è potuto partire: non è stato possibile scaricare velmorast.wasm: la rete non risponde. " +
      'Controlla la connessione e premi «Ricomincia» per riprovare.' },
  { name: 'a 404', fail: (r) => r.respond({ status: 404, body: 'no' }),
    status: "L'esercizio non è potuto partire: velmorast.wasm non si trova sul server (risposta 404). " +
      "Manca un file dell'esercizio: chi lo pubblica deve copiare sul server tutta la cartella build-web. " +
      'Poi premi «Ricomincia» per riprovare.' },
  { name: 'a 500', fail: (r) => r.respond({ status: 500, body: 'no' }),
    status: "L'esercizio non è potuto partire: il server ha risposto con un errore a velmorast.wasm (risposta 500). " +
      'Riprova tra poco con «Ricomincia».' },
];
pageTest('a failed download is said in Italian (a missing file as missing, not the network) and Ricomincia tries it again', async (p) => {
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
