// The page's terminal as a student meets it: the screens the program
// draws, editing a line, the answers at the question, Ricomincia, Ctrl-C,
// Ctrl-D, pasting and typing ahead, and the page around it.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');

const { pageTest, ROWS, root } = require('./page.js');
const { text, firstScreen, render } = require('./texts.js');
const { build, shots } = require('./config.js');

pageTest('the first screen row by row, the cursor after the prompt, the terminal focused', async (p) => {
  const { rows, cursor } = await p.screen();
  // The rows as the texts draw them (texts.js works out the tabs, not xterm).
  const expected = render(firstScreen);
  assert.ok(expected.rows.length > 10, 'the first screen drawn');
  rows.forEach((row, r) => assert.equal(row, r < expected.rows.length ? expected.rows[r] : '', `row ${r}`));
  assert.deepEqual(cursor, expected.cursor);
  // After the prompt's colon and its space, whatever the banner.
  assert.equal(cursor.col, 45);
  assert.deepEqual(await p.domRows(), rows, 'the drawn rows differ from the terminal');
  assert.ok(await p.page.evaluate(() => document.activeElement === velmorast.terminale.textarea), 'terminal not focused');
  assert.equal(await p.status(), 'Esercizio in corso.');
});

pageTest('rejected lines stay on the screen with their two messages', async (p) => {
  await p.type('abc\r');
  await p.waitText('troppo grande');
  await p.type('1a\r');
  await p.waitText('non consentiti');
  await p.type('èè\r');
  await p.waitUntil('a second message', async () => (await p.text()).split('non consentiti').length === 3);
  await p.settle();
  await p.expectScreen(firstScreen + 'abc\n' + text.tooLarge + '1a\n' + text.invalid + 'èè\n' + text.invalid);
});

pageTest('Backspace edits the line on the screen and in what is read', async (p) => {
  await p.type('1è');
  await p.waitText(': 1è');
  await p.press('Backspace');
  await p.settle();
  await p.expectScreen(firstScreen + '1');
  await p.type('x');
  await p.press('Backspace');
  await p.type('2');
  await p.settle();
  await p.expectScreen(firstScreen + '12');
  await p.press('Enter');
  await p.expectSecondScreen(12);
});

pageTest('Backspace after a wide character (中) takes the cursor back its two columns', async (p) => {
  await p.type('1中');
  await p.waitText(': 1中');
  await p.press('Backspace');
  await p.settle();
  await p.expectScreen(firstScreen + '1');
  await p.type('3');
  await p.settle();
  await p.expectScreen(firstScreen + '13');
  await p.press('Enter');
  await p.expectSecondScreen(13);
});

pageTest('a table of 5 rows, addresses 4 apart (screenshot: tabella-ENGINE.png, outside build-web)', async (p) => {
  await p.type('5');
  await p.press('Enter');
  await p.expectSecondScreen(5);
  assert.deepEqual(await p.domRows(), (await p.screen()).rows, 'the drawn rows differ from the terminal');
  fs.mkdirSync(shots, { recursive: true });
  await p.page.screenshot({ path: path.join(shots, `tabella-${p.engine}.png`) });
});

pageTest('a table of 99 rows scrolls within the terminal; the first screen is not in the scrollback', async (p) => {
  await p.type('99\r');
  await p.expectSecondScreen(99);
  const { rows, cursor } = await p.screen();
  assert.equal(rows[ROWS - 1], "        vuoi effettuare un'altra prova (s / n) ?");
  assert.equal(rows[ROWS - 2], '');
  assert.equal(rows[ROWS - 3].slice(0, 24), '                 *(p+98)');
  assert.deepEqual(cursor, { row: ROWS - 1, col: 49 });
});

pageTest('size 0: an empty line and 00 show only the banner and the question', async (p) => {
  for (const answer of ['', '00']) {
    await p.type(answer + '\r');
    await p.expectSecondScreen(0);
    await p.expectScreen(text.banner + text.question);
    await p.type('s');
    await p.firstPrompt();
  }
});

