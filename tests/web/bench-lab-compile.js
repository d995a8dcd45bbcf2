// Figures for the Laboratorio's compiler (printed, not checked), in each
// browser of the list, compiler loaded: «Esegui» to the program's first
// output (the page's laboratorio.misure) and compile+link, medians of RUNS,
// for the lesson, a <vector> program (with the precompiled header), two
// with headers it does not hold (without it: <map> and <random>, <regex>), and the compile of a
// 96 KB one-line file (compiled without debug information).
// Usage: node tests/web/bench-lab-compile.js [BUILD_DIR] [RUNS] [WHICH]
// (WHICH: the programs' numbers from 1, comma-separated; all by default)
// (VELMORAST_BROWSERS=chromium or firefox for one browser only)
'use strict';
const fs = require('fs');
const path = require('path');

const { launch, engineList, root } = require('./browser.js');
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));

const build = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const runs = Number(process.argv[3] || 5);
const which = process.argv[4] ? process.argv[4].split(',').map(Number) : null;

function median(list) {
  const s = [...list].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

const lesson = fs.readFileSync(path.join(root, 'src/Velmorast.cpp'), 'utf8');
const PROGRAMS = [
  { name: 'the lesson', source: lesson, output: true },
  { name: 'a <vector> program', output: true,
    source: '#include <iostream>\n#include <vector>\nint main() {\n  std::vector<int> v;\n  for (int i = 0; i < 5; i++) v.push_back(i);\n  std::cout << v[4] << "\\n";\n}\n' },
  { name: '<map> and <random> (no precompiled header)', output: true,
    source: '#include <map>\n#include <random>\n#include <cstdio>\nint main() {\n  std::map<int, int> m{{1, 2}};\n' +
      '  std::mt19937 g(1);\n  std::printf("%d %u\\n", m[1], static_cast<unsigned>(g()));\n}\n' },
  { name: '<regex> (no precompiled header)', output: true,
    source: '#include <regex>\n#include <cstdio>\nint main() {\n  std::printf("%d\\n", std::regex_match("ab", std::regex("a.")) ? 1 : 0);\n}\n' },
  { name: 'a 96 KB one-line file', output: false,
    source: `${Array.from({ length: 5400 }, (_, k) => `int v${k} = ${k};`).join(' ')} int main() { return 0; }\n` },
];

(async () => {
  const { server, url } = await serve(build);
  for (const engine of engineList()) {
    const browser = await launch(engine);
    const context = await browser.browser.createBrowserContext();
    const page = await context.newPage();
    page.setDefaultTimeout(600000);
    await page.goto(url);
    await page.waitForFunction(() => document.querySelector('.xterm-rows')?.textContent.includes('desiderata :'), { polling: 100 });
    await page.click('#modifica');
    await page.waitForFunction(() => document.getElementById('esegui')?.getAttribute('aria-disabled') === 'false', { polling: 100 });
    console.log(`${engine} (${browser.version}):`);
    for (const [k, program] of PROGRAMS.entries()) {
      if (which !== null && !which.includes(k + 1)) continue;
      const first = [];
      const compile = [];
      for (let k = 0; k < runs; k++) {
        const before = await page.evaluate(() => ({ u: velmorast.laboratorio.misure.primaUscita.length, c: velmorast.laboratorio.misure.compilazione.length }));
        await page.evaluate((s) => velmorast.laboratorio.editor().metti(s), program.source);
        await page.click('#esegui');
        await page.waitForFunction((b, out) => (out ? velmorast.laboratorio.misure.primaUscita.length > b.u
          : velmorast.laboratorio.misure.compilazione.length > b.c), { polling: 20 }, before, program.output);
        const m = await page.evaluate(() => velmorast.laboratorio.misure);
        compile.push(m.compilazione.at(-1));
        if (program.output) first.push(m.primaUscita.at(-1));
        if (await page.$eval('#ferma', (b) => b.getAttribute('aria-disabled') === 'false')) await page.click('#ferma');
      }
      console.log(`  ${program.name}: compile+link median ${median(compile).toFixed(0)} ms` +
        (first.length ? `, «Esegui» to first output median ${median(first).toFixed(0)} ms` : '') + ` (${runs} runs)`);
    }
    await context.close();
    await browser.close();
  }
  server.closeAllConnections();
  server.close();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
