import { annunciaNelTerminale, leggeIlTerminale, terminale } from './terminale.js';

// What the terminal has shown in this run, kept so that a past stop of the
// step mode shows the terminal's rows as they were then (memoria.js's
// «Indietro»): every byte the program's worker sent, in order. A past
// moment is the terminal made again from the start of the run up to it,
// silently: a screen reader hears only the rows that differ from the ones
// shown before, not the whole run again.

class StoriaTerminale {
  constructor(terminale) {
    this.terminale = terminale;
    this.parti = [];
    this.lunghezza = 0;   // bytes so far
    this.mostrata = null;  // the length shown, null: all of it (the present)
  }

  // A new run: an empty terminal.
  azzera() {
    this.parti = [];
    this.lunghezza = 0;
    this.mostrata = null;
    this.terminale.reset();
  }

  // The program's output: kept, and shown, back in the present first.
  scrivi(byte) {
    if (this.mostrata !== null) this.torna();
    this.parti.push(byte);
    this.lunghezza += byte.length;
    this.terminale.write(byte);
  }

  // The terminal as it was after the first `lunghezza` bytes; fatto() when
  // xterm has drawn them.
  mostra(lunghezza, fatto = () => {}) {
    this.mostrata = lunghezza;
    this.rifai(lunghezza, fatto);
  }

  // Back to what the program has written up to now.
  torna(fatto = () => {}) {
    if (this.mostrata === null) return fatto();
    this.mostrata = null;
    this.rifai(this.lunghezza, fatto);
  }

  rifai(lunghezza, fatto) {
    const tutto = new Uint8Array(lunghezza);
    let fin = 0;
    for (const parte of this.parti) {
      if (fin >= lunghezza) break;
      const quanti = Math.min(parte.length, lunghezza - fin);
      tutto.set(parte.subarray(0, quanti), fin);
      fin += quanti;
    }
    const prima = this.righe();
    leggeIlTerminale(false);
    this.terminale.reset();
    this.terminale.write(tutto, () => {
      leggeIlTerminale(true);
      const nuove = StoriaTerminale.diverse(prima, this.righe());
      if (nuove.length > 0) annunciaNelTerminale(nuove.join('\n'));
      fatto();
    });
  }

  // Every line the terminal holds, the scrollback too.
  righe() {
    const b = this.terminale.buffer.active;
    const righe = [];
    for (let r = 0; r < b.length; r++) righe.push(b.getLine(r).translateToString(true));
    return righe;
  }

  // The lines of dopo that are not what prima had at the same place, trimmed; blank ones left out.
  static diverse(prima, dopo) {
    return dopo.filter((riga, k) => riga !== prima[k] && riga.trim() !== '').map((riga) => riga.trim());
  }
}

export const storia = new StoriaTerminale(terminale);
