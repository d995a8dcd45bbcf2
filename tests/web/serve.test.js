// The development and test server (web/strumenti/serve.js), under node.
'use strict';
const assert = require('assert/strict');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { test } = require('node:test');

const root = path.resolve(__dirname, '../..');
const { serve } = require(path.join(root, 'web/strumenti/serve.js'));
const { build } = require('./config.js');

const decode = { br: zlib.brotliDecompressSync, gzip: zlib.gunzipSync, identity: (b) => b };

async function withServer(folder, check) {
  const { server, url } = await serve(folder);
  const get = (file, headers = {}) => new Promise((resolve, reject) => {
    http.get(url + file, { headers }, (r) => {
      const parts = [];
      r.on('data', (d) => parts.push(d));
      r.on('end', () => resolve({ status: r.statusCode, headers: r.headers, body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
  try {
    await check(get);
  } finally {
    server.closeAllConnections();
    server.close();
  }
}

test('serve.js: the build\'s brotli or gzip copy as the browser accepts, the type, how long to keep, and 304 for what the browser has', async () => {
  await withServer(build, async (get) => {
    const files = [
      { file: '', path: 'index.html', type: 'text/html; charset=utf-8', keep: 'no-cache' },
      { file: 'velmorast.wasm', type: 'application/wasm', keep: 'no-cache' },
      { file: 'velmorast.js', type: 'text/javascript; charset=utf-8', keep: 'no-cache' },
      { file: 'xterm.css', type: 'text/css; charset=utf-8', keep: 'no-cache' },
      { file: 'sw.js', type: 'text/javascript; charset=utf-8', keep: 'no-cache' },
      { file: 'manifest.webmanifest', type: 'application/manifest+json', keep: 'no-cache' },
      { file: 'icona-192.png', type: 'image/png', keep: 'public, max-age=86400', compressed: false },
    ];
    // What the browser says it takes -> what a compressible file is sent as.
    const asked = [
      ['gzip, deflate, br, zstd', 'br'],
      ['gzip', 'gzip'],
      ['br;q=0, gzip', 'gzip'],
      ['gzip;q=0', 'identity'],
      [undefined, 'identity'],
    ];
    for (const f of files) {
      const name = f.path || f.file;
      const data = fs.readFileSync(path.join(build, name));
      const etags = new Set();
      for (const [accept, expected] of asked) {
        const sent = f.compressed === false ? 'identity' : expected;
        const r = await get(f.file, accept === undefined ? {} : { 'Accept-Encoding': accept });
        assert.equal(r.status, 200);
        assert.equal(r.headers['content-type'], f.type, name);
        assert.equal(r.headers['cache-control'], f.keep, name);
        assert.equal(r.headers.vary, 'Accept-Encoding', name);
        assert.equal(r.headers['content-encoding'] || 'identity', sent, `${name} for ${accept}`);
        assert.ok(decode[sent](r.body).equals(data), `${name} for ${accept}`);
        // The copies the build made are the bodies sent, not made again.
        const copy = { br: '.br', gzip: '.gz' }[sent];
        if (copy) assert.ok(r.body.equals(fs.readFileSync(path.join(build, name + copy))), `${name}${copy}`);
        etags.add(r.headers.etag);
        const again = await get(f.file, { ...(accept === undefined ? {} : { 'Accept-Encoding': accept }), 'If-None-Match': r.headers.etag });
        assert.equal(again.status, 304, `${name} for ${accept}`);
        assert.equal(again.body.length, 0);
      }
      assert.equal(etags.size, f.compressed === false ? 1 : 3, `${name}: one ETag for each body`);
    }
    assert.equal(fs.existsSync(path.join(build, 'icona-192.png.br')), false, 'a PNG is compressed already');
    assert.equal((await get('nothing-here.js')).status, 404);
    assert.equal((await get('..%2f..%2fetc%2fpasswd')).status, 404);
  });
});

test('serve.js: a compressed copy that does not hold the file as it is now is not sent', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmorast-serve-'));
  try {
    const now = Buffer.from('console.log("now");\n'.repeat(50));
    const before = Buffer.from('console.log("before");\n'.repeat(50));
    fs.writeFileSync(path.join(folder, 'a.js'), now);
    fs.writeFileSync(path.join(folder, 'a.js.br'), zlib.brotliCompressSync(before));  // left by another build
    fs.writeFileSync(path.join(folder, 'a.js.gz'), Buffer.from('not gzip at all'));
    await withServer(folder, async (get) => {
      const br = await get('a.js', { 'Accept-Encoding': 'br, gzip' });
      assert.equal(br.headers['content-encoding'], 'gzip');
      assert.ok(zlib.gunzipSync(br.body).equals(now));
      // A good copy written later is taken once the file itself changes.
      fs.writeFileSync(path.join(folder, 'a.js.br'), zlib.brotliCompressSync(before));
      fs.writeFileSync(path.join(folder, 'a.js'), before);
      const later = await get('a.js', { 'Accept-Encoding': 'br, gzip' });
      assert.equal(later.headers['content-encoding'], 'br');
      assert.ok(zlib.brotliDecompressSync(later.body).equals(before));
    });
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
