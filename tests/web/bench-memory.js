// Figures for the memory panel (printed, not checked): the program's
// download gzipped, the line table included, the time from Enter to
// the last row of a 99-row table with step mode off, and in step mode the
// time from a click on «Avanti» to the next stop drawn (its words in the
// panel), in headless Chromium from a local server.
// Usage: node tests/web/bench-memory.js [BUILD_DIR] [RUNS]
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const { launch, root } = require('./browser.js');
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));

const build = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const runs = Number(process.argv[3] || 10);
const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;
const gzip = (data) => zlib.gzipSync(data, { level: 9 }).length;

function sizes() {
  let program = 0;
  for (const f of ['velmorast.js', 'velmorast.wasm']) program += gzip(fs.readFileSync(path.join(build, f)));
  const page = fs.readFileSync(path.join(build, 'index.html'), 'utf8');
  // The line table travels inside the page, as a JSON script block.
  const table = page.match(/<script type="application\/json" id="righe">([^<]*)<\/script>/);
  const tableGz = table ? gzip(Buffer.from(table[1])) : 0;
  console.log(`program download: velmorast.js + velmorast.wasm ${kb(program)} gzipped` +
    (table ? `, line table ${kb(tableGz)} gzipped, together ${kb(program + tableGz)}` : ', no line table'));
}

function summary(what, times) {
  times.sort((a, b) => a - b);
  const n = times.length;
  const median = n % 2 ? times[(n - 1) / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  console.log(`${what}: median ${median.toFixed(1)} ms of ${n}, best ${times[0].toFixed(1)} ms, worst ${times[n - 1].toFixed(1)} ms`);
}

// Milliseconds from the Enter key to the row *(p+98) drawn in the terminal.
async function enterToLastRow(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector('.xterm-rows')?.textContent.includes('desiderata :'),
    { polling: 'mutation', timeout: 30000 });
  await page.keyboard.type('99');
  await page.waitForFunction(() => document.querySelector('.xterm-rows').textContent.includes(': 99'),
    { polling: 'mutation', timeout: 30000 });
  await page.evaluate(() => {
    window.fineTabella = new Promise((resolve) => {
      const rows = document.querySelector('.xterm-rows');
      new MutationObserver(() => {
        if (rows.textContent.includes('*(p+98)')) resolve(performance.now());
      }).observe(rows, { childList: true, subtree: true, characterData: true });
    });
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') window.invio = performance.now();
    }, { capture: true, once: true });
  });
  await page.keyboard.press('Enter');
  return page.evaluate(async () => (await window.fineTabella) - window.invio);
}

// Milliseconds from each click on «Avanti» to the next stop's words drawn,
// through the first `stops` stops of a 99-element try in step mode.
async function avantiToNextStop(page, url, stops) {
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector('.xterm-rows')?.textContent.includes('desiderata :'),
    { polling: 'mutation', timeout: 30000 });
  await page.evaluate(() => {
    window.passi = [];
    let click = null;
    const avanti = document.getElementById('avanti');
    avanti.addEventListener('click', () => { click = performance.now(); }, true);
    new MutationObserver(() => {
      if (click !== null && avanti.getAttribute('aria-disabled') === 'false') {
        window.passi.push(performance.now() - click);
        click = null;
      }
    }).observe(document.getElementById('memoria-passo'), { childList: true, characterData: true, subtree: true });
  });
  // On, whatever the last page left (the page may keep the mode).
  if (await page.$eval('#passo', (b) => b.getAttribute('aria-pressed')) !== 'true') await page.click('#passo');
  await page.evaluate(() => velmorast.terminale.focus());
  await page.keyboard.type('99\r');
  await page.waitForFunction(() => document.getElementById('avanti').getAttribute('aria-disabled') === 'false',
    { polling: 'mutation', timeout: 30000 });
  for (let k = 0; k < stops; k++) {
    await page.click('#avanti');
    await page.waitForFunction((n) => window.passi.length === n, { polling: 'mutation', timeout: 30000 }, k + 1);
  }
  return page.evaluate(() => window.passi);
}

async function main() {
  sizes();
  const { server, url } = await serve(build);
  const chromium = await launch();
  const times = [];
  const steps = [];
  try {
    const page = await chromium.browser.newPage();
    for (let i = 0; i < runs; i++) times.push(await enterToLastRow(page, url));
    for (let i = 0; i < Math.max(1, Math.round(runs / 5)); i++) steps.push(...await avantiToNextStop(page, url, 40));
  } finally {
    await chromium.close();
    server.closeAllConnections();
    server.close();
  }
  console.log('(headless Chromium, local server, step mode off)');
  summary('Enter to the last row of a 99-row table', times);
  summary('«Avanti» to the next stop drawn (step mode, 99 elements)', steps);
}

main().catch((e) => {
  console.error(`bench-memory.js: ${e.stack || e}`);
  process.exitCode = 1;
});
