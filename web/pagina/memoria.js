// The page's memory panel ("La memoria"). Everything here comes from the
// watcher in the program's worker (web/lavoro/osservatore.js), in its
// `stato` messages: the block that new[] gave, its bytes read from the
// program's memory, its release, and the lesson's line that runs, which the
// source's mark shows (sorgente.js), and the variables of the function that
// holds the block, read from its frame. Also the step mode: with «Passo
// passo» on the program stops at new, before each element, before and after
// delete[] until «Avanti»; «Indietro» shows the stops already passed in this
// try as they were, the terminal's rows too (storia.js).
'use strict';

class PannelloMemoria {
  // segno: the source's mark (sorgente.js); storia: the terminal's past (storia.js).
  constructor(segno, storia) {
    this.segno = segno;
    this.storia = storia;
    this.descrizione = document.getElementById('memoria-blocco');
    this.passo = document.getElementById('memoria-passo');
    this.nota = document.getElementById('memoria-nota');
    this.celle = document.getElementById('memoria-celle');
    this.contenitore = document.getElementById('memoria-tabella');
    this.variabiliTitolo = document.getElementById('memoria-variabili-titolo');
    this.variabili = document.getElementById('memoria-variabili');
    this.vista = document.getElementById('memoria-vista');
    this.freccia = document.getElementById('memoria-freccia');
    this.pulsantePasso = document.getElementById('passo');
    this.pulsanteAvanti = document.getElementById('avanti');
    this.pulsanteIndietro = document.getElementById('indietro');
    this.invia = null;  // to the running program's worker
    this.passoPasso = false;
    this.attuale = PannelloMemoria.vuoto();  // what the program's messages said
    this.inPausaOra = false;  // the program waits at a stop
    this.fermate = [];   // the stops of the try that runs: { stato, lunghezza }
    this.guardata = null;  // the index of the past stop shown, null: the present
    this.daDisegnare = false;
    this.fotogramma = 0;
    this.pulsantePasso.addEventListener('click', () => this.cambiaModo());
    this.pulsanteAvanti.addEventListener('click', () => this.avanti());
    this.pulsanteIndietro.addEventListener('click', () => this.indietro());
    // Stepping's own keys, from wherever the focus is (the terminal too):
    // F8 «Avanti», Shift+F8 «Indietro», as the buttons' aria-keyshortcuts
    // say. Taken before xterm sees them, so the program gets no F8.
    window.addEventListener('keydown', (evento) => {
      if (evento.key !== 'F8' || evento.altKey || evento.ctrlKey || evento.metaKey) return;
      evento.preventDefault();
      evento.stopPropagation();
      if (evento.shiftKey) this.indietro();
      else this.avanti();
    }, true);
    this.contenitore.addEventListener('scroll', () => this.disegnaFreccia());
    window.addEventListener('resize', () => this.disegnaFreccia());
    this.azzera();
  }

  static vuoto() {
    return { blocco: null, fallito: null, riga: 0, variabili: null, attesa: null };
  }

  // ----- from the run (avvio.js)

  // A new run, invia(message) its worker's (null while it is being started):
  // empty panel, no mark.
  avvia(invia) {
    this.azzera();
    this.invia = invia;
    if (invia !== null) invia({ tipo: 'passo', attivo: this.passoPasso });
  }

  // The run ended: what it showed stays, nothing more to step.
  ferma() {
    this.invia = null;
    this.inPausaOra = false;
    this.attuale.attesa = null;
    this.guardata = null;
    this.storia.torna();
    this.disegna();
  }

  // A `stato` message. The panel and the mark are drawn at most once per
  // frame, with the last state: at full speed the terminal's output goes
  // first, and the student sees where it ends. A stop is kept whole, with
  // how much the terminal had shown by then.
  ricevi(messaggio) {
    const a = this.attuale;
    if (messaggio.pulito) {
      // The screen was cleared: a released block stays, said to be the
      // last try's, until the next new; cleared once more without one (a
      // try with no array), the panel empties.
      this.fermate = [];
      this.guardata = null;
      if (a.blocco !== null && a.blocco.rilasciato && !a.blocco.diPrima) {
        a.blocco = { ...a.blocco, diPrima: true };
      } else {
        a.blocco = null;
        a.fallito = null;
      }
      a.variabili = null;
      a.attesa = null;
      this.inPausaOra = false;
    } else {
      if (messaggio.fallito !== null || messaggio.blocco !== null) {
        a.blocco = messaggio.blocco;
        a.fallito = messaggio.fallito;
      }
      if (messaggio.riga !== null) a.riga = messaggio.riga;
      a.variabili = messaggio.variabili;
      a.attesa = messaggio.attesa;
      this.inPausaOra = messaggio.attesa === 'passo';
      if (this.inPausaOra) this.fermate.push({ stato: { ...a }, lunghezza: this.storia.lunghezza });
    }
    if (!this.daDisegnare) this.fotogramma = requestAnimationFrame(() => this.disegna());
    this.daDisegnare = true;
  }

