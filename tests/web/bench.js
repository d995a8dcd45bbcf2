// Figures for the browser build (printed, not checked), for one build or
// several side by side in one run (an old build and a new one: the same
// machine, the same moment, the runs taken in turn):
// - what the page downloads, gzipped and with brotli, the program's debug
//   information that the page carries (the lesson's line table and its
//   variables' places) counted with the program;
// - in each browser of the list (headless Chromium and Firefox ESR), from
//   the project's server: the bytes a first visit takes, the time from the
//   start of the navigation to the first prompt with an empty cache, loaded
//   again and reloaded offline, from Enter to the last row of a 99-row
//   table (step mode off), and in step mode from a click on «Avanti» to
//   the next stop drawn (the panel's sentence and «Avanti» again, then a
//   frame), for every stop of a try of 5;
// - Chromium only (its DevTools protocol emulates the line): the first
//   prompt with an empty cache on a slow school line of 1.6 Mbit/s and
//   150 ms of latency.
// Usage: node tests/web/bench.js [BUILD_DIR...] [RUNS]   (default build-web, 10 runs)
// (VELMORAST_BROWSERS=chromium or firefox for one browser only;
// VELMORAST_SERVER=path/to/serve.js measures with another server module;
// VELMORAST_BENCH_PREVEDI=1 steps with «Prevedi» on, its question at each
// stop left unanswered, where the build has it)
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const { launch, engineList, root } = require('./browser.js');
const { serve } = require(path.resolve(process.env.VELMORAST_SERVER || path.join(root, 'web/strumenti/serve.js')));

const args = process.argv.slice(2);
const runs = Number(args.find((a) => /^\d+$/.test(a)) || 10);
const builds = args.filter((a) => !/^\d+$/.test(a)).map((b) => path.resolve(b));
if (builds.length === 0) builds.push(path.join(root, 'build-web'));
const slowRuns = Math.max(1, Math.min(runs, 3));
const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;
const gzip = (data) => zlib.gzipSync(data, { level: 9 }).length;
const brotli = (data) => zlib.brotliCompressSync(data, {
  params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length },
}).length;
const name = (build) => path.relative(process.cwd(), build) || '.';

function sizes(build) {
  console.log(`${name(build)}: sizes`);
  // What a first visit loads: files, not the Laboratorio's folder (fetched
  // when the Laboratorio is first opened) nor the precompressed copies.
  const files = fs.readdirSync(build).filter((f) => fs.statSync(path.join(build, f)).isFile() && !/\.(gz|br)$/.test(f));
  const groups = {
    'program (velmorast.js + velmorast.wasm)': ['velmorast.js', 'velmorast.wasm'],
    'terminal (xterm.js + xterm.css)': files.filter((f) => /^xterm\./.test(f)).sort(),
    'page (index.html, with the source and its line table, and what else it loads)':
      files.filter((f) => !/^(velmorast|xterm)\./.test(f)).sort(),
  };
  const all = { raw: 0, gz: 0, br: 0 };
  const totals = {};
  for (const [group, list] of Object.entries(groups)) {
    const t = { raw: 0, gz: 0, br: 0 };
    for (const f of list) {
      const data = fs.readFileSync(path.join(build, f));
      const s = { raw: data.length, gz: gzip(data), br: brotli(data) };
      console.log(`    ${f.padEnd(22)} ${kb(s.raw).padStart(10)} raw ${kb(s.gz).padStart(10)} gzip -9 ${kb(s.br).padStart(10)} brotli`);
      for (const k of Object.keys(t)) t[k] += s[k];
    }
    console.log(`  ${group}: ${kb(t.raw)} raw, ${kb(t.gz)} gzipped, ${kb(t.br)} brotli`);
    for (const k of Object.keys(all)) all[k] += t[k];
    totals[group] = t;
  }
  // The debug information the page needs travels inside index.html, each
  // part a JSON script block.
  const page = fs.readFileSync(path.join(build, 'index.html'), 'utf8');
  const debug = { gz: 0, br: 0 };
  for (const id of ['righe', 'posti']) {
    const block = page.match(new RegExp(`<script type="application/json" id="${id}">([^<]*)</script>`));
    if (block) {
      debug.gz += gzip(Buffer.from(block[1]));
      debug.br += brotli(Buffer.from(block[1]));
    }
  }
  // xterm's script, when the build put it into the page.
  const xterm = page.match(/<script>(\/\* xterm\.js [\s\S]*?)<\/script>/);  // its text has no "</script"
  if (xterm) {
    const data = Buffer.from(xterm[1]);
    console.log(`  xterm's script, inside index.html: ${kb(data.length)} raw, ${kb(gzip(data))} gzipped, ${kb(brotli(data))} brotli`);
  }
  const program = totals['program (velmorast.js + velmorast.wasm)'];
  console.log(`  program with its debug information (line table and variables' places, in index.html): ` +
    `${kb(program.gz + debug.gz)} gzipped, ${kb(program.br + debug.br)} brotli`);
  console.log(`  all the files: ${kb(all.raw)} raw, ${kb(all.gz)} gzipped, ${kb(all.br)} brotli`);
}

