// Figures for «Ferma» while the student's program floods the terminal
// (printed, not checked), in each browser of the list: the Laboratorio's
// compiler loaded once, then RUNS times a program that writes without end
// is started, left to write for a while, and stopped with «Ferma». For each
// stop, from the moment the click is sent:
//   handler  the page's click handler runs (the click waited behind what?)
//   worker   the browser reports the program's worker gone
//   quiet    the terminal has parsed its last bytes and drawn its last frame
// Usage: node tests/web/bench-lab-stop.js [BUILD_DIR] [RUNS] [MIB_BEFORE_STOP]
// (VELMORAST_BROWSERS=chromium or firefox for one browser only)
'use strict';
const path = require('path');

const { launch, engineList, root } = require('./browser.js');
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));

const build = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const runs = Number(process.argv[3] || 10);
const FLOODS = {
  'lines (std::cout << "ciao\\n")': '#include <iostream>\nint main() {\n    for (;;)\n        std::cout << "ciao\\n";\n}\n',
  'no newline (std::cout << "ancora ")': '#include <iostream>\nint main() {\n    for (;;)\n        std::cout << "ancora ";\n}\n',
};
// How much the program writes before «Ferma»: a few seconds of it, as a student watches it.
const BYTES_BEFORE_STOP = Number(process.argv[4] || 4) * 1024 * 1024;

const now = () => performance.timeOrigin + performance.now();  // epoch ms, as in the page
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(page, fn, arg) {
  await page.waitForFunction(fn, { polling: 50, timeout: 120000 }, arg);
}

function median(list) {
  const s = [...list].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

async function measure(engine) {
  const { server, url } = await serve(build);
  const browser = await launch(engine);
  console.log(`${engine} (${browser.version}, headless, local server), ${runs} stops for each program, ` +
    `each after ${BYTES_BEFORE_STOP / 1024 / 1024} MiB written:`);
  try {
    const context = await browser.browser.createBrowserContext();
    const page = await context.newPage();
    let workerGone = [];
    page.on('workerdestroyed', () => workerGone.push(now()));
    await page.goto(url);
    await waitFor(page, () => document.querySelector('.xterm-rows')?.textContent.includes('desiderata :'));
    await page.click('#modifica');
    await waitFor(page, () => document.getElementById('esegui')?.getAttribute('aria-disabled') === 'false');
    // What the terminal was given and drew, in epoch ms.
    await page.evaluate(() => {
      const t = () => performance.timeOrigin + performance.now();
      const giri = { byte: 0, parsed: 0, drawn: 0, handler: 0 };
      window.__stop = giri;
      const write = velmorast.terminale.write.bind(velmorast.terminale);
      velmorast.terminale.write = (data, callback) => write(data, () => {
        giri.byte += data.length;
        giri.parsed = t();
        if (callback) callback();
      });
      velmorast.terminale.onRender(() => { giri.drawn = t(); });
      document.getElementById('ferma').addEventListener('click', () => { giri.handler = t(); }, { capture: true });
    });
    // The button's place, taken while the page is idle: the click itself is
    // then only the mouse's events, as a student's.
    let box = null;
    const place = async () => { box = await (await page.$('#ferma')).boundingBox(); };
    const clickStop = () => page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await place();
    const idle = [];
    for (let i = 0; i < runs; i++) {
      await page.evaluate(() => { window.__stop.handler = 0; });
      const click = now();
      await clickStop();
      await waitFor(page, () => window.__stop.handler > 0);
      idle.push((await page.evaluate(() => window.__stop.handler)) - click);
    }
    console.log(`  idle page, click to handler: median ${median(idle).toFixed(0)} ms of ${runs}, ` +
      `best ${Math.min(...idle).toFixed(0)} ms, worst ${Math.max(...idle).toFixed(0)} ms`);
    for (const [name, source] of Object.entries(FLOODS)) {
      const rows = [];
      for (let i = 0; i < runs; i++) {
        // A key clears what xterm reads out, as a new run after one: each run
        // starts alike (the key reaches no program).
        await page.evaluate(() => velmorast.terminale.focus());
        await page.keyboard.press('a');
        await page.evaluate((s) => {
          velmorast.laboratorio.editor().metti(s);
          Object.assign(window.__stop, { byte: 0, handler: 0 });
        }, source);
        await page.click('#esegui');
        await waitFor(page, (n) => window.__stop.byte >= n, BYTES_BEFORE_STOP);
        await place();
        workerGone = [];
        const click = now();
        await clickStop();
        await waitFor(page, () => window.__stop.handler > 0 && velmorast.corsa.programma === null);
        // Quiet: nothing parsed or drawn for half a second.
        for (;;) {
          const s = await page.evaluate(() => ({ ...window.__stop }));
          if (now() - Math.max(s.parsed, s.drawn) > 500) break;
          await sleep(50);
        }
        const s = await page.evaluate(() => ({ ...window.__stop }));
        // The worker's end as the browser reports it; a second wait if it is late.
        for (let k = 0; k < 40 && workerGone.length === 0; k++) await sleep(50);
        rows.push({
          handler: s.handler - click,
          worker: workerGone.length ? workerGone[0] - click : NaN,
          quiet: Math.max(s.parsed, s.drawn, s.handler) - click,
        });
      }
      console.log(`  ${name}:`);
      for (const k of ['handler', 'worker', 'quiet']) {
        const v = rows.map((r) => r[k]).filter((x) => !Number.isNaN(x));
        if (v.length === 0) {
          console.log(`    click to ${k}: not reported`);
          continue;
        }
        console.log(`    click to ${k.padEnd(7)}: median ${median(v).toFixed(0)} ms of ${v.length}, ` +
          `best ${Math.min(...v).toFixed(0)} ms, worst ${Math.max(...v).toFixed(0)} ms`);
      }
    }
    await context.close();
  } finally {
    await browser.close();
    server.closeAllConnections();
    server.close();
  }
}

async function main() {
  for (const engine of engineList()) await measure(engine);
}

main().catch((e) => {
  console.error(`bench-lab-stop.js: ${e.stack || e}`);
  process.exitCode = 1;
});
