// Figures for the browser build (printed, not checked): what the page
// downloads, raw and gzipped, the bytes the project's server sends for a
// first visit, and the time from the start of the navigation to the first
// prompt shown in the terminal, in each browser of the list (headless
// Chromium and Firefox ESR): empty cache, loaded again, reloaded offline,
// and (Chromium only: its DevTools protocol emulates the line) on a slow
// school line of 1.6 Mbit/s with 150 ms of latency.
// Usage: node tests/web/bench.js [BUILD_DIR] [RUNS]
// (VELMORAST_BROWSERS=chromium or firefox for one browser only;
// VELMORAST_SERVER=path/to/serve.js measures with another server module)
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const { launch, engineList, root } = require('./browser.js');
const { serve } = require(path.resolve(process.env.VELMORAST_SERVER || path.join(root, 'web/strumenti/serve.js')));

const build = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const runs = Number(process.argv[3] || 10);
const slowRuns = Math.max(1, Math.min(runs, 3));
const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;

function sizes() {
  const groups = {
    'program (velmorast.js + velmorast.wasm)': ['velmorast.js', 'velmorast.wasm'],
    'terminal (xterm.js + xterm.css)': ['xterm.js', 'xterm.css'],
    'page (index.html, with the source and its line table, and what else it loads)':
      // Files only: laboratorio/ is fetched at the first «Modifica» (bench-laboratorio.js).
      fs.readdirSync(build).filter((f) => !/^(velmorast|xterm)\./.test(f) && fs.statSync(path.join(build, f)).isFile()).sort(),
  };
  let rawAll = 0;
  let gzAll = 0;
  for (const [name, files] of Object.entries(groups)) {
    let raw = 0;
    let gz = 0;
    for (const f of files) {
      const data = fs.readFileSync(path.join(build, f));
      const g = zlib.gzipSync(data, { level: 9 }).length;
      console.log(`  ${f.padEnd(22)} ${kb(data.length).padStart(11)} raw ${kb(g).padStart(11)} gzip -9`);
      raw += data.length;
      gz += g;
    }
    console.log(`${name}: ${kb(raw)} raw, ${kb(gz)} gzipped`);
    rawAll += raw;
    gzAll += gz;
  }
  console.log(`all the files: ${kb(rawAll)} raw, ${kb(gzAll)} gzipped`);
}

// Milliseconds from the start of the navigation to the prompt in the
// rendered rows of the terminal.
async function loadToPrompt(page, url, reload = false, timeout = 30000) {
  if (reload) await page.reload({ waitUntil: 'domcontentloaded' });
  else await page.goto(url, { waitUntil: 'domcontentloaded' });
  const handle = await page.waitForFunction(() => {
    const rows = document.querySelector('.xterm-rows');
    return rows && rows.textContent.includes('desiderata :') && performance.now();
  }, { polling: 'mutation', timeout });
  return handle.jsonValue();
}

function summary(what, times) {
  times.sort((a, b) => a - b);
  const n = times.length;
  const median = n % 2 ? times[(n - 1) / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  console.log(`  page load to first prompt, ${what}: median ${median.toFixed(1)} ms of ${n}, ` +
    `best ${times[0].toFixed(1)} ms, worst ${times[n - 1].toFixed(1)} ms`);
}

async function firstPrompt(engine) {
  const { server, url } = await serve(build);
  const sockets = new Set();
  server.on('connection', (s) => sockets.add(s));
  const browser = await launch(engine);
  console.log(`${engine} (${browser.version}, headless, local server):`);
  const cold = [];
  const warm = [];
  const offline = [];
  const slow = [];
  let wire = 0;
  try {
    for (let i = 0; i < runs; i++) {
      const context = await browser.browser.createBrowserContext();  // empty cache, no service worker
      const page = await context.newPage();
      sockets.clear();
      cold.push(await loadToPrompt(page, url));
      await new Promise((resolve) => setTimeout(resolve, 300));  // what the page fetches after the prompt
      if (i === 0) wire = [...sockets].reduce((sum, s) => sum + s.bytesWritten, 0);
      await context.close();
    }
    console.log(`  bytes on the wire for a first visit (headers included): ${kb(wire)}`);
    summary('empty cache', cold);

    const context = await browser.browser.createBrowserContext();
    const page = await context.newPage();
    await loadToPrompt(page, url);
    await new Promise((resolve) => setTimeout(resolve, 500));  // the service worker, if any, settles
    for (let i = 0; i < runs; i++) warm.push(await loadToPrompt(page, url, true));
    summary('loaded again', warm);
    await page.setOfflineMode(true);
    try {
      for (let i = 0; i < runs; i++) offline.push(await loadToPrompt(page, url, true, 5000));
      summary('reloaded offline', offline);
    } catch (e) {
      console.log(`  page load to first prompt, reloaded offline: fails (${String(e.message).split('\n')[0]})`);
    }
    await context.close();

    if (engine === 'chromium') {
      for (let i = 0; i < slowRuns; i++) {
        const c = await browser.browser.createBrowserContext();
        const p = await c.newPage();
        const cdp = await p.createCDPSession();
        await cdp.send('Network.enable');
        await cdp.send('Network.emulateNetworkConditions', {
          offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 1.6e6 / 8,
        });
        slow.push(await loadToPrompt(p, url));
        await c.close();
      }
      summary('empty cache, 1.6 Mbit/s and 150 ms line', slow);
    } else {
      console.log(`  slow line: not measured in ${engine} (the line is emulated through Chromium's DevTools protocol)`);
    }
  } finally {
    await browser.close();
    server.closeAllConnections();
    server.close();
  }
}

async function main() {
  sizes();
  for (const engine of engineList()) await firstPrompt(engine);
}

main().catch((e) => {
  console.error(`bench.js: ${e.stack || e}`);
  process.exitCode = 1;
});
