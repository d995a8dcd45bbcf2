// Figures for the Laboratorio (printed, not checked), in each browser of the
// list (headless Chromium and Firefox ESR), from a local server
// (web/strumenti/serve.js, gzip as a static host sends it, each file
// compressed before the figures are taken):
// - a plain visit: every file the page fetches until its service worker is
//   installed, and whether any of the Laboratorio is among them (the page's
//   own load figures are bench.js's);
// - first use: every file fetched from «Modifica» to «Il compilatore è
//   pronto», raw and as sent (gzip -9), the bytes the server's sockets wrote
//   (headers included), and the time to ready with an empty cache (median of
//   LOADS fresh browser contexts);
// - «Esegui» to the program's first output, compiler loaded (the page's own
//   laboratorio.misure, from the click's handler to the first bytes of
//   output): the first run, then RUNS runs of the lesson's text unchanged and
//   RUNS of a variant (i <= n), medians; and compile+link for each;
// - the tab's memory before «Modifica», with the compiler ready, after the
//   lesson's RUNS runs and after the variant's: the resident (RSS) and
//   proportional (PSS) size of the browser process that holds the tab, from
//   /proc; in Chromium also the V8 heaps and array buffers (wasm memories
//   among them) of the page and of each worker, from the DevTools protocol,
//   and the same once more after a garbage collection in each of them.
// Usage: node tests/web/bench-laboratorio.js [BUILD_DIR] [RUNS] [LOADS]
// (VELMORAST_BROWSERS=chromium or firefox for one browser only)
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const { launch, engineList, root } = require('./browser.js');
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));

const build = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const runs = Number(process.argv[3] || 10);
const loads = Number(process.argv[4] || 3);
const TIMEOUT = 300000;  // a first use on a loaded machine: 100 MB and the compiler's compile

const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;
const mb = (n) => `${(n / 1e6).toFixed(1)} MB`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function median(list) {
  const s = [...list].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}
const spread = (list, unit = 'ms') => `median ${median(list).toFixed(0)} ${unit} of ${list.length}, ` +
  `best ${Math.min(...list).toFixed(0)} ${unit}, worst ${Math.max(...list).toFixed(0)} ${unit}`;

// A teacher's variant: the lesson (the editor's text at first) with one piece replaced.
const VARIANT = {
  name: 'i <= n',
  make(lesson) {
    if (lesson.split('i < n;').length !== 2) throw new Error('"i < n;" is not once in the lesson');
    return lesson.replace('i < n;', 'i <= n;');
  },
};

// What the server sent: each response (path, status, body bytes, encoding)
// and the bytes its sockets wrote, headers included.
function recorder(server) {
  const sockets = new Set();
  let log = [];
  server.on('connection', (s) => sockets.add(s));
  server.on('request', (request, response) => {
    // The server gives its headers to writeHead, which getHeader does not see.
    let headers = {};
    const writeHead = response.writeHead.bind(response);
    response.writeHead = (status, h) => {
      headers = h || {};
      return writeHead(status, h);
    };
    response.on('finish', () => log.push({
      path: decodeURIComponent(new URL(request.url, 'http://x').pathname),
      status: response.statusCode,
      body: Number(headers['Content-Length'] || 0),
      gzip: headers['Content-Encoding'] === 'gzip',
    }));
  });
  const wire = () => [...sockets].reduce((sum, s) => sum + s.bytesWritten, 0);
  return {
    start() {
      log = [];
      const before = wire();
      return { requests: () => log.slice(), wire: () => wire() - before };
    },
  };
}

