// Writes the page for build-web/: the template (web/pagina/index.html) with
// the lesson's source put in as text, one element per line (the page numbers
// them and marks the one that runs), so that the page always shows the
// source that runs; the lesson's line table from the build's source map
// (righe.js); and the page's script, one part per concern in the
// template's folder: the parts marked data-nella-pagina go into the page,
// each in a script element of its own, in their order (memoria.js stays a
// file of its own).
// and the places of the lesson's variables (variabili.js).
// Usage: node pagina.js TEMPLATE SOURCE SOURCE_MAP VARIABLES_JSON > index.html
'use strict';
const fs = require('fs');
const path = require('path');
const { tabellaRighe } = require(path.join(__dirname, 'righe.js'));

const [modello, sorgente, mappa, variabili] = process.argv.slice(2);
const html = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
// Each line keeps its line feed, so that the text is the file as it stands.
const righe = fs.readFileSync(sorgente, 'utf8').split(/(?<=\n)/);
const testo = righe.map((r, i) => `<span class="riga" id="riga-${i + 1}">${html(r)}</span>`).join('');
const tabella = JSON.stringify(tabellaRighe(mappa, sorgente));
const posti = fs.readFileSync(variabili, 'utf8').trim();
const pagina = fs.readFileSync(modello, 'utf8');
for (const segnaposto of ['@SORGENTE@', '@RIGHE@', '@VARIABILI@']) {
  if (!pagina.includes(segnaposto)) throw new Error(`${modello}: no ${segnaposto} in the template`);
}
const parte = /<script src="([\w.-]+\.js)" data-nella-pagina><\/script>/g;
const conParti = pagina.replace(parte, (_, file) => {
  const codice = fs.readFileSync(path.join(path.dirname(modello), file), 'utf8');
  if (/<\/script/i.test(codice)) throw new Error(`${file}: "</script" would end the page's script early`);
  return `<script>\n${codice}</script>`;
});
// The source and the table last: what they hold is never read as a marker.
process.stdout.write(conParti.split('@SORGENTE@').join(testo).split('@RIGHE@').join(tabella).split('@VARIABILI@').join(posti));
