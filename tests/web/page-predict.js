// «Prevedi»: at the stops of step mode the page asks first, in the region
// «Domanda», and shows the state once answered. The lesson and a
// Laboratorio variant with double, size 4: the block's bytes and its last
// element's address at new, the address of each element before its write
// (typed with or without 0x, in any case; one wrong, one skipped with
// Esc), what p holds after delete[], and the try's score at its end. Every
// address the page calls right is checked against the table the program
// prints. All cases on one page opened once (lab-fixture.js's labFile).
'use strict';
const assert = require('assert/strict');

const { labFile, variant, focusTerminal, run, tableRows } = require('./lab-fixture.js');

const labTest = labFile('page-predict.js');

const pressed = (p, id) => p.page.$eval(`#${id}`, (b) => b.getAttribute('aria-pressed') === 'true');

// What the region «Domanda» shows, and where the focus is.
const asked = (p) => p.page.evaluate(() => {
  const region = document.querySelector('[role="region"][aria-label="Domanda"]');
  const cell = document.querySelector('#memoria-tabella tbody tr:not(.blocco-testa) td');
  return {
    shown: region !== null && !region.hidden,
    question: document.getElementById('domanda-testo')?.textContent ?? '',
    outcome: document.getElementById('domanda-esito')?.textContent ?? '',
    said: document.getElementById('memoria-annuncio').textContent,
    focus: document.activeElement.id || document.activeElement.textContent,
    // The first cell's address, hidden while a question waits.
    addressHidden: cell !== null && getComputedStyle(cell).visibility === 'hidden',
  };
});

async function waitQuestion(p, pattern) {
  await p.waitUntil(`the question ${pattern}`, async () => pattern.test((await asked(p)).question));
  await p.drawn();
  const a = await asked(p);
  assert.ok(a.shown, 'the region «Domanda» is shown');
  assert.equal(a.said, a.question, 'the question is what is announced');
  assert.ok(a.addressHidden, 'the cells\' addresses are hidden while the question waits');
  return a;
}

// Types the answer in «Risposta» and presses Enter (or clicks «Verifica»);
// returns what the region then says.
async function answer(p, typed, { click = false } = {}) {
  await p.page.type('#risposta', typed);
  if (click) await p.page.click('#verifica');
  else await p.press('Enter');
  await p.drawn();
  return asked(p);
}

// One try of size 4 with «Prevedi» on, the program at its first prompt;
// size: sizeof the element, name: its type's. Returns when the program
// asks for another try, with what the page called right for each element.
async function predictTry(p, size, name) {
  await p.page.click('#prevedi');
  assert.ok(await pressed(p, 'prevedi'));
  assert.ok(await pressed(p, 'passo'), '«Prevedi» turns step mode on');
  await focusTerminal(p);
  await p.type('4\r');
  // At new: the bytes, then the last element's address.
  let a = await waitQuestion(p, /quanti byte ha\?$/);
  assert.match(a.question, new RegExp(`^new ha dato un blocco di 4 ${name}:`));
  assert.equal(a.focus, 'risposta', '«Risposta» takes the focus');
  a = await answer(p, String(4 * size));
  assert.match(a.outcome, new RegExp(`^Giusto: 4 ${name} da ${size} byte: 4 · ${size} = ${4 * size} byte\\.$`));
  assert.match(a.question, /ultimo elemento, \*\(p\+3\)\?$/);
  const start = Number.parseInt(a.question.match(/comincia a (0x[0-9a-f]+)/)[1], 16);
  a = await answer(p, `0x${(start + 3 * size).toString(16)}`, { click: true });
  assert.equal(a.outcome, `Giusto: *(p+3) è 3 · ${size} = ${3 * size} byte dopo p.`);
  assert.equal(a.question, '');
  assert.equal(a.focus, 'avanti', 'answered, the focus goes to «Avanti»');
  assert.ok(!a.addressHidden, 'answered, the state is shown');
  const right = [];
  for (let k = 0; k < 4; k++) {
    await p.page.click('#avanti');
    a = await waitQuestion(p, new RegExp(`^Prima di scrivere \\*\\(p\\+i\\), con i = ${k}:`));
    assert.equal(a.focus, 'risposta');
    const pointer = Number.parseInt(a.question.match(/p vale (0x[0-9a-f]+)/)[1], 16);
    assert.equal(pointer, start, 'p holds the block\'s start');
    const address = pointer + k * size;
    const hex = address.toString(16);
    const why = `*(p+${k}) è ${k} · ${size} = ${k * size} byte dopo p`;
    if (k === 0) a = await answer(p, `0x${hex}`);
    if (k === 1) a = await answer(p, hex.toUpperCase());
    if (k === 2) {
      // A wrong one: the right address and why.
      a = await answer(p, (address + 1).toString(16));
      assert.equal(a.outcome, `Non proprio: è 0x${hex}; ${why}.`);
    } else if (k === 3) {
      // Esc skips: no outcome, the state shown.
      await p.press('Escape');
      await p.drawn();
      a = await asked(p);
      assert.equal(a.outcome, '');
      assert.equal(a.question, '');
      assert.ok(!a.addressHidden);
    } else {
      assert.equal(a.outcome, `Giusto: ${why}.`);
    }
    right.push(address);
  }
  // Before delete[] nothing is asked; after it, what p holds.
  await p.page.click('#avanti');
  await p.waitUntil('the stop before delete[]', async () =>
    /^In pausa a delete\[\]/.test(await p.page.$eval('#memoria-passo', (e) => e.textContent)));
  assert.equal((await asked(p)).question, '');
  await p.page.click('#avanti');
  a = await waitQuestion(p, /che cosa contiene p ora\?$/);
  const choices = await p.page.$$eval('#domanda-scelte button', (bs) => bs.map((b) => b.textContent));
  assert.deepEqual(choices, ['lo stesso indirizzo', 'nullptr', 'un indirizzo nuovo', 'niente']);
  assert.equal(a.focus, 'lo stesso indirizzo', 'the first choice takes the focus');
  await p.press('Enter');
  await p.drawn();
  a = await asked(p);
  assert.match(a.outcome, new RegExp(`^Giusto: delete\\[\\] rende il blocco ma non cambia p: contiene ancora 0x${start.toString(16)},`));
  await p.page.click('#avanti');
  await p.waitText('vuoi effettuare');
  return right;
}

