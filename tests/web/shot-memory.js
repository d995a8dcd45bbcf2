// The README's picture of the memory panel mid-step: headless Chromium on
// build-web/ at 1920×1080, size 6, step mode on, stopped before *(p+3) (three elements
// written, three not), with tabella's variables and the arrow from p.
// Usage: node tests/web/shot-memory.js BUILD_DIR OUT.png
'use strict';
const path = require('path');

const { launch, root } = require('./browser.js');
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));

async function until(page, fn) {
  // The page's own events, polled: no fixed wait for work.
  for (;;) {
    if (await page.evaluate(fn)) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

(async () => {
  const [build, out] = process.argv.slice(2);
  const { server, url } = await serve(path.resolve(build));
  const b = await launch('chromium', { width: 1920, height: 1080 });
  try {
    const page = await b.browser.newPage();
    await page.goto(url);
    await until(page, () => document.querySelector('#terminale').textContent.includes('desiderata :'));
    await page.click('#passo');
    await page.evaluate(() => velmorast.terminale.focus());
    await page.keyboard.type('6\r');
    const paused = () => document.getElementById('avanti').getAttribute('aria-disabled') === 'false';
    for (let k = 0; k < 4; k++) {  // new, then before *(p+0) ... *(p+3)
      if (k > 0) await page.click('#avanti');
      await until(page, paused);
    }
    await page.click('#avanti');
    await until(page, paused);
    await until(page, () => document.querySelector('#memoria-freccia path:not(marker path)') !== null);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const panel = await page.$('#memoria');
    await panel.screenshot({ path: out });
    console.log(`web: ${out}`);
  } finally {
    await b.close();
    server.closeAllConnections();
    server.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
