// Figures for the browser build (printed, not checked): what the page
// downloads, raw and gzipped, and the time from loading the page to the
// first prompt shown in the terminal, in headless Chromium from a local
// server, with an empty cache each time.
// Usage: node tests/web/bench.js [BUILD_DIR] [RUNS]
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const { launch, root } = require('./browser.js');
const { serve } = require(path.join(root, 'web/serve.js'));

const build = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const runs = Number(process.argv[3] || 10);
const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;

function sizes() {
  const groups = {
    'program (velmorast.js + velmorast.wasm)': ['velmorast.js', 'velmorast.wasm'],
    'terminal (xterm.js + xterm.css)': ['xterm.js', 'xterm.css'],
    'page (index.html, with the source and its line table; memoria.js)': ['index.html', 'memoria.js'],
  };
  let rawAll = 0;
  let gzAll = 0;
  for (const [name, files] of Object.entries(groups)) {
    let raw = 0;
    let gz = 0;
    for (const f of files) {
      const data = fs.readFileSync(path.join(build, f));
      const g = zlib.gzipSync(data, { level: 9 }).length;
      console.log(`  ${f.padEnd(16)} ${kb(data.length).padStart(11)} raw ${kb(g).padStart(11)} gzip -9`);
      raw += data.length;
      gz += g;
    }
    console.log(`${name}: ${kb(raw)} raw, ${kb(gz)} gzipped`);
    rawAll += raw;
    gzAll += gz;
  }
  console.log(`everything the page downloads: ${kb(rawAll)} raw, ${kb(gzAll)} gzipped`);
}

// Milliseconds from the start of the navigation to the prompt in the
// rendered rows of the terminal.
async function loadToPrompt(page, url) {
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  const handle = await page.waitForFunction(() => {
    const rows = document.querySelector('.xterm-rows');
    return rows && rows.textContent.includes('desiderata :') && performance.now();
  }, { polling: 'mutation', timeout: 30000 });
  return handle.jsonValue();
}

function summary(what, times) {
  times.sort((a, b) => a - b);
  const n = times.length;
  const median = n % 2 ? times[(n - 1) / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  console.log(`page load to first prompt, ${what}: median ${median.toFixed(1)} ms of ${n}, ` +
    `best ${times[0].toFixed(1)} ms, worst ${times[n - 1].toFixed(1)} ms`);
}

async function firstPrompt() {
  const { server, url } = await serve(build);
  const chromium = await launch();
  const cold = [];
  const warm = [];
  try {
    for (let i = 0; i < runs; i++) {
      const context = await chromium.browser.createBrowserContext();  // empty cache
      const page = await context.newPage();
      cold.push(await loadToPrompt(page, url));
      await context.close();
    }
    const page = await chromium.browser.newPage();  // the same page loaded again: cached
    await loadToPrompt(page, url);
    for (let i = 0; i < runs; i++) warm.push(await loadToPrompt(page, url));
  } finally {
    await chromium.close();
    server.closeAllConnections();
    server.close();
  }
  console.log('(headless Chromium, local server)');
  summary('empty cache', cold);
  summary('loaded again', warm);
}

sizes();
firstPrompt().catch((e) => {
  console.error(`bench.js: ${e.stack || e}`);
  process.exitCode = 1;
});
