// The page's memory panel ("La memoria"). Everything here comes from the
// watcher in the program's worker (web/lavoro/osservatore.js), in its
// `stato` messages: the block that new[] gave, its bytes read from the
// program's memory, its release, and the lesson's line that runs, which the
// source's mark shows (sorgente.js), and the variables of the function that
// holds the block, read from its frame. Also the step mode: with «Passo
// passo» on the program stops at new, before each element, before and after
// delete[] until «Avanti»; «Indietro» shows the stops already passed in this
// try as they were, the terminal's rows too (storia.js).
// For the student's program in the Laboratorio (avvia with laboratorio:
// true) it shows every block new[] gave, each in its own group of rows,
// with the mistakes the watcher sees: a block no pointer reaches any more or
// not released when the program ends («non rilasciato»), the cells written
// past the end (its guard bytes changed: «oltre la fine»), a write into a
// released block, a second delete[]; and «Leggi come» reads the cells as
// int, double or char, the addresses stepping by 4, 8 or 1.
import { inVista } from './vista.js';

export class PannelloMemoria {
  // segno: the source's mark (sorgente.js); storia: the terminal's past (storia.js).
  constructor(segno, storia) {
    this.segno = segno;
    this.segnoLezione = segno;
    this.laboratorio = false;  // the student's program: several blocks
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
    this.preparaLaboratorio();
    this.contenitore.addEventListener('scroll', () => this.disegnaFreccia());
    window.addEventListener('resize', () => this.disegnaFreccia());
    this.azzera();
  }

  static vuoto() {
    return { blocco: null, blocchi: null, fallito: null, riga: 0, variabili: null, attesa: null };
  }

  // «Leggi come» and the styles of the student's blocks, made here: the
  // lesson shows neither.
  preparaLaboratorio() {
    const stile = document.createElement('style');
    stile.textContent = `
      #memoria-leggi[hidden] { display: none; }
      #memoria-leggi { margin: 0 0 0.5rem; display: flex; align-items: center; gap: 0.5rem; flex-wrap: wrap; }
      #memoria-leggi select { font: inherit; }
      #memoria tr.blocco-testa th { background: #f3f3f3; color: #1c1c1c; font-family: inherit; font-weight: 600; white-space: normal; }
      #memoria .errore-blocco { color: #8c1d18; font-weight: 700; }
      #memoria-tabella.laboratorio tr.rilasciata { background: #ececec; color: #4d4d4d; }
      #memoria tr.oltre, #memoria tr.dopo-delete { background: #fde2e1; color: #6e1612; font-weight: 600; }
      #memoria tr.oltre-intatta { background: #fff6f5; color: #5c2a27; }
      #memoria tr.oltre .byte, #memoria tr.dopo-delete .byte, #memoria tr.oltre-intatta .byte { color: #6e1612; }
      #memoria tr.non-mostrati td { color: #4d4d4d; font-style: italic; }
    `;
    document.head.append(stile);
    this.leggi = document.createElement('div');
    this.leggi.id = 'memoria-leggi';
    this.leggi.hidden = true;
    const etichetta = document.createElement('label');
    etichetta.htmlFor = 'memoria-leggi-come';
    etichetta.textContent = 'Leggi come';
    this.leggiCome = document.createElement('select');
    this.leggiCome.id = 'memoria-leggi-come';
    for (const [valore, testo] of [['int', 'int (4 byte)'], ['double', 'double (8 byte)'], ['char', 'char (1 byte)']]) {
      const scelta = document.createElement('option');
      scelta.value = valore;
      scelta.textContent = testo;
      this.leggiCome.append(scelta);
    }
    this.leggiCome.addEventListener('change', () => this.disegna());
    this.leggi.append(etichetta, this.leggiCome);
    this.contenitore.before(this.leggi);
  }

  // The size of a cell as «Leggi come» reads it.
  misura() {
    return { int: 4, double: 8, char: 1 }[this.leggiCome.value];
  }

  // ----- from the run (avvio.js, laboratorio.js)

