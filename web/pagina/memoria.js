// The page's memory panel ("La memoria"). Everything here comes from the
// watcher in the program's worker (web/lavoro/osservatore.js), in its
// `stato` messages: the block that new[] gave, its bytes read from the
// program's memory, its release, and the lesson's line that runs, which the
// source's mark shows (sorgente.js), and the variables of the function that
// holds the block, read from its frame. Also the step mode: with «Passo
// passo» on the program stops at new, before each element, before and after
// delete[] until «Avanti»; «Indietro» shows the stops already passed in this
// try as they were, the terminal's rows too (storia.js).
// Any program's blocks are drawn by the same rows, with the pointer and the
// index found by what they are, not by their names: the pointer a variable
// in scope whose value lies in the block, the index the integer of the
// innermost block running (the scopes come with the variables, from DWARF).
// For the student's program in the Laboratorio (avvia with laboratorio:
// true) it shows every block new[] gave, each in its own group of rows,
// with the mistakes the watcher sees: a block no pointer reaches any more or
// not released when the program ends («non rilasciato»), the cells written
// past the end (its guard bytes changed: «oltre la fine»), a write into a
// released block, a second delete[]; and «Leggi come» reads the cells as
// int, double or char, the addresses stepping by 4, 8 or 1.
import { inVista } from './vista.js';
import { StoriaDelleFermate } from './fermate.js';

export class PannelloMemoria {
  // segno: the source's mark (sorgente.js); storia: the terminal's past (storia.js).
  constructor(segno, storia) {
    this.segno = segno;
    this.segnoLezione = segno;
    this.forma = PannelloMemoria.LEZIONE;  // how it speaks of the blocks: the lesson's or the Laboratorio's
    this.nomi = new Map();  // block number -> the name of the pointer that held its address
    this.ultimoNome = null;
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
    this.fermate = new StoriaDelleFermate();  // the stops of the try that runs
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
    return { blocchi: [], blocchiNonMostrati: 0, fallito: null, riga: 0, variabili: null, attesa: null };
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

  // The type and size of a cell, as «Leggi come» reads it; the lesson's are int.
  tipo() {
    return this.forma.leggiCome ? this.leggiCome.value : 'int';
  }

  misura() {
    return { int: 4, double: 8, char: 1 }[this.tipo()];
  }

  // ----- from the run (avvio.js, laboratorio.js)

  // A new run, invia(message) its worker's (null while it is being started):
  // empty panel, no mark. opzioni.laboratorio: the student's program, whose
  // line marks go to opzioni.segno.
  avvia(invia, opzioni = {}) {
    this.forma = opzioni.laboratorio ? PannelloMemoria.LABORATORIO : PannelloMemoria.LEZIONE;
    this.segno.segna(0);
    this.segno = opzioni.segno || this.segnoLezione;
    this.leggi.hidden = !this.forma.leggiCome;
    this.contenitore.classList.toggle('laboratorio', this.forma.classe === 'laboratorio');
    this.nomi = new Map();
    this.ultimoNome = null;
    this.azzera();
    this.invia = invia;
    if (invia !== null) invia({ tipo: 'passo', attivo: this.passoPasso });
  }

  // The run ended: what it showed stays, nothing more to step.
  ferma() {
    this.invia = null;
    this.fermate.riparte();
    this.attuale.attesa = null;
    this.fermate.vai(null);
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
      // The screen was cleared: the blocks still in use stay; in the
      // lesson a released block stays too, said to be the last try's, until
      // the next new; cleared once more without one (a try with no array),
      // the panel empties.
      this.fermate.azzera();
      const prima = this.forma.ricordaPrima
        ? a.blocchi.filter((b) => b.rilasciato && !b.diPrima).map((b) => ({ ...b, diPrima: true })) : [];
      a.blocchi = [...prima, ...messaggio.blocchi];
      a.blocchiNonMostrati = messaggio.blocchiNonMostrati;
      a.fallito = null;
      a.variabili = null;
      a.attesa = null;
    } else {
      // A message with no block and no failure leaves what is shown (the
      // last try's block, until the next new).
      if (messaggio.blocchi.length > 0 || messaggio.fallito !== null) {
        a.blocchi = messaggio.blocchi;
        a.blocchiNonMostrati = messaggio.blocchiNonMostrati;
        a.fallito = messaggio.fallito;
      }
      if (messaggio.riga !== null) a.riga = messaggio.riga;
      a.variabili = messaggio.variabili;
      a.attesa = messaggio.attesa;
      this.ricordaNomi(a);
      if (messaggio.attesa === 'passo') this.fermate.ferma({ ...a }, this.storia.lunghezza);
      else this.fermate.riparte();
    }
    if (!this.daDisegnare) this.fotogramma = requestAnimationFrame(() => this.disegna());
    this.daDisegnare = true;
  }

