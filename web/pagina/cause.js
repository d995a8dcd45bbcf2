// The mistakes the watcher finds in the student's program, said at their
// cause: which ones a state holds, at which stop of step mode each
// happened (from the stops' history), and two or three lines in Italian
// with the program's own names and numbers. Only the facts the panel read
// from the program, never its text. No page in here:
// tests/web/cause.test.js runs it under node.
import { esadecimale } from './prevedi.js';

// What each mistake is, on a block of the state.
const SEGNI = {
  oltre: (b) => b.guardiaCambiata.some((x) => x),
  dopo: (b) => b.rilasciato && b.segni.some((x) => (x & 2) !== 0),
  doppio: (b) => b.doppio,
  perso: (b) => !b.rilasciato && b.perso !== null && b.perso !== undefined,
};

// The mistakes of a state's blocks (the student's own), in the panel's
// order: [{ tipo, blocco }].
export function guasti(blocchi) {
  const detti = [];
  for (const b of blocchi) {
    if (b.origine) continue;
    for (const tipo of Object.keys(SEGNI)) if (SEGNI[tipo](b)) detti.push({ tipo, blocco: b });
  }
  return detti;
}

// The stop (its index in stati, the stops' states in order) where the
// mistake happened; null: none of them shows it.
// A write (past the end, after delete[]) happened after the last stop at
// which the block was still clean: that stop, paused before the write. A
// second delete[] and a lost block: the first stop that shows it.
export function causa(stati, tipo, numero) {
  const segno = SEGNI[tipo];
  const di = (s) => s.blocchi.find((b) => b.numero === numero);
  if (tipo === 'oltre' || tipo === 'dopo') {
    let pulita = null;
    for (let k = 0; k < stati.length; k++) {
      const b = di(stati[k]);
      if (b === undefined) continue;
      if (segno(b)) break;
      // Written after delete[]: the block must already be released there.
      if (tipo === 'oltre' || b.rilasciato) pulita = k;
    }
    return pulita;
  }
  const k = stati.findIndex((s) => {
    const b = di(s);
    return b !== undefined && segno(b);
  });
  return k < 0 ? null : k;
}

const celle = (n) => (n === 1 ? '1 cella' : `${n} celle`);

// The lines of one mistake, from its facts:
//   all: { tipo, numero, indirizzo (the block's), n (its cells), tipoNome, puntatore (a name or null) }
//   oltre: cella (the first written past the end), dove (its address), indice ({ nome, valore } at the cause, or null)
//   dopo: cella, dove
//   perso: quando ('fine': the program ended; 'puntatore': no pointer has its address any more)
export function frasi(f) {
  const p = f.puntatore;
  const elemento = (k) => (p !== null ? `*(${p}+${k})` : `la cella ${k}`);
  const blocco = `Blocco ${f.numero} (${celle(f.n)} di ${f.tipoNome} a ${esadecimale(f.indirizzo)})`;
  if (f.tipo === 'oltre') {
    const dopo = f.cella - f.n;
    const quale = dopo === 0 ? `la cella subito dopo le ${f.n} del blocco` : `${celle(dopo + 1)} dopo l'ultima del blocco`;
    const chi = f.indice !== null ? `Con ${f.indice.nome} = ${f.indice.valore} il programma scrive` : 'Il programma ha scritto';
    const da = p !== null ? `da ${elemento(0)} a ${elemento(f.n - 1)}` : `dalla 0 alla ${f.n - 1}`;
    const ultima = f.n > 0 ? `: le sue celle vanno ${da}.` : ': non ha celle.';
    return [
      `${blocco}, scritto oltre la fine${ultima}`,
      `${chi} ${elemento(f.cella)}, ${quale}, a ${esadecimale(f.dove)}: memoria che non è del blocco.`,
    ];
  }
  if (f.tipo === 'dopo') {
    return [
      `${blocco}, scritto dopo delete[]: il blocco era già stato rilasciato.`,
      `Poi il programma ha scritto ${elemento(f.cella)}, a ${esadecimale(f.dove)}: quella memoria non è più del programma` +
        (p !== null ? `, anche se ${p} ne ha ancora l'indirizzo.` : '.'),
    ];
  }
  if (f.tipo === 'doppio') {
    return [
      `${blocco}: delete[] due volte.`,
      'La seconda volta il blocco era già rilasciato: un blocco si rilascia una volta sola.',
    ];
  }
  const come = f.quando === 'fine'
    ? 'Il programma è finito senza delete[] su questo blocco'
    : `Nessun puntatore ha più il suo indirizzo${p !== null ? ` (l'ultimo a averlo era ${p})` : ''}: non si può più rilasciare`;
  return [
    `${blocco}, non rilasciato.`,
    `${come}; la sua memoria resta occupata fino alla fine del programma.`,
  ];
}
