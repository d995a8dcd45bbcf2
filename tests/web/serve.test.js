// The development and test server (web/strumenti/serve.js), under node.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');
const { test } = require('node:test');

const root = path.resolve(__dirname, '../..');
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));
const { build } = require('./config.js');

test('serve.js: gzip when asked, the type, how long to keep, and 304 for what the browser has', async () => {
  const http = require('http');
  const zlib = require('zlib');
  const { server, url } = await serve(build);
  const get = (file, headers = {}) => new Promise((resolve, reject) => {
    http.get(url + file, { headers }, (r) => {
      const parts = [];
      r.on('data', (d) => parts.push(d));
      r.on('end', () => resolve({ status: r.statusCode, headers: r.headers, body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
  try {
    const cases = [
      { file: '', path: 'index.html', type: 'text/html; charset=utf-8', gzip: true, keep: 'no-cache' },
      { file: 'velmorast.wasm', type: 'application/wasm', gzip: true, keep: 'no-cache' },
      { file: 'xterm.js', type: 'text/javascript; charset=utf-8', gzip: true, keep: 'no-cache' },
      { file: 'sw.js', type: 'text/javascript; charset=utf-8', gzip: true, keep: 'no-cache' },
      { file: 'manifest.webmanifest', type: 'application/manifest+json', gzip: true, keep: 'no-cache' },
      { file: 'icona-192.png', type: 'image/png', gzip: false, keep: 'public, max-age=86400' },
    ];
    for (const c of cases) {
      const data = fs.readFileSync(path.join(build, c.path || c.file));
      const zipped = await get(c.file, { 'Accept-Encoding': 'gzip, deflate, br' });
      assert.equal(zipped.status, 200);
      assert.equal(zipped.headers['content-type'], c.type);
      assert.equal(zipped.headers['cache-control'], c.keep);
      assert.equal(zipped.headers['content-encoding'], c.gzip ? 'gzip' : undefined, c.file);
      assert.ok((c.gzip ? zlib.gunzipSync(zipped.body) : zipped.body).equals(data), c.file);
      const plain = await get(c.file);
      assert.equal(plain.headers['content-encoding'], undefined);
      assert.ok(plain.body.equals(data));
      if (c.gzip) assert.notEqual(plain.headers.etag, zipped.headers.etag, 'one ETag for two bodies');
      const again = await get(c.file, { 'Accept-Encoding': 'gzip', 'If-None-Match': zipped.headers.etag });
      assert.equal(again.status, 304);
      assert.equal(again.body.length, 0);
    }
    assert.equal((await get('nothing-here.js')).status, 404);
    assert.equal((await get('..%2f..%2fetc%2fpasswd')).status, 404);
  } finally {
    server.closeAllConnections();
    server.close();
  }
});
