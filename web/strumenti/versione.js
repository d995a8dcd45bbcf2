// Writes the service worker into a built folder: web/pagina/sw.js with the
// list of the folder's files and a cache name made of a hash of their
// contents, so that each build has a cache of its own. Run it last, on the finished folder.
// Usage: node versione.js OUT_DIR
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const cartella = process.argv[2];
if (!cartella) throw new Error('usage: node versione.js OUT_DIR');
// Not the compressed copies (FILE.br, FILE.gz): the service worker asks
// for the file, and the server picks the copy.
const file = fs.readdirSync(cartella)
  .filter((f) => f !== 'sw.js' && !/\.(br|gz)$/.test(f) && fs.statSync(path.join(cartella, f)).isFile()).sort();
const hash = crypto.createHash('sha256');
for (const f of file) hash.update(f).update('\0').update(fs.readFileSync(path.join(cartella, f)));
const versione = hash.digest('hex').slice(0, 16);
const modello = fs.readFileSync(path.join(__dirname, '../pagina/sw.js'), 'utf8');
const lista = JSON.stringify(['./', ...file]);
fs.writeFileSync(path.join(cartella, 'sw.js'), modello.replace('@VERSIONE@', versione).replace('@FILE@', lista));
console.log(`web: service worker for ${file.length} files, cache velmorast-${versione}`);
