// A small static server for build-web/ on 127.0.0.1: files as they are, with
// their type and length and no other header, as any static host serves them.
// Usage: node web/serve.js DIR [PORT]   (make web-serve; the tests and the benchmark use it too)
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const tipi = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Resolves with the server and the address it listens on; port 0 picks a free one.
function serve(cartella, porta = 0) {
  const radice = path.resolve(cartella);
  const server = http.createServer((richiesta, risposta) => {
    const percorso = decodeURIComponent(new URL(richiesta.url, 'http://x').pathname);
    const file = path.join(radice, percorso.endsWith('/') ? percorso + 'index.html' : percorso);
    if (!file.startsWith(radice + path.sep) || !['GET', 'HEAD'].includes(richiesta.method)) {
      risposta.writeHead(404).end();
      return;
    }
    fs.readFile(file, (errore, dati) => {
      if (errore) {
        risposta.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      const tipo = tipi[path.extname(file)] || 'application/octet-stream';
      risposta.writeHead(200, { 'Content-Type': tipo, 'Content-Length': dati.length }).end(dati);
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