  // A new run, invia(message) its worker's (null while it is being started):
  // empty panel, no mark. opzioni.laboratorio: the student's program, whose
  // line marks go to opzioni.segno.
  avvia(invia, opzioni = {}) {
    this.laboratorio = Boolean(opzioni.laboratorio);
    this.segno.segna(0);
    this.segno = opzioni.segno || this.segnoLezione;
    this.leggi.hidden = !this.laboratorio;
    this.contenitore.classList.toggle('laboratorio', this.laboratorio);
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
      if (this.laboratorio) {
        a.blocchi = messaggio.blocchi;
        a.blocchiNonMostrati = messaggio.blocchiNonMostrati || 0;
        a.fallito = null;
      } else if (a.blocco !== null && a.blocco.rilasciato && !a.blocco.diPrima) {
        a.blocco = { ...a.blocco, diPrima: true };
      } else {
        a.blocco = null;
        a.fallito = null;
      }
      a.variabili = null;
      a.attesa = null;
      this.inPausaOra = false;
    } else {
      if (this.laboratorio) {
        a.blocchi = messaggio.blocchi;
        a.blocchiNonMostrati = messaggio.blocchiNonMostrati || 0;
        a.fallito = messaggio.fallito;
      } else if (messaggio.fallito !== null || messaggio.blocco !== null) {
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
    if (this.laboratorio) this.mostraBlocchi(d);
    else if (d.fallito !== null) this.mostraFallimento(d.fallito);
    else if (d.blocco !== null) this.mostraBlocco(d.blocco);
    else this.mostraNessunBlocco();
    this.mostraVariabili(d.variabili, d.blocco, d.blocchi);
    this.segno.segna(d.riga);
    this.pulsanti();
    this.passo.textContent = this.diQuestaFermata(d, passata);
    this.disegnaFreccia();
  }

  // In words too, for who does not see the cells change.
  diQuestaFermata(d, passata) {
    if (!passata && !this.inPausaOra) return '';
    const dove = passata ? `Fermata ${this.guardata + 1} di ${this.fermate.length}, già passata: ` : '';
    const b = this.laboratorio ? this.bloccoDellaFermata(d) : d.blocco;
    let che;
    if (b === null) che = 'In pausa.';
    else if (b.rilasciato) che = 'delete[] ha rilasciato il blocco: p contiene ancora il suo indirizzo.';
    else {
      const corrente = this.elementoCorrente(d.variabili, b);
      const oltre = this.laboratorio && corrente === null ? this.elementoOltre(d.variabili, b) : null;
      if (corrente !== null) che = `In pausa prima di scrivere *(p+${corrente}): «Avanti» lo fa scrivere.`;
      else if (oltre !== null) {
        che = `In pausa prima di scrivere *(p+${oltre}): è oltre la fine del blocco, che ha ${b.scritti.length === 1 ? '1 cella' : `${b.scritti.length} celle`}; ` +
          '«Avanti» lo fa scrivere.';
      } else if (b.scritti.every((x) => x)) che = 'Tutti gli elementi sono scritti: ora delete[] rilascia il blocco.';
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
    const questo = this.laboratorio ? this.bloccoDellaFermata(this.attuale) : this.attuale.blocco;
    const ultima = questo !== null && questo.rilasciato;
    this.inPausaOra = false;
    this.attuale.attesa = null;
    this.pulsanti();
    this.invia({ tipo: 'avanti' });
    if (ultima) this.storia.terminale.focus();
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
    for (const altro of this.contenitore.querySelectorAll('tbody.altro-blocco')) altro.remove();
    this.contenitore.classList.remove('rilasciato');
  }

  // The element *(p+i): the index p + i points to in the block, when both
  // are read and in scope; null otherwise.
  elementoCorrente(variabili, blocco) {
    if (variabili === null || blocco === null || blocco.rilasciato) return null;
    const p = variabili.elenco.find((v) => v.nome === 'p' && v.inAmbito && /\*$/.test(v.tipo));
    const i = variabili.elenco.find((v) => v.nome === 'i' && v.inAmbito && v.valore !== null);
    if (!p || !i || p.valore === null) return null;
    const misura = this.laboratorio ? this.misura() : 4;
    const celle = this.laboratorio ? Math.floor(blocco.byte / misura) : blocco.valori.length;
    const k = (p.valore - blocco.indirizzo) / misura + i.valore;
    return Number.isInteger(k) && k >= 0 && k < celle ? k : null;
  }

  // The element *(p+i) past the end of the block (i >= n), as for elementoCorrente.
  elementoOltre(variabili, blocco) {
    if (variabili === null || blocco === null || blocco.rilasciato) return null;
    const p = variabili.elenco.find((v) => v.nome === 'p' && v.inAmbito && v.valore !== null && /\*$/.test(v.tipo));
    const i = variabili.elenco.find((v) => v.nome === 'i' && v.inAmbito && v.valore !== null);
    if (!p || !i) return null;
    const k = (p.valore - blocco.indirizzo) / this.misura() + i.valore;
    return Number.isInteger(k) && k >= Math.floor(blocco.byte / this.misura()) ? k : null;
  }

  // The block and cell a pointer's value lies in: { blocco, cella, chiave }
  // (chiave names the cell's row for the arrow), null if none.
  puntato(valore, blocco, blocchi) {
    if (!this.laboratorio) {
      if (blocco === null || valore < blocco.indirizzo || valore >= blocco.indirizzo + blocco.byte) return null;
      return { blocco, cella: (valore - blocco.indirizzo) >> 2, chiave: null };
    }
    const b = (blocchi || []).find((x) => valore >= x.indirizzo && valore < x.indirizzo + Math.max(x.byte, 1));
    if (b === undefined) return null;
    const cella = Math.floor((valore - b.indirizzo) / this.misura());
    return { blocco: b, cella, chiave: `${b.numero}:${cella}` };
  }

  // The function's own variables, on the stack: name = value, as the
  // program prints them (addresses in hex).
  mostraVariabili(variabili, blocco, blocchi) {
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
        const dove = puntatore ? this.puntato(v.valore, blocco, blocchi) : null;
        if (dove !== null) {
          voce.classList.add('punta');
          voce.dataset.punta = String(dove.cella);
          if (dove.chiave !== null) voce.dataset.cella = dove.chiave;
          if (dove.blocco.rilasciato) {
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
    let cella = null;
    if (voce && this.laboratorio) cella = this.contenitore.querySelector(`tr[data-cella="${voce.dataset.cella}"]`);
    else if (voce) cella = this.celle.children[Number(voce.dataset.punta)];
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

  // ----- the student's blocks

  // The block a stop is about: the one p points to, or the last one made.
  bloccoDellaFermata(d) {
    const blocchi = d.blocchi || [];
    if (blocchi.length === 0) return null;
    const p = d.variabili && d.variabili.elenco.find((v) => v.nome === 'p' && v.inAmbito && v.valore !== null && /\*$/.test(v.tipo));
    const dove = p ? this.puntato(p.valore, null, blocchi) : null;
    const b = dove !== null ? dove.blocco : blocchi[blocchi.length - 1];
    const celle = this.celleDi(b);
    return { ...b, scritti: celle.map((c) => (c.segni & 1) !== 0), valori: celle };
  }

  // A block's cells as «Leggi come» reads them: [{ indice, indirizzo, byte, segni }].
  celleDi(b) {
    const misura = this.misura();
    const celle = [];
    for (let k = 0; (k + 1) * misura <= b.dati.length; k++) {
      const byte = b.dati.subarray(k * misura, (k + 1) * misura);
      let segni = 0;
      for (let j = k * misura; j < (k + 1) * misura; j++) segni |= b.segni[j];
      celle.push({ indice: k, indirizzo: b.indirizzo + k * misura, byte, segni });
    }
    return celle;
  }

  // The value of a cell's bytes as the type chosen reads it.
  static valoreDi(byte, tipo) {
    const v = new DataView(byte.buffer, byte.byteOffset, byte.byteLength);
    if (tipo === 'int') return String(v.getInt32(0, true));
    if (tipo === 'double') {
      const x = v.getFloat64(0, true);
      if (Number.isNaN(x)) return 'nan';
      if (!Number.isFinite(x)) return x > 0 ? 'inf' : '-inf';
      return String(Number(x.toPrecision(6)));  // as cout writes a double
    }
    const c = v.getInt8(0);
    return c >= 32 && c < 127 ? `${c} '${String.fromCharCode(c)}'` : String(c);
  }

  static esadecimali(byte) {
    return [...byte].map((x) => x.toString(16).padStart(2, '0')).join(' ');
  }

  // The block's name in its rows: the pointer that holds its address, if the
  // variables are known.
  static nomeDel(b, variabili) {
    const v = variabili && variabili.elenco.find((x) => x.inAmbito && x.valore === b.indirizzo && /\*$/.test(x.tipo));
    return v ? v.nome : null;
  }

  mostraBlocchi(d) {
    const blocchi = d.blocchi || [];
    for (const altro of this.contenitore.querySelectorAll('tbody.altro-blocco')) altro.remove();
    this.contenitore.classList.toggle('rilasciato', blocchi.length > 0 && blocchi.every((b) => b.rilasciato));
    const fallito = d.fallito !== null
      ? `new[] non è riuscito: la memoria chiesta (${d.fallito} byte) non si è potuta avere. ` : '';
    if (blocchi.length === 0) {
      this.celle.replaceChildren();
      this.nota.textContent = '';
      this.descrizione.textContent = fallito || 'Nessun blocco: il programma non ha ancora chiamato new[].';
      return;
    }
    const tipo = this.leggiCome.value;
    const misura = this.misura();
    const vivi = blocchi.filter((b) => !b.rilasciato).length;
    const persi = blocchi.filter((b) => !b.rilasciato && b.perso !== null).length;
    const oltre = blocchi.filter((b) => b.guardiaCambiata.some((x) => x)).length;
    const dopo = blocchi.filter((b) => b.rilasciato && b.segni.some((x) => x & 2)).length;
    const conta = (n, uno, molti) => (n === 1 ? `1 ${uno}` : `${n} ${molti}`);
    const errori = [
      persi > 0 ? `${conta(persi, 'non rilasciato', 'non rilasciati')}` : '',
      oltre > 0 ? `${conta(oltre, 'scritto oltre la fine', 'scritti oltre la fine')}` : '',
      dopo > 0 ? `${conta(dopo, 'scritto dopo delete[]', 'scritti dopo delete[]')}` : '',
    ].filter(Boolean);
    const prima = d.blocchiNonMostrati || 0;
    const nonMostrati = prima > 0 ? ` Sono mostrati gli ultimi ${blocchi.length}: altri ${prima}, più vecchi, non sono qui.` : '';
    this.descrizione.textContent = `${fallito}Heap: ${conta(blocchi.length, 'blocco dato', 'blocchi dati')} da new[], ` +
      `${conta(vivi, 'in uso', 'in uso')}, ${conta(blocchi.length - vivi, 'rilasciato', 'rilasciati')} con delete[]` +
      (errori.length > 0 ? `; ${errori.join(', ')}.` : '.') + ` Le celle lette come ${tipo}.${nonMostrati}`;
    const corrente = this.bloccoCorrente(d, blocchi);
    this.nota.textContent = blocchi.some((b) => !b.rilasciato && this.celleDi(b).some((c) => (c.segni & 1) === 0))
      ? "new non azzera: è ciò che c'era in memoria." : '';
    let primo = true;
    let daVedere = null;
    for (const b of blocchi) {
      const corpo = primo ? this.celle : document.createElement('tbody');
      if (!primo) corpo.className = 'altro-blocco';
      primo = false;
      const righe = [this.testaDelBlocco(b, tipo, misura)];
      const nome = PannelloMemoria.nomeDel(b, d.variabili);
      const chiama = (k) => (nome !== null ? `*(${nome}+${k})` : `[${k}]`);
      const celle = this.celleDi(b);
      const mostrate = celle.slice(0, PannelloMemoria.RIGHE_MASSIME);
      for (const c of mostrate) {
        const riga = this.rigaDellaCella(b, c, chiama(c.indice), tipo);
        if (corrente !== null && corrente.blocco === b && corrente.cella === c.indice) {
          riga.classList.add('corrente');
          const qui = document.createElement('span');
          qui.className = 'qui';
          qui.textContent = ` ← *(p+i), i = ${c.indice}`;
          riga.lastChild.append(qui);
          daVedere = riga;
        }
        righe.push(riga);
      }
      const resto = b.byte - mostrate.length * misura;
      if (resto > 0) righe.push(PannelloMemoria.rigaDelResto(b, mostrate.length * misura, resto));
      righe.push(...this.righeOltre(b, chiama, tipo, misura));
      corpo.replaceChildren(...righe);
      if (corpo !== this.celle) this.contenitore.querySelector('table').append(corpo);
    }
    if (daVedere !== null) inVista(this.contenitore, daVedere);
  }

  // The cell *(p+i) picked out while it is written: p and i read, p in a live block.
  bloccoCorrente(d, blocchi) {
    if (d.variabili === null) return null;
    const p = d.variabili.elenco.find((v) => v.nome === 'p' && v.inAmbito && v.valore !== null && /\*$/.test(v.tipo));
    const dove = p ? this.puntato(p.valore, null, blocchi) : null;
    if (dove === null || dove.blocco.rilasciato) return null;
    const cella = this.elementoCorrente(d.variabili, dove.blocco);
    return cella === null ? null : { blocco: dove.blocco, cella };
  }

  // The row that names a block and says what became of it.
  testaDelBlocco(b, tipo, misura) {
    const riga = document.createElement('tr');
    riga.className = 'blocco-testa';
    const testa = document.createElement('th');
    testa.scope = 'rowgroup';
    testa.colSpan = 4;
    const celle = Math.floor(b.byte / misura);
    let che;
    if (b.rilasciato) che = 'rilasciato con delete[]';
    else if (b.perso === 'puntatore') che = 'nessun puntatore lo raggiunge più';
    else if (b.perso === 'fine') che = 'il programma è finito senza delete[]';
    else che = 'in uso';
    testa.append(`Blocco ${b.numero}: ${b.byte} byte a ${PannelloMemoria.indirizzo(b.indirizzo)}, ` +
      `${celle} ${tipo} da ${misura} byte, ${che}`);
    const errori = [];
    if (!b.rilasciato && b.perso !== null) errori.push('non rilasciato');
    if (b.guardiaCambiata.some((x) => x)) errori.push('scritto oltre la fine');
    if (b.rilasciato && b.segni.some((x) => x & 2)) errori.push('scritto dopo delete[]');
    if (b.doppio) errori.push('delete[] due volte');
    if (errori.length > 0) {
      const detto = document.createElement('span');
      detto.className = 'errore-blocco';
      detto.textContent = ` — ${errori.join(', ')}`;
      testa.append(detto);
    }
    riga.append(testa);
    return riga;
  }

  rigaDellaCella(b, c, nome, tipo) {
    const riga = document.createElement('tr');
    riga.dataset.cella = `${b.numero}:${c.indice}`;
    const intestazione = document.createElement('th');
    intestazione.scope = 'row';
    intestazione.textContent = nome;
    const dove = document.createElement('td');
    dove.textContent = PannelloMemoria.indirizzo(c.indirizzo);
    const contenuto = document.createElement('td');
    contenuto.textContent = PannelloMemoria.valoreDi(c.byte, tipo);
    const stato = document.createElement('td');
    const byte = () => {
      const e = document.createElement('span');
      e.className = 'byte';
      e.textContent = ` (byte ${PannelloMemoria.esadecimali(c.byte)})`;
      contenuto.append(e);
    };
    if (b.rilasciato && (c.segni & 2) !== 0) {
      stato.textContent = 'scritto dopo delete[]';
      riga.className = 'rilasciata dopo-delete';
    } else if (b.rilasciato) {
      stato.textContent = 'rilasciato con delete[]';
      riga.className = 'rilasciata';
    } else if ((c.segni & 1) !== 0) {
      stato.textContent = 'scritto';
      riga.className = 'scritta';
    } else {
      byte();
      stato.textContent = 'non inizializzato';
      riga.className = 'non-scritta';
    }
    riga.append(intestazione, dove, contenuto, stato);
    return riga;
  }

  // The bytes not drawn: the end of a large block, or less than a cell.
  static rigaDelResto(b, da, quanti) {
    const riga = document.createElement('tr');
    riga.className = 'non-mostrati';
    const intestazione = document.createElement('th');
    intestazione.scope = 'row';
    intestazione.textContent = '…';
    const dove = document.createElement('td');
    dove.textContent = PannelloMemoria.indirizzo(b.indirizzo + da);
    const detto = document.createElement('td');
    detto.colSpan = 2;
    detto.textContent = `altri ${quanti} byte del blocco, non mostrati`;
    riga.append(intestazione, dove, detto);
    return riga;
  }

  // Past the end: the cells over the guard bytes, up to the last one
  // changed, each with its address; those written are «oltre la fine».
  righeOltre(b, chiama, tipo, misura) {
    const ultimo = b.guardiaCambiata.lastIndexOf(1);
    if (ultimo < 0) return [];
    const righe = [];
    const primo = Math.ceil(b.byte / misura);
    for (let k = 0; k * misura <= ultimo; k++) {
      const da = k * misura;
      const byte = b.guardia.subarray(da, Math.min(da + misura, b.guardia.length));
      const scritta = b.guardiaCambiata.subarray(da, da + misura).some((x) => x);
      const riga = document.createElement('tr');
      riga.className = scritta ? 'oltre' : 'oltre-intatta';
      const intestazione = document.createElement('th');
      intestazione.scope = 'row';
      // Cells that continue the block's own, or, when its size is not a
      // multiple of the cell's, counted in bytes from its end.
      intestazione.textContent = b.byte % misura === 0 ? chiama(primo + k) : `fine+${da}`;
      const dove = document.createElement('td');
      dove.textContent = PannelloMemoria.indirizzo(b.indirizzo + b.byte + da);
      const contenuto = document.createElement('td');
      contenuto.textContent = byte.length === misura ? PannelloMemoria.valoreDi(byte, tipo) : '';
      const e = document.createElement('span');
      e.className = 'byte';
      e.textContent = ` (byte ${PannelloMemoria.esadecimali(byte)})`;
      contenuto.append(e);
      const stato = document.createElement('td');
      stato.textContent = scritta ? 'oltre la fine' : 'oltre la fine, non scritto';
      riga.append(intestazione, dove, contenuto, stato);
      righe.push(riga);
    }
    return righe;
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

PannelloMemoria.RIGHE_MASSIME = 512;  // rows of one block at most

