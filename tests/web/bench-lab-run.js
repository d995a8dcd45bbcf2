// Figures for the student's program as it runs in the Laboratorio (printed,
// not checked), in each browser of the list, compiler loaded:
// - «Esegui» to the first output (the page's laboratorio.misure) for the
//   lesson's text, and its compile and link;
// - a loop of 10,000 new[]/delete[] pairs: from the terminal's «inizio» to
//   its «fatto» (the page's clock, at the terminal's write of each), and
//   how many states the program's worker sent the page meanwhile;
// - the lesson's loop at 99 elements: from the Enter after «99» to the
//   question after the table (the writes of every element followed);
// each the median of RUNS runs.
// Usage: node tests/web/bench-lab-run.js [BUILD_DIR] [RUNS]
// (VELMORAST_BROWSERS=chromium or firefox for one browser only)
'use strict';
const fs = require('fs');
const path = require('path');

const { launch, engineList, root } = require('./browser.js');
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));

const build = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const runs = Number(process.argv[3] || 5);
const TIMEOUT = 300000;

const lesson = fs.readFileSync(path.join(root, 'src/Velmorast.cpp'), 'utf8');
const pairs = '#include <iostream>\nint main()\n{\n    std::cout << "inizio" << std::endl;\n' +
  '    for (int k = 0; k < 10000; k++) {\n        int* p = new int[10];\n        p[0] = k;\n        delete[] p;\n    }\n' +
  '    std::cout << "fatto" << std::endl;\n}\n';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${Math.round(x)} ms`;

// The page's hooks: when the terminal was given a text, and the program
// worker's states counted.
function hooks() {
  window.benchTimes = [];
  window.benchStates = 0;
  const Original = window.Worker;
  window.Worker = class extends Original {
    constructor(...args) {
      super(...args);
      if (!String(args[0]).includes('esecuzione')) return;
      this.addEventListener('message', (e) => { if (e.data.tipo === 'stato') window.benchStates++; });
    }
  };
}

async function figures(engine, url) {
  const browser = await launch(engine);
  const page = await (await browser.browser.createBrowserContext()).newPage();
  page.setDefaultTimeout(TIMEOUT);
  await page.evaluateOnNewDocument(hooks);
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector('.xterm-rows')?.textContent.includes('desiderata :'), { polling: 50 });
  await page.click('#modifica');
  await page.waitForFunction(() => document.getElementById('esegui')?.getAttribute('aria-disabled') === 'false', { polling: 50 });
  await page.evaluate(() => {
    const t = velmorast.terminale;
    const write = t.write.bind(t);
    t.write = (data, callback) => write(data, () => {
      const text = typeof data === 'string' ? data : new TextDecoder().decode(data);
      window.benchTimes.push({ at: performance.now(), text });
      if (callback) callback();
    });
  });
  const lines = () => page.evaluate(() => {
    const b = velmorast.terminale.buffer.active;
    const out = [];
    for (let r = 0; r < b.length; r++) out.push(b.getLine(r).translateToString(true));
    return out.join('\n');
  });
  const execute = async (source, until) => {
    await page.evaluate((s) => {
      window.benchTimes = [];
      window.benchStates = 0;
      velmorast.laboratorio.editor().metti(s);
    }, source);
    const before = await page.evaluate(() => velmorast.laboratorio.misure.primaUscita.length);
    await page.click('#esegui');
    await page.waitForFunction((n) => velmorast.laboratorio.misure.primaUscita.length > n, { polling: 20 }, before);
    for (;;) {
      if ((await lines()).includes(until)) break;
      await new Promise((r) => setTimeout(r, 20));
    }
    return page.evaluate(() => ({
      first: velmorast.laboratorio.misure.primaUscita.at(-1),
      compile: velmorast.laboratorio.misure.compilazione.at(-1),
      times: window.benchTimes,
      states: window.benchStates,
    }));
  };
  const at = (times, text) => times.find((t) => t.text.includes(text)).at;
  const out = { first: [], compile: [], loop: [], states: [], table: [] };
  for (let k = 0; k < runs; k++) {
    const l = await execute(lesson, 'desiderata :');
    out.first.push(l.first);
    out.compile.push(l.compile);
    await page.evaluate(() => { window.benchTimes = []; });
    const t0 = await page.evaluate(() => performance.now());
    await page.evaluate(() => velmorast.terminale.focus());
    await page.keyboard.type('99\r');
    for (;;) {
      if ((await lines()).includes('vuoi effettuare')) break;
      await new Promise((r) => setTimeout(r, 20));
    }
    const times = await page.evaluate(() => window.benchTimes);
    out.table.push(at(times, 'vuoi effettuare') - t0);
    const p = await execute(pairs, 'fatto');
    out.loop.push(at(p.times, 'fatto') - at(p.times, 'inizio'));
    out.states.push(p.states);
  }
  await browser.close();
  return out;
}

(async () => {
  const { server, url } = await serve(build);
  try {
    for (const engine of engineList()) {
      const f = await figures(engine, url);
      console.log(`${engine} (${build}), median of ${runs}:`);
      console.log(`  «Esegui» to the first output, the lesson: ${ms(median(f.first))} (compile and link ${ms(median(f.compile))})`);
      console.log(`  the lesson's table of 99 elements, Enter to the question: ${ms(median(f.table))}`);
      console.log(`  10,000 new[]/delete[] pairs: ${ms(median(f.loop))}, ${median(f.states)} states sent`);
    }
  } finally {
    server.closeAllConnections();
    server.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
