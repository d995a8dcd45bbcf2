// Writes the page for build-web/: the template (web/pagina/index.html) with
// the lesson's source put in as text, one element per line (the page numbers
// them and marks the one that runs), so that the page always shows the
// source that runs; the lesson's line table from the build's source map
// (righe.js); the places of the lesson's variables (variabili.js); and the
// page's scripts marked data-nella-pagina, each bundled by esbuild from its
// module in the template's folder (with the modules it imports) and put
// into the page, minified, as a classic script (the page works from a
// server only, but says so when opened from the file, where no module
// loads): programma.js in the head, pagina.js at the end of the body. The
// modules that are files of their own beside the page, loaded before it
// (memoria.js, laboratorio.js), are built as scripts that name their
// exports (A_PARTE), and an import of one takes them from that name.
// Usage: node pagina.js TEMPLATE SOURCE SOURCE_MAP VARIABLES_JSON > index.html
'use strict';
const fs = require('fs');
const path = require('path');
const esbuild = require(path.join(__dirname, '../node_modules/esbuild'));
const { tabellaRighe } = require(path.join(__dirname, 'righe.js'));

// The page's modules that are files of their own, and the global name each
// one's script gives its exports (snellisci.js --modulo, laboratorio.mjs).
const A_PARTE = { './memoria.js': 'VelmorastMemoria', './laboratorio.js': 'VelmorastGancio' };
const aParte = {
  name: 'a-parte',
  setup(b) {
    b.onResolve({ filter: /^\.\/[\w.-]+\.js$/ }, (a) => (Object.hasOwn(A_PARTE, a.path) ? { path: a.path, namespace: 'a-parte' } : undefined));
    b.onLoad({ filter: /.*/, namespace: 'a-parte' }, (a) => ({ contents: `module.exports = window.${A_PARTE[a.path]};`, loader: 'js' }));
  },
};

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
// es2020: the page's own code already used its syntax; nothing is lowered.
async function parte(file) {
  const { outputFiles, warnings } = await esbuild.build({
    entryPoints: [file], absWorkingDir: path.resolve(path.dirname(modello)), bundle: true, write: false,
    format: 'iife', plugins: [aParte], minify: true, target: 'es2020', charset: 'utf8', legalComments: 'none',
    logLevel: 'silent',
  });
  for (const w of warnings) console.warn(`${file}: ${w.text}`);
  const codice = outputFiles[0].text;
  if (/<\/script|<!--/i.test(codice)) throw new Error(`${file}: its text cannot go inside a script element as it is`);
  return `<script>${codice}</script>`;
}

(async () => {
  const segno = /<script src="([\w.-]+\.js)" data-nella-pagina><\/script>/g;
  const parti = await Promise.all([...pagina.matchAll(segno)].map((m) => parte(m[1])));
  const conParti = pagina.replace(segno, () => parti.shift());
  // The source and the table last: what they hold is never read as a marker.
  process.stdout.write(conParti.split('@SORGENTE@').join(testo).split('@RIGHE@').join(tabella).split('@VARIABILI@').join(posti));
})().catch((errore) => {
  console.error(errore);
  process.exit(1);
});