  disegna() {
    cancelAnimationFrame(this.fotogramma);
    this.daDisegnare = false;
    const passata = this.guardata !== null;
    const d = passata ? this.fermate[this.guardata].stato : this.attuale;
    if (d.fallito !== null) this.mostraFallimento(d.fallito);
    else if (d.blocco !== null) this.mostraBlocco(d.blocco);
    else this.mostraNessunBlocco();
    this.mostraVariabili(d.variabili, d.blocco);
    this.segno.segna(d.riga);
    this.pulsanti();
    this.passo.textContent = this.diQuestaFermata(d, passata);
    this.disegnaFreccia();
  }

  // In words too, for who does not see the cells change.
  diQuestaFermata(d, passata) {
    if (!passata && !this.inPausaOra) return '';
    const dove = passata ? `Fermata ${this.guardata + 1} di ${this.fermate.length}, già passata: ` : '';
    const b = d.blocco;
    let che;
    if (b === null) che = 'In pausa.';
    else if (b.rilasciato) che = 'delete[] ha rilasciato il blocco: p contiene ancora il suo indirizzo.';
    else {
      const corrente = this.elementoCorrente(d.variabili, b);
      if (corrente !== null) che = `In pausa prima di scrivere *(p+${corrente}): «Avanti» lo fa scrivere.`;
      else if (b.scritti.every((x) => x)) che = 'Tutti gli elementi sono scritti: ora delete[] rilascia il blocco.';
      else if (b.scritti.every((x) => !x)) che = 'new ha dato il blocco: nessun elemento è ancora scritto.';
      else che = 'In pausa.';
    }
    if (passata) return `${dove}${che.replace(/ «Avanti».*$/, '')} «Avanti» va alla fermata dopo.`;
    return che.includes('«Avanti»') ? che : `${che} «Avanti» fa proseguire il programma.`;
  }

  // ----- the buttons

  cambiaModo() {
    this.passoPasso = !this.passoPasso;
    this.pulsantePasso.setAttribute('aria-pressed', String(this.passoPasso));
    if (this.invia !== null) this.invia({ tipo: 'passo', attivo: this.passoPasso });
    if (!this.passoPasso) this.vaiA(null);
  }

  // Forward: to the next stop already seen, from the last one back to the
  // present, and in the present on with the program.
  avanti() {
    if (this.guardata !== null) {
      const dopo = this.guardata + 1;
      const ultima = this.fermate.length - 1;
      this.vaiA(dopo > ultima || (dopo === ultima && this.inPausaOra) ? null : dopo);
      return;
    }
    if (this.invia === null || !this.inPausaOra) return;
    // The stop after delete[] is the try's last: then the program asks its
    // question, and the keys go back to the terminal.
    const ultima = this.attuale.blocco !== null && this.attuale.blocco.rilasciato;
    this.inPausaOra = false;
    this.attuale.attesa = null;
    this.pulsanti();
    this.invia({ tipo: 'avanti' });
    if (ultima) terminale.focus();
  }

  // Back through the stops of this try: from the present (paused at the
  // last stop, or past it) to the one before.
  indietro() {
    if (this.fermate.length === 0) return;
    let prima;
    if (this.guardata !== null) prima = this.guardata - 1;
    else prima = this.inPausaOra ? this.fermate.length - 2 : this.fermate.length - 1;
    if (prima < 0) return;
    this.vaiA(prima);
  }

  vaiA(indice) {
    if (indice === this.guardata) return;
    this.guardata = indice;
    if (indice === null) this.storia.torna();
    else this.storia.mostra(this.fermate[indice].lunghezza);
    this.disegna();
  }

  puoIndietro() {
    if (this.guardata !== null) return this.guardata > 0;
    return this.fermate.length > (this.inPausaOra ? 1 : 0);
  }

  puoAvanti() {
    return this.guardata !== null || (this.invia !== null && this.inPausaOra);
  }

  // Disabled with aria-disabled rather than disabled, so that Tab still
  // reaches the button and a reader says why nothing happens.
  pulsanti() {
    this.pulsanteAvanti.setAttribute('aria-disabled', String(!this.puoAvanti()));
    this.pulsanteIndietro.setAttribute('aria-disabled', String(!this.puoIndietro()));
  }

  // ----- the panel

