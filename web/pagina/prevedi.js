// «Prevedi»: which questions a stop of step mode asks, and how an answer
// is checked, with the right answer and one line of why. Everything comes
// from the stop's facts as the panel reads them from the program (its
// block, its pointer's type and value, the index), never from the
// program's text. No page in here: tests/web/prevedi.test.js runs it
// under node.

export const esadecimale = (a) => '0x' + (a >>> 0).toString(16);

// An element's address as arithmetic on its pointer: «p + 3·4».
export const aritmetica = (base, k, misura) => `${base} + ${k}·${misura}`;

// An address as typed: hex, with or without 0x, any case, spaces around.
// null: not an address.
export function leggiIndirizzo(testo) {
  const t = String(testo).trim().replace(/^0x/i, '');
  return /^[0-9a-f]{1,8}$/i.test(t) ? Number.parseInt(t, 16) : null;
}

// A count as typed: a decimal integer. null: not one.
export function leggiNumero(testo) {
  const t = String(testo).trim();
  return /^\d{1,9}$/.test(t) ? Number(t) : null;
}

// What p holds after delete[], the choices in the order shown.
export const SCELTE_DOPO_DELETE = [
  ['stesso', 'lo stesso indirizzo'],
  ['nullptr', 'nullptr'],
  ['nuovo', 'un indirizzo nuovo'],
  ['niente', 'niente'],
];

// The questions of one stop, from its facts:
//   { perche: 'new', blocco: { indirizzo, byte }, tipo: { nome, byte }, puntatore }
//   { perche: 'elemento', tipo, puntatore, valore (the pointer's), indice (its name), i (its value) }
//   { perche: 'rilasciato', blocco, puntatore, valore (the pointer's now) }
// Each question: { modo: 'numero' | 'indirizzo' | 'scelta', testo, giusta, perche, scelte? }.
// [] when the stop asks nothing (a block of a type with no size, say).
export function domandeDi(f) {
  if (f === null || f === undefined) return [];
  const p = f.puntatore || 'il puntatore';
  if (f.perche === 'new' && f.tipo && f.tipo.byte > 0 && f.blocco.byte >= f.tipo.byte) {
    const n = Math.floor(f.blocco.byte / f.tipo.byte);
    const k = n - 1;
    const s = f.tipo.byte;
    return [
      {
        modo: 'numero',
        testo: `new ha dato un blocco di ${n} ${f.tipo.nome}: quanti byte ha?`,
        giusta: f.blocco.byte,
        perche: `${n} ${f.tipo.nome} da ${s} byte: ${n} · ${s} = ${n * s} byte`,
      },
      {
        modo: 'indirizzo',
        testo: `Il blocco comincia a ${esadecimale(f.blocco.indirizzo)}: a quale indirizzo è l'ultimo elemento, *(${p}+${k})?`,
        giusta: f.blocco.indirizzo + k * s,
        perche: `*(${p}+${k}) è ${k} · ${s} = ${k * s} byte dopo ${p}`,
      },
    ];
  }
  if (f.perche === 'elemento' && f.tipo && f.tipo.byte > 0 && Number.isInteger(f.i) && typeof f.valore === 'number') {
    const s = f.tipo.byte;
    return [{
      modo: 'indirizzo',
      testo: `Prima di scrivere *(${p}+${f.indice}), con ${f.indice} = ${f.i}: ${p} vale ${esadecimale(f.valore)} ` +
        `e punta a ${f.tipo.nome} da ${s} byte. A quale indirizzo scriverà?`,
      giusta: f.valore + f.i * s,
      perche: `*(${p}+${f.i}) è ${f.i} · ${s} = ${f.i * s} byte dopo ${p}`,
    }];
  }
  if (f.perche === 'rilasciato' && typeof f.valore === 'number') {
    const giusta = f.valore === f.blocco.indirizzo ? 'stesso' : f.valore === 0 ? 'nullptr' : 'nuovo';
    const perche = {
      stesso: `delete[] rende il blocco ma non cambia ${p}: contiene ancora ${esadecimale(f.valore)}, un indirizzo da non usare più`,
      nullptr: `il programma ha messo nullptr in ${p} dopo delete[]`,
      nuovo: `il programma ha messo in ${p} un altro indirizzo, ${esadecimale(f.valore)}`,
    }[giusta];
    return [{
      modo: 'scelta',
      testo: `delete[] ha rilasciato il blocco a ${esadecimale(f.blocco.indirizzo)}: che cosa contiene ${p} ora?`,
      scelte: SCELTE_DOPO_DELETE,
      giusta,
      perche,
    }];
  }
  return [];
}

// In a program with a mistake: at which stop it happened (k, from 1, of
// quante), for a block's mistake said as cosa («scritto oltre la fine»).
// It stays while the student goes through the stops to find it.
export function domandaDellaCausa(numero, cosa, k, quante) {
  return {
    modo: 'numero',
    resta: true,
    testo: `Il blocco ${numero} è ${cosa}: a quale fermata è successo? Scrivi il suo numero, da 1 a ${quante} («Indietro» le mostra).`,
    giusta: k,
    perche: `alla fermata ${k} il programma stava per farlo; «Torna alla causa» la mostra`,
  };
}

// The right answer as the page says it.
export function detta(d) {
  if (d.modo === 'indirizzo') return esadecimale(d.giusta);
  if (d.modo === 'scelta') return d.scelte.find(([k]) => k === d.giusta)[1];
  return String(d.giusta);
}

// The answer checked: { giusto, valida, testo }. valida false: nothing the
// question can read (empty, or not a number / an address): asked again.
export function verifica(d, risposta) {
  let data;
  if (d.modo === 'indirizzo') data = leggiIndirizzo(risposta);
  else if (d.modo === 'numero') data = leggiNumero(risposta);
  else data = d.scelte.some(([k]) => k === risposta) ? risposta : null;
  if (data === null) {
    const come = d.modo === 'indirizzo' ? 'un indirizzo in esadecimale, come 0x1a2c'
      : d.modo === 'numero' ? 'un numero intero' : 'una delle scelte';
    return { giusto: false, valida: false, testo: `Scrivi ${come}.` };
  }
  if (data === d.giusta) return { giusto: true, valida: true, testo: `Giusto: ${d.perche}.` };
  return { giusto: false, valida: true, testo: `Non proprio: è ${detta(d)}; ${d.perche}.` };
}

// The try's score, at its end.
export function punteggio(giuste, date) {
  return `${giuste} ${giuste === 1 ? 'risposta giusta' : 'risposte giuste'} su ${date}.`;
}