// The addresses the page called right are the program's, as it prints them.
async function expectTable(p, right) {
  assert.deepEqual((await tableRows(p)).map((r) => r.address), right);
}

// «n»: the program ends, and the try's score is said (2 at new, 3 of the
// 4 elements answered with 2 right, 1 after delete[]).
async function expectScore(p) {
  await p.type('n');
  await p.waitUntil('the score', async () => (await asked(p)).outcome === '5 risposte giuste su 6.');
  const a = await asked(p);
  assert.ok(a.shown);
  assert.equal(a.said, '5 risposte giuste su 6.');
}

labTest('predict: the lesson, size 4: questions at new, before each write and after delete[]; «Giusto», «Non proprio», Esc, the score', async (p) => {
  const right = await predictTry(p, 4, 'int');
  await expectTable(p, right);
  await expectScore(p);
  await p.page.click('#prevedi');
  assert.ok(await pressed(p, 'passo'), '«Prevedi» off leaves step mode on');
});

labTest('predict: a Laboratorio variant with double, size 4: the questions step by 8; «Prevedi» kept across a reload', async (p) => {
  await run(p, variant('int* p = new (std::nothrow) int[n];', 'double* p = new (std::nothrow) double[n];'));
  const right = await predictTry(p, 8, 'double');
  await expectTable(p, right);
  await expectScore(p);
  // Kept across a reload, as «Passo passo» is; step mode off turns it off.
  await p.page.reload();
  await p.firstPrompt();
  assert.ok(await pressed(p, 'prevedi'), '«Prevedi» kept across a reload');
  await p.page.click('#passo');
  assert.ok(!(await pressed(p, 'prevedi')), 'step mode off turns «Prevedi» off');
});

// The line (from 1) the Laboratorio's editor marks as running; 0: none.
const markedLine = (p) => p.page.evaluate(() => {
  const lines = [...document.querySelectorAll('#laboratorio-editor .cm-line')];
  return lines.findIndex((l) => l.classList.contains('cm-riga-corrente')) + 1;
});

