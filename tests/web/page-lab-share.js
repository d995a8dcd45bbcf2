// «Condividi» as a teacher uses it: a variant of the lesson handed to the
// class as a link, opened in a fresh page (the Laboratorio opens by itself
// with the text in its editor, and runs it); links cut short, changed or too
// big, and texts too big for a link, each said in Italian; and «Ferma» while
// a program floods the terminal with text and no newline. The link's case
// has a context of its own: it opens the link in fresh pages and takes the
// clipboard away from its page. The texts too big and the flood share one
// page opened once with the compiler ready (lab-fixture.js's labFile).
'use strict';
const assert = require('assert/strict');
const zlib = require('zlib');

const { pageTest } = require('./page.js');
const {
  labFile, lesson, editorText, setEditor, editorReady, currentProgram, focusTerminal, tooMuchOutputText, countTerminalWrites,
  terminalWrites, labStatus, compilerReady, tableRows: rows,
} = require('./lab-fixture.js');
const PREFIX = '#condiviso=';
const labTest = labFile('page-lab-share.js');

// The lesson with i <= n, and a first line a careless page would read as markup.
const sharedSource = '// Variante per la classe: <img src=x onerror="window.preso = 1"></code> «i <= n» è un errore 😀\n' +
  lesson.replace('i < n; i++', 'i <= n; i++');
assert.notEqual(sharedSource.slice(sharedSource.indexOf('\n') + 1), lesson, 'the variant changes the lesson');

const base64url = (bytes) => Buffer.from(bytes).toString('base64url');
// Lines that deflate cannot shrink much, the same at each run.
function noise(length) {
  let x = 12345;
  let s = '';
  while (s.length < length) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    s += s.length % 80 === 79 ? '\n' : String.fromCharCode(33 + (x >>> 0) % 94);
  }
  return s;
}

const tableRows = async (p) => (await rows(p)).length;

// «Condividi» on what the editor holds; the status line it ends with.
async function share(p) {
  await p.page.evaluate(() => { document.getElementById('laboratorio-stato').textContent = ''; });
  await p.page.click('#condividi');
  await p.waitUntil('the share\'s status', async () => (await labStatus(p)) !== '');
  return labStatus(p);
}

// A new fragment in this tab; the status line it ends with.
async function goToFragment(p, fragment) {
  await p.page.evaluate((f) => {
    document.getElementById('laboratorio-stato').textContent = '';
    location.hash = f;
  }, fragment);
  await p.waitUntil('the link\'s status', async () => (await labStatus(p)) !== '');
  return labStatus(p);
}

