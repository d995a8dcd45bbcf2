// The program's texts, read from the native tests' own list (the `text`
// namespace of tests/transcript.h), so that both suites check the same
// words; the table's row; and what they draw on an empty terminal, to
// compare with the rows of the terminal in the page.
'use strict';
const fs = require('fs');
const path = require('path');

// C++ string literals as the header writes them: adjacent literals joined,
// with the escapes it uses (\n \t \\ \" \' \xHH).
function cppLiterals(source) {
  let out = '';
  for (const [, body] of source.matchAll(/"((?:[^"\\]|\\.)*)"/g)) {
    out += body.replace(/\\(x[0-9a-fA-F]{2}|.)/g, (_, e) => {
      if (e[0] === 'x') return String.fromCharCode(Number.parseInt(e.slice(1), 16));
      const known = { n: '\n', t: '\t', r: '\r', '\\': '\\', '"': '"', "'": "'" };
      if (!(e in known)) throw new Error(`transcript.h: escape \\${e} not known here`);
      return known[e];
    });
  }
  return out;
}

function readTexts(file = path.resolve(__dirname, '../transcript.h')) {
  const header = fs.readFileSync(file, 'utf8');
  const block = header.match(/namespace text \{([\s\S]*?)\}\s*\/\/ namespace text/);
  if (!block) throw new Error(`${file}: no namespace text`);
  const texts = {};
  for (const [, name, value] of block[1].matchAll(/const std::string k(\w+)\s*=([\s\S]*?);/g)) {
    texts[name[0].toLowerCase() + name.slice(1)] = cppLiterals(value);
  }
  for (const want of ['banner', 'intro', 'prompt', 'tooLarge', 'invalid', 'header', 'question']) {
    if (typeof texts[want] !== 'string') throw new Error(`${file}: no text::k${want[0].toUpperCase() + want.slice(1)}`);
  }
  return texts;
}

const text = readTexts();
const firstScreen = text.banner + text.intro + text.prompt;

// A row of the table as the program writes it, and as the terminal shows
// it (right-trimmed, tabs as spaces): position, content, address.
function tableRow(i, value, address) {
  return `\n\t\t *(p+${i})\t\t  ${value}\t\t${address}`;
}
const rowPattern = /^ {17}\*\(p\+(\d+)\) +(\d+) +(0x[0-9a-f]+)$/;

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

module.exports = { text, firstScreen, tableRow, rowPattern, render, readTexts };
