// Draws the page's icon (for the tab and for a tablet's home screen): an
// array of four cells, the first one reached by the pointer. The same
// shapes become icona.svg and, with a small PNG encoder, icona-192.png and
// icona-512.png; nothing but node is needed.
// Usage: node icona.js OUT_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const giallo = '#f2c14e';
const forme = [
  { rett: [0, 0, 1, 1], r: 0.18, colore: '#1c2a36' },
  ...[0, 1, 2, 3].map((i) => ({ rett: [0.1 + i * 0.205, 0.5, 0.185, 0.24], r: 0.03, colore: i === 0 ? giallo : '#e8eef2' })),
  { rett: [0.17, 0.18, 0.045, 0.2], r: 0, colore: giallo },
  { tri: [[0.105, 0.36], [0.28, 0.36], [0.1925, 0.465]], colore: giallo },
];

function svg() {
  const n = (x) => +(x * 512).toFixed(2);
  const parti = forme.map((f) => (f.rett
    ? `<rect x="${n(f.rett[0])}" y="${n(f.rett[1])}" width="${n(f.rett[2])}" height="${n(f.rett[3])}" rx="${n(f.r)}" fill="${f.colore}"/>`
    : `<polygon points="${f.tri.map(([x, y]) => `${n(x)},${n(y)}`).join(' ')}" fill="${f.colore}"/>`));
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512">${parti.join('')}</svg>\n`;
}

function dentro(f, x, y) {
  if (f.tri) {
    const [[ax, ay], [bx, by], [cx, cy]] = f.tri;
    const s = (px, py, qx, qy) => (x - qx) * (py - qy) - (px - qx) * (y - qy);
    const d1 = s(ax, ay, bx, by);
    const d2 = s(bx, by, cx, cy);
    const d3 = s(cx, cy, ax, ay);
    return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
  }
  const [rx, ry, w, h] = f.rett;
  if (x < rx || y < ry || x > rx + w || y > ry + h) return false;
  const ex = Math.max(rx + f.r - x, 0, x - (rx + w - f.r));
  const ey = Math.max(ry + f.r - y, 0, y - (ry + h - f.r));
  return ex * ex + ey * ey <= f.r * f.r;
}

const rgb = (c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));

// RGBA, 3x3 samples a pixel; outside the rounded square it is transparent.
function png(lato) {
  const righe = Buffer.alloc(lato * (lato * 4 + 1));
  const k = 3;
  for (let y = 0; y < lato; y++) {
    righe[y * (lato * 4 + 1)] = 0;  // filter: none
    for (let x = 0; x < lato; x++) {
      const somma = [0, 0, 0, 0];
      for (let sy = 0; sy < k; sy++) {
        for (let sx = 0; sx < k; sx++) {
          const u = (x + (sx + 0.5) / k) / lato;
          const v = (y + (sy + 0.5) / k) / lato;
          let colore = null;
          for (const f of forme) if (dentro(f, u, v)) colore = f.colore;
          if (colore === null) continue;
          const [r, g, b] = rgb(colore);
          somma[0] += r;
          somma[1] += g;
          somma[2] += b;
          somma[3] += 1;
        }
      }
      const o = y * (lato * 4 + 1) + 1 + x * 4;
      const pieni = somma[3];
      righe[o] = pieni ? Math.round(somma[0] / pieni) : 0;
      righe[o + 1] = pieni ? Math.round(somma[1] / pieni) : 0;
      righe[o + 2] = pieni ? Math.round(somma[2] / pieni) : 0;
      righe[o + 3] = Math.round((255 * pieni) / (k * k));
    }
  }
  const crcTabella = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let i = 0; i < 8; i++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTabella[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const blocco = (tipo, dati) => {
    const lunghezza = Buffer.alloc(4);
    lunghezza.writeUInt32BE(dati.length);
    const corpo = Buffer.concat([Buffer.from(tipo, 'ascii'), dati]);
    const somma = Buffer.alloc(4);
    somma.writeUInt32BE(crc(corpo));
    return Buffer.concat([lunghezza, corpo, somma]);
  };
  const testa = Buffer.alloc(13);
  testa.writeUInt32BE(lato, 0);
  testa.writeUInt32BE(lato, 4);
  testa[8] = 8;  // bits per channel
  testa[9] = 6;  // RGBA
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), blocco('IHDR', testa),
    blocco('IDAT', zlib.deflateSync(righe, { level: 9 })), blocco('IEND', Buffer.alloc(0))]);
}

const cartella = process.argv[2];
if (!cartella) throw new Error('usage: node icona.js OUT_DIR');
fs.writeFileSync(path.join(cartella, 'icona.svg'), svg());
for (const lato of [192, 512]) fs.writeFileSync(path.join(cartella, `icona-${lato}.png`), png(lato));
