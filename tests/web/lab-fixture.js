// The Laboratorio as its page tests reach it (page-laboratorio.js,
// page-lab-panel.js, page-lab-debug.js, page-lab-share.js): the lesson and
// its variants, «Modifica» and the compiler's wait, one program's story
// («Esegui» on a text, until it runs), the table it prints. Everything
// these files read or call inside the page (the editor, the running
// program, the terminal) is here, as small functions, so that they never
// name the page's own variables. p is page.js's Page.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');

const { pageTest, root } = require('./page.js');
const { rowPattern } = require('./texts.js');

const lesson = fs.readFileSync(path.join(root, 'src/Velmorast.cpp'), 'utf8');

// The lesson with unique pieces replaced, as a teacher edits it:
// variant(from, to, from2, to2...).
function variant(...pairs) {
  let source = lesson;
  for (let i = 0; i < pairs.length; i += 2) {
    assert.equal(source.split(pairs[i]).length, 2, `${JSON.stringify(pairs[i])} not once in the lesson`);
    source = source.replace(pairs[i], pairs[i + 1]);
  }
  return source;
}

// The line (from 1) on which piece starts in source.
const lineOf = (source, piece) => source.slice(0, source.indexOf(piece)).split('\n').length;

// The page's internals the Laboratorio's tests need.
const editorText = (p) => p.page.evaluate(() => velmorast.laboratorio.editor().testo());
const setEditor = (p, source) => p.page.evaluate((s) => velmorast.laboratorio.editor().metti(s), source);
const editorReady = (p) => p.page.evaluate(() => typeof velmorast.laboratorio === 'object' && velmorast.laboratorio.editor() !== null);
// The program the page runs now (null once it has ended or been stopped).
const currentProgram = (p) => p.page.evaluate(() => velmorast.corsa.programma);
const focusTerminal = (p) => p.page.evaluate(() => velmorast.terminale.focus());
// xterm's own words for output too long to read out.
const tooMuchOutputText = (p) => p.page.evaluate(() => Terminal.strings.tooMuchOutput);
// From now on, window.scritti counts the characters the terminal has written.
const countTerminalWrites = (p) => p.page.evaluate(() => {
  window.scritti = 0;
  const { terminale } = velmorast;
  const write = terminale.write.bind(terminale);
  terminale.write = (data, callback) => write(data, () => {
    window.scritti += data.length;
    if (callback) callback();
  });
});
const terminalWrites = (p) => p.page.evaluate(() => window.scritti);

// The Laboratorio's own status line ('' until its script has come).
const labStatus = (p) => p.page.evaluate(() => document.getElementById('laboratorio-stato')?.textContent ?? '');

// Until the compiler is ready («Esegui» enabled).
function compilerReady(p) {
  return p.waitUntil('the compiler', () => p.page.evaluate(() =>
    document.getElementById('esegui')?.getAttribute('aria-disabled') === 'false'));
}

// «Modifica», then until the compiler is ready.
async function openLaboratorio(p) {
  await p.page.click('#modifica');
  await compilerReady(p);
}

// The editor's text set to source, and «Esegui».
async function esegui(p, source) {
  await setEditor(p, source);
  await p.page.click('#esegui');
}

// «Esegui» on source, until the status says the program started (what: the
// wait's name; started: the status it must begin with).
async function start(p, source, { what = 'the program to start', started = /^Il tuo programma è in esecuzione/ } = {}) {
  await esegui(p, source);
  await p.waitUntil(what, async () => started.test(await p.status()));
}

// «Esegui» on source; then the student's program's first prompt.
async function run(p, source) {
  await start(p, source);
  await p.firstPrompt();
}

// The table's rows on the terminal: [{ i, content, address }].
async function tableRows(p) {
  return (await p.allLines()).filter((l) => rowPattern.test(l)).map((l) => {
    const [, i, content, address] = l.match(rowPattern);
    return { i: Number(i), content, address: Number.parseInt(address, 16) };
  });
}

// The state each shared case starts from: the lesson in the editor, step
// mode off, «Leggi come» on int, no program of the student's running, the
// lesson at its first prompt with an empty panel, the compiler ready.
// Brought back whatever the case before left (a program running or paused
// at a stop, errors listed, the Laboratorio closed).
async function labReset(p) {
  const attribute = (selector, name) => p.page.evaluate((s, n) => document.querySelector(s)?.getAttribute(n) ?? null, selector, name);
  if (await attribute('#passo', 'aria-pressed') === 'true') await p.page.click('#passo');
  if (await attribute('#ferma', 'aria-disabled') === 'false') await p.page.click('#ferma');
  if (await attribute('#modifica', 'aria-pressed') !== 'true') await p.page.click('#modifica');
  await compilerReady(p);
  await p.page.click('#ripristina');
  await p.page.evaluate(() => {
    const s = document.getElementById('memoria-leggi-come');
    if (s !== null && s.value !== 'int') {
      s.value = 'int';
      s.dispatchEvent(new Event('change'));
    }
  });
  // «Ricomincia»: the lesson anew, which ends whatever ran and empties the panel.
  await p.restart();
  await p.waitUntil('the lesson\'s status', async () => (await p.status()) === 'Esercizio in corso.');
  await p.waitUntil('the lesson in the editor', async () => (await editorText(p)) === lesson);
  await focusTerminal(p);
}

// The cases of one test file that share one opened Laboratorio: the page
// loaded, «Modifica», the compiler ready, once before the first of them
// (after beforeOpen(p), for what must be in place before the Laboratorio
// comes); each case starts from labReset's state. Returns the file's
// labTest(name, fn), registered as pageTest's.
function labFile(name, { beforeOpen = async () => {} } = {}) {
  const shared = {
    name,
    async open(p) {
      await beforeOpen(p);
      await openLaboratorio(p);
    },
    reset: labReset,
  };
  return (caseName, fn, options = {}) => pageTest(caseName, fn, 'normal', { ...options, shared });
}

module.exports = {
  labFile, labReset,
  lesson, variant, lineOf,
  editorText, setEditor, editorReady, currentProgram, focusTerminal, tooMuchOutputText, countTerminalWrites, terminalWrites,
  labStatus, compilerReady, openLaboratorio, esegui, start, run, tableRows,
};