  azzera() {
    if (this.daDisegnare) cancelAnimationFrame(this.fotogramma);
    this.daDisegnare = false;
    this.attuale = PannelloMemoria.vuoto();
    this.inPausaOra = false;
    this.fermate = [];
    this.guardata = null;
    this.passo.textContent = '';
    this.mostraNessunBlocco();
    this.mostraVariabili(null, null);
    this.pulsanti();
    this.segno.segna(0);
    this.disegnaFreccia();
  }

  mostraNessunBlocco() {
    this.descrizione.textContent = 'Nessun blocco: il programma non ha ancora chiamato new.';
    this.nota.textContent = '';
    this.celle.replaceChildren();
    this.contenitore.classList.remove('rilasciato');
  }

  // The element *(p+i): the index p + i points to in the block, when both
  // are read and in scope; null otherwise.
  elementoCorrente(variabili, blocco) {
    if (variabili === null || blocco === null || blocco.rilasciato) return null;
    const p = variabili.elenco.find((v) => v.nome === 'p' && v.inAmbito && /\*$/.test(v.tipo));
    const i = variabili.elenco.find((v) => v.nome === 'i' && v.inAmbito && v.valore !== null);
    if (!p || !i || p.valore === null) return null;
    const k = (p.valore - blocco.indirizzo) / 4 + i.valore;
    return Number.isInteger(k) && k >= 0 && k < blocco.valori.length ? k : null;
  }

  // The function's own variables, on the stack: name = value, as the
  // program prints them (addresses in hex).
  mostraVariabili(variabili, blocco) {
    if (variabili === null) {
      this.variabiliTitolo.textContent = 'Le variabili';
      const vuoto = document.createElement('li');
      vuoto.className = 'nessuna';
      vuoto.textContent = 'Nessuna funzione con un blocco in corso.';
      this.variabili.replaceChildren(vuoto);
      return;
    }
    this.variabiliTitolo.textContent = `Le variabili di ${variabili.funzione} (stack)`;
    const voci = variabili.elenco.map((v) => {
      const voce = document.createElement('li');
      voce.className = 'variabile';
      voce.dataset.nome = v.nome;
      const testo = document.createElement('code');
      if (!v.inAmbito) {
        testo.textContent = `${v.nome}: fuori dal suo blocco`;
        voce.classList.add('fuori');
      } else if (v.valore === null) {
        testo.textContent = `${v.nome}: ${v.tipo}, non letto`;
      } else {
        const puntatore = /\*$/.test(v.tipo);
        testo.textContent = `${v.nome} = ${puntatore ? PannelloMemoria.indirizzo(v.valore) : String(v.valore)}`;
        if (puntatore && blocco !== null && v.valore >= blocco.indirizzo && v.valore < blocco.indirizzo + blocco.byte) {
          voce.classList.add('punta');
          voce.dataset.punta = String((v.valore - blocco.indirizzo) >> 2);
          if (blocco.rilasciato) {
            voce.classList.add('rilasciata');
            const detto = document.createElement('span');
            detto.className = 'avviso';
            detto.textContent = `${v.nome} punta a memoria rilasciata`;
            voce.append(testo, detto);
            return voce;
          }
        }
      }
      voce.append(testo);
      return voce;
    });
    this.variabili.replaceChildren(...voci);
  }

  // The arrow from a pointer's box to the cell it points to, over the panel.
  disegnaFreccia() {
    const voce = this.variabili.querySelector('.variabile.punta');
    const cella = voce ? this.celle.children[Number(voce.dataset.punta)] : null;
    if (!voce || !cella || this.vista.offsetParent === null) {
      this.freccia.replaceChildren();
      return;
    }
    const base = this.vista.getBoundingClientRect();
    const da = voce.getBoundingClientRect();
    const tabella = this.contenitore.getBoundingClientRect();
    const a = cella.getBoundingClientRect();
    const beside = a.left >= da.right - 1;  // the table beside the variables, or below them
    const x1 = (beside ? da.right : da.left + 16) - base.left;
    const y1 = (beside ? da.top + da.height / 2 : da.bottom) - base.top;
    // The cell's middle, kept within the table's visible part.
    const y = Math.min(Math.max(a.top + a.height / 2, tabella.top + 6), tabella.bottom - 6);
    const x2 = (beside ? a.left + 2 : a.left + 24) - base.left;
    const y2 = (beside ? y : Math.max(a.top, tabella.top) + 2) - base.top;
    const svg = 'http://www.w3.org/2000/svg';
    const linea = document.createElementNS(svg, 'path');
    const mezzo = (x1 + x2) / 2;
    linea.setAttribute('d', beside ? `M${x1},${y1} C${mezzo},${y1} ${mezzo},${y2} ${x2},${y2}`
      : `M${x1},${y1} L${x1},${(y1 + y2) / 2} L${x2},${(y1 + y2) / 2} L${x2},${y2}`);
    linea.setAttribute('class', voce.classList.contains('rilasciata') ? 'rilasciata' : '');
    linea.setAttribute('marker-end', 'url(#punta-freccia)');
    this.freccia.setAttribute('width', String(this.vista.scrollWidth));
    this.freccia.setAttribute('height', String(this.vista.scrollHeight));
    this.freccia.replaceChildren(this.freccia.ownerDocument.getElementById('punta-freccia-defs').content.cloneNode(true), linea);
  }