labTest('predict: i <= n: «oltre la fine» said at its cause, «Prevedi» asks which stop it was, and «Torna alla causa» goes to the stop with i = n, the write\'s line marked', async (p) => {
  const source = variant('for (int i = 0; i < n; i++)', 'for (int i = 0; i <= n; i++)');
  await run(p, source);
  // «Prevedi» on: each stop's question is left unanswered («Avanti» goes on).
  await p.page.click('#prevedi');
  await focusTerminal(p);
  await p.type('4\r');
  // new[], five elements, before and after delete[].
  for (let stops = 0; ; stops++) {
    await p.waitUntil('a stop or the question', async () =>
      (await p.page.$eval('#avanti', (b) => b.getAttribute('aria-disabled'))) === 'false' ||
      (await p.allLines()).some((l) => l.includes('vuoi effettuare')));
    if ((await p.page.$eval('#avanti', (b) => b.getAttribute('aria-disabled'))) === 'true') {
      assert.equal(stops, 8);
      break;
    }
    assert.ok(stops < 8, 'too many stops');
    await p.page.click('#avanti');
  }
  const rows = await tableRows(p);
  assert.equal(rows.length, 5);
  // Asked once the mistake is found (at the stop before delete[], the 7th),
  // and kept through «Avanti»; the mistake's lines hidden meanwhile.
  await p.waitUntil('the question of the cause', async () => /a quale fermata è successo\?/.test((await asked(p)).question));
  let a = await asked(p);
  assert.match(a.question, /^Il blocco \d+ è scritto oltre la fine: a quale fermata è successo\? Scrivi il suo numero, da 1 a 7/);
  assert.equal(await p.page.$eval('#memoria-cause', (e) => getComputedStyle(e).visibility), 'hidden');
  a = await answer(p, '6');
  assert.equal(a.outcome, 'Giusto: alla fermata 6 il programma stava per farlo; «Torna alla causa» la mostra.');
  const cause = () => p.page.$$eval('#memoria-cause .causa', (cs) => cs.map((c) => ({
    lines: [...c.querySelectorAll('p')].map((x) => x.textContent),
    back: [...c.querySelectorAll('button')].map((b) => b.textContent),
  })));
  await p.waitUntil('the mistake said', async () => (await cause()).length > 0);
  const [said] = await cause();
  assert.equal(said.lines[1], `Con i = 4 il programma scrive *(p+4), la cella subito dopo le 4 del blocco, a 0x${rows[4].address.toString(16)}: ` +
    'memoria che non è del blocco.');
  assert.match(said.lines[0], new RegExp(`^Blocco \\d+ \\(4 celle di int a 0x${rows[0].address.toString(16)}\\), scritto oltre la fine: ` +
    'le sue celle vanno da \\*\\(p\\+0\\) a \\*\\(p\\+3\\)\\.$'));
  assert.deepEqual(said.back, ['Torna alla causa']);
  await p.page.click('#memoria-cause button');
  await p.drawn();
  assert.match(await p.page.$eval('#memoria-passo', (e) => e.textContent),
    /^Fermata 6 di 8, già passata: In pausa prima di scrivere \*\(p\+4\): è oltre la fine del blocco/);
  const variables = await p.page.$$eval('#memoria-variabili li', (ls) => ls.map((l) => l.textContent));
  assert.ok(variables.includes('i = 4') && variables.includes('n = 4'), JSON.stringify(variables));
  assert.equal(await markedLine(p), source.slice(0, source.indexOf('*(p + i) = std::rand()')).split('\n').length);
});

// «Indirizzi» set as a student picks it.
const chooseAddresses = (p, value) => p.page.evaluate((v) => {
  const s = document.getElementById('memoria-indirizzi');
  s.value = v;
  s.dispatchEvent(new Event('change'));
}, value);

// The address column as drawn: its heading and cells' text, and whether they are shown.
const addressColumn = (p) => p.page.evaluate(() => {
  const head = document.querySelector('#memoria-tabella thead th:nth-child(2)');
  const cells = [...document.querySelectorAll('#memoria-celle tr td:nth-child(2)')];
  return {
    shown: getComputedStyle(head).display !== 'none' && cells.every((c) => getComputedStyle(c).display !== 'none'),
    texts: cells.map((c) => c.textContent),
  };
});

labTest('predict: «Indirizzi»: in hex, as p + i·4 beside the hex, or hidden; kept across a reload', async (p) => {
  assert.equal(await p.page.$eval('label[for="memoria-indirizzi"]', (l) => l.textContent), 'Indirizzi');
  await p.type('3\r');
  await p.waitText('vuoi effettuare');
  const rows = await tableRows(p);
  const hex = rows.map((r) => `0x${r.address.toString(16)}`);
  await p.drawn();
  assert.deepEqual(await addressColumn(p), { shown: true, texts: hex });
  await chooseAddresses(p, 'aritmetica');
  assert.deepEqual(await addressColumn(p), { shown: true, texts: hex.map((h, k) => `p + ${k}·4 = ${h}`) });
  await chooseAddresses(p, 'nascosti');
  assert.equal((await addressColumn(p)).shown, false);
  await p.page.reload();
  await p.firstPrompt();
  assert.equal(await p.page.$eval('#memoria-indirizzi', (s) => s.value), 'nascosti', 'kept across a reload');
  await chooseAddresses(p, 'esadecimale');
});