  // The name of the pointer that holds each block's address, as the
  // program runs: the lesson's rows keep it once the pointer is out of scope.
  ricordaNomi(d) {
    for (const b of d.blocchi) {
      const nome = PannelloMemoria.nomeDel(b, d.variabili);
      if (nome === null) continue;
      this.nomi.set(b.numero, nome);
      this.ultimoNome = nome;
    }
  }

  disegna() {
    cancelAnimationFrame(this.fotogramma);
    this.daDisegnare = false;
    const mostrata = this.fermate.mostrata();
    const passata = mostrata !== null;
    const d = passata ? mostrata.stato : this.attuale;
    this.mostraBlocchi(d);
    this.mostraVariabili(d.variabili, d.blocchi);
    this.segno.segna(d.riga);
    this.pulsanti();
    this.passo.textContent = this.diQuestaFermata(d, passata);
    this.disegnaFreccia();
  }

  // In words too, for who does not see the cells change.
  diQuestaFermata(d, passata) {
    if (!passata && !this.fermate.inPausa) return '';
    const dove = passata ? `${this.fermate.dove()}, già passata: ` : '';
    const b = this.bloccoDellaFermata(d);
    let che;
    if (b === null) che = 'In pausa.';
    else if (b.rilasciato) {
      const nome = this.nomeDelBlocco(b, d.variabili, true) || 'il puntatore';
      che = `delete[] ha rilasciato il blocco: ${nome} contiene ancora il suo indirizzo.`;
    } else {
      const corrente = this.elementoCorrente(d.variabili, b);
      const oltre = corrente === null ? this.elementoOltre(d.variabili, b) : null;
      const scritto = (k) => `In pausa prima di scrivere *(${corrente !== null ? corrente.puntatore : oltre.puntatore}+${k})`;
      if (corrente !== null) che = `${scritto(corrente.cella)}: «Avanti» lo fa scrivere.`;
      else if (oltre !== null) {
        che = `${scritto(oltre.cella)}: è oltre la fine del blocco, che ha ${b.scritti.length === 1 ? '1 cella' : `${b.scritti.length} celle`}; ` +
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
    // The stop after delete[] is the try's last: then the program asks its
    // question, and the keys go back to the terminal.
    const questo = this.bloccoDellaFermata(this.attuale);
    const ultima = questo !== null && questo.rilasciato;
    const dove = this.fermate.avanti(this.invia !== null);
    if (dove === null) return;
    if (dove !== 'programma') {
      this.vaiA(dove.vai);
      return;
    }
    this.attuale.attesa = null;
    this.pulsanti();
    this.invia({ tipo: 'avanti' });
    if (ultima) this.storia.terminale.focus();
  }

  // Back through the stops of this try: from the present (paused at the
  // last stop, or past it) to the one before.
  indietro() {
    const prima = this.fermate.indietro();
    if (prima !== null) this.vaiA(prima);
  }

  vaiA(indice) {
    if (!this.fermate.vai(indice)) return;
    if (indice === null) this.storia.torna();
    else this.storia.mostra(this.fermate.mostrata().lunghezza);
    this.disegna();
  }

  // Disabled with aria-disabled rather than disabled, so that Tab still
  // reaches the button and a reader says why nothing happens.
  pulsanti() {
    this.pulsanteAvanti.setAttribute('aria-disabled', String(!this.fermate.puoAvanti(this.invia !== null)));
    this.pulsanteIndietro.setAttribute('aria-disabled', String(!this.fermate.puoIndietro()));
  }

  // ----- the panel

  azzera() {
    if (this.daDisegnare) cancelAnimationFrame(this.fotogramma);
    this.daDisegnare = false;
    this.attuale = PannelloMemoria.vuoto();
    this.fermate.azzera();
    this.passo.textContent = '';
    this.mostraBlocchi(this.attuale);
    this.mostraVariabili(null, []);
    this.pulsanti();
    this.segno.segna(0);
    this.disegnaFreccia();
  }

  // ----- the pointer and the index, whatever their names

  // The pointer that points into one of the blocks: a variable in scope,
  // read, of a pointer type, whose value lies in a block (one in use
  // first). { variabile, dove } or null.
  puntatoreNei(variabili, blocchi) {
    if (variabili === null) return null;
    let trovato = null;
    for (const v of variabili.elenco) {
      if (!v.inAmbito || v.valore === null || !/\*$/.test(v.tipo)) continue;
      const dove = this.puntato(v.valore, blocchi);
      if (dove === null) continue;
      if (!dove.blocco.rilasciato) return { variabile: v, dove };
      if (trovato === null) trovato = { variabile: v, dove };
    }
    return trovato;
  }

  // The index: the integer variable of the innermost block running inside
  // the function (a for's i), not one of the function's own (its size n):
  // of those in scope and read, the one whose block starts last, the
  // narrowest on a tie. null: none.
  static indice(variabili) {
    if (variabili === null || !variabili.righe) return null;
    const [primaRiga, ultimaRiga] = variabili.righe;
    let scelto = null;
    for (const v of variabili.elenco) {
      if (!v.inAmbito || typeof v.valore !== 'number' || !Number.isInteger(v.valore)) continue;
      if (/\*$/.test(v.tipo) || !/\b(int|short|long|char|size_t)\b/.test(v.tipo) || !v.ambito) continue;
      const [da, a] = v.ambito;
      if (da === primaRiga && a === ultimaRiga) continue;  // the function's own
      if (scelto === null || da > scelto.ambito[0] || (da === scelto.ambito[0] && a < scelto.ambito[1])) scelto = v;
    }
    return scelto;
  }

  // The cell the pointer and the index reach in the block: { cella,
  // puntatore, indice } (the cell's number, the two names), when both are
  // read and in scope, the pointer in that block; null otherwise.
  raggiunta(variabili, blocco) {
    if (variabili === null || blocco === null || blocco.rilasciato) return null;
    const p = this.puntatoreNei(variabili, [blocco]);
    const i = PannelloMemoria.indice(variabili);
    if (p === null || i === null) return null;
    const k = (p.variabile.valore - blocco.indirizzo) / this.misura() + i.valore;
    return Number.isInteger(k) && k >= 0 ? { cella: k, puntatore: p.variabile.nome, indice: i.nome } : null;
  }

  // The element *(p+i) being written, within the block; null otherwise.
  elementoCorrente(variabili, blocco) {
    const r = this.raggiunta(variabili, blocco);
    return r !== null && r.cella < Math.floor(blocco.byte / this.misura()) ? r : null;
  }

  // The element *(p+i) past the end of the block (i >= n), as for elementoCorrente.
  elementoOltre(variabili, blocco) {
    const r = this.raggiunta(variabili, blocco);
    return r !== null && r.cella >= Math.floor(blocco.byte / this.misura()) ? r : null;
  }

  // The block and cell a pointer's value lies in: { blocco, cella, chiave }
  // (chiave names the cell's row for the arrow), null if none.
  puntato(valore, blocchi) {
    const b = (blocchi || []).find((x) => valore >= x.indirizzo && valore < x.indirizzo + Math.max(x.byte, 1));
    if (b === undefined) return null;
    const cella = Math.floor((valore - b.indirizzo) / this.misura());
    return { blocco: b, cella, chiave: `${b.numero}:${cella}` };
  }

  // The block's name in its rows: the pointer that holds its address, if the
  // variables are known.
  static nomeDel(b, variabili) {
    const v = variabili && variabili.elenco.find((x) => x.inAmbito && x.valore === b.indirizzo && /\*$/.test(x.tipo));
    return v ? v.nome : null;
  }

  // The name the block's rows go by: the pointer that holds its address
  // now; in the lesson (or with ricordato) also the one that held it
  // before, or, for a block not yet reached (at new), the one pointer in
  // scope, or the one the last block had. null: none known.
  nomeDelBlocco(b, variabili, ricordato = this.forma.nomiRicordati) {
    const ora = PannelloMemoria.nomeDel(b, variabili);
    if (ora !== null || !ricordato) return ora;
    if (this.nomi.has(b.numero)) return this.nomi.get(b.numero);
    const puntatori = variabili ? variabili.elenco.filter((v) => v.inAmbito && /\*$/.test(v.tipo)) : [];
    if (puntatori.length === 1) return puntatori[0].nome;
    return this.ultimoNome;
  }

  // The function's own variables, on the stack: name = value, as the
  // program prints them (addresses in hex).
  mostraVariabili(variabili, blocchi) {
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
        const dove = puntatore ? this.puntato(v.valore, blocchi) : null;
        if (dove !== null) {
          voce.classList.add('punta');
          voce.dataset.punta = String(dove.cella);
          voce.dataset.cella = dove.chiave;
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
    const cella = voce ? this.contenitore.querySelector(`tr[data-cella="${voce.dataset.cella}"]`) : null;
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


  // ----- the blocks, the lesson's and the student's

  // The block a stop is about: the one the pointer points into, or the last one made.
  bloccoDellaFermata(d) {
    const blocchi = d.blocchi;
    if (blocchi.length === 0) return null;
    const p = this.puntatoreNei(d.variabili, blocchi);
    const b = p !== null ? p.dove.blocco : blocchi[blocchi.length - 1];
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

  static esadecimali(byte, tra = ' ') {
    return [...byte].map((x) => x.toString(16).padStart(2, '0')).join(tra);
  }

  // Every block of the program, each in its group of rows (the first in
  // #memoria-celle), with what its form says of it.
  mostraBlocchi(d) {
    const f = this.forma;
    const blocchi = d.blocchi;
    for (const altro of this.contenitore.querySelectorAll('tbody.altro-blocco')) altro.remove();
    this.contenitore.classList.toggle('rilasciato', blocchi.length > 0 && blocchi.every((b) => b.rilasciato));
    const tipo = this.tipo();
    const misura = this.misura();
    this.descrizione.textContent = f.descrizione(blocchi, d, tipo, misura, (b) => this.celleDi(b));
    this.nota.textContent = blocchi.some((b) => !b.rilasciato && this.celleDi(b).some((c) => (c.segni & 1) === 0))
      ? "new non azzera: è ciò che c'era in memoria." : '';
    if (blocchi.length === 0) {
      this.celle.replaceChildren();
      return;
    }
    const corrente = this.bloccoCorrente(d, blocchi);
    let primo = true;
    let daVedere = null;
    for (const b of blocchi) {
      const corpo = primo ? this.celle : document.createElement('tbody');
      if (!primo) corpo.className = 'altro-blocco';
      primo = false;
      const righe = f.testeDeiBlocchi ? [this.testaDelBlocco(b, tipo, misura)] : [];
      const nome = this.nomeDelBlocco(b, d.variabili);
      const chiama = (k) => (nome !== null ? `*(${nome}+${k})` : `[${k}]`);
      const celle = this.celleDi(b);
      const mostrate = celle.slice(0, PannelloMemoria.RIGHE_MASSIME);
      const qui = corrente !== null && corrente.blocco === b ? corrente.cella : null;
      const righeDelleCelle = mostrate.map((c) => {
        const riga = this.rigaDellaCella(b, c, nome, chiama(c.indice), tipo);
        if (qui !== null && qui.cella === c.indice) {
          riga.classList.add('corrente');
          const segno = document.createElement('span');
          segno.className = 'qui';
          segno.textContent = f.qui(qui.puntatore, qui.indice, c.indice);
          riga.lastChild.append(segno);
          daVedere = riga;
        }
        return riga;
      });
      righe.push(...righeDelleCelle);
      // The element being written, or else the last written, in sight.
      if (f.seguiScritti && !b.rilasciato && daVedere === null) {
        const ultima = mostrate.map((c) => (c.segni & 1) !== 0).lastIndexOf(true);
        if (ultima >= 0) daVedere = righeDelleCelle[ultima];
      }
      const resto = b.byte - mostrate.length * misura;
      if (resto > 0) righe.push(PannelloMemoria.rigaDelResto(b, mostrate.length * misura, resto));
      righe.push(...this.righeOltre(b, chiama, tipo, misura));
      corpo.replaceChildren(...righe);
      if (corpo !== this.celle) this.contenitore.querySelector('table').append(corpo);
    }
    if (daVedere !== null) inVista(this.contenitore, daVedere);
  }

  // The cell *(p+i) picked out while it is written: the pointer in a live
  // block, the index read. { blocco, cella: { cella, puntatore, indice } }.
  bloccoCorrente(d, blocchi) {
    const p = this.puntatoreNei(d.variabili, blocchi);
    if (p === null || p.dove.blocco.rilasciato) return null;
    const cella = this.elementoCorrente(d.variabili, p.dove.blocco);
    return cella === null ? null : { blocco: p.dove.blocco, cella };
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
    const errori = PannelloMemoria.erroriDel(b);
    if (errori.length > 0) {
      const detto = document.createElement('span');
      detto.className = 'errore-blocco';
      detto.textContent = ` — ${errori.join(', ')}`;
      testa.append(detto);
    }
    riga.append(testa);
    return riga;
  }

  // The mistakes the watcher saw in a block.
  static erroriDel(b) {
    const errori = [];
    if (!b.rilasciato && b.perso !== null) errori.push('non rilasciato');
    if (b.guardiaCambiata.some((x) => x)) errori.push('scritto oltre la fine');
    if (b.rilasciato && b.segni.some((x) => x & 2)) errori.push('scritto dopo delete[]');
    if (b.doppio) errori.push('delete[] due volte');
    return errori;
  }

  // puntatore: the name of the pointer that holds the block's address (null: none known).
  rigaDellaCella(b, c, puntatore, nome, tipo) {
    const riga = document.createElement('tr');
    riga.dataset.cella = `${b.numero}:${c.indice}`;
    const intestazione = document.createElement('th');
    intestazione.scope = 'row';
    if (c.indice === 0 && puntatore !== null && this.forma.segnaPuntatore) {
      const p = document.createElement('span');
      p.className = 'puntatore';
      p.textContent = `${puntatore} →`;
      p.setAttribute('aria-hidden', 'true');
      const detto = document.createElement('span');
      detto.className = 'per-lettori';
      detto.textContent = `${puntatore} punta qui, `;
      intestazione.append(p, detto);
    }
    intestazione.append(nome);
    const dove = document.createElement('td');
    dove.textContent = PannelloMemoria.indirizzo(c.indirizzo);
    const contenuto = document.createElement('td');
    contenuto.textContent = PannelloMemoria.valoreDi(c.byte, tipo);
    const stato = document.createElement('td');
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
      // new leaves the bytes as they were: show them as they lie.
      const e = document.createElement('span');
      e.className = 'byte';
      e.textContent = ` (byte ${PannelloMemoria.esadecimali(c.byte, this.forma.traIByte)})`;
      contenuto.append(e);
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
    this.vaiA(null);
  }

  // ----- helpers

  // As std::ostream writes a pointer: 0x, lowercase hex, no leading zeros.
  static indirizzo(a) {
    return '0x' + (a >>> 0).toString(16);
  }
}

// How the panel speaks of the blocks: the same rows for both programs, with
// the lesson's words for its one block, and the Laboratorio's for the
// student's several (a heading row each, «Leggi come»).
const conta = (n, uno, molti) => (n === 1 ? `1 ${uno}` : `${n} ${molti}`);
PannelloMemoria.LEZIONE = {
  classe: 'lezione',      // of the table
  leggiCome: false,       // the cells are the lesson's int
  ricordaPrima: true,     // the last try's released block, until the next new
  nomiRicordati: true,    // the rows keep their pointer's name once it is out of scope
  testeDeiBlocchi: false,
  segnaPuntatore: true,   // «p →» on the first cell
  seguiScritti: true,     // the last element written in sight
  traIByte: '\u00a0',     // the four together, on one line
  qui: (p, i, k) => ` ←\u00a0*\u2060(${p}+${i}), ${i}\u00a0=\u00a0${k}`,  // breaks only after the comma (the word joiner: Chromium breaks "*(")
  descrizione(blocchi, d, tipo, misura, celleDi) {
    if (d.fallito !== null) {
      return `new non è riuscito: la memoria per l'array (${d.fallito} byte) non si è potuta avere. Nessun blocco.`;
    }
    if (blocchi.length === 0) return 'Nessun blocco: il programma non ha ancora chiamato new.';
    const b = blocchi[blocchi.length - 1];
    const n = celleDi(b).length;
    const primo = PannelloMemoria.indirizzo(b.indirizzo);
    if (b.diPrima) return `Heap: il blocco della prova di prima, ${n} int (${b.byte} byte) a ${primo}, rilasciato con delete[].`;
    if (b.rilasciato) return `Heap: il blocco di ${n} int (${b.byte} byte) a ${primo} è stato rilasciato con delete[].`;
    return `Heap: il blocco che new int[${n}] ha dato, ${n} int da 4 byte, ${b.byte} byte, a partire da ${primo}.`;
  },
};
PannelloMemoria.LABORATORIO = {
  classe: 'laboratorio',
  leggiCome: true,
  ricordaPrima: false,
  nomiRicordati: false,
  testeDeiBlocchi: true,
  segnaPuntatore: false,
  seguiScritti: false,
  traIByte: ' ',
  qui: (p, i, k) => ` ← *(${p}+${i}), ${i} = ${k}`,
  descrizione(blocchi, d, tipo) {
    const fallito = d.fallito !== null
      ? `new[] non è riuscito: la memoria chiesta (${d.fallito} byte) non si è potuta avere. ` : '';
    if (blocchi.length === 0) return fallito || 'Nessun blocco: il programma non ha ancora chiamato new[].';
    const vivi = blocchi.filter((b) => !b.rilasciato).length;
    const persi = blocchi.filter((b) => !b.rilasciato && b.perso !== null).length;
    const oltre = blocchi.filter((b) => b.guardiaCambiata.some((x) => x)).length;
    const dopo = blocchi.filter((b) => b.rilasciato && b.segni.some((x) => x & 2)).length;
    const errori = [
      persi > 0 ? `${conta(persi, 'non rilasciato', 'non rilasciati')}` : '',
      oltre > 0 ? `${conta(oltre, 'scritto oltre la fine', 'scritti oltre la fine')}` : '',
      dopo > 0 ? `${conta(dopo, 'scritto dopo delete[]', 'scritti dopo delete[]')}` : '',
    ].filter(Boolean);
    const prima = d.blocchiNonMostrati || 0;
    const nonMostrati = prima > 0 ? ` Sono mostrati gli ultimi ${blocchi.length}: altri ${prima}, più vecchi, non sono qui.` : '';
    return `${fallito}Heap: ${conta(blocchi.length, 'blocco dato', 'blocchi dati')} da new[], ` +
      `${conta(vivi, 'in uso', 'in uso')}, ${conta(blocchi.length - vivi, 'rilasciato', 'rilasciati')} con delete[]` +
      (errori.length > 0 ? `; ${errori.join(', ')}.` : '.') + ` Le celle lette come ${tipo}.${nonMostrati}`;
  },
};
PannelloMemoria.RIGHE_MASSIME = 512;  // rows of one block at most
