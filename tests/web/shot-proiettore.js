// The pictures of the page on a projector's and a laptop's window: headless
// Chromium on build-web/ at 1024×768 and 1366×768, the default text size,
// step mode on, a try of 5 stopped before *(p+2).
// Usage: node tests/web/shot-proiettore.js BUILD_DIR OUT_DIR   (doc/proiettore-1024.png, doc/proiettore-1366.png)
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
  const b = await launch('chromium');
  try {
    for (const [width, height] of [[1024, 768], [1366, 768]]) {
      const context = await b.browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width, height });
      await page.goto(url);
      await until(page, () => document.querySelector('#terminale').textContent.includes('desiderata :'));
      await page.click('#passo');
      await page.evaluate(() => velmorast.terminale.focus());
      await page.keyboard.type('5\r');
      const paused = () => document.getElementById('avanti').getAttribute('aria-disabled') === 'false';
      await until(page, paused);
      for (let k = 0; k < 3; k++) {  // before *(p+0), *(p+1), *(p+2)
        await page.click('#avanti');
        await until(page, paused);
      }
      await until(page, () => document.querySelector('#memoria-freccia path:not(marker path)') !== null);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const file = path.join(out, `proiettore-${width}.png`);
      await page.screenshot({ path: file });
      console.log(`web: ${file}`);
      await context.close();
    }
  } finally {
    await b.close();
    server.closeAllConnections();
    server.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