function printFiles(requests, indent) {
  let raw = 0;
  let sent = 0;
  const groups = new Map();
  for (const r of [...requests].sort((a, b) => a.path.localeCompare(b.path))) {
    const file = path.join(build, r.path.endsWith('/') ? r.path + 'index.html' : r.path);
    const size = r.status === 200 && fs.existsSync(file) ? fs.statSync(file).size : 0;
    raw += size;
    sent += r.body;
    const group = r.path.includes('/laboratorio/clang/') ? 'the compiler (laboratorio/clang/)'
      : r.path.endsWith('/lab.pch') ? 'the precompiled header (lab.pch)'
        : r.path.includes('/laboratorio/') ? 'the rest of laboratorio/ (editor, workers, console objects)' : 'the page\'s own files';
    const g = groups.get(group) || { raw: 0, sent: 0 };
    g.raw += size;
    g.sent += r.body;
    groups.set(group, g);
    console.log(`${indent}${r.path.padEnd(38)} ${String(r.status).padStart(3)} ${kb(size).padStart(12)} raw ` +
      `${kb(r.body).padStart(12)} sent${r.gzip ? ' (gzip -9)' : r.status === 200 ? ' (as it is)' : ''}`);
  }
  if (groups.size > 1) {
    for (const [name, g] of groups) console.log(`${indent}${name}: ${mb(g.raw)} raw, ${mb(g.sent)} sent`);
  }
  console.log(`${indent}${requests.length} responses: ${mb(raw)} raw, ${mb(sent)} of bodies sent`);
}

// The browser process that holds the tab: of the content processes
// (Chromium's renderers, Firefox's "tab" processes), one with a worker's
// thread (the lesson always runs in a worker), the one of them that has
// spent the most CPU time (the page, its lesson and the compiler run there).
function processes(rootPid) {
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push({ pid: Number(d), cpu: Number(fields[11]) + Number(fields[12]) });
    } catch { /* gone meanwhile */ }
  }
  const all = [];
  const walk = (pid) => { for (const c of children.get(pid) || []) { all.push(c); walk(c.pid); } };
  walk(rootPid);
  return all;
}

