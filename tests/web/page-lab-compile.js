// The Laboratorio's compiler as a class meets it: every standard header in
// one file (without the precompiled header) and a <vector> program (with
// it), both run; the compiler's warnings listed while the program runs;
// link errors with their line, the compiler's limit of errors, a program
// without main; aborts and traps said by their cause; «Ferma» during a
// long compile, and the focus after it; the keyboard's way out of the
// editor; pasted CR LF said; the output in view on a small window; every
// example of «Esempi» opened, run, and the state it promises checked. All
// on one opened page (lab-fixture.js's labFile). p is page.js's Page.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');
const { root } = require('./page.js');

const { labFile, lineOf, esegui, start, setEditor, labStatus, editorText } = require('./lab-fixture.js');

const labTest = labFile('page-lab-compile.js');

// The headers of the C++ standard library a student may include; <csetjmp>
// is said in Italian instead (its compile error has its own line).
const HEADERS = ('algorithm any array atomic barrier bit bitset cassert ccomplex cctype cerrno cfenv cfloat charconv chrono ' +
  'cinttypes ciso646 climits clocale cmath codecvt compare complex concepts condition_variable coroutine csignal cstdalign ' +
  'cstdarg cstdbool cstddef cstdint cstdio cstdlib cstring ctgmath ctime cuchar cwchar cwctype deque exception execution ' +
  'expected filesystem flat_map flat_set format forward_list fstream functional future initializer_list iomanip ios iosfwd ' +
  'iostream istream iterator latch limits list locale map mdspan memory memory_resource mutex new numbers numeric optional ' +
  'ostream print queue random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream ' +
  'stack stdexcept stop_token streambuf string string_view strstream syncstream system_error thread tuple type_traits ' +
  'typeindex typeinfo unordered_map unordered_set utility valarray variant vector version').split(' ');

const compilesWithPch = (p) => p.page.evaluate(() => velmorast.laboratorio.misure.conPch.at(-1));
const region = (p, name) => p.page.evaluate((n) => {
  const r = document.querySelector(`[role="region"][aria-label="${n}"]`);
  if (r === null || r.hidden) return null;
  return [...r.querySelectorAll('li')].map((li) => ({
    where: li.querySelector('button')?.textContent ?? '',
    message: li.querySelector('code').textContent,
    why: li.querySelector('.spiegazione')?.textContent ?? '',
  }));
}, name);
const ended = (p) => p.waitUntil('the program\'s end', async () => /^Il tuo programma (è terminato|si è fermato)/.test(await p.status()));
const focused = (p) => p.page.evaluate(() => document.activeElement?.id || document.activeElement?.textContent || '');

labTest('laboratorio: every standard header in one file compiles and runs, without the precompiled header; a <vector>, <map>, <string> and <algorithm> program with it where it holds them', async (p) => {
  const all = `${HEADERS.map((h) => `#include <${h}>`).join('\n')}\nint main() {\n  std::vector<int> v{3, 1, 2};\n` +
    '  std::sort(v.begin(), v.end());\n  std::map<std::string, int> m{{"a", v[0]}};\n  std::printf("tutte %d %d\\n", m["a"], v[2]);\n}\n';
  await start(p, all, { started: /^Il tuo programma (è in esecuzione|è terminato)/ });
  await p.waitText('tutte 1 3');
  assert.equal(await compilesWithPch(p), false);
  await ended(p);
  const vector = '#include <iostream>\n#include <vector>\n#include <algorithm>\nint main() {\n  std::vector<int> v;\n' +
    '  for (int i = 5; i > 0; i--) v.push_back(i * i);\n  std::sort(v.begin(), v.end());\n  for (int x : v) std::cout << x << " ";\n  std::cout << "fine\\n";\n}\n';
  await start(p, vector, { started: /^Il tuo programma (è in esecuzione|è terminato)/ });
  await p.waitText('1 4 9 16 25 fine');
  assert.equal(await compilesWithPch(p), true);
  await ended(p);
});

