// Writes the page for build-web/: the template with the lesson's source put
// in as text, so that the page always shows the source that runs.
// Usage: node pagina.js TEMPLATE SOURCE > index.html
'use strict';
const fs = require('fs');

const [modello, sorgente] = process.argv.slice(2);
const testo = fs.readFileSync(sorgente, 'utf8')
  .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const pagina = fs.readFileSync(modello, 'utf8');
if (!pagina.includes('@SORGENTE@')) throw new Error(modello + ': no @SORGENTE@ in the template');
process.stdout.write(pagina.split('@SORGENTE@').join(testo));
