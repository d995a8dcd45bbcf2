// The line table of the lesson, from the source map that em++ -gsource-map
// writes next to the wasm: for each code offset where the line changes, the
// line of the lesson it belongs to (0: code from another file). The page
// maps the wasm offsets of a call stack with it, so its mark on the running
// line comes from the program's own debug information.
'use strict';
const fs = require('fs');
const path = require('path');

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

// One line of "mappings" as arrays of numbers, the values still relative.
function decodifica(riga) {
  const segmenti = [];
  for (const testo of riga.split(',')) {
    if (testo === '') continue;
    const valori = [];
    let valore = 0;
    let spostamento = 0;
    for (const c of testo) {
      const cifra = BASE64.indexOf(c);
      if (cifra < 0) throw new Error(`source map: bad character ${JSON.stringify(c)} in mappings`);
      valore += (cifra & 31) << spostamento;
      if (cifra & 32) {
        spostamento += 5;
      } else {
        valori.push(valore & 1 ? -(valore >>> 1) : valore >>> 1);
        valore = 0;
        spostamento = 0;
      }
    }
    segmenti.push(valori);
  }
  return segmenti;
}

// { inizi: [offset...], righe: [line...] }, ascending offsets; a lookup takes
// the last start at or before an offset.
function tabellaRighe(fileMappa, lezione) {
  const mappa = JSON.parse(fs.readFileSync(fileMappa, 'utf8'));
  const base = path.resolve(path.dirname(fileMappa), mappa.sourceRoot || '');
  const voluta = fs.realpathSync(lezione);
  const indice = mappa.sources.findIndex((s) => {
    const p = path.resolve(base, s);
    return fs.existsSync(p) && fs.realpathSync(p) === voluta;
  });
  if (indice < 0) throw new Error(`${fileMappa}: ${lezione} is not among the sources`);
  // The wasm is one generated line: each segment's column is a byte offset.
  const coppie = [];
  let offset = 0;
  let sorgente = 0;
  let riga = 0;
  for (const s of decodifica(mappa.mappings.split(';')[0])) {
    offset += s[0];
    if (s.length >= 4) {
      sorgente += s[1];
      riga += s[2];
      coppie.push([offset, sorgente === indice ? riga + 1 : 0]);
    } else {
      coppie.push([offset, 0]);
    }
  }
  // Several places at one offset: code of another file that the optimizer
  // put into the lesson's (a call merged into a library's forwarding
  // function, for one); there the lesson's line is the one that counts.
  coppie.sort((a, b) => a[0] - b[0]);
  const perOffset = [];
  for (const [o, r] of coppie) {
    const n = perOffset.length;
    if (n > 0 && perOffset[n - 1][0] === o) {
      if (r > 0 || perOffset[n - 1][1] === 0) perOffset[n - 1][1] = r;
    } else {
      perOffset.push([o, r]);
    }
  }
  const tabella = { inizi: [], righe: [] };
  for (const [o, r] of perOffset) {
    const n = tabella.righe.length;
    if (n > 0 && tabella.righe[n - 1] === r) continue;
    tabella.inizi.push(o);
    tabella.righe.push(r);
  }
  return tabella;
}

module.exports = { tabellaRighe, decodifica };