pageTest('Delete, arrows, F4, Home, Esc and Alt+s at the question change nothing', async (p) => {
  await p.type('2\r');
  await p.expectSecondScreen(2);
  const before = await p.screen();
  for (const [key, modifier] of [['Delete'], ['ArrowUp'], ['ArrowLeft'], ['F4'], ['Home'], ['Escape'], ['s', 'Alt'], ['n', 'Alt']]) {
    await p.press(key, modifier);
    await p.settle(150);
    assert.deepEqual(await p.screen(), before, `after ${modifier ? modifier + '+' : ''}${key}`);
  }
  assert.equal(await p.status(), 'Esercizio in corso.');
  await p.type('s');
  await p.firstPrompt();
  await p.expectScreen(firstScreen);
});

pageTest('s and S start a new try on a cleared screen and an empty scrollback', async (p) => {
  for (const key of ['s', 'S']) {
    await p.type('40\r');
    await p.expectSecondScreen(40);
    await p.type(key);
    await p.waitText('desiderata :');
    await p.settle();
    await p.expectScreen(firstScreen);
    assert.deepEqual(await p.allLines(), render(firstScreen).rows);
  }
  await p.type('2\r');
  await p.expectSecondScreen(2);
});

pageTest('n and N end the exercise: the screen stays, the page says so, later keys do nothing', async (p) => {
  for (const key of ['n', 'N']) {
    await p.type('3\r');
    await p.expectSecondScreen(3);
    const before = await p.screen();
    await p.type(key);
    await p.waitUntil('the end', async () => (await p.status()).includes('terminato'));
    assert.equal(await p.status(), "L'esercizio è terminato. Premi «Ricomincia» per una nuova prova.");
    await p.type('s5\r');
    await p.settle();
    assert.deepEqual(await p.screen(), before);
    await p.restart();
  }
});

pageTest('Ricomincia starts afresh, while running and after the end, and gives the terminal the keys', async (p) => {
  await p.type('12');
  await p.restart();
  await p.expectScreen(firstScreen);
  assert.deepEqual(await p.allLines(), render(firstScreen).rows);
  assert.equal(await p.status(), 'Esercizio in corso.');
  await p.type('3\r');  // no click in the terminal: the button gave it the focus back
  await p.expectSecondScreen(3);
  await p.type('n');
  await p.waitUntil('the end', async () => (await p.status()).includes('terminato'));
  await p.restart();
  await p.expectScreen(firstScreen);
  await p.type('1\r');
  await p.expectSecondScreen(1);
});

pageTest('without the network once loaded: Ricomincia starts the program again', async (p) => {
  await p.page.setOfflineMode(true);
  await p.restart();
  await p.expectScreen(firstScreen);
  await p.type('6\r');
  await p.expectSecondScreen(6);
  await p.page.setOfflineMode(false);
});

pageTest('keys typed while the page loads are kept for the first prompt', async (p) => {
  await p.page.reload({ waitUntil: 'domcontentloaded' });
  await p.type('8\r');
  await p.expectSecondScreen(8);
});

pageTest('Ctrl-C ends the exercise at the prompt and at the question, as on a terminal', async (p) => {
  for (const answer of ['12', '3\r']) {
    await p.type(answer);
    if (answer.endsWith('\r')) await p.expectSecondScreen(3);
    await p.press('c', 'Control');
    await p.waitUntil('the end', async () => (await p.status()).includes('interrotto'));
    assert.equal(await p.status(), "L'esercizio è stato interrotto con Ctrl-C. Premi «Ricomincia» per una nuova prova.");
    assert.ok((await p.text()).trimEnd().endsWith(answer.endsWith('\r') ? '(s / n) ? ^C' : 'desiderata : 12^C'), await p.text());
    await p.type('s');
    await p.settle();
    assert.ok((await p.text()).trimEnd().endsWith('^C'), 'a key after Ctrl-C reached the program');
    await p.restart();
  }
});