pageTest('laboratorio: «Condividi» gives a link that opens the page with that text in the editor, copied where allowed; cut, changed and huge links said in Italian', async (p) => {
  await p.page.click('#modifica');
  await p.waitUntil('the editor', () => editorReady(p));
  // share() empties the status line first: the compiler's being ready must
  // not come between that and «Condividi», or its words take the line.
  await compilerReady(p);
  await setEditor(p, sharedSource);
  const field = () => p.page.$eval('#laboratorio-collegamento', (e) => ({
    value: e.value,
    visible: e.offsetParent !== null,
    label: e.labels[0]?.textContent,
    focused: document.activeElement === e,
    selected: e.selectionStart === 0 && e.selectionEnd === e.value.length,
  }));
  assert.match(await share(p), /^Il collegamento al tuo programma è stato copiato negli appunti/);
  const { value: link, ...shown } = await field();
  assert.ok(link.startsWith(`${p.url.replace(/#.*$/, '')}${PREFIX}`), link);
  assert.ok(link.length < sharedSource.length, `a link of ${link.length} characters for ${sharedSource.length}`);
  assert.deepEqual(shown, { visible: true, label: 'Collegamento da condividere:', focused: true, selected: true });
  // What the clipboard holds, pasted where a student would paste it.
  await p.page.evaluate(() => {
    const t = document.createElement('textarea');
    t.id = 'incolla';
    document.body.append(t);
    t.focus();
  });
  await p.press('v', 'Control');
  assert.equal(await p.page.$eval('#incolla', (t) => t.value), link);
  // Where the browser refuses the clipboard (a page served over plain http),
  // the field, selected, and the status says to copy it from there.
  await p.page.evaluate(() => {
    document.getElementById('incolla').remove();
    Object.defineProperty(navigator, 'clipboard', { value: undefined });
    document.execCommand = () => false;
  });
  assert.match(await share(p), /^Il browser non ha lasciato copiare il collegamento negli appunti: è nel campo qui sotto, già selezionato/);
  assert.deepEqual(await field(), { value: link, ...shown });

  // The link in a fresh page: the lesson runs, the Laboratorio opens by
  // itself with the exact text, read as text, and runs it.
  await p.page.goto('about:blank');
  await p.page.goto(link);
  await p.firstPrompt();
  await p.waitUntil('the shared text', () => editorReady(p));
  assert.equal(await editorText(p), sharedSource);
  assert.equal(await p.page.$eval('#modifica', (e) => e.getAttribute('aria-pressed')), 'true');
  assert.deepEqual(await p.page.evaluate(() => [document.querySelectorAll('img').length, 'preso' in window]), [0, false]);
  assert.match(await labStatus(p), /c'è il programma del collegamento condiviso: premi «Esegui»/);
  await compilerReady(p);
  assert.match(await labStatus(p), /^Il compilatore è pronto\. Nell'editor c'è il programma del collegamento condiviso/);
  await p.page.click('#esegui');
  await p.waitUntil('the shared program', async () => (await p.status()).startsWith('Il tuo programma è in esecuzione'));
  await p.firstPrompt();
  await p.type('3\r');
  await p.waitText('vuoi effettuare');
  assert.equal(await tableRows(p), 4, 'i <= n shows one row more');
  await p.type('n');
  await p.waitUntil('the end', async () => (await p.status()).startsWith('Il tuo programma è terminato.'));

  // Links that cannot be read, in this tab: said, and the editor keeps its text.
  const good = link.slice(link.indexOf(PREFIX) + PREFIX.length);
  const middle = Math.floor(good.length / 2);
  const bomb = base64url(zlib.deflateSync(Buffer.alloc(20e6, 'a'), { level: 9 }));
  const broken = [
    { name: 'cut short', fragment: good.slice(0, -10), said: /rovinato o incompleto/ },
    { name: 'one character changed', fragment: good.slice(0, middle) + (good[middle] === 'A' ? 'B' : 'A') + good.slice(middle + 1), said: /rovinato o incompleto/ },
    { name: 'not base64url', fragment: `${good.slice(0, 20)}!*${good.slice(20)}`, said: /rovinato o incompleto/ },
    { name: 'empty', fragment: '', said: /rovinato o incompleto/ },
    { name: 'not deflate', fragment: base64url(Buffer.from(sharedSource)), said: /rovinato o incompleto/ },
    { name: '20 MB in a short link', fragment: bomb, said: /porta un testo troppo lungo \(più di 512 KB\)/ },
    { name: 'longer than a shared link', fragment: 'A'.repeat(40000), said: /troppo lungo \(40\.000 caratteri, e «Condividi» ne fa al più 32\.000\)/ },
  ];
  assert.ok(bomb.length < 32000, `${bomb.length}`);
  for (const b of broken) {
    const status = await goToFragment(p, PREFIX + b.fragment);
    assert.match(status, b.said, b.name);
    assert.match(status, /nell'editor resta il testo di prima\.$/, b.name);
    assert.equal(await editorText(p), sharedSource, b.name);
  }
  // A link cut short, opened in a fresh page: the lesson stays in the editor.
  await p.page.goto('about:blank');
  await p.page.goto(link.slice(0, -10));
  await p.firstPrompt();
  await p.waitUntil('the notice', async () => /rovinato o incompleto/.test(await labStatus(p)));
  assert.match(await labStatus(p), /: nell'editor c'è il programma della lezione\.$/);
  assert.equal(await editorText(p), lesson);
  // A good one given to this tab replaces what the editor holds.
  assert.match(await goToFragment(p, PREFIX + good), /c'è il programma del collegamento condiviso/);
  assert.equal(await editorText(p), sharedSource);
  await p.page.click('#ripristina');
  assert.equal(await editorText(p), lesson);
});

labTest('laboratorio: texts too big for a link, as they are or compressed, said in Italian, and no link shown', async (p) => {
  // Texts too big for a link: said, and no link shown. The compiler's
  // notice that it is ready comes first.
  await compilerReady(p);
  await setEditor(p, `${'x'.repeat(63)}\n`.repeat(9600));
  assert.match(await share(p), /^Il programma è troppo lungo per un collegamento \(600 KB, e un collegamento ne porta al più 512\)/);
  assert.equal(await p.page.$eval('#laboratorio-condivisione', (e) => e.hidden), true);
  await setEditor(p, `/*\n${noise(40000)}\n*/\n`);
  assert.match(await share(p), /^Il programma è troppo lungo per un collegamento: anche compresso ne verrebbe uno di \d+\.\d{3} caratteri, e un collegamento ne può avere al più 32\.000\./);
  assert.equal(await p.page.$eval('#laboratorio-condivisione', (e) => e.hidden), true);
});

labTest('laboratorio: «Ferma» while a program floods the terminal with text and no newline; what the terminal reads out stays short', async (p) => {
  // A program that writes without a newline, as fast as it can: what the
  // terminal reads out stays short, and «Ferma» ends it; the page goes on.
  await compilerReady(p);
  await setEditor(p, '#include <iostream>\nint main() {\n    for (;;)\n        std::cout << "ancora ";\n}\n');
  await countTerminalWrites(p);
  // A key first (Backspace: the lesson, still at its prompt, ignores it):
  // xterm then reads out anew, with no line counted.
  await focusTerminal(p);
  await p.press('Backspace');
  await p.page.click('#esegui');
  await p.waitUntil('a megabyte written', async () => (await terminalWrites(p)) > 1024 * 1024);
  const readOut = () => p.page.$eval('#terminale .live-region', (e) => e.textContent);
  await p.waitUntil('the terminal to say too much to read', async () => {
    const text = await readOut();
    return text.length > 2000 || text.includes(await tooMuchOutputText(p));
  });
  assert.ok((await readOut()).length <= 2000, `${(await readOut()).length} characters to read out`);
  await p.page.click('#ferma');
  assert.match(await p.status(), /^Il tuo programma è stato fermato/);
  assert.equal(await currentProgram(p), null);
  await p.restart();
  await p.type('2\r');
  await p.expectSecondScreen(2);
});

pageTest('laboratorio: where the browser cannot run it, a shared link\'s text is shown to read, exactly, and nothing of the compiler is fetched', async (p) => {
  // Text with markup and a CR LF: shown as it is, never as HTML.
  const source = '// <b>condiviso</b>\r\nint main() { return 0; }\n';
  const link = `${p.url.replace(/#.*$/, '')}${PREFIX}${base64url(zlib.deflateSync(Buffer.from(source)))}`;
  await p.page.evaluateOnNewDocument(() => { delete WebAssembly.Suspending; });
  await p.page.goto('about:blank');
  await p.page.goto(link);
  await p.firstPrompt();
  await p.waitUntil('the notice', async () => /non può compilare ed eseguire.*JSPI.*da leggere/.test(await labStatus(p)));
  const shown = await p.page.$eval('[role="region"][aria-label="Il programma del collegamento condiviso (solo lettura)"]',
    (e) => ({ text: e.textContent, bold: e.querySelectorAll('b').length, editable: e.isContentEditable }));
  assert.deepEqual(shown, { text: source, bold: 0, editable: false });
  assert.deepEqual(p.requests.filter((u) => /laboratorio\/(clang|compilatore|editor)/.test(u)), []);
});
