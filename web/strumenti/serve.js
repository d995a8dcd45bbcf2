// A small static server for build-web/ on 127.0.0.1, as a good static host
// serves it: each file with its type and compressed when the browser takes
// it (all but the PNG icons, which are compressed already): the build's
// brotli copy (FILE.br) when the browser accepts br, else its gzip copy
// (FILE.gz), else gzip made here; with an ETag for each body and a
// Cache-Control that says how long the browser may keep it. A copy is used
// only when it holds the file as it is now: one left from another build is
// ignored.
// Usage: node web/strumenti/serve.js DIR [PORT]   (make web-serve; the tests and the benchmark use it too)
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');

const tipi = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};
const giaCompressi = new Set(['.png']);

// The file names stay the same from one build to the next: the browser keeps
// a file but asks each time whether it changed (a 304 costs a few hundred
// bytes), so a new build is never mixed with the old. The icons change
// hardly ever: a day. With the service worker a returning visit asks nothing.
const conservazione = (file) => (path.extname(file) === '.png' ? 'public, max-age=86400' : 'no-cache');

// The encodings the browser accepts: "gzip, br;q=0.5" -> { gzip: 1, br: 0.5 }.
function accettate(intestazione) {
  const valori = {};
  for (const parte of (intestazione || '').split(',')) {
    const [nome, ...parametri] = parte.trim().toLowerCase().split(';');
    if (nome === '') continue;
    const q = parametri.map((p) => p.trim().match(/^q=([\d.]+)$/)).find(Boolean);
    valori[nome] = q ? Number(q[1]) : 1;
  }
  return valori;
}

// The build's copy beside the file, if it holds the file's bytes; else null.
function copia(file, decomprimi, dati) {
  let compressi;
  try {
    compressi = fs.readFileSync(file);
  } catch (errore) {
    return null;
  }
  try {
    return decomprimi(compressi).equals(dati) ? compressi : null;
  } catch (errore) {
    return null;
  }
}

// Resolves with the server and the address it listens on; port 0 picks a free one.
function serve(cartella, porta = 0) {
  const radice = path.resolve(cartella);
  const letti = new Map();  // file -> { mtime, size, dati, br, gzip, etag }
  const leggi = (file, fatto) => fs.stat(file, (errore, info) => {
    if (errore || !info.isFile()) return fatto(errore || new Error('not a file'));
    const noto = letti.get(file);
    if (noto && noto.mtime === info.mtimeMs && noto.size === info.size) return fatto(null, noto);
    fs.readFile(file, (errore2, dati) => {
      if (errore2) return fatto(errore2);
      const comprimibile = !giaCompressi.has(path.extname(file));
      const voce = {
        mtime: info.mtimeMs,
        size: info.size,
        dati,
        br: comprimibile ? copia(file + '.br', zlib.brotliDecompressSync, dati) : null,
        gzip: comprimibile ? copia(file + '.gz', zlib.gunzipSync, dati) || zlib.gzipSync(dati, { level: 9 }) : null,
        etag: '"' + crypto.createHash('sha1').update(dati).digest('hex').slice(0, 20) + '"',
      };
      letti.set(file, voce);
      return fatto(null, voce);
    });
  });
  const server = http.createServer((richiesta, risposta) => {
    const percorso = decodeURIComponent(new URL(richiesta.url, 'http://x').pathname);
    const file = path.join(radice, percorso.endsWith('/') ? percorso + 'index.html' : percorso);
    if (!file.startsWith(radice + path.sep) || !['GET', 'HEAD'].includes(richiesta.method)) {
      risposta.writeHead(404).end();
      return;
    }
    leggi(file, (errore, voce) => {
      if (errore) {
        risposta.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      const prese = accettate(richiesta.headers['accept-encoding']);
      let codifica = null;
      if (voce.br !== null && prese.br > 0) codifica = 'br';
      else if (voce.gzip !== null && prese.gzip > 0) codifica = 'gzip';
      const etag = codifica === null ? voce.etag : voce.etag.replace(/"$/, `-${codifica}"`);
      const intestazioni = {
        'Content-Type': tipi[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': conservazione(file),
        ETag: etag,
        Vary: 'Accept-Encoding',
      };
      if (richiesta.headers['if-none-match'] === etag) {
        risposta.writeHead(304, intestazioni).end();
        return;
      }
      const corpo = codifica === null ? voce.dati : voce[codifica];
      if (codifica !== null) intestazioni['Content-Encoding'] = codifica;
      intestazioni['Content-Length'] = corpo.length;
      risposta.writeHead(200, intestazioni).end(richiesta.method === 'HEAD' ? undefined : corpo);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(porta, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

module.exports = { serve };

if (require.main === module) {
  const [cartella = 'build-web', porta = '8011'] = process.argv.slice(2);
  serve(cartella, Number(porta)).then(({ url }) => {
    console.log(`serving ${cartella} at ${url} (Ctrl-C stops)`);
  }, (errore) => {
    console.error(`serve.js: ${errore.message}`);
    process.exit(1);
  });
}
