// The stops of step mode in the try that runs, for the memory panel
// (memoria.js): each stop the program paused at, kept whole with how much
// the terminal had shown by then, and which of them is being looked at
// («Indietro», «Avanti»), or the present. No page in here: the panel draws
// what this says, and tests/web/fermate.test.js runs it under node.
// A loop stepped through for long keeps only its last `massime` stops.

export class StoriaDelleFermate {
  constructor(massime = Infinity) {
    this.massime = massime;
    this.azzera();
  }

  // A new run: no stops, the present.
  azzera() {
    this.elenco = [];     // { stato, lunghezza }, in the order reached
    this.guardata = null;  // the index of the past stop shown, null: the present
    this.inPausa = false;  // the program waits at the last stop
    this.finita = false;   // a new try began: these stops are the last try's
  }

  // The screen was cleared (a new try): the last try's stops stay for
  // «Indietro» until the new try's first stop.
  nuovaProva() {
    this.inPausa = false;
    this.finita = true;
  }

  // The program paused: the panel's state then, and the terminal's length.
  ferma(stato, lunghezza) {
    if (this.finita) this.azzera();
    this.inPausa = true;
    this.elenco.push({ stato, lunghezza });
    if (this.elenco.length > this.massime) {
      this.elenco.shift();
      if (this.guardata !== null) this.guardata = Math.max(0, this.guardata - 1);
    }
  }

  // The last stop reached (null: none).
  ultima() {
    return this.elenco.length > 0 ? this.elenco[this.elenco.length - 1] : null;
  }

  // The stop before that one, in the same try (null: none, or the first kept).
  primaDi(fermata) {
    const k = this.elenco.indexOf(fermata);
    return k > 0 ? this.elenco[k - 1] : null;
  }

  // The program goes on, or ended: it waits at no stop.
  riparte() {
    this.inPausa = false;
  }

  // The stop shown, null: the present.
  mostrata() {
    return this.guardata === null ? null : this.elenco[this.guardata];
  }

  // «Avanti»: to the next stop already seen, from the last one back to the
  // present ({ vai: index or null }); in the present, paused, the program
  // goes on ('programma', and it waits no more); null: nothing to do.
  // inCorso: a program is running that could go on.
  avanti(inCorso) {
    if (this.guardata !== null) {
      const dopo = this.guardata + 1;
      const ultima = this.elenco.length - 1;
      return { vai: dopo > ultima || (dopo === ultima && this.inPausa) ? null : dopo };
    }
    if (!inCorso || !this.inPausa) return null;
    this.inPausa = false;
    return 'programma';
  }

  // «Indietro»: the stop before the one shown; from the present (paused at
  // the last stop, or past it) the one before it. null: none.
  indietro() {
    let prima;
    if (this.guardata !== null) prima = this.guardata - 1;
    else prima = this.inPausa ? this.elenco.length - 2 : this.elenco.length - 1;
    return prima < 0 ? null : prima;
  }

  // Shows that stop (null: the present); false if it was already shown.
  vai(indice) {
    if (indice === this.guardata) return false;
    this.guardata = indice;
    return true;
  }

  puoIndietro() {
    return this.indietro() !== null;
  }

  puoAvanti(inCorso) {
    return this.guardata !== null || (inCorso && this.inPausa);
  }

  // «Fermata 2 di 5», of the stop shown; '' in the present.
  dove() {
    return this.guardata === null ? '' : `Fermata ${this.guardata + 1} di ${this.elenco.length}`;
  }
}