function tabProcess(engine, rootPid) {
  const content = processes(rootPid).filter(({ pid }) => {
    try {
      // Chromium writes its arguments back as one line: words, not NUL-separated.
      const line = ` ${fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ')} `;
      return engine === 'chromium'
        ? / --type=renderer /.test(line) && !/ --(top-chrome-webui|extension-process)/.test(line)
        : / -contentproc /.test(line) && / tab\s*$/.test(line);
    } catch {
      return false;
    }
  });
  const threads = (pid) => {
    try {
      return fs.readdirSync(`/proc/${pid}/task`).map((t) => {
        try {
          return fs.readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim();
        } catch {
          return '';
        }
      });
    } catch {
      return [];
    }
  };
  for (const c of content) c.worker = threads(c.pid).some((name) => /^(DedicatedWorker|DOM Worker)/.test(name)) ? 1 : 0;
  content.sort((a, b) => b.worker - a.worker || b.cpu - a.cpu);
  if (content.length === 0) return null;
  const rollup = fs.readFileSync(`/proc/${content[0].pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)[1]) * 1024;
  return { pid: content[0].pid, rss: field('Rss'), pss: field('Pss') };
}

// Chromium: each target's V8 heap in use and its array buffers' backing
// stores (the wasm memories are there), from Runtime.getHeapUsage.
async function v8Heaps(page, session) {
  const out = [];
  const add = async (name, client) => {
    try {
      const h = await client.send('Runtime.getHeapUsage');
      out.push({ name, used: h.usedSize, buffers: h.backingStorageSize || 0 });
    } catch { /* a worker ending meanwhile */ }
  };
  await add('page', session);
  for (const w of page.workers()) {
    const u = w.url();
    const name = u.includes('compilatore.js') ? 'compiler worker' : u.includes('esecuzione.js') ? 'program worker'
      : u.startsWith('blob:') ? 'lesson worker' : path.basename(u);
    await add(name, w.client);
  }
  return out;
}

async function memory(engine, browser, page, session, label, rows) {
  const tab = tabProcess(engine, browser.browser.process().pid);
  const row = { label, tab };
  if (engine === 'chromium') row.heaps = await v8Heaps(page, session);
  rows.push(row);
}

function printMemory(engine, rows) {
  console.log(engine === 'chromium'
    ? '  the tab\'s memory (the renderer process that holds the tab, from /proc: RSS resident, PSS with shared pages split among processes; ' +
      'V8 heap used + array buffers, wasm memories included, of the page and its workers, from the DevTools protocol; no garbage collection forced):'
    : '  the tab\'s memory (the content process that holds the tab, from /proc: RSS resident, PSS with shared pages split among processes; ' +
      'Firefox gives a page no per-worker or wasm memory figure without about:memory; no garbage collection forced):');
  const first = rows[0].tab;
  for (const { label, tab, heaps } of rows) {
    let line = `    ${label.padEnd(34)} `;
    if (tab === null) line += 'no content process found';
    else {
      line += `RSS ${mb(tab.rss).padStart(9)}, PSS ${mb(tab.pss).padStart(9)}`;
      if (tab !== first && first !== null) line += ` (+${mb(tab.rss - first.rss)} RSS)`;
      line += ` [pid ${tab.pid}]`;
    }
    console.log(line);
    if (heaps) {
      console.log(`      ${heaps.map((h) => `${h.name} ${mb(h.used)} + ${mb(h.buffers)}`).join('; ')}`);
    }
  }
}

const promptShown = () => document.querySelector('.xterm-rows')?.textContent.includes('desiderata :');

// Until the page's service worker controls it, then a moment for what it fetches.
async function plainVisit(page, url) {
  await page.goto(url);
  await page.waitForFunction(promptShown, { polling: 'mutation', timeout: TIMEOUT });
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { polling: 50, timeout: TIMEOUT });
  await sleep(500);
}

// «Modifica», then until the Laboratorio says the compiler is ready; the
// milliseconds between, in the page.
async function modificaToReady(page) {
  await page.evaluate(() => {
    window.__pronto = new Promise((resolve) => {
      let clicked = 0;
      document.getElementById('modifica').addEventListener('click', () => { clicked = performance.now(); }, { capture: true, once: true });
      const seen = () => document.getElementById('laboratorio-stato')?.textContent.includes('Il compilatore è pronto');
      new MutationObserver((_, observer) => {
        if (clicked && seen()) {
          observer.disconnect();
          resolve(performance.now() - clicked);
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  });
  await page.click('#modifica');
  return page.evaluate(() => window.__pronto);
}

// «Esegui» on source, until its first output and the lesson's first prompt;
// the page's own figures for that run.
async function run(page, source) {
  const before = await page.evaluate((s) => {
    velmorast.laboratorio.editor().metti(s);
    return velmorast.laboratorio.misure.primaUscita.length;
  }, source);
  await page.click('#esegui');
  await page.waitForFunction((n) => velmorast.laboratorio.misure.primaUscita.length > n, { polling: 20, timeout: TIMEOUT }, before);
  await page.waitForFunction(promptShown, { polling: 'mutation', timeout: TIMEOUT });
  return page.evaluate(() => {
    const m = velmorast.laboratorio.misure;
    return { first: m.primaUscita[m.primaUscita.length - 1], compile: m.compilazione[m.compilazione.length - 1] };
  });
}

// Every file of the build asked once for gzip, so the server has made (and
// keeps) its gzip -9 before any figure is taken: a static host sends files
// compressed beforehand, while this one compresses each at its first
// request (some seconds for the compiler's 75 MB).
function warm(url) {
  const files = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      if (e.isDirectory()) walk(path.join(dir, e.name));
      else files.push(path.relative(build, path.join(dir, e.name)).split(path.sep).join('/'));
    }
  };
  walk(build);
  return Promise.all(files.map((f) => new Promise((resolve, reject) => {
    http.get(new URL(f, url), { headers: { 'Accept-Encoding': 'gzip' } }, (response) => {
      response.resume();
      response.on('end', resolve);
    }).on('error', reject);
  })));
}

async function measure(engine) {
  const { server, url } = await serve(build);
  await warm(url);
  const record = recorder(server);
  const browser = await launch(engine);
  console.log(`${engine} (${browser.version}, headless, local server):`);
  const ready = [];
  const mem = [];
  try {
    for (let k = 0; k < loads; k++) {
      const context = await browser.browser.createBrowserContext();  // empty cache, no service worker
      const page = await context.newPage();
      const session = engine === 'chromium' ? await page.createCDPSession() : null;
      const visit = record.start();
      await plainVisit(page, url);
      const plain = visit.requests();
      const early = plain.filter((r) => r.path.includes('/laboratorio/'));
      if (k === 0) {
        console.log(`  a plain visit, up to the service worker installed: ${kb(visit.wire())} on the wire; the files:`);
        printFiles(plain, '    ');
        console.log(`    (laboratorio.js beside index.html is the hook of «Modifica», ${kb(fs.statSync(path.join(build, 'laboratorio.js')).size)} raw)`);
      }
      console.log(`  the Laboratorio's files fetched before «Modifica» (visit ${k + 1}): ` +
        (early.length ? early.map((r) => r.path).join(', ') : 'none'));
      if (k === 0) await memory(engine, browser, page, session, 'before «Modifica»', mem);

      const first = record.start();
      const ms = await modificaToReady(page);
      ready.push(ms);
      const wire = first.wire();
      const fetched = first.requests();
      await sleep(500);  // anything the page still fetches after the status line
      if (k === 0) {
        console.log(`  first use, «Modifica» to «Il compilatore è pronto»: ${mb(wire)} (${kb(wire)}) on the wire, headers included; the files:`);
        printFiles(fetched, '    ');
        const late = first.requests().slice(fetched.length);
        console.log(`    fetched in the half second after: ${late.length ? late.map((r) => r.path).join(', ') : 'nothing'}`);
        await memory(engine, browser, page, session, 'compiler ready', mem);

        const lesson = await page.evaluate(() => velmorast.laboratorio.editor().testo());
        const variant = VARIANT.make(lesson);
        const start = await run(page, lesson);
        const lessonRuns = [];
        for (let i = 0; i < runs; i++) lessonRuns.push(await run(page, lesson));
        await memory(engine, browser, page, session, `after ${runs + 1} runs of the lesson`, mem);
        const variantRuns = [];
        for (let i = 0; i < runs; i++) variantRuns.push(await run(page, variant));
        await memory(engine, browser, page, session, `after ${runs} more of ${VARIANT.name}`, mem);
        if (engine === 'chromium') {
          // How much of that is garbage: the same after a collection in each target.
          await session.send('HeapProfiler.collectGarbage');
          for (const w of page.workers()) await w.client.send('HeapProfiler.collectGarbage').catch(() => {});
          await memory(engine, browser, page, session, 'the same, garbage collected', mem);
        }
        console.log(`  «Esegui» to the first output, compiler loaded (laboratorio.misure):`);
        console.log(`    first run of the lesson: ${start.first.toFixed(0)} ms (compile+link ${start.compile.toFixed(0)} ms)`);
        for (const [name, list] of [['the lesson unchanged', lessonRuns], [VARIANT.name, variantRuns]]) {
          console.log(`    ${name}: ${spread(list.map((r) => r.first))}`);
          console.log(`      compile+link: ${spread(list.map((r) => r.compile))}`);
        }
        printMemory(engine, mem);
      }
      await context.close();
    }
    console.log(`  «Modifica» to «Il compilatore è pronto», empty cache: ${spread(ready)}`);
  } finally {
    await browser.close();
    server.closeAllConnections();
    server.close();
  }
}

async function main() {
  console.log(`Laboratorio (${path.relative(process.cwd(), build) || '.'}):`);
  for (const engine of engineList()) await measure(engine);
}

main().catch((e) => {
  console.error(`bench-laboratorio.js: ${e.stack || e}`);
  process.exitCode = 1;
});
