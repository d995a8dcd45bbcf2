// The program's texts and what they draw on an empty terminal, to compare
// with the rows of the terminal in the page.
'use strict';

const text = {
  banner: '\n\tVelmorast\tOrdwenica\n\n\tBrastelvine\n\n',
  intro:
    '\n\tCreazione di un array dinamico contenente numeri interi compresi' +
    "\n\n\ttra 1 e 100, attraverso l'operatore new e un un puntatore.\n\n\n",
  prompt: '\n\tinserisci la dimensione desiderata : ',
  tooLarge: '\n\n\tdimensione troppo grande, ripeti : ',
  invalid: '\n\n\terrore,ci sono caratteri non consentiti, ripeti : ',
  header: '\n\t\tposizione\tcontenuto\tindirizzo\n',
  question: "\n\n\tvuoi effettuare un'altra prova (s / n) ? ",
};
const firstScreen = text.banner + text.intro + text.prompt;

function tableRow(i, value, address) {
  return `\n\t\t *(p+${i})\t\t  ${value}\t\t${address}`;
}

// Rows (right-trimmed) and cursor after these characters on an empty screen
// of `rows` rows (Infinity: every line, as with the scrollback), with tab
// stops every 8 columns. Newline is CR LF, as the terminal receives it.
function render(s, rows = Infinity) {
  const lines = [[]];
  let col = 0;
  for (const ch of s) {
    const line = lines[lines.length - 1];
    if (ch === '\n') {
      lines.push([]);
      col = 0;
    } else if (ch === '\t') {
      col = (Math.floor(col / 8) + 1) * 8;
    } else {
      while (line.length < col) line.push(' ');
      line[col++] = ch;
    }
  }
  const shown = lines.length > rows ? lines.slice(lines.length - rows) : lines;
  const result = shown.map((l) => l.join('').trimEnd());
  const cursor = { row: shown.length - 1, col };
  while (rows !== Infinity && result.length < rows) result.push('');
  return { rows: result, cursor };
}

module.exports = { text, firstScreen, tableRow, render };
