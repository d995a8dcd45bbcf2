// The browsers the page is tested in, from Debian's packages and driven by
// puppeteer-core (which downloads no browser): Chromium over its DevTools
// protocol, Firefox ESR over WebDriver BiDi. Headless, with a fresh profile
// each time.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '../..');
const puppeteer = require(path.join(root, 'web/node_modules/puppeteer-core'));

const engines = {
  chromium: {
    executable: process.env.CHROMIUM || '/usr/bin/chromium',
    async launch(viewport) {
      const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmorast-chromium-'));
      const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
      if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium will not start as root without it
      try {
        // No time limit for the start: a loaded machine may take long.
        const browser = await puppeteer.launch({ executablePath: this.executable, headless: true, args, defaultViewport: viewport, timeout: 0 });
        return { browser, cleanup: () => fs.rmSync(profile, { recursive: true, force: true }) };
      } catch (e) {
        fs.rmSync(profile, { recursive: true, force: true });
        throw e;
      }
    },
  },
  firefox: {
    executable: process.env.FIREFOX || '/usr/bin/firefox-esr',
    async launch(viewport) {
      // puppeteer makes (and removes) the profile itself.
      const browser = await puppeteer.launch({
        browser: 'firefox',
        executablePath: this.executable,
        headless: true,
        defaultViewport: viewport,
        timeout: 0,
        extraPrefsFirefox: { 'browser.shell.checkDefaultBrowser': false, 'app.update.enabled': false },
      });
      return { browser, cleanup: () => {} };
    },
  },
};

// The engines to run, in order: VELMORAST_BROWSERS="chromium firefox" (the default) or one of them.
function engineList() {
  const list = (process.env.VELMORAST_BROWSERS || 'chromium firefox').split(/[\s,]+/).filter(Boolean);
  for (const e of list) if (!engines[e]) throw new Error(`unknown browser '${e}' (known: ${Object.keys(engines).join(', ')})`);
  return list;
}

// Resolves with { browser, engine, version, close }; close() also removes the profile.
async function launch(engine = 'chromium', viewport = { width: 1400, height: 900 }) {
  const { browser, cleanup } = await engines[engine].launch(viewport);
  const version = await browser.version();
  return {
    browser,
    engine,
    version,  // as the browser says it: "Chrome/156.0.8078.149", "firefox/153.9.0"
    async close() {
      await browser.close().catch(() => {});
      cleanup();
    },
  };
}

module.exports = { launch, engineList, root };