const promptShown = () => {
  const rows = document.querySelector('.xterm-rows');
  return rows && rows.textContent.includes('desiderata :') && performance.now();
};

// Milliseconds from the start of the navigation to the prompt in the
// rendered rows of the terminal.
async function loadToPrompt(page, url, reload = false, timeout = 30000) {
  if (reload) await page.reload({ waitUntil: 'domcontentloaded' });
  else await page.goto(url, { waitUntil: 'domcontentloaded' });
  const handle = await page.waitForFunction(promptShown, { polling: 'mutation', timeout });
  return handle.jsonValue();
}

// Milliseconds from the Enter key to the row *(p+98) drawn in the terminal,
// on a page that shows the prompt.
async function enterToLastRow(page) {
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

// Milliseconds from a click on «Avanti» to the next stop drawn, for each
// stop after the first of a stepped try of 5, on a page at the prompt.
const prevedi = process.env.VELMORAST_BENCH_PREVEDI === '1';
async function avantiToStop(page) {
  // «Prevedi» turns step mode on itself.
  await page.click(prevedi && (await page.$('#prevedi')) !== null ? '#prevedi' : '#passo');
  await page.evaluate(() => velmorast.terminale.focus());
  const paused = () => document.getElementById('avanti').getAttribute('aria-disabled') === 'false';
  await page.keyboard.type('5\r');
  await page.waitForFunction(paused, { polling: 'mutation', timeout: 30000 });
  return page.evaluate(() => new Promise((resolve) => {
    const times = [];
    const button = document.getElementById('avanti');
    const sentence = document.getElementById('memoria-passo');
    const next = () => {
      const before = sentence.textContent;
      const start = performance.now();
      const observer = new MutationObserver(() => {
        if (button.getAttribute('aria-disabled') !== 'false' || sentence.textContent === before) return;
        observer.disconnect();
        requestAnimationFrame(() => {
          times.push(performance.now() - start);
          // The stop after delete[] is the last: then the question.
          if (document.querySelector('#memoria-tabella.rilasciato') !== null || times.length >= 8) resolve(times);
          else setTimeout(next, 50);
        });
      });
      observer.observe(document.getElementById('memoria'), { subtree: true, childList: true, characterData: true, attributes: true });
      button.click();
    };
    next();
  }));
}

function summary(what, times) {
  times.sort((a, b) => a - b);
  const n = times.length;
  const median = n % 2 ? times[(n - 1) / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  console.log(`    ${what}: median ${median.toFixed(1)} ms of ${n}, ` +
    `best ${times[0].toFixed(1)} ms, worst ${times[n - 1].toFixed(1)} ms`);
}

async function serveAll() {
  const servers = [];
  for (const build of builds) {
    const { server, url } = await serve(build);
    const sockets = new Set();
    server.on('connection', (s) => sockets.add(s));
    servers.push({ build, server, url, sockets, cold: [], warm: [], offline: [], slow: [], table: [], step: [], wire: 0, encodings: new Set() });
  }
  return servers;
}

// Each measure taken for every build in turn, so that a slower moment of
// the machine falls on all of them.
async function measure(engine, servers) {
  const browser = await launch(engine);
  console.log(`${engine} (${browser.version}, headless, local server):`);
  try {
    for (let i = 0; i < runs; i++) {
      for (const s of servers) {
        const context = await browser.browser.createBrowserContext();  // empty cache, no service worker
        const page = await context.newPage();
        if (i === 0) {
          page.on('response', (r) => {
            if (r.url().startsWith(s.url)) s.encodings.add(`${path.basename(new URL(r.url()).pathname) || '/'}: ${r.headers()['content-encoding'] || 'identity'}`);
          });
        }
        s.sockets.clear();
        s.cold.push(await loadToPrompt(page, s.url));
        await new Promise((resolve) => setTimeout(resolve, 300));  // what the page fetches after the prompt
        if (i === 0) s.wire = [...s.sockets].reduce((sum, k) => sum + k.bytesWritten, 0);
        s.table.push(await enterToLastRow(page));
        await page.keyboard.type('s');
        await page.waitForFunction(() => document.querySelector('.xterm-rows').textContent.includes('desiderata :'),
          { polling: 'mutation', timeout: 30000 });
        s.step.push(...await avantiToStop(page));
        await context.close();
      }
    }
    for (const s of servers) {
      const context = await browser.browser.createBrowserContext();
      const page = await context.newPage();
      await loadToPrompt(page, s.url);
      await new Promise((resolve) => setTimeout(resolve, 500));  // the service worker, if any, settles
      for (let i = 0; i < runs; i++) s.warm.push(await loadToPrompt(page, s.url, true));
      await page.setOfflineMode(true);
      try {
        for (let i = 0; i < runs; i++) s.offline.push(await loadToPrompt(page, s.url, true, 5000));
      } catch (e) {
        s.offline = String(e.message).split('\n')[0];
      }
      await context.close();
    }
    if (engine === 'chromium') {
      for (let i = 0; i < slowRuns; i++) {
        for (const s of servers) {
          const c = await browser.browser.createBrowserContext();
          const p = await c.newPage();
          const cdp = await p.createCDPSession();
          await cdp.send('Network.enable');
          await cdp.send('Network.emulateNetworkConditions', {
            offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 1.6e6 / 8,
          });
          s.slow.push(await loadToPrompt(p, s.url));
          await c.close();
        }
      }
    }
  } finally {
    await browser.close();
  }
  for (const s of servers) {
    console.log(`  ${name(s.build)}:`);
    console.log(`    bytes on the wire for a first visit (headers included): ${kb(s.wire)}`);
    console.log(`    sent as: ${[...s.encodings].sort().join(', ')}`);
    summary('page load to first prompt, empty cache', s.cold);
    summary('page load to first prompt, loaded again', s.warm);
    if (typeof s.offline === 'string') console.log(`    page load to first prompt, reloaded offline: fails (${s.offline})`);
    else summary('page load to first prompt, reloaded offline', s.offline);
    summary('Enter to the last row of a 99-row table (step mode off)', s.table);
    summary(`«Avanti» to the next stop drawn (step mode${prevedi ? ' with «Prevedi»' : ''}, a try of 5, every stop)`, s.step);
    if (engine === 'chromium') summary('page load to first prompt, empty cache, 1.6 Mbit/s and 150 ms line', s.slow);
    else console.log(`    slow line: not measured in ${engine} (the line is emulated through Chromium's DevTools protocol)`);
    for (const k of ['cold', 'warm', 'offline', 'slow', 'table', 'step']) s[k] = [];
    s.encodings.clear();
  }
}

async function main() {
  for (const build of builds) sizes(build);
  const servers = await serveAll();
  try {
    for (const engine of engineList()) await measure(engine, servers);
  } finally {
    for (const { server } of servers) {
      server.closeAllConnections();
      server.close();
    }
  }
}

main().catch((e) => {
  console.error(`bench.js: ${e.stack || e}`);
  process.exitCode = 1;
});
