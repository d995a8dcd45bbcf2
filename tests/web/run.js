// The browser build's tests, with node's test runner (node:test): the line
// discipline and the server under node, then the page end to end in each
// browser of the list (headless Chromium and Firefox ESR, puppeteer-core),
// served from build-web/ on 127.0.0.1. Each case prints its time, and the
// runner's summary (tests, pass, fail...) closes the output.
// Usage: node --test-reporter=tap tests/web/run.js BUILD_DIR FAILING_NEW_BUILD_DIR [SCREENSHOT_DIR]
// (scripts/web-test.sh builds both; the second is the program with
// tests/failing_new.cpp linked in). VELMORAST_BROWSERS=chromium (or firefox)
// runs the page in one browser only; VELMORAST_ONLY=words only the page
// cases whose name has them; VELMORAST_NODE_TESTS=0 leaves out the tests
// that run under node alone.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');
const { describe, test, before, after } = require('node:test');

const { launch, engineList } = require('./browser.js');
const { Page, pageCases, root } = require('./page.js');
const { build, failingNewBuild } = require('./config.js');
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));

// The node-only tests, unless another run has them (VELMORAST_NODE_TESTS=0:
// scripts/web-test.sh runs one browser per node, side by side).
if (process.env.VELMORAST_NODE_TESTS !== '0') {
  require('./tty.test.js');
  require('./serve.test.js');
  require('./dwarf.test.js');
  require('./fermate.test.js');
  require('./blocchi.test.js');
  require('./messaggi.test.js');
  require('./analisi.test.js');
  require('./scritture.test.js');
  require('./prevedi.test.js');
  require('./cause.test.js');
}
require('./page-terminal.js');
require('./page-memory.js');
require('./page-lesson.js');
require('./page-students.js');
require('./page-serving.js');
require('./page-lab-panel.js');
require('./page-laboratorio.js');
require('./page-lab-debug.js');
require('./page-lab-share.js');
require('./page-lab-compile.js');
require('./page-predict.js');
require('./page-lab-run.js');
require('./page-narrow.js');
require('./page-class.js');

// How long a case may go without its event: a hundred times what this
// browser took here for the page's first prompt, and never under two
// minutes. A case that works takes a small part of it, on any load.
const DEADLINE_FACTOR = 100;
const DEADLINE_FLOOR_MS = 120000;

const skipped = [];  // { engine, name, why }, listed at the end
const only = process.env.VELMORAST_ONLY;

for (const engine of engineList()) {
  describe(`page (${engine})`, () => {
    let browser = null;
    const servers = [];
    const urls = {};
    let allowed = DEADLINE_FLOOR_MS;

    before(async () => {
      for (const [name, dir] of [['normal', build], ['failingNew', failingNewBuild]]) {
        if (!fs.existsSync(path.join(dir, 'index.html'))) throw new Error(`${dir}/index.html missing: run scripts/web-test.sh`);
        const served = await serve(dir);
        servers.push(served.server);
        urls[name] = served.url;
      }
      browser = await launch(engine);
      console.log(`browser: ${engine}, ${browser.version}, headless`);
      // The measure of this machine, now: a load to the first prompt.
      const context = await browser.browser.createBrowserContext();
      const page = await context.newPage();
      page.setDefaultTimeout(0);
      const start = Date.now();
      await page.goto(urls.normal);
      await page.waitForFunction(() => document.querySelector('.xterm-rows')?.textContent.includes('desiderata :'),
        { polling: 100, timeout: 0 });
      const firstPrompt = Date.now() - start;
      await context.close();
      allowed = Math.max(DEADLINE_FLOOR_MS, DEADLINE_FACTOR * firstPrompt);
      console.log(`${engine}: first prompt in ${firstPrompt} ms; each case has ${Math.round(allowed / 1000)} s for its events`);
    });

    after(async () => {
      if (browser) await browser.close();
      for (const server of servers) {
        server.closeAllConnections();
        server.close();
      }
    });

    // The page the cases of one file share (pageTest's shared): { key, context, p }.
    let shared = null;
    const closeShared = async () => {
      if (shared === null) return;
      const { context } = shared;
      shared = null;
      await context.close().catch(() => {});
    };
    after(closeShared);

    const cases = pageCases.filter((t) => !(only && !t.name.includes(only)));
    const runs = cases.filter((t) => !t.skip[engine]);
    for (const t of cases) {
      // The last of its file's shared cases that this engine runs: the page closes after it.
      const last = t.shared !== null && runs.filter((u) => u.shared === t.shared).pop() === t;
      test(t.name, { skip: t.skip[engine] || false }, async (ctx) => {
        const deadline = Date.now() + allowed;
        const note = (line) => ctx.diagnostic(line);
        if (t.shared !== null) {
          let failed = true;
          try {
            if (shared !== null && shared.key !== t.shared) await closeShared();
            if (shared === null) {
              const context = await browser.browser.createBrowserContext();
              shared = { key: t.shared, context, p: null };
              const page = await context.newPage();
              page.setDefaultTimeout(allowed);
              page.setDefaultNavigationTimeout(allowed);
              shared.p = new Page(page, urls[t.build], engine, t.name, { deadline, skipped, note });
              await shared.p.open();
              await t.shared.open(shared.p);
            }
            const { p } = shared;
            p.begin(t.name, { deadline, note });
            await t.shared.reset(p);
            await t.fn(p);
            assert.deepEqual(p.errors, [], 'errors in the page');
            failed = false;
          } finally {
            // A case that failed may leave the page in any state: the next one opens it anew.
            if (failed || last) await closeShared();
          }
          return;
        }
        // A context of its own: no cache, no service worker, no storage from the case before.
        const context = await browser.browser.createBrowserContext();
        try {
          const page = await context.newPage();
          page.setDefaultTimeout(allowed);
          page.setDefaultNavigationTimeout(allowed);
          const p = new Page(page, urls[t.build], engine, t.name, { deadline, skipped, note });
          await p.open();
          await t.fn(p);
          assert.deepEqual(p.errors, [], 'errors in the page');
        } finally {
          await context.close().catch(() => {});
        }
      });
    }
  });
}

// The checks one engine could not make, after the summary.
process.on('exit', () => {
  const said = new Set(skipped.map((s) => `skipped in ${s.engine}: ${s.name}: ${s.why}`));
  for (const t of pageCases) {
    for (const [engine, why] of Object.entries(t.skip)) {
      if (engineList().includes(engine)) said.add(`skipped in ${engine}: ${t.name}: ${why}`);
    }
  }
  for (const line of said) console.log(line);
});