labTest('laboratorio: the compiler\'s warnings in «Avvisi del compilatore», with line, column, the compiler\'s words and an Italian line, a button to the line; the program runs', async (p) => {
  const source = '#include <iostream>\nint main() {\n  int* p = new int[3];\n  int x = 1;\n  if (x = 5)\n    std::cout << "avvisi " << x << "\\n";\n  delete p;\n}\n';
  await start(p, source, { started: /^Il tuo programma (è in esecuzione|è terminato)/ });
  await p.waitText('avvisi 5');
  const warnings = await region(p, 'Avvisi del compilatore');
  const assignment = warnings.find((w) => /assignment as a condition/.test(w.message));
  assert.equal(assignment.where, `Riga ${lineOf(source, 'if (x = 5)')}, colonna 9`);
  assert.match(assignment.why, /«=», che assegna, dove forse volevi «==»/);
  const mismatched = warnings.find((w) => /'delete' applied to a pointer that was allocated with 'new\[\]'/.test(w.message));
  assert.equal(mismatched.where, `Riga ${lineOf(source, 'delete p;')}, colonna 3`);
  assert.match(mismatched.why, /va rilasciato con delete\[\], non con delete/);
  assert.equal(await region(p, 'Errori di compilazione'), null);
  // The warnings come before the editor, in the page's order as in Tab's.
  assert.equal(await p.page.evaluate(() => Boolean(document.getElementById('laboratorio-avvisi').compareDocumentPosition(
    document.querySelector('.cm-content')) & Node.DOCUMENT_POSITION_FOLLOWING)), true);
  // The button puts the editor's cursor on that line, at that column.
  await ended(p);
  await p.page.evaluate(() => [...document.querySelectorAll('#laboratorio-avvisi button')].find((b) => /colonna 3$/.test(b.textContent)).click());
  const cursor = await p.page.evaluate(() => {
    const { state } = velmorast.laboratorio.editor().vista;
    const head = state.selection.main.head;
    const line = state.doc.lineAt(head);
    return { line: line.number, column: head - line.from + 1 };
  });
  assert.deepEqual(cursor, { line: lineOf(source, 'delete p;'), column: 3 });
});

