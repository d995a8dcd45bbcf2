// The Laboratorio as a teacher tries it: «Modifica», the editor, «Esegui»
// with the variants a class writes (double, i <= n, no delete[], a syntax
// error, an endless loop, a huge allocation), «Ferma», «Ripristina», the
// browser without JSPI, and offline after one use. p is page.js's Page,
// opened at the lesson's first prompt. The cases that check a page of
// their own have their own context: the first «Modifica» (the download,
// its progress bar and requests, then offline after that one use) and the
// browser without JSPI (nothing fetched, from a page never opened). The
// rest, one program each, share one page opened once with the compiler
// ready (lab-fixture.js's labFile): the compiler is fetched once for them.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');

const { pageTest } = require('./page.js');
const { shots } = require('./config.js');
const { firstScreen } = require('./texts.js');
const {
  labFile, lesson, variant, lineOf, editorText, currentProgram, focusTerminal, labStatus,
  compilerReady, openLaboratorio, esegui, start, run, tableRows: rows,
} = require('./lab-fixture.js');

const labTest = labFile('page-laboratorio.js');

pageTest('laboratorio: «Modifica» fetches the compiler then, with a progress bar; the editor holds the lesson; «Esegui» runs it and its variants in place of what ran; «Ripristina»; offline after one use', async (p) => {
  await p.waitServiceWorker();
  assert.deepEqual(p.requests.filter((u) => u.includes('laboratorio/')), [], 'the Laboratorio fetched before «Modifica»');
  // The lesson at its question: «Esegui» will replace it.
  await p.type('2\r');
  await p.expectSecondScreen(2);

  await p.page.click('#modifica');
  const progress = /^(\d+,\d) MB di (\d+,\d) MB \((\d{1,3}) %\)$/;
  const shown = () => p.page.evaluate(() => document.getElementById('laboratorio-quanto')?.textContent ?? '');
  await p.waitUntil('the progress bar', async () => progress.test(await shown()));
  assert.equal(await p.page.$eval('#laboratorio-scarico progress', (e) => e.getAttribute('aria-label')), 'Scaricamento del compilatore');
  await compilerReady(p);
  const [, done, total, percent] = (await shown()).match(progress);
  assert.equal(done, total);
  assert.equal(percent, '100');
  assert.ok(p.requests.some((u) => u.endsWith('laboratorio/clang/llvm.core.wasm')));

  // A code editor with the lesson's exact text, its name, line numbers and highlighting.
  const editor = await p.page.$eval('.cm-content', (e) => ({
    role: e.getAttribute('role'),
    name: e.getAttribute('aria-label'),
    editable: e.isContentEditable,
    tokens: e.querySelectorAll('span[class]').length,
    numbers: [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')].map((g) => g.textContent).slice(1, 4),
  }));
  assert.equal(editor.role, 'textbox');
  assert.match(editor.name, /Sorgente/);
  assert.equal(editor.editable, true);
  assert.ok(editor.tokens > 50, `${editor.tokens} highlighted tokens`);
  assert.deepEqual(editor.numbers, ['1', '2', '3']);
  assert.equal(await editorText(p), lesson);
  // The keyboard edits it; «Ripristina» puts the lesson back.
  await p.page.focus('.cm-content');
  await p.press('End', 'Control');
  await p.type('// prova');
  assert.equal(await editorText(p), lesson + '// prova');
  await p.page.click('#ripristina');
  assert.equal(await editorText(p), lesson);

  // The lesson unchanged, compiled in the page: the same screens, keys reach it.
  await run(p, lesson);
  await p.expectScreen(firstScreen);
  await p.type('3\r');
  await p.expectSecondScreen(3);
  await p.type('n');
  await p.waitUntil('the end', async () => (await p.status()).startsWith('Il tuo programma è terminato.'));

  // The variants a class writes, each with what it shows.
  const variants = [
    { name: 'double', source: variant('int* p = new (std::nothrow) int[n];', 'double* p = new (std::nothrow) double[n];'), n: 4, rows: 4, step: 8 },
    { name: 'i <= n', source: variant('i < n; i++', 'i <= n; i++'), n: 3, rows: 4, step: 4 },
    { name: 'no delete[]', source: variant('    delete[] p;\n', ''), n: 2, rows: 2, step: 4 },
  ];
  for (const v of variants) {
    await run(p, v.source);
    await p.type(`${v.n}\r`);
    await p.waitText('vuoi effettuare');
    const table = await rows(p);
    assert.deepEqual(table.map((r) => r.i), [...Array(v.rows).keys()], v.name);
    for (let i = 1; i < table.length; i++) assert.equal(table[i].address - table[i - 1].address, v.step, v.name);
    if (v.name === 'no delete[]') {
      // The block never released stays: the next try's block is elsewhere.
      await p.type('s');
      await p.waitText('desiderata :');
      await p.type(`${v.n}\r`);
      await p.waitText('vuoi effettuare');
      const again = await rows(p);
      assert.notEqual(again[0].address, table[0].address);
    }
  }

  // After one use, with no network: the page, the compiler and a run.
  await p.page.setOfflineMode(true);
  try {
    await p.page.reload();
    await p.firstPrompt();
    await openLaboratorio(p);
    await run(p, variant('i < n; i++', 'i <= n; i++'));
    await p.type('1\r');
    await p.waitText('vuoi effettuare');
    assert.deepEqual((await rows(p)).map((r) => r.i), [0, 1]);
  } finally {
    await p.page.setOfflineMode(false);
  }
});

labTest('laboratorio: compile errors listed with line, column and an Italian line, the lines marked, nothing run; «Ripristina» clears them', async (p) => {
  // A missing ;, a misspelt name, and an #error whose text is markup.
  const broken = variant('int risposta;', 'int risposta', '*(p + i) = std::rand()', '*(p + j) = std::rand()', '#include "console.h"\n',
    '#include "console.h"\n#error <b>grassetto</b>\n');
  await esegui(p, broken);
  await p.waitUntil('the errors', () => p.page.evaluate(() => !document.getElementById('laboratorio-errori').hidden));
  const region = await p.page.$eval('[role="region"][aria-label="Errori di compilazione"]', (r) => ({
    markup: r.querySelectorAll('b').length,
    errors: [...r.querySelectorAll('li')].map((li) => ({
      where: li.querySelector('button')?.textContent ?? '',
      message: li.querySelector('code').textContent,
      why: li.querySelector('.spiegazione')?.textContent ?? '',
    })),
  }));
  assert.equal(region.markup, 0, 'the compiler\'s text read as HTML');
  const find = (re) => region.errors.find((e) => re.test(e.message)) || assert.fail(`no ${re} in ${JSON.stringify(region.errors)}`);
  const semicolon = find(/expected ';'/);
  assert.match(semicolon.where, new RegExp(`^Riga ${lineOf(broken, 'int risposta')}, colonna \\d+$`));
  assert.match(semicolon.why, /punto e virgola/);
  const undeclared = find(/undeclared identifier 'j'/);
  const line = lineOf(broken, '*(p + j)');
  const column = broken.split('\n')[line - 1].indexOf('j)') + 1;
  assert.equal(undeclared.where, `Riga ${line}, colonna ${column}`);
  assert.match(undeclared.why, /non è stato dichiarato/);
  assert.equal(find(/grassetto/).message, '<b>grassetto</b>');
  // The editor marks those lines; nothing ran: the lesson is still at its prompt.
  const marked = await p.page.$$eval('.cm-line.cm-riga-errata', (ls) => ls.map((l) => l.textContent));
  const lines = broken.split('\n');
  assert.deepEqual(marked, [lines[lineOf(broken, '#error') - 1], lines[line - 1], lines[lineOf(broken, 'int risposta') - 1]]);
  assert.match(await labStatus(p), /non è stato eseguito: ci sono 3 errori/);
  fs.mkdirSync(shots, { recursive: true });
  await p.page.screenshot({ path: path.join(shots, `laboratorio-errori-${p.engine}.png`), fullPage: true });
  assert.equal(await p.status(), 'Esercizio in corso.');
  await p.expectScreen(firstScreen);
  await p.page.click('#ripristina');
  assert.equal(await p.page.$eval('#laboratorio-errori', (e) => e.hidden), true);
  assert.deepEqual(await p.page.$$eval('.cm-riga-errata', (ls) => ls.length), 0);
});

labTest('laboratorio: an endless loop, writing or not, ends with «Ferma»; the lesson goes on', async (p) => {
  // An endless loop that writes without end: «Ferma» ends it, the page goes on.
  await esegui(p, variant('    int risposta;\n', '    int risposta;\n    for (;;)\n        std::cout << "ancora ";\n'));
  await p.waitText('ancora ancora');
  await p.page.click('#ferma');
  assert.match(await p.status(), /^Il tuo programma è stato fermato/);
  assert.equal(await currentProgram(p), null);
  await p.restart();
  await p.type('2\r');
  await p.expectSecondScreen(2);
  // One that writes nothing: «Ferma» ends it too.
  await start(p, variant('    int risposta;\n', '    int risposta;\n    for (volatile int k = 0; k == 0;)\n        ;\n'));
  await p.page.click('#ferma');
  assert.match(await p.status(), /^Il tuo programma è stato fermato/);
  await p.restart();
});

labTest('laboratorio: more memory than the page gives: new (std::nothrow) fails as in the lesson, a plain new says so and stops', async (p) => {
  // More memory than the page gives: new (std::nothrow) fails as in the
  // lesson; a plain new says so and stops.
  await run(p, variant('new (std::nothrow) int[n]', 'new (std::nothrow) int[n * 100000000]'));
  await p.type('5\r');
  await p.waitText("memoria insufficiente: impossibile creare l'array");
  await p.waitUntil('the end', async () => (await p.status()).startsWith('Il tuo programma è terminato con il codice 1'));
  await run(p, variant('new (std::nothrow) int[n]', 'new int[n * 100000000]'));
  await p.type('5\r');
  await p.waitText('new: memoria insufficiente per 2000000000 byte');
  await p.waitUntil('the end', async () => (await p.status()).startsWith('Il tuo programma si è fermato per un errore'));
});

labTest('laboratorio: a write far past the block: the trap said in Italian, with its line', async (p) => {
  // A write far past the block: the trap said in Italian, with its line.
  const far = variant('*(p + i) = std::rand()', '*(p + i * 100000000) = std::rand()');
  await run(p, far);
  await p.type('3\r');
  await p.waitUntil('the trap', async () => (await p.status()).startsWith('Il tuo programma si è fermato per un errore'));
  assert.equal(await p.status(), `Il tuo programma si è fermato per un errore alla riga ${lineOf(far, '*(p + i * 100000000)')}: ` +
    'ha letto o scritto fuori dalla sua memoria (un puntatore sbagliato?). Premi «Esegui» per riprovare.');
});

pageTest('laboratorio: where the browser cannot run it, the page says so in Italian and the lesson still runs', async (p) => {
  await p.page.evaluate(() => { delete WebAssembly.Suspending; });
  await p.page.click('#modifica');
  await p.waitUntil('the notice', async () => /non può compilare ed eseguire.*JSPI/.test(await labStatus(p)));
  assert.deepEqual(p.requests.filter((u) => /laboratorio\/(clang|compilatore|editor)/.test(u)), []);
  await focusTerminal(p);
  await p.type('2\r');
  await p.expectSecondScreen(2);
});
