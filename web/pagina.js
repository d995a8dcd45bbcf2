// Writes the page for build-web/: the template with the lesson's source put
// in as text, one element per line (the page numbers them and marks the one
// that runs), so that the page always shows the source that runs; and the
// lesson's line table from the build's source map (web/righe.js).
// Usage: node pagina.js TEMPLATE SOURCE SOURCE_MAP > index.html
'use strict';
const fs = require('fs');
const path = require('path');
const { tabellaRighe } = require(path.join(__dirname, 'righe.js'));

const [modello, sorgente, mappa] = process.argv.slice(2);
const html = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
// Each line keeps its line feed, so that the text is the file as it stands.
const righe = fs.readFileSync(sorgente, 'utf8').split(/(?<=\n)/);
const testo = righe.map((r, i) => `<span class="riga" id="riga-${i + 1}">${html(r)}</span>`).join('');
const tabella = JSON.stringify(tabellaRighe(mappa, sorgente));
const pagina = fs.readFileSync(modello, 'utf8');
for (const segnaposto of ['@SORGENTE@', '@RIGHE@']) {
  if (!pagina.includes(segnaposto)) throw new Error(`${modello}: no ${segnaposto} in the template`);
}
process.stdout.write(pagina.split('@SORGENTE@').join(testo).split('@RIGHE@').join(tabella));