labTest('laboratorio: a link error at the line that names the function, more than 20 errors said so, a program without main, exceptions and setjmp said in Italian; the focus on the first error', async (p) => {
  const errorsShown = () => p.waitUntil('the errors', () => p.page.evaluate(() => !document.getElementById('laboratorio-errori').hidden));
  const cases = [
    { source: 'int calcola(int n);\nint main() {\n  return calcola(3);\n}\n', message: /undefined symbol: calcola\(int\)/,
      where: 'Riga 1, colonna 5', why: /dichiarata ma non definita/, status: /c'è un errore di compilazione\. Il primo è alla riga 1\./ },
    { source: `int main() {\n${Array.from({ length: 30 }, (_, k) => `  int a${k} = b${k};\n`).join('')}}\n`, message: /too many errors emitted/,
      where: '', why: /si ferma dopo 20 errori/, status: /ci sono più di 20 errori di compilazione \(il compilatore si è fermato ai primi 20\)/ },
    { source: '', message: /undefined symbol: main/, where: '', why: /Manca la funzione main/, status: /c'è un errore di compilazione/ },
    { source: '#include <stdexcept>\nint main() {\n  throw std::runtime_error("no");\n}\n', message: /cannot use 'throw' with exceptions disabled/,
      where: 'Riga 3, colonna 3', why: /le eccezioni non ci sono/, status: /c'è un errore di compilazione/ },
    { source: '#include <csetjmp>\nint main() {}\n', message: /Setjmp\/longjmp/, where: '', why: /setjmp e longjmp non ci sono/, status: /errore/ },
  ];
  for (const c of cases) {
    await p.page.evaluate(() => { document.getElementById('laboratorio-errori').hidden = true; });
    await esegui(p, c.source);
    await errorsShown();
    const errors = await region(p, 'Errori di compilazione');
    const e = errors.find((x) => c.message.test(x.message)) || assert.fail(`no ${c.message} in ${JSON.stringify(errors)}`);
    if (c.where) assert.equal(e.where, c.where, c.message);
    assert.match(e.why, c.why, c.message);
    assert.match(await labStatus(p), c.status);
    const first = errors.find((x) => x.where !== '');
    if (first) assert.equal(await focused(p), first.where);
  }
  assert.equal(await p.status(), 'Esercizio in corso.', 'nothing ran');
});

labTest('laboratorio: an abort, a division and a stack exhausted, said by their cause with the line', async (p) => {
  const cases = [
    { source: '#include <thread>\nvoid f() {}\nint main() {\n  std::thread t(f);\n  t.join();\n}\n', said: /std::thread, e nel Laboratorio i thread non ci sono/ },
    { source: '#include <climits>\n#include <cstdio>\nint main() {\n  volatile int a = INT_MIN, b = -1;\n  std::printf("%d\\n", a / b);\n}\n',
      said: /alla riga 5: ha diviso il più piccolo int per -1/ },
    { source: 'int giu(int n) {\n  volatile int spazio[64];\n  spazio[0] = n;\n  return giu(n + 1) + spazio[0];\n}\nint main() {\n  return giu(0);\n}\n',
      said: /ha esaurito la pila \(una ricorsione senza fine\?\)/ },
  ];
  const compiles = () => p.page.evaluate(() => velmorast.laboratorio.misure.compilazione.length);
  for (const c of cases) {
    // This program's end: after its compile, the status of the one before is gone.
    const before = await compiles();
    await esegui(p, c.source);
    await p.waitUntil('the trap', async () => (await compiles()) > before &&
      (await p.status()).startsWith('Il tuo programma si è fermato per un errore'));
    assert.match(await p.status(), c.said);
  }
});

labTest('laboratorio: a long one-line source is said before it compiles, and «Ferma» ends its compile; the focus then on «Esegui», and a second «Esegui» compiles the text as it is', async (p) => {
  // Over 96 KB: functions with loops, each compiled with its debug
  // information (seconds on any machine).
  const long = `${Array.from({ length: 1500 }, (_, k) => `int f${k}(int n) {\n  int s = 0;\n  for (int i = 0; i < n; i++)\n    s += i * ${k};\n  return s;\n}\n`).join('')}int main() { return f1(2); }\n`;
  assert.ok(long.length > 96 * 1024);
  await esegui(p, long);
  await p.waitUntil('the notice', async () => /lungo \(\d+ KB\): la compilazione può durare a lungo, «Ferma» la interrompe/.test(await labStatus(p)));
  assert.equal(await p.page.$eval('#ferma', (b) => b.getAttribute('aria-disabled')), 'false');
  await p.page.click('#ferma');
  assert.match(await labStatus(p), /La compilazione è stata fermata/);
  assert.equal(await focused(p), 'esegui');
  assert.equal(await p.page.$eval('#ferma', (b) => b.getAttribute('aria-disabled')), 'true');
  // «Esegui» while a long compile runs: the new text is the one that runs.
  await esegui(p, long);
  await setEditor(p, '#include <cstdio>\nint main() { std::puts("il secondo"); }\n');
  await p.page.click('#esegui');
  await p.waitText('il secondo');
  await ended(p);
  // <regex>, slow to compile, is said before it compiles.
  await esegui(p, '#include <regex>\nint main() { return std::regex_match("a", std::regex("a")) ? 0 : 1; }\n');
  assert.match(await labStatus(p), /<regex> si compila lentamente nel browser.*«Ferma» interrompe la compilazione/);
  await p.page.click('#ferma');
  assert.match(await labStatus(p), /La compilazione è stata fermata/);
  // After «Ferma» on a running program, the focus on «Esegui» too.
  await start(p, '#include <cstdio>\nint main() { for (;;) std::puts("ancora"); }\n');
  await p.waitText('ancora');
  await p.page.click('#ferma');
  assert.match(await p.status(), /^Il tuo programma è stato fermato/);
  assert.equal(await focused(p), 'esegui');
});

labTest('laboratorio: the editor says how to leave it; pasted CR LF and lone CR said; on a small window «Esegui» brings the output into view', async (p) => {
  const hint = await p.page.$eval('.cm-content', (e) => document.getElementById(e.getAttribute('aria-describedby'))?.textContent ?? '');
  assert.match(hint, /Esc e poi Tab/);
  await setEditor(p, '');
  await p.page.focus('.cm-content');
  await p.page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', 'int main() {\r\n  return 0;\r}\r\n');
    const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', { value: data });
    document.querySelector('.cm-content').dispatchEvent(event);
  });
  await p.waitUntil('the note', async () => /a capo di Windows \(CR LF\) o soli CR/.test(await labStatus(p)));
  assert.equal(await editorText(p), 'int main() {\n  return 0;\n}\n');
  // 800×600: the terminal above the editor, out of sight once the editor is scrolled to.
  const before = p.page.viewport() || { width: 1400, height: 900 };
  try {
    await p.page.setViewport({ width: 800, height: 600 });
    await p.page.evaluate(() => document.getElementById('esegui').scrollIntoView({ block: 'end' }));
    await p.page.evaluate(() => window.scrollBy(0, 400));
    await start(p, '#include <cstdio>\nint main() { std::puts("in vista"); }\n', { started: /^Il tuo programma (è in esecuzione|è terminato)/ });
    await p.waitText('in vista');
    const seen = await p.page.$eval('#terminale', (t) => {
      const r = t.getBoundingClientRect();
      // Scrolled to the window's top, it may stand a fraction of a pixel above.
      return r.top > -1 && r.top < innerHeight;
    });
    assert.equal(seen, true, 'the terminal out of view after «Esegui»');
    await ended(p);
  } finally {
    await p.page.setViewport(before);
  }
});

// The panel's blocks: each one's header and its rows' states.
const panelBlocks = (p) => p.page.evaluate(() => [...document.querySelectorAll('#memoria-tabella tbody')]
  .filter((g) => g.querySelector('tr.blocco-testa') !== null)
  .map((g) => ({
    head: g.querySelector('tr.blocco-testa th').textContent,
    states: [...g.querySelectorAll('tr:not(.blocco-testa)')].map((tr) => tr.children[3]?.firstChild?.textContent ?? ''),
  })));
// The rows a program prints for its elements: "*(x+i)  content  address"
// (the content a number, a character or a row of numbers; another pointer's
// row may follow on the line), in order: [{ i, address }].
async function printedRows(p, name = 'p') {
  const re = new RegExp(`\\*\\(${name}\\+(\\d+)\\)\\s+(?:\\S+\\s+)*?(0x[0-9a-f]+)`);
  return (await p.allLines()).map((l) => re.exec(l)).filter(Boolean).map((m) => ({ i: Number(m[1]), address: Number.parseInt(m[2], 16) }));
}
const steps = (rows) => rows.slice(1).map((r, k) => r.address - rows[k].address);

// Each example, with what it promises after a try of 3 (then «n», the end);
// one added to the folder without a check here is compiled and started.
const EXAMPLES = {
  '01-double.cpp': async (p) => assert.deepEqual(steps(await printedRows(p)), [8, 8]),
  '02-i-minore-uguale-n.cpp': async (p) => {
    assert.deepEqual((await printedRows(p)).map((r) => r.i), [0, 1, 2, 3]);
    await p.waitUntil('«oltre la fine»', async () => (await panelBlocks(p)).some((b) => b.states.includes('oltre la fine')));
  },
  '03-senza-delete.cpp': async (p, ended) => {
    await ended();
    await p.waitUntil('«non rilasciato»', async () => (await panelBlocks(p)).some((b) => / — non rilasciato$/.test(b.head)));
  },
  '04-scrittura-dopo-delete.cpp': async (p) => {
    await p.waitUntil('«scritto dopo delete[]»', async () => (await panelBlocks(p)).some((b) => b.states.includes('scritto dopo delete[]')));
  },
  '05-delete-due-volte.cpp': async (p) => {
    await p.waitUntil('«delete[] due volte»', async () => (await panelBlocks(p)).some((b) => /delete\[\] due volte/.test(b.head)));
  },
  '06-delete-senza-quadre.cpp': async (p) => {
    const warnings = await region(p, 'Avvisi del compilatore');
    assert.ok(warnings.some((w) => /did you mean 'delete\[\]'/.test(w.message)), JSON.stringify(warnings));
    assert.deepEqual(steps(await printedRows(p)), [4, 4]);
  },
  '07-due-array.cpp': async (p) => {
    assert.deepEqual(steps(await printedRows(p, 'p')), [4, 4]);
    assert.deepEqual(steps(await printedRows(p, 'q')), [4, 4]);
    await p.waitUntil('two blocks', async () => (await panelBlocks(p)).length === 2);
  },
  '08-array-di-char.cpp': async (p) => assert.deepEqual(steps(await printedRows(p)), [1, 1]),
  '09-matrice.cpp': async (p) => {
    assert.deepEqual((await printedRows(p, 'm')).map((r) => r.i), [0, 1, 2]);
    // m and its three rows.
    await p.waitUntil('four blocks', async () => (await panelBlocks(p)).length === 4);
  },
  '10-puntatore-che-cammina.cpp': async (p) => assert.deepEqual(steps(await printedRows(p)), [4, 4]),
  '11-new-che-fallisce.cpp': null,
};

labTest('laboratorio: «Esempi» opens each example shipped with the page in the editor; each compiles, runs and shows what its first lines promise', async (p) => {
  const folder = path.join(root, 'web/esempi');
  const files = fs.readdirSync(folder).filter((f) => f.endsWith('.cpp')).sort();
  // Every check here has its file.
  for (const file of Object.keys(EXAMPLES)) assert.ok(files.includes(file), `${file} is gone from web/esempi/`);
  const options = await p.page.$$eval('#laboratorio-esempi option', (os) => os.filter((o) => o.value !== '').map((o) => o.textContent));
  const label = await p.page.$eval('#laboratorio-esempi', (s) => s.labels[0]?.textContent);
  assert.equal(label, 'Esempi');
  assert.equal(options.length, files.length);
  const compiles = () => p.page.evaluate(() => velmorast.laboratorio.misure.compilazione.length);
  for (const [k, file] of files.entries()) {
    const text = fs.readFileSync(path.join(folder, file), 'utf8');
    assert.equal(options[k], /^\/\/ Esempio: (.*?)\.?$/m.exec(text.split('\n')[0])[1], file);
    await p.page.select('#laboratorio-esempi', String(k));
    assert.equal(await editorText(p), text, file);
    assert.match(await labStatus(p), new RegExp(`c'è l'esempio «${options[k].replace(/[[\]().*+?]/g, '\\$&')}»`));
    const before = await compiles();
    await p.page.click('#esegui');
    await p.waitUntil(`${file} compiled`, async () => (await compiles()) > before);
    assert.equal(await region(p, 'Errori di compilazione'), null, file);
    const end = () => p.waitUntil(`${file}'s end`, async () => /^Il tuo programma (è terminato|si è fermato)/.test(await p.status()));
    if (!Object.prototype.hasOwnProperty.call(EXAMPLES, file)) {
      await p.waitUntil(`${file} running`, async () => /^Il tuo programma (è in esecuzione|è terminato)/.test(await p.status()));
      if (await p.page.$eval('#ferma', (b) => b.getAttribute('aria-disabled') === 'false')) await p.page.click('#ferma');
      continue;
    }
    await p.firstPrompt();
    await p.type('3\r');
    if (EXAMPLES[file] === null) {
      await p.waitText('memoria insufficiente');
      await end();
      assert.match(await p.status(), /terminato con il codice 1/);
      continue;
    }
    await p.waitText('vuoi effettuare');
    let over = false;
    await EXAMPLES[file](p, async () => {
      await p.type('n');
      await end();
      over = true;
    });
    if (!over) {
      await p.type('n');
      await end();
    }
    assert.match(await p.status(), /^Il tuo programma è terminato\./, file);
  }
});
