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
require('./page-narrow.js');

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

    for (const t of pageCases) {
      if (only && !t.name.includes(only)) continue;
      test(t.name, { skip: t.skip[engine] || false }, async (ctx) => {
        // A context of its own: no cache, no service worker, no storage from the case before.
        const context = await browser.browser.createBrowserContext();
        try {
          const page = await context.newPage();
          const deadline = Date.now() + allowed;
          page.setDefaultTimeout(allowed);
          page.setDefaultNavigationTimeout(allowed);
          const p = new Page(page, urls[t.build], engine, t.name, {
            deadline, skipped, note: (line) => ctx.diagnostic(line),
          });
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
