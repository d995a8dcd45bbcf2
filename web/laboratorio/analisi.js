// What the compiler's worker (compilatore.js) decides from the student's
// text before it compiles it, and learns from the linked module after:
// whether the precompiled header can serve the file's includes, whether
// its size or its lines make a slow compile, and the names of the
// module's functions at their code offsets (its name section), by which a
// trap's stack says what stopped the program. No DOM: analisi.test.js
// runs it under node.

// The headers the file includes with <...>, in order, each once.
export function inclusi(testo) {
  const trovati = [];
  for (const m of String(testo).matchAll(/^[ \t]*#[ \t]*include[ \t]*<([^>\n]*)>/gm)) {
    const nome = m[1].trim();
    if (!trovati.includes(nome)) trovati.push(nome);
  }
  return trovati;
}

// The precompiled header serves a file only when all its <...> includes
// are in it (precompilate: their names): see laboratorio.mjs.
export const conPrecompilata = (testo, precompilate) => inclusi(testo).every((h) => precompilate.includes(h));

// What makes a compile slow in the page, measured on two cores: the debug
// information of very long lines (a 96 KB line alone takes about 20 s of
// it) and a long text. Past RIGA_LUNGA characters on a line the file is
// compiled without it (the panel then has no lines and variables); past
// TESTO_LUNGO bytes the page says so before it compiles.
export const RIGA_LUNGA = 2000;
export const TESTO_LUNGO = 64 * 1024;

// { byte, rigaPiuLunga } of a text.
export function misura(testo) {
  let rigaPiuLunga = 0;
  for (const riga of String(testo).split('\n')) rigaPiuLunga = Math.max(rigaPiuLunga, riga.length);
  return { byte: new TextEncoder().encode(String(testo)).length, rigaPiuLunga };
}

// The module's functions that have a name: { inizi, fini, nomi } sorted by
// the start of each body (module offsets, as a stack gives them).
export function funzioni(wasm) {
  const b = wasm instanceof Uint8Array ? wasm : new Uint8Array(wasm);
  let i = 8;
  const uleb = () => {
    let valore = 0;
    let scala = 1;
    for (;;) {
      const x = b[i++];
      valore += (x & 0x7f) * scala;
      if (x < 0x80) return valore;
      scala *= 128;
    }
  };
  const nome = () => {
    const n = uleb();
    const s = new TextDecoder().decode(b.subarray(i, i + n));
    i += n;
    return s;
  };
  let importate = 0;
  const corpi = [];
  const nomi = new Map();
  while (i < b.length) {
    const id = b[i++];
    const misura = uleb();
    const fine = i + misura;
    if (id === 2) {
      for (let k = uleb(); k > 0; k--) {
        nome();
        nome();
        const tipo = b[i++];
        if (tipo === 0) { importate++; uleb(); } else if (tipo === 1) { i++; const f = b[i++]; uleb(); if (f & 1) uleb(); } else if (tipo === 2) { const f = b[i++]; uleb(); if (f & 1) uleb(); } else if (tipo === 3) { i += 2; } else { i++; uleb(); }
      }
    } else if (id === 10) {
      for (let k = uleb(); k > 0; k--) {
        const lunghezza = uleb();
        corpi.push([i, i + lunghezza]);
        i += lunghezza;
      }
    } else if (id === 0 && nome() === 'name') {
      while (i < fine) {
        const sotto = b[i++];
        const lunga = uleb();
        const dopo = i + lunga;
        if (sotto === 1) for (let k = uleb(); k > 0; k--) { const indice = uleb(); nomi.set(indice, nome()); }
        i = dopo;
      }
    }
    i = fine;
  }
  const tabella = { inizi: [], fini: [], nomi: [] };
  corpi.forEach(([da, a], k) => {
    const n = nomi.get(importate + k);
    if (n === undefined) return;
    tabella.inizi.push(da);
    tabella.fini.push(a);
    tabella.nomi.push(n);
  });
  return tabella;
}

// The table with only the names that match re (what the page needs).
export function soloNomi(tabella, re) {
  const scelta = { inizi: [], fini: [], nomi: [] };
  tabella.nomi.forEach((n, k) => {
    if (!re.test(n)) return;
    scelta.inizi.push(tabella.inizi[k]);
    scelta.fini.push(tabella.fini[k]);
    scelta.nomi.push(n);
  });
  return scelta;
}

// The name of the function whose body holds offset; null if none is known.
export function nomeAllOffset(tabella, offset) {
  let basso = 0;
  let alto = tabella.inizi.length - 1;
  while (basso <= alto) {
    const medio = (basso + alto) >> 1;
    if (offset < tabella.inizi[medio]) alto = medio - 1;
    else if (offset >= tabella.fini[medio]) basso = medio + 1;
    else return tabella.nomi[medio];
  }
  return null;
}