pageTest('pasted lines are answered in order; what is typed ahead is kept for the lines and keys after', async (p) => {
  await p.paste('abc\n5\n');
  await p.expectSecondScreen(5);
  await p.type('s');
  await p.firstPrompt();
  await p.type('1\rs7\r');  // in one go: the s starts a try, 7 is its answer
  await p.waitText('*(p+6)');
  await p.expectSecondScreen(7);
  await p.type('s3\r');
  await p.waitUntil('the next table', async () => !(await p.text()).includes('*(p+6)'));
  await p.expectSecondScreen(3);
});

pageTest('a pasted line of 100 000 characters is too large, and the next line is read', async (p) => {
  await p.paste('9'.repeat(100000) + '\n4\n');
  await p.expectSecondScreen(4);
});

pageTest('Ctrl-D on an empty line gives size 0, and the next prompt waits for a size again', async (p) => {
  await p.press('d', 'Control');
  await p.expectSecondScreen(0);
  await p.type('s');
  await p.waitText('desiderata :');
  await p.settle(400);
  await p.expectScreen(firstScreen);
  await p.type('4\r');
  await p.expectSecondScreen(4);
});

pageTest('the page: Italian, only local files, the running source beside the terminal, below it when narrow', async (p) => {
  assert.equal(await p.page.$eval('html', (e) => e.lang), 'it');
  // Beside each file its compressed copies (FILE.br, FILE.gz), for the server.
  assert.deepEqual(fs.readdirSync(build).filter((f) => !/\.(br|gz)$/.test(f)).sort(), ['icona-192.png', 'icona-512.png', 'icona.svg', 'index.html',
    'laboratorio', 'laboratorio.js', 'manifest.webmanifest', 'memoria.js', 'sw.js', 'velmorast.js', 'velmorast.wasm', 'xterm.css']);
  const source = await p.page.$eval('#sorgente pre', (e) => e.textContent);
  assert.equal(source, fs.readFileSync(path.join(root, 'src/Velmorast.cpp'), 'utf8'));
  const local = [p.url, 'blob:' + p.url.replace(/\/$/, ''), 'data:'];
  const foreign = p.requests.filter((u) => !local.some((l) => u.startsWith(l)));
  assert.deepEqual(foreign, []);
  assert.equal((await p.placeOf('sorgente')).beside, true, 'source not beside the terminal on a wide window');
  await p.page.setViewport({ width: 600, height: 900 });
  assert.equal((await p.placeOf('sorgente')).below, true, 'source not below the terminal on a narrow window');
});

pageTest('a message the page or the worker does not know is an error, and the run ends saying so', async (p) => {
  // The page's side: its table of the worker's messages has no such entry.
  await assert.rejects(
    p.page.evaluate(() => velmorast.corsa.programma.onmessage(new MessageEvent('message', { data: { tipo: 'sconosciuto' } }))),
    /page: unknown message "sconosciuto"/);
  assert.equal(await p.status(), 'Esercizio in corso.');
  // The worker's side: it fails, and the page ends the run.
  await p.page.evaluate(() => velmorast.corsa.programma.postMessage({ tipo: 'sconosciuto' }));
  await p.waitUntil('the end', async () => (await p.status()).includes('errore nel browser'));
  assert.equal(await p.status(), "L'esercizio si è interrotto per un errore nel browser. Premi «Ricomincia» per riprovare.");
  // Firefox also reports the worker's error as the page's; nothing else may be there.
  const expected = 'Error: worker: unknown message "sconosciuto"';
  assert.ok(p.errors.every((e) => e === expected), p.errors.join('\n'));
  p.errors.length = 0;
  await p.restart();
  await p.type('2\r');
  await p.expectSecondScreen(2);
});

pageTest('no memory for the array: the message on the terminal, and the page says it ended with an error', async (p) => {
  await p.type('5\r');
  await p.waitUntil('the end', async () => (await p.status()).includes('terminato'));
  assert.equal(await p.status(), "L'esercizio è terminato con un errore (codice 1). Premi «Ricomincia».");
  await p.settle();
  await p.expectScreen(text.banner + "\n\tmemoria insufficiente: impossibile creare l'array\n");
}, 'failingNew');