  mostraFallimento(byte) {
    this.celle.replaceChildren();
    this.nota.textContent = '';
    this.contenitore.classList.remove('rilasciato');
    this.descrizione.textContent = `new non è riuscito: la memoria per l'array (${byte} byte) non si è potuta avere. ` +
      'Nessun blocco.';
  }

  mostraBlocco(blocco) {
    const n = blocco.valori.length;
    const primo = PannelloMemoria.indirizzo(blocco.indirizzo);
    const d = this.guardata !== null ? this.fermate[this.guardata].stato : this.attuale;
    const corrente = this.elementoCorrente(d.variabili, blocco);
    this.descrizione.textContent = blocco.diPrima
      ? `Heap: il blocco della prova di prima, ${n} int (${blocco.byte} byte) a ${primo}, rilasciato con delete[].`
      : blocco.rilasciato
      ? `Heap: il blocco di ${n} int (${blocco.byte} byte) a ${primo} è stato rilasciato con delete[].`
      : `Heap: il blocco che new int[${n}] ha dato, ${n} int da 4 byte, ${blocco.byte} byte, a partire da ${primo}.`;
    this.nota.textContent = !blocco.rilasciato && blocco.scritti.includes(false)
      ? "new non azzera: è ciò che c'era in memoria." : '';
    this.contenitore.classList.toggle('rilasciato', blocco.rilasciato);
    const righe = blocco.valori.map((valore, i) => {
      const riga = document.createElement('tr');
      const nome = document.createElement('th');
      nome.scope = 'row';
      if (i === 0) {
        const p = document.createElement('span');
        p.className = 'puntatore';
        p.textContent = 'p →';
        p.setAttribute('aria-hidden', 'true');
        nome.append(p);
        const detto = document.createElement('span');
        detto.className = 'per-lettori';
        detto.textContent = 'p punta qui, ';
        nome.append(detto);
      }
      nome.append(`*(p+${i})`);
      const dove = document.createElement('td');
      dove.textContent = PannelloMemoria.indirizzo(blocco.indirizzo + 4 * i);
      const contenuto = document.createElement('td');
      contenuto.textContent = String(valore);
      const stato = document.createElement('td');
      if (blocco.rilasciato) {
        stato.textContent = 'rilasciato con delete[]';
        riga.className = 'rilasciata';
      } else if (blocco.scritti[i]) {
        stato.textContent = 'scritto';
        riga.className = 'scritta';
      } else {
        // new int[n] leaves the bytes as they were: show them as they lie.
        const byte = document.createElement('span');
        byte.className = 'byte';
        byte.textContent = ` (byte ${PannelloMemoria.byte(valore)})`;
        contenuto.append(byte);
        stato.textContent = 'non inizializzato';
        riga.className = 'non-scritta';
      }
      if (i === corrente) {
        riga.classList.add('corrente');
        const qui = document.createElement('span');
        qui.className = 'qui';
        qui.textContent = ` ←\u00a0*\u2060(p+i), i\u00a0=\u00a0${i}`;  // breaks only after the comma (the word joiner: Chromium breaks "*(")
        stato.append(qui);
      }
      riga.append(nome, dove, contenuto, stato);
      return riga;
    });
    this.celle.replaceChildren(...righe);
    // The element being written, or the last written, in sight within the panel only.
    const ultima = corrente !== null ? corrente : blocco.scritti.lastIndexOf(true);
    if (!blocco.rilasciato && ultima >= 0) inVista(this.contenitore, righe[ultima]);
  }

  // Whatever the program writes is shown as it comes: the present first.
  alPresente() {
    if (this.guardata !== null) this.vaiA(null);
  }

  // ----- helpers

  // As std::ostream writes a pointer: 0x, lowercase hex, no leading zeros.
  static indirizzo(a) {
    return '0x' + (a >>> 0).toString(16);
  }

  // The four bytes of an int in memory order (little endian), in hex.
  static byte(valore) {
    const b = [];
    for (let k = 0; k < 4; k++) b.push(((valore >>> (8 * k)) & 0xff).toString(16).padStart(2, '0'));
    return b.join('\u00a0');  // the four together, on one line
  }
}

const memoria = new PannelloMemoria(sorgente, storia);
