// Writes a teacher's edited copy of the lesson, for the test that the marks
// on the running lines come from the build and not from the text: lines
// added at the top, a comment holding the size call above the real one, and
// the variable of that call renamed.
// Usage: node tests/web/edit-lesson.js SOURCE OUT
'use strict';
const fs = require('fs');

const [source, out] = process.argv.slice(2);
let text = fs.readFileSync(source, 'utf8');
const call = '        leggi_riga(testo);\n';
if (!text.includes(call)) throw new Error(`${source}: no "leggi_riga(testo);" line to edit`);
text = text.replace(call, '        // leggi_riga(testo);  vecchia versione\n' + call);
text = text.replace(/\btesto\b/g, 'risposta_scritta').replace('// leggi_riga(risposta_scritta);', '// leggi_riga(testo);');
const top = ['// Copia per la classe 3B, anno 2026/27.', '// Le righe qui sopra spostano tutto il resto', '', '', '', '', ''];
fs.writeFileSync(out, top.join('\n') + '\n' + text);
