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
// another type, the addresses stepping by its size.
// A block's cells are read as the type its pointer points to (the
// variable's debug type: double* in steps of 8, a struct by its size); a
// released block's cells show no value once malloc has them back (it writes
// its own bookkeeping there); a pointer on the line that declares it, before
// new's result reaches it, is «non ancora assegnato». The stop's words come
// from what happened since the stop before (which block new gave, which
// delete[] released, which cells were written, by the pointer's name), and
// they are said once per stop (#memoria-annuncio).
import { inVista } from './vista.js';
import { StoriaDelleFermate } from './fermate.js';
import { Domanda } from './domanda.js';
import { guasti, causa, frasi } from './cause.js';
import { aritmetica } from './prevedi.js';

// How the panel reads a value of each type it knows by name: size, kind
// (i: signed, u: unsigned, f: floating, c: a character, b: bool).
const TIPI = {
  char: [1, 'c'], 'signed char': [1, 'c'], 'unsigned char': [1, 'uc'], bool: [1, 'b'],
  short: [2, 'i'], 'short int': [2, 'i'], 'unsigned short': [2, 'u'], 'unsigned short int': [2, 'u'],
  int: [4, 'i'], 'unsigned int': [4, 'u'], unsigned: [4, 'u'], long: [4, 'i'], 'long int': [4, 'i'],
  'unsigned long': [4, 'u'], 'unsigned long int': [4, 'u'], 'long long': [8, 'i'], 'long long int': [8, 'i'],
  'unsigned long long': [8, 'u'], 'unsigned long long int': [8, 'u'], float: [4, 'f'], double: [8, 'f'],
  char16_t: [2, 'u'], char32_t: [4, 'u'], wchar_t: [4, 'i'],
};
// «Leggi come»: the pointer's own type first, then the others a student tries.
const LETTURE = ['int', 'unsigned int', 'short', 'char', 'unsigned char', 'float', 'double'];
// Stops kept for «Indietro» at most: a loop stepped through for long keeps the last ones.
const FERMATE_MASSIME = 2000;

export class PannelloMemoria {
  // segno: the source's mark (sorgente.js); storia: the terminal's past (storia.js).
  constructor(segno, storia) {
    this.segno = segno;
    this.segnoLezione = segno;
    this.forma = PannelloMemoria.LEZIONE;  // how it speaks of the blocks: the lesson's or the Laboratorio's
    this.nomi = new Map();  // block number -> the name of the pointer that held its address
    this.tipi = new Map();  // block number -> the type its pointer points to
    this.ultimoNome = null;
    this.finito = false;    // the run has ended: nothing in it runs any more
    this.giaScritto = '';   // typed while the program pauses: it reads it later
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
    // Step mode stays as the student left it, across reloads.
    this.passoPasso = PannelloMemoria.ricordato() === 'passo';
    this.pulsantePasso.setAttribute('aria-pressed', String(this.passoPasso));
    this.attuale = PannelloMemoria.vuoto();  // what the program's messages said
    this.fermate = new StoriaDelleFermate(FERMATE_MASSIME);  // the stops of the try that runs
    // One announcement per stop: what it is and what changed since the one before.
    this.annuncio = document.createElement('p');
    this.annuncio.id = 'memoria-annuncio';
    this.annuncio.className = 'per-lettori';
    this.annuncio.setAttribute('aria-live', 'polite');
    this.passo.after(this.annuncio);
    this.domanda = new Domanda(this);  // «Prevedi»
    this.annunciata = null;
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
    this.preparaIndirizzi();
    this.tastiInPausa(storia.terminale);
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
      #memoria .mostra-libreria { font: inherit; font-weight: 400; padding: 0.15rem 0.6rem; }
      #memoria-variabili .dove-punta { display: block; color: #1d4f91; }
      #memoria-variabili .dove-punta:empty { display: none; }
      #memoria-cause:empty { display: none; }
      #memoria-cause .causa { margin: 0 0 0.5rem; padding: 0.3rem 0.5rem; border-left: 4px solid #8c1d18; background: #fff6f5; }
      #memoria-cause p { margin: 0 0 0.2rem; }
      #memoria-cause button { font: inherit; padding: 0.15rem 0.7rem; }
      /* While the student's program runs, the panel keeps its size: the
         table its whole height, the words their lines, so that what comes
         after it on the page («Ferma» too) never moves as blocks come. */
      #memoria.laboratorio #memoria-tabella { height: 40vh; }
      #memoria.laboratorio #memoria-blocco { min-height: 5.4em; }
      #memoria.laboratorio #memoria-nota { display: block; min-height: 2.7em; }
      #memoria.laboratorio #memoria-passo { display: block; min-height: 2.7em; }
      #memoria.laboratorio #memoria-stack { height: 11rem; overflow-y: auto; }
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
    for (const [valore, testo] of [['tipo', 'il tipo del puntatore'], ...LETTURE.map((t) => [t, `${t} (${TIPI[t][0]} byte)`])]) {
      const scelta = document.createElement('option');
      scelta.value = valore;
      scelta.textContent = testo;
      this.leggiCome.append(scelta);
    }
    this.leggiCome.addEventListener('change', () => this.disegna());
    this.leggi.append(etichetta, this.leggiCome);
    this.contenitore.before(this.leggi);
    // The mistakes said at their cause, each with «Torna alla causa».
    this.cause = document.createElement('div');
    this.cause.id = 'memoria-cause';
    this.nota.after(this.cause);
    this.causeMostrate = '';
  }

  // «Indirizzi»: the cells' addresses in hex (as the program prints them),
  // as arithmetic on the pointer beside it, or hidden (a first lesson
  // without hex); kept across reloads, as the text size is.
  preparaIndirizzi() {
    const scelta = document.createElement('div');
    scelta.id = 'memoria-indirizzi-scelta';
    const etichetta = document.createElement('label');
    etichetta.htmlFor = 'memoria-indirizzi';
    etichetta.textContent = 'Indirizzi';
    this.indirizzi = document.createElement('select');
    this.indirizzi.id = 'memoria-indirizzi';
    for (const [valore, testo] of [['esadecimale', 'in esadecimale'], ['aritmetica', 'come p + i·sizeof'], ['nascosti', 'nascosti']]) {
      const voce = document.createElement('option');
      voce.value = valore;
      voce.textContent = testo;
      this.indirizzi.append(voce);
    }
    let ricordata = null;
    try {
      ricordata = localStorage.getItem('velmorast-indirizzi');
    } catch {
      // storage refused: in hex
    }
    this.indirizzi.value = ['aritmetica', 'nascosti'].includes(ricordata) ? ricordata : 'esadecimale';
    this.indirizzi.addEventListener('change', () => {
      try {
        if (this.indirizzi.value === 'esadecimale') localStorage.removeItem('velmorast-indirizzi');
        else localStorage.setItem('velmorast-indirizzi', this.indirizzi.value);
      } catch {
        // storage refused: the choice holds for this page only
      }
      this.disegna();
    });
    scelta.append(etichetta, this.indirizzi);
    this.contenitore.after(scelta);
    const stile = document.createElement('style');
    stile.textContent = `
      #memoria-indirizzi-scelta { margin: 0.4rem 0 0; display: flex; align-items: center; gap: 0.5rem; }
      #memoria-indirizzi-scelta select { font: inherit; }
      #memoria-tabella.indirizzi-nascosti thead th:nth-child(2), #memoria-tabella.indirizzi-nascosti tbody td:nth-child(2) { display: none; }
    `;
    document.head.append(stile);
  }

  // An address cell: in hex, or as arithmetic on base (the block's
  // pointer) with the hex beside it: k cells of misura bytes after it.
  scriviIndirizzo(dove, indirizzo, base, k, misura) {
    dove.textContent = '';
    if (this.indirizzi.value !== 'aritmetica' || base === null || k === null) {
      dove.textContent = PannelloMemoria.indirizzo(indirizzo);
      return;
    }
    const esa = document.createElement('span');
    esa.className = 'byte';
    esa.textContent = ` = ${PannelloMemoria.indirizzo(indirizzo)}`;
    dove.append(aritmetica(base, k, misura), esa);
  }

  // «Passo passo» as the last page left it ('passo', or null).
  static ricordato() {
    try {
      return localStorage.getItem('velmorast-passo');
    } catch {
      return null;  // storage refused (a private window, file://)
    }
  }

  // How the cells are read, in words.
  comeLette() {
    const scelto = this.leggiCome.value;
    return scelto === 'tipo' ? 'Le celle lette come il tipo del loro puntatore.' : `Le celle lette come ${scelto}.`;
  }

  // A type by its name, as the panel reads it: { nome, byte, modo } (modo:
  // TIPI's kind, 'p' a pointer, 'x' bytes shown in hex). byte: the size
  // when the debug information gives it (a struct's).
  static tipoDi(nome, byte = 0) {
    const semplice = String(nome).replace(/\b(const|volatile)\s+/g, '').replace(/\s+(const|volatile)\b/g, '').trim();
    if (/\*$/.test(semplice)) return { nome: semplice, byte: 4, modo: 'p' };
    const noto = TIPI[semplice];
    if (noto) return { nome: semplice, byte: noto[0], modo: noto[1] };
    return byte > 0 ? { nome: semplice, byte, modo: 'x' } : null;
  }

  // The type a pointer variable points to; null: not one the panel can step by.
  static puntatoDa(v) {
    if (v.puntato && v.puntato.byte > 0) return PannelloMemoria.tipoDi(v.puntato.tipo, v.puntato.byte);
    const m = /^(.*?)\s*\*$/.exec(String(v.tipo).replace(/\s+const$/, ''));
    return m ? PannelloMemoria.tipoDi(m[1]) : null;
  }

  // The type a block's cells are read as: «Leggi come»'s, or the one its
  // pointer points to (int when no pointer has said it yet).
  tipoDelBlocco(b) {
    const scelto = this.forma.leggiCome ? this.leggiCome.value : 'tipo';
    if (scelto !== 'tipo') return PannelloMemoria.tipoDi(scelto);
    return (b && this.tipi.get(b.numero)) || PannelloMemoria.tipoDi('int');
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
    // A new program reads its blocks by its own types again.
    this.leggiCome.value = 'tipo';
    this.mostraLibreria = false;
    this.contenitore.classList.toggle('laboratorio', this.forma.classe === 'laboratorio');
    this.contenitore.closest('#memoria').classList.toggle('laboratorio', this.forma.classe === 'laboratorio');
    this.nomi = new Map();
    this.tipi = new Map();
    this.ultimoNome = null;
    this.finito = false;
    this.haAtteso = false;  // the program has waited at a stop or for input
    this.giaScritto = '';
    this.azzera();
    this.invia = invia;
    this.domanda.azzera();
    if (invia !== null) invia({ tipo: 'passo', attivo: this.passoPasso });
  }

  // The run ended: what it showed stays, nothing more to step. Nothing in
  // it runs any more: no function has its variables, no element is being
  // written; ended at a stop (Ctrl-C, «Ferma»), that stop's line is no
  // longer the running one either.
  ferma() {
    this.invia = null;
    this.finito = true;
    this.giaScritto = '';
    const a = this.attuale;
    if (this.fermate.inPausa) a.riga = 0;
    this.fermate.riparte();
    a.variabili = null;
    a.attesa = null;
    this.fermate.vai(null);
    this.storia.torna();
    this.disegna();
    this.domanda.fine();
  }

  // What is typed while the program pauses waits for it: said at the stop.
  // The terminal's keys and the touch buttons, as tasti.js sends them.
  tastiInPausa(terminale) {
    const tenuto = (testo) => {
      if (this.invia === null || !this.fermate.inPausa) return;
      this.giaScritto = (this.giaScritto + testo).slice(-40);
      this.scriviPasso();
    };
    if (terminale && typeof terminale.onData === 'function') terminale.onData(tenuto);
    for (const tasto of document.querySelectorAll('#tocco button')) tasto.addEventListener('click', () => tenuto(tasto.dataset.tasto || ''));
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
      // the panel empties. The last try's stops stay for «Indietro» until
      // the new try's first.
      this.fermate.nuovaProva();
      this.domanda.fine();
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
      if (messaggio.attesa !== null) this.haAtteso = true;
      a.fermata = messaggio.fermata || null;
      this.ricordaNomi(a);
      // The program reads what was typed ahead once it asks for input.
      if (messaggio.attesa === 'ingresso') this.giaScritto = '';
      if (messaggio.attesa === 'passo') {
        // The new try's first stop: the last try's go, and what is shown is now.
        if (this.fermate.finita) this.vaiA(null);
        this.fermate.ferma({ ...a }, this.storia.lunghezza);
      }
      else this.fermate.riparte();
    }
    if (!this.daDisegnare) this.fotogramma = requestAnimationFrame(() => this.disegna());
    this.daDisegnare = true;
  }

  // The name of the pointer that holds each block's address, as the
  // program runs: the lesson's rows keep it once the pointer is out of
  // scope; and the type it points to, which the block's cells keep.
  // A block just made, that no pointer holds yet, takes the type of the one
  // pointer declared on the line that runs: the one new's result goes to.
  ricordaNomi(d) {
    const attesi = this.nonAssegnati(d.variabili, d.blocchi);
    for (const b of d.blocchi) {
      const v = PannelloMemoria.puntatoreDel(b, d.variabili);
      if (v === null) {
        const t = attesi.length === 1 && !b.rilasciato ? PannelloMemoria.puntatoDa(attesi[0]) : null;
        if (t !== null && !this.tipi.has(b.numero)) this.tipi.set(b.numero, { ...t, atteso: true });
        continue;
      }
      this.nomi.set(b.numero, v.nome);
      this.ultimoNome = v.nome;
      const t = PannelloMemoria.puntatoDa(v);
      const prima = this.tipi.get(b.numero);
      if (t !== null && (prima === undefined || prima.atteso)) this.tipi.set(b.numero, t);
    }
  }

  disegna() {
    cancelAnimationFrame(this.fotogramma);
    this.daDisegnare = false;
    this.contenitore.classList.toggle('indirizzi-nascosti', this.indirizzi.value === 'nascosti');
    const mostrata = this.fermate.mostrata();
    const passata = mostrata !== null;
    const d = passata ? mostrata.stato : this.attuale;
    this.mostraBlocchi(d);
    this.mostraVariabili(d.variabili, d.blocchi);
    this.segno.segna(d.riga);
    this.pulsanti();
    this.scriviPasso();
    this.mostraCause();
    this.disegnaFreccia();
  }

  // The student's mistakes in the present state, each in two lines at its
  // cause, with «Torna alla causa» to the stop where it happened. Said
  // once the program has waited (at a stop, for input) or has ended: one
  // that runs through on its own would have them come and go at every
  // frame (and move what is below the panel).
  mostraCause() {
    const d = this.attuale;
    const dette = this.forma.testeDeiBlocchi && (this.finito || this.haAtteso) ? guasti(d.blocchi) : [];
    const stati = this.fermate.elenco.map((f) => f.stato);
    const voci = dette.slice(0, PannelloMemoria.CAUSE_MASSIME).map(({ tipo, blocco }) => {
      const k = causa(stati, tipo, blocco.numero);
      return { righe: frasi(this.fattiDelGuasto(tipo, blocco, k === null ? null : stati[k])), k };
    });
    const altri = dette.length - voci.length;
    const chiave = JSON.stringify([voci, altri]);
    if (chiave === this.causeMostrate) return;
    this.causeMostrate = chiave;
    const elementi = voci.map(({ righe, k }) => {
      const voce = document.createElement('div');
      voce.className = 'causa';
      for (const r of righe) {
        const riga = document.createElement('p');
        riga.textContent = r;
        voce.append(riga);
      }
      if (k !== null) {
        const torna = document.createElement('button');
        torna.type = 'button';
        torna.textContent = 'Torna alla causa';
        torna.setAttribute('aria-description', `alla fermata ${k + 1}`);
        torna.addEventListener('click', () => this.vaiA(k));
        voce.append(torna);
      }
      return voce;
    });
    if (altri > 0) {
      const resto = document.createElement('p');
      resto.textContent = `E ${altri === 1 ? 'un altro errore' : `altri ${altri} errori`}, nelle righe dei blocchi.`;
      elementi.push(resto);
    }
    this.cause.replaceChildren(...elementi);
    // «Prevedi»: where did it happen? (The kinds as the blocks' rows say them.)
    const cosa = { oltre: 'scritto oltre la fine', dopo: 'scritto dopo delete[]', doppio: 'rilasciato due volte', perso: 'non rilasciato' };
    for (const [j, { k }] of voci.entries()) {
      const { tipo, blocco } = dette[j];
      if (k !== null) this.domanda.chiediCausa(`${tipo}:${blocco.numero}`, blocco.numero, cosa[tipo], k, stati.length);
    }
  }

  // What a mistake's lines say (cause.js's facts): the block, its type and
  // cells, its pointer's name; the cell written, and the index that reached
  // it at the stop of its cause (causa: that stop's state, or null).
  fattiDelGuasto(tipo, b, causa) {
    const t = this.tipoDelBlocco(b);
    const n = Math.floor(b.byte / t.byte);
    const f = { tipo, numero: b.numero, indirizzo: b.indirizzo, n, tipoNome: t.nome, puntatore: this.nomi.get(b.numero) || null };
    if (tipo === 'oltre') {
      f.cella = Math.floor((b.byte + b.guardiaCambiata.findIndex((x) => x)) / t.byte);
      f.dove = b.indirizzo + f.cella * t.byte;
      f.indice = null;
      const allora = causa !== null ? causa.blocchi.find((x) => x.numero === b.numero) : undefined;
      const r = allora !== undefined ? this.raggiunta(causa.variabili, allora) : null;
      if (r !== null && r.cella === f.cella) {
        f.puntatore = r.puntatore;
        f.indice = { nome: r.indice, valore: PannelloMemoria.indice(causa.variabili).valore };
      }
    } else if (tipo === 'dopo') {
      const c = this.celleDi(b).find((x) => (x.segni & 2) !== 0);
      f.cella = c ? c.indice : 0;
      f.dove = c ? c.indirizzo : b.indirizzo;
    } else if (tipo === 'perso') {
      f.quando = b.perso === 'fine' ? 'fine' : 'puntatore';
    }
    return f;
  }

  // The stop's words, and once per stop the announcement: the same words
  // with what changed since the stop before.
  scriviPasso() {
    const mostrata = this.fermate.mostrata();
    const passata = mostrata !== null;
    const d = passata ? mostrata.stato : this.attuale;
    let testo = this.diQuestaFermata(d, passata);
    if (testo !== '' && !passata && this.giaScritto !== '') testo += ` (già scritto: ${PannelloMemoria.visibile(this.giaScritto)})`;
    if (this.passo.textContent !== testo) this.passo.textContent = testo;
    const fermata = passata ? mostrata : this.fermate.ultima();
    if (testo === '' || fermata === null) return;
    if (this.annunciata === fermata) return;
    this.annunciata = fermata;
    const prima = this.fermate.primaDi(fermata);
    const cambiato = this.cambiato(prima === null ? null : prima.stato, d);
    const detto = cambiato === '' ? testo : `${testo} ${cambiato}`;
    // With «Prevedi» the stop's question first, its words once it is answered.
    const chiesta = passata ? null : this.domanda.chiedi(fermata, () => this.fattiDellaFermata(d), detto);
    this.annuncio.textContent = chiesta !== null ? chiesta : detto;
  }

  // Typed text as it can be read: Enter as ⏎, other controls as ^X.
  static visibile(testo) {
    return [...testo].map((c) => {
      if (c === '\r' || c === '\n') return '⏎';
      const n = c.codePointAt(0);
      return n < 32 ? `^${String.fromCharCode(n + 64)}` : c;
    }).join('');
  }

  // In words too, for who does not see the cells change: made from what
  // happened since the stop before (the block new gave, the one delete[]
  // released) or from the element being written, by the pointer's name.
  diQuestaFermata(d, passata) {
    if (!passata && !this.fermate.inPausa) return '';
    const mostrata = this.fermate.mostrata();
    const dove = passata ? `${this.fermate.dove()}, già passata: ` : '';
    const prima = this.fermate.primaDi(passata ? mostrata : this.fermate.ultima());
    const che = this.cheCosaE(d, prima === null ? null : prima.stato);
    if (passata) return `${dove}${che.replace(/ «Avanti».*$/, '')} «Avanti» va alla fermata dopo.`;
    return che.includes('«Avanti»') ? che : `${che} «Avanti» fa proseguire il programma.`;
  }

  // What this stop is: d its state, prima the stop before's (null: none).
  cheCosaE(d, prima) {
    const lezione = !this.forma.testeDeiBlocchi;
    const chi = (b) => (lezione ? 'il blocco' : `il blocco ${b.numero}`);
    const del = (b) => (lezione ? 'del blocco' : `del blocco ${b.numero}`);
    const numeri = new Set(prima === null ? [] : prima.blocchi.map((b) => b.numero));
    const eraRilasciato = new Set(prima === null ? [] : prima.blocchi.filter((b) => b.rilasciato).map((b) => b.numero));
    const eraDoppio = new Set(prima === null ? [] : prima.blocchi.filter((b) => b.doppio).map((b) => b.numero));
    // Why the program stopped, where the watcher says it: 'new',
    // 'elemento', 'delete', 'rilasciato', 'doppio', maybe with the block's address.
    const fermata = d.fermata || null;
    const perche = fermata !== null && typeof fermata === 'object' ? fermata.perche : fermata;
    const rilascio = perche === 'rilasciato' || perche === 'doppio';
    const suo = fermata !== null && typeof fermata === 'object' && fermata.indirizzo !== undefined
      ? [...d.blocchi].reverse().find((b) => b.indirizzo === fermata.indirizzo && !b.origine && b.rilasciato === rilascio) : undefined;
    // Released since the stop before (or this stop is delete[]'s end).
    // (Of the first stop of a try nothing is known before it.)
    const dopo = (b, era) => !b.diPrima && (prima !== null ? !era.has(b.numero) : false);
    const rilasciato = perche === 'rilasciato' && suo !== undefined ? suo
      : [...d.blocchi].reverse().find((b) => b.rilasciato && dopo(b, eraRilasciato));
    const doppio = perche === 'doppio' && suo !== undefined ? suo : d.blocchi.find((b) => b.doppio && dopo(b, eraDoppio));
    if (doppio !== undefined && perche !== 'new' && perche !== 'elemento') {
      return `delete[] ancora su ${chi(doppio)}, già rilasciato: un blocco si rilascia una volta sola.`;
    }
    if (rilasciato !== undefined && perche !== 'new' && perche !== 'elemento') {
      const nomi = PannelloMemoria.puntatoriA(rilasciato, d.variabili).map((v) => v.nome);
      const come = rilasciato.conDelete ? 'delete (senza [])' : 'delete[]';
      const errore = rilasciato.conDelete ? ' Il blocco veniva da new[]: va rilasciato con delete[].' : '';
      const ancora = nomi.length === 0 ? '' : nomi.length === 1
        ? `: ${nomi[0]} contiene ancora il suo indirizzo` : `: ${nomi.join(' e ')} contengono ancora il suo indirizzo`;
      return `${come} ha rilasciato ${chi(rilasciato)}${ancora}.${errore}`;
    }
    // Made since the stop before: the stop at new, its result not yet in a pointer.
    const nuovo = perche === 'new' && suo !== undefined ? suo : [...d.blocchi].reverse().find((b) => !b.rilasciato &&
      !numeri.has(b.numero) && (prima !== null || PannelloMemoria.puntatoriA(b, d.variabili).length === 0));
    if (nuovo !== undefined && perche !== 'elemento' && perche !== 'delete') {
      const t = this.tipoDelBlocco(nuovo);
      const n = Math.floor(nuovo.byte / t.byte);
      const attesi = this.nonAssegnati(d.variabili, d.blocchi).map((v) => v.nome);
      const scritti = this.celleDi(nuovo).filter((c) => (c.segni & 1) !== 0).length;
      const dentro = lezione ? `di ${n} ${t.nome} (${nuovo.byte} byte)` : `${nuovo.numero}: ${nuovo.byte} byte, ${n} ${t.nome}`;
      return `new ha dato il blocco ${dentro} a ${PannelloMemoria.indirizzo(nuovo.indirizzo)}` +
        (scritti === 0 ? ': nessun elemento è ancora scritto' : '') +
        (attesi.length > 0 ? `; ${attesi.join(', ')} non ${attesi.length === 1 ? 'è' : 'sono'} ancora assegnat${attesi.length === 1 ? 'o' : 'i'}` : '') + '.';
    }
    if (d.blocchi.length === 0) return 'In pausa.';
    const b = suo !== undefined ? this.conLeCelle(suo) : this.bloccoDellaFermata(d);
    if (!b.rilasciato) {
      const corrente = this.elementoCorrente(d.variabili, b);
      const oltre = corrente === null ? this.elementoOltre(d.variabili, b) : null;
      const scritto = (k) => `In pausa prima di scrivere *(${corrente !== null ? corrente.puntatore : oltre.puntatore}+${k})`;
      if (corrente !== null) return `${scritto(corrente.cella)}: «Avanti» lo fa scrivere.`;
      if (oltre !== null) {
        return `${scritto(oltre.cella)}: è oltre la fine del blocco, che ha ${b.scritti.length === 1 ? '1 cella' : `${b.scritti.length} celle`}; ` +
          '«Avanti» lo fa scrivere.';
      }
    }
    // Another moment: how much of each block in use is written, by its
    // pointer's name (which one a delete[] is about, only the watcher knows).
    const nomeDi = (x) => {
      const nome = PannelloMemoria.nomeDel(x, d.variabili);
      return nome !== null ? ` (${nome})` : '';
    };
    const quanto = (x) => {
      const scritti = x.scritti.filter((y) => y).length;
      if (scritti === x.scritti.length) return 'tutti gli elementi sono scritti';
      if (scritti === 0) return 'nessun elemento è ancora scritto';
      return `${scritti === 1 ? '1 elemento' : `${scritti} elementi`} su ${x.scritti.length} ${scritti === 1 ? 'è scritto' : 'sono scritti'}`;
    };
    if (perche === 'delete') return `In pausa a delete[] sul blocco${lezione ? '' : ` ${b.numero}`}${nomeDi(b)}: ${quanto(b)}; «Avanti» lo rilascia.`;
    const vivi = d.blocchi.filter((x) => !x.rilasciato && !x.origine).map((x) => this.conLeCelle(x));
    if (vivi.length > 1) {
      const elenco = vivi.map((x) => `${x.numero}${nomeDi(x)}`);
      const detti = `${elenco.slice(0, -1).join(', ')} e ${elenco[elenco.length - 1]}`;
      const tutti = vivi.every((x) => x.scritti.every((y) => y));
      return `In pausa: in uso i blocchi ${detti}; ${tutti ? 'ogni loro elemento è scritto'
        : vivi.map((x) => `del blocco ${x.numero} ${quanto(x)}`).join(', ')}.`;
    }
    if (b.rilasciato) return `In pausa: ${chi(b)}${nomeDi(b)} è rilasciato.`;
    return `In pausa: ${del(b)}${nomeDi(b)} ${quanto(b)}.`;
  }

  // What changed from one stop to the next, in words: cells written (by
  // the names their rows have), variables that changed value.
  cambiato(prima, d) {
    if (prima === null) return '';
    const detti = [];
    const primaDi = new Map(prima.blocchi.map((b) => [b.numero, b]));
    for (const b of d.blocchi) {
      const vecchio = primaDi.get(b.numero);
      if (vecchio === undefined || b.rilasciato) continue;
      const nome = this.nomeDelBlocco(b, d.variabili);
      const prime = this.celleDi(vecchio);
      for (const c of this.celleDi(b)) {
        const p = prime[c.indice];
        const cambiata = p === undefined || p.byte.some((x, j) => x !== c.byte[j]) || ((c.segni & 1) !== 0 && (p.segni & 1) === 0);
        if (!cambiata) continue;
        detti.push(`${nome !== null ? `*(${nome}+${c.indice})` : `[${c.indice}]`} = ${this.valoreDellaCella(b, c)}`);
      }
    }
    const variabili = [];
    const primeVariabili = new Map(prima.variabili ? prima.variabili.elenco.map((v) => [v.nome, v]) : []);
    for (const v of d.variabili ? d.variabili.elenco : []) {
      const p = primeVariabili.get(v.nome);
      if (!v.inAmbito || v.valore === null || (p !== undefined && p.inAmbito && p.valore === v.valore)) continue;
      variabili.push(this.testoDellaVariabile(v, d));
    }
    const parti = [];
    if (detti.length > 0) parti.push(`Scritto: ${detti.slice(0, 4).join(', ')}${detti.length > 4 ? ` e altri ${detti.length - 4}` : ''}.`);
    if (variabili.length > 0) parti.push(`Ora ${variabili.join(', ')}.`);
    return parti.join(' ');
  }

  // ----- the buttons

  cambiaModo() {
    this.passoPasso = !this.passoPasso;
    this.pulsantePasso.setAttribute('aria-pressed', String(this.passoPasso));
    try {
      if (this.passoPasso) localStorage.setItem('velmorast-passo', 'passo');
      else localStorage.removeItem('velmorast-passo');
    } catch {
      // storage refused: the mode holds for this page only
    }
    if (this.invia !== null) this.invia({ tipo: 'passo', attivo: this.passoPasso });
    if (!this.passoPasso) this.vaiA(null);
    if (!this.passoPasso && this.domanda.attivo) this.domanda.imposta(false);
  }

  // Forward: to the next stop already seen, from the last one back to the
  // present, and in the present on with the program.
  avanti() {
    this.domanda.altrove();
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
    this.domanda.altrove();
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

  // What a stop is about, for «Prevedi» (prevedi.js's facts): the block
  // new gave and its type; the pointer and the index of the element about
  // to be written; the pointer of the block delete[] released, and its
  // value now. null: a stop that asks nothing.
  fattiDellaFermata(d) {
    const fermata = d.fermata || null;
    const perche = fermata !== null && typeof fermata === 'object' ? fermata.perche : fermata;
    const propri = d.blocchi.filter((b) => !b.origine);
    const suo = fermata !== null && typeof fermata === 'object' && fermata.indirizzo !== undefined
      ? [...propri].reverse().find((b) => b.indirizzo === fermata.indirizzo && b.rilasciato === (perche === 'rilasciato')) : undefined;
    if (perche === 'new') {
      const b = suo !== undefined ? suo : [...propri].reverse().find((x) => !x.rilasciato);
      if (b === undefined) return null;
      return { perche, blocco: b, tipo: this.tipoDelBlocco(b), puntatore: this.nomeDelBlocco(b, d.variabili, true) };
    }
    if (perche === 'elemento') {
      const b = this.bloccoDellaFermata(d);
      if (b === null || b.rilasciato) return null;
      const p = this.puntatoreNei(d.variabili, [b]);
      const i = PannelloMemoria.indice(d.variabili);
      if (p === null || i === null) return null;
      return { perche, tipo: this.tipoDelBlocco(b), puntatore: p.variabile.nome, valore: p.variabile.valore, indice: i.nome, i: i.valore };
    }
    if (perche === 'rilasciato' && suo !== undefined && d.variabili) {
      const nome = this.nomi.get(suo.numero);
      const v = d.variabili.elenco.find((x) => x.nome === nome && x.inAmbito && typeof x.valore === 'number');
      return v === undefined ? null : { perche, blocco: suo, puntatore: nome, valore: v.valore };
    }
    return null;
  }

  // ----- the panel

  azzera() {
    if (this.daDisegnare) cancelAnimationFrame(this.fotogramma);
    this.daDisegnare = false;
    this.attuale = PannelloMemoria.vuoto();
    this.fermate.azzera();
    this.passo.textContent = '';
    this.annunciata = null;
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
      if (!PannelloMemoria.assegnato(v, variabili) || !/\*$/.test(v.tipo)) continue;
      const dove = this.puntato(v.valore, blocchi);
      if (dove === null) continue;
      if (!dove.blocco.rilasciato) return { variabile: v, dove };
      if (trovato === null) trovato = { variabile: v, dove };
    }
    return trovato;
  }

  // A variable in scope with a value of its own: read, and not on the line
  // that declares it while that line runs (its initialiser, new's result
  // say, has not reached it yet: what its bytes hold is not its value).
  static assegnato(v, variabili) {
    return v.inAmbito && v.valore !== null && !PannelloMemoria.inAttesa(v, variabili);
  }

  static inAttesa(v, variabili) {
    const dichiarata = v.ambito && v.ambito[2];
    return Boolean(dichiarata) && variabili.riga === dichiarata && /\*$/.test(v.tipo);
  }

  // The pointers not yet assigned (on their own line, as new runs).
  nonAssegnati(variabili, blocchi) {
    if (variabili === null) return [];
    return variabili.elenco.filter((v) => v.inAmbito && PannelloMemoria.inAttesa(v, variabili) &&
      (v.valore === null || this.puntato(v.valore, blocchi) === null));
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
    const k = (p.variabile.valore - blocco.indirizzo) / this.tipoDelBlocco(blocco).byte + i.valore;
    return Number.isInteger(k) && k >= 0 ? { cella: k, puntatore: p.variabile.nome, indice: i.nome } : null;
  }

  // The element *(p+i) being written, within the block; null otherwise.
  elementoCorrente(variabili, blocco) {
    const r = this.raggiunta(variabili, blocco);
    return r !== null && r.cella < Math.floor(blocco.byte / this.tipoDelBlocco(blocco).byte) ? r : null;
  }

  // The element *(p+i) past the end of the block (i >= n), as for elementoCorrente.
  elementoOltre(variabili, blocco) {
    const r = this.raggiunta(variabili, blocco);
    return r !== null && r.cella >= Math.floor(blocco.byte / this.tipoDelBlocco(blocco).byte) ? r : null;
  }

  // The block and cell a pointer's value lies in: { blocco, cella, chiave }
  // (chiave names the cell's row for the arrow), null if none.
  puntato(valore, blocchi) {
    const b = (blocchi || []).find((x) => valore >= x.indirizzo && valore < x.indirizzo + Math.max(x.byte, 1));
    if (b === undefined) return null;
    const cella = Math.floor((valore - b.indirizzo) / this.tipoDelBlocco(b).byte);
    return { blocco: b, cella, chiave: `${b.numero}:${cella}` };
  }

  // The block's name in its rows: the pointer that holds its address, if the
  // variables are known.
  static nomeDel(b, variabili) {
    const v = PannelloMemoria.puntatoreDel(b, variabili);
    return v ? v.nome : null;
  }

  // The pointer variable that holds the block's address now; null: none.
  static puntatoreDel(b, variabili) {
    const tutti = PannelloMemoria.puntatoriA(b, variabili);
    return tutti.length > 0 ? tutti[0] : null;
  }

  // Every pointer variable that holds the block's address now.
  static puntatoriA(b, variabili) {
    if (!variabili) return [];
    return variabili.elenco.filter((x) => PannelloMemoria.assegnato(x, variabili) && x.valore === b.indirizzo && /\*$/.test(x.tipo));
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
  // program prints them (addresses in hex). Redrawn only when they change
  // (a reader hears a list that is rewritten).
  mostraVariabili(variabili, blocchi) {
    const chiave = variabili === null ? (this.finito ? 'finito' : '') : JSON.stringify([variabili.funzione, variabili.riga,
      variabili.elenco.map((v) => [v.nome, v.inAmbito, v.valore]), blocchi.map((b) => [b.numero, b.indirizzo, b.byte, b.rilasciato]),
      this.forma.leggiCome ? this.leggiCome.value : '']);
    if (chiave === this.variabiliMostrate) return;
    this.variabiliMostrate = chiave;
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
      } else if (PannelloMemoria.inAttesa(v, variabili) && (v.valore === null || this.puntato(v.valore, blocchi) === null)) {
        testo.textContent = `${v.nome}: non ancora assegnato`;
        voce.classList.add('fuori');
      } else if (v.valore === null) {
        testo.textContent = `${v.nome}: ${v.tipo}, non letto`;
      } else {
        const puntatore = /\*$/.test(v.tipo);
        testo.textContent = `${v.nome} = ${PannelloMemoria.valoreDellaVariabile(v)}`;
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

  // A variable's value as its type says: a pointer in hex, a char as the
  // character with its code, an unsigned char from 0 to 255.
  static valoreDellaVariabile(v) {
    if (/\*$/.test(v.tipo)) return PannelloMemoria.indirizzo(v.valore);
    const t = PannelloMemoria.tipoDi(v.tipo);
    if (t !== null && (t.modo === 'c' || t.modo === 'uc') && typeof v.valore === 'number') {
      return PannelloMemoria.carattere(t.modo === 'uc' ? v.valore & 0xff : v.valore);
    }
    return String(v.valore);
  }

  // A char's value: 'A' (65); a code with no character shown, as a number.
  static carattere(n) {
    const speciali = { 0: '\\0', 9: '\\t', 10: '\\n', 13: '\\r' };
    if (n >= 32 && n < 127) return `'${String.fromCharCode(n)}' (${n})`;
    if (speciali[n] !== undefined) return `'${speciali[n]}' (${n})`;
    return String(n);
  }

  // The variable as the announcement says it: name = value.
  testoDellaVariabile(v) {
    return `${v.nome} = ${PannelloMemoria.valoreDellaVariabile(v)}`;
  }

  // The arrow from a pointer's box to the cell it points to, over the
  // panel, clear of the text: beside the table it leaves the box sideways,
  // runs down the gap between the variables and the table, and enters the
  // cell's row from its left; below, it runs down the panel's left edge.
  // A cell scrolled out of the table's view: the arrow ends at the edge of
  // the rows in view, and says where it points.
  disegnaFreccia() {
    const voce = this.variabili.querySelector('.variabile.punta');
    const cella = voce ? this.contenitore.querySelector(`tr[data-cella="${voce.dataset.cella}"]`) : null;
    for (const altro of this.variabili.querySelectorAll('.dove-punta')) if (altro.parentElement !== voce) altro.remove();
    if (!voce || !cella || this.vista.offsetParent === null) {
      this.freccia.replaceChildren();
      return;
    }
    // Where it points, in the pointer's box, for the cell that is not in
    // view: said first, as the box may grow with it.
    const vista = this.vistaDellaCella(cella);
    const nome = cella.querySelector('th');
    const testo = vista !== 0 ? `→ ${nome ? nome.lastChild.textContent : ''}, ${vista < 0 ? 'più su' : 'più giù'} nella tabella` : '';
    let detto = voce.querySelector('.dove-punta');
    if (testo !== '' && detto === null) {
      detto = document.createElement('span');
      detto.className = 'dove-punta';
      voce.append(detto);
    }
    if (detto !== null && detto.textContent !== testo) detto.textContent = testo;
    const base = this.vista.getBoundingClientRect();
    const da = voce.getBoundingClientRect();
    const { sopra, sotto } = this.righeInVista();
    const a = cella.getBoundingClientRect();
    const beside = a.left >= da.right - 1;  // the table beside the variables, or below them
    // The cell's middle, within the rows in view; out of view, their edge.
    const y = Math.min(Math.max(a.top + a.height / 2, sopra + 4), sotto - 4);
    const svg = 'http://www.w3.org/2000/svg';
    const linea = document.createElementNS(svg, 'path');
    // Into the row; to the table's edge when the row is out of view.
    const x2 = a.left + (vista !== 0 ? -3 : 2) - base.left;
    let d;
    if (beside) {
      const x1 = da.right - base.left;
      const mezzo = (x1 + x2) / 2;  // in the gap, where there is no text
      d = `M${x1},${da.top + da.height / 2 - base.top} H${mezzo} V${y - base.top} H${x2}`;
    } else {
      // Out of the box's bottom, left of every text, down, then into the row.
      const x0 = Math.min(da.left, a.left) - base.left - 5;
      const y1 = da.bottom - base.top;
      d = `M${da.left + 12 - base.left},${y1} V${y1 + 4} H${x0} V${y - base.top} H${x2}`;
    }
    linea.setAttribute('d', d);
    linea.setAttribute('class', voce.classList.contains('rilasciata') ? 'rilasciata' : '');
    linea.setAttribute('marker-end', 'url(#punta-freccia)');
    this.freccia.setAttribute('width', String(this.vista.scrollWidth));
    this.freccia.setAttribute('height', String(this.vista.scrollHeight));
    this.freccia.replaceChildren(this.freccia.ownerDocument.getElementById('punta-freccia-defs').content.cloneNode(true), linea);
  }

  // The part of the page where the table's rows are seen: under its sticky
  // header (its cells stick), above its bottom.
  righeInVista() {
    const tabella = this.contenitore.getBoundingClientRect();
    const testa = this.contenitore.querySelector('thead th');
    return {
      sopra: testa !== null ? Math.max(tabella.top, testa.getBoundingClientRect().bottom) : tabella.top,
      sotto: Math.min(tabella.bottom, tabella.top + this.contenitore.clientHeight),
    };
  }

  // -1: the row is scrolled out of view above, 1: below, 0: in view.
  vistaDellaCella(cella) {
    const { sopra, sotto } = this.righeInVista();
    const a = cella.getBoundingClientRect();
    const centro = a.top + a.height / 2;
    if (centro < sopra + 4) return -1;
    return centro > sotto - 4 ? 1 : 0;
  }

  // ----- the blocks, the lesson's and the student's

  // The block a stop is about: the one the pointer points into, or the last one made.
  bloccoDellaFermata(d) {
    const blocchi = d.blocchi.filter((b) => !b.origine);
    if (blocchi.length === 0) return null;
    const p = this.puntatoreNei(d.variabili, blocchi);
    return this.conLeCelle(p !== null ? p.dove.blocco : blocchi[blocchi.length - 1]);
  }

  // The block with its cells and which of them are written.
  conLeCelle(b) {
    const celle = this.celleDi(b);
    return { ...b, scritti: celle.map((c) => (c.segni & 1) !== 0), valori: celle };
  }

  // A block's cells as its type reads them: [{ indice, indirizzo, byte, segni }].
  celleDi(b) {
    const misura = this.tipoDelBlocco(b).byte;
    const celle = [];
    for (let k = 0; (k + 1) * misura <= b.dati.length; k++) {
      const byte = b.dati.subarray(k * misura, (k + 1) * misura);
      let segni = 0;
      for (let j = k * misura; j < (k + 1) * misura; j++) segni |= b.segni[j];
      celle.push({ indice: k, indirizzo: b.indirizzo + k * misura, byte, segni });
    }
    return celle;
  }

  // Malloc has a released block's bytes back (it keeps its own
  // bookkeeping there), unless the program keeps them from it for a
  // while (the Laboratorio's quarantine): then they still are the block's.
  tenuto(b) {
    return b.trattenuto !== undefined ? Boolean(b.trattenuto) : this.forma.quarantena;
  }

  // A cell's value as the program would read it now; a released block's
  // that malloc has back, none: what lies there is malloc's.
  valoreDellaCella(b, c) {
    return PannelloMemoria.valoreDi(c.byte, this.tipoDelBlocco(b));
  }

  // The value of a cell's bytes as the type t reads it.
  static valoreDi(byte, t) {
    const v = new DataView(byte.buffer, byte.byteOffset, byte.byteLength);
    switch (t.modo) {
      case 'i': case 'u': {
        if (t.byte === 8) return String(t.modo === 'i' ? v.getBigInt64(0, true) : v.getBigUint64(0, true));
        if (t.byte === 2) return String(t.modo === 'i' ? v.getInt16(0, true) : v.getUint16(0, true));
        return String(t.modo === 'i' ? v.getInt32(0, true) : v.getUint32(0, true));
      }
      case 'f': {
        const x = t.byte === 4 ? v.getFloat32(0, true) : v.getFloat64(0, true);
        if (Number.isNaN(x)) return 'nan';
        if (!Number.isFinite(x)) return x > 0 ? 'inf' : '-inf';
        return String(Number(x.toPrecision(6)));  // as cout writes it
      }
      case 'c': return PannelloMemoria.carattere(v.getInt8(0));
      case 'uc': return PannelloMemoria.carattere(v.getUint8(0));
      case 'b': return v.getUint8(0) === 0 ? 'false' : v.getUint8(0) === 1 ? 'true' : String(v.getUint8(0));
      case 'p': return PannelloMemoria.indirizzo(v.getUint32(0, true));
      default: return PannelloMemoria.esadecimali(byte);
    }
  }

  static esadecimali(byte, tra = ' ') {
    return [...byte].map((x) => x.toString(16).padStart(2, '0')).join(tra);
  }

  // Every block of the program, each in its group of rows (the first in
  // #memoria-celle), with what its form says of it. Blocks the standard
  // library made (a std::vector's storage, a stream's buffer) come after
  // the student's, behind a button.
  mostraBlocchi(d) {
    const f = this.forma;
    const blocchi = [...d.blocchi.filter((b) => !b.origine), ...d.blocchi.filter((b) => b.origine)];
    for (const altro of this.contenitore.querySelectorAll('tbody.altro-blocco')) altro.remove();
    const propri = blocchi.filter((b) => !b.origine);
    this.contenitore.classList.toggle('rilasciato', propri.length > 0 && propri.every((b) => b.rilasciato));
    const descrizione = f.descrizione(propri, d, (b) => this.tipoDelBlocco(b), (b) => this.celleDi(b), this) +
      PannelloMemoria.dellaLibreria(blocchi.filter((b) => b.origine));
    if (this.descrizione.textContent !== descrizione) this.descrizione.textContent = descrizione;
    const nota = propri.some((b) => !b.rilasciato && this.celleDi(b).some((c) => (c.segni & 1) === 0))
      ? "new non azzera: è ciò che c'era in memoria." : '';
    if (this.nota.textContent !== nota) this.nota.textContent = nota;
    if (blocchi.length === 0) {
      this.celle.replaceChildren();
      return;
    }
    const corrente = this.bloccoCorrente(d, propri);
    let primo = true;
    let daVedere = null;
    let libreria = null;
    for (const b of blocchi) {
      if (b.origine && libreria === null) {
        libreria = this.rigaDellaLibreria(blocchi.filter((x) => x.origine));
        const corpo = document.createElement('tbody');
        corpo.className = 'altro-blocco libreria';
        corpo.append(libreria);
        this.contenitore.querySelector('table').append(corpo);
      }
      if (b.origine && !this.mostraLibreria) continue;
      const corpo = primo ? this.celle : document.createElement('tbody');
      if (!primo) corpo.className = 'altro-blocco';
      primo = false;
      const tipo = this.tipoDelBlocco(b);
      const righe = f.testeDeiBlocchi || b.origine ? [this.testaDelBlocco(b, tipo)] : [];
      const nome = b.origine ? null : this.nomeDelBlocco(b, d.variabili);
      const puntatore = PannelloMemoria.nomeDel(b, d.variabili);
      const chiama = (k) => (nome !== null ? `*(${nome}+${k})` : `[${k}]`);
      const celle = this.celleDi(b);
      const mostrate = celle.slice(0, PannelloMemoria.RIGHE_MASSIME);
      const qui = corrente !== null && corrente.blocco === b ? corrente.cella : null;
      const righeDelleCelle = mostrate.map((c) => {
        const riga = this.rigaDellaCella(b, c, puntatore, chiama(c.indice), tipo, nome);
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
      const resto = b.byte - mostrate.length * tipo.byte;
      if (resto > 0) righe.push(PannelloMemoria.rigaDelResto(b, mostrate.length * tipo.byte, resto));
      righe.push(...this.righeOltre(b, chiama, tipo, nome));
      corpo.replaceChildren(...righe);
      if (corpo !== this.celle) this.contenitore.querySelector('table').append(corpo);
    }
    if (primo) this.celle.replaceChildren();
    if (daVedere !== null) this.inVista(daVedere);
  }

  // The row in sight, below the table's sticky header (its cells stick), not under it.
  inVista(riga) {
    inVista(this.contenitore, riga);
    const testa = this.contenitore.querySelector('thead th');
    if (testa === null) return;
    const sopra = testa.getBoundingClientRect().bottom - riga.getBoundingClientRect().top;
    if (sopra > 0) this.contenitore.scrollTop = Math.max(0, this.contenitore.scrollTop - sopra - 2);
  }

  // The blocks of the standard library, in a sentence: how many, made by what.
  static dellaLibreria(blocchi) {
    if (blocchi.length === 0) return '';
    const chi = [...new Set(blocchi.map((b) => b.origine))];
    return ` Altri ${conta(blocchi.length, 'blocco', 'blocchi')} della libreria standard (${chi.join(', ')}), non chiesti con new[].`;
  }

  // The heading of the standard library's blocks, with the button that shows or hides them.
  rigaDellaLibreria(blocchi) {
    const riga = document.createElement('tr');
    riga.className = 'blocco-testa libreria-testa';
    const testa = document.createElement('th');
    testa.scope = 'rowgroup';
    testa.colSpan = 4;
    const chi = [...new Set(blocchi.map((b) => b.origine))].join(', ');
    const pulsante = document.createElement('button');
    pulsante.type = 'button';
    pulsante.className = 'mostra-libreria';
    pulsante.setAttribute('aria-expanded', String(Boolean(this.mostraLibreria)));
    pulsante.textContent = `${this.mostraLibreria ? 'Nascondi' : 'Mostra'} ${conta(blocchi.length, 'blocco', 'blocchi')} della libreria standard (${chi})`;
    pulsante.addEventListener('click', () => {
      this.mostraLibreria = !this.mostraLibreria;
      this.disegna();
      const dopo = this.contenitore.querySelector('button.mostra-libreria');
      if (dopo !== null) dopo.focus();
    });
    testa.append(pulsante);
    riga.append(testa);
    return riga;
  }

  // The cell *(p+i) picked out while it is written: the pointer in a live
  // block, the index read. { blocco, cella: { cella, puntatore, indice } }.
  bloccoCorrente(d, blocchi) {
    if (this.finito) return null;
    const p = this.puntatoreNei(d.variabili, blocchi);
    if (p === null || p.dove.blocco.rilasciato) return null;
    const cella = this.elementoCorrente(d.variabili, p.dove.blocco);
    return cella === null ? null : { blocco: p.dove.blocco, cella };
  }

  // What became of a block, in words.
  cheNeE(b) {
    const rilascio = b.conDelete ? 'rilasciato con delete invece di delete[]' : 'rilasciato con delete[]';
    if (b.rilasciato) return rilascio;
    if (b.perso === 'puntatore') return 'nessun puntatore lo raggiunge più';
    if (b.perso === 'fine') return b.origine ? 'ancora in uso alla fine del programma' : 'il programma è finito senza delete[]';
    if (this.finito) return b.origine ? 'ancora in uso quando il programma si è fermato' : 'il programma si è fermato prima di delete[]';
    return 'in uso';
  }

  // The row that names a block and says what became of it.
  testaDelBlocco(b, tipo) {
    const riga = document.createElement('tr');
    riga.className = 'blocco-testa';
    const testa = document.createElement('th');
    testa.scope = 'rowgroup';
    testa.colSpan = 4;
    const celle = Math.floor(b.byte / tipo.byte);
    const di = b.origine ? ` di ${b.origine}` : '';
    testa.append(`Blocco ${b.numero}${di}: ${b.byte} byte a ${PannelloMemoria.indirizzo(b.indirizzo)}, ` +
      `${celle} ${tipo.nome} da ${tipo.byte} byte, ${this.cheNeE(b)}`);
    const errori = b.origine ? [] : PannelloMemoria.erroriDel(b);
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
    if (b.rilasciato && b.conDelete) errori.push('delete senza []');
    if (b.guardiaCambiata.some((x) => x)) errori.push('scritto oltre la fine');
    if (b.rilasciato && b.segni.some((x) => x & 2)) errori.push('scritto dopo delete[]');
    if (b.doppio) errori.push('delete[] due volte');
    return errori;
  }

  // puntatore: the name of the pointer that holds the block's address now
  // (null: none); nome: the cell's.
  rigaDellaCella(b, c, puntatore, nome, tipo, base = null) {
    const riga = document.createElement('tr');
    riga.dataset.cella = `${b.numero}:${c.indice}`;
    const intestazione = document.createElement('th');
    intestazione.scope = 'row';
    if (c.indice === 0 && puntatore !== null && this.forma.segnaPuntatore && !this.finito) {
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
    this.scriviIndirizzo(dove, c.indirizzo, base, c.indice, tipo.byte);
    const contenuto = document.createElement('td');
    contenuto.textContent = PannelloMemoria.valoreDi(c.byte, tipo);
    const stato = document.createElement('td');
    const rilascio = b.conDelete ? 'rilasciato con delete invece di delete[]' : 'rilasciato con delete[]';
    if (b.rilasciato && (c.segni & 2) !== 0) {
      stato.textContent = 'scritto dopo delete[]';
      riga.className = 'rilasciata dopo-delete';
    } else if (b.rilasciato) {
      stato.textContent = rilascio;
      riga.className = 'rilasciata';
      // Malloc's bytes now (it keeps its own bookkeeping there), not the
      // array's: no value.
      if (!this.tenuto(b)) {
        contenuto.textContent = '—';
        const perche = document.createElement('span');
        perche.className = 'byte';
        perche.textContent = ' (ora li usa malloc)';
        contenuto.append(perche);
      }
    } else if ((c.segni & 1) !== 0) {
      stato.textContent = 'scritto';
      riga.className = 'scritta';
    } else {
      // new leaves the bytes as they were: show them as they lie.
      const e = document.createElement('span');
      e.className = 'byte';
      e.textContent = ` (byte ${PannelloMemoria.esadecimali(c.byte, this.forma.traIByte)})`;
      if (tipo.modo !== 'x') contenuto.append(e);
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
  righeOltre(b, chiama, tipo, base = null) {
    const misura = tipo.byte;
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
      this.scriviIndirizzo(dove, b.indirizzo + b.byte + da, base, b.byte % misura === 0 ? primo + k : null, misura);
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
  quarantena: false,      // malloc has a released block back at once
  qui: (p, i, k) => ` ←\u00a0*\u2060(${p}+${i}), ${i}\u00a0=\u00a0${k}`,  // breaks only after the comma (the word joiner: Chromium breaks "*(")
  descrizione(blocchi, d, tipoDi, celleDi, pannello) {
    if (d.fallito !== null) {
      return `new non è riuscito: la memoria per l'array (${d.fallito} byte) non si è potuta avere. Nessun blocco.`;
    }
    if (blocchi.length === 0) return 'Nessun blocco: il programma non ha ancora chiamato new.';
    const b = blocchi[blocchi.length - 1];
    const n = celleDi(b).length;
    const t = tipoDi(b);
    const primo = PannelloMemoria.indirizzo(b.indirizzo);
    if (b.diPrima) return `Heap: il blocco della prova di prima, ${n} ${t.nome} (${b.byte} byte) a ${primo}, rilasciato con delete[].`;
    if (b.rilasciato) return `Heap: il blocco di ${n} ${t.nome} (${b.byte} byte) a ${primo} è stato rilasciato con delete[].`;
    if (pannello.finito) return `Heap: il blocco di ${n} ${t.nome} (${b.byte} byte) a ${primo}: il programma si è fermato prima di delete[].`;
    return `Heap: il blocco che new ${t.nome}[${n}] ha dato, ${n} ${t.nome} da ${t.byte} byte, ${b.byte} byte, a partire da ${primo}.`;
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
  quarantena: true,       // released blocks are kept from malloc a while (src/osservatore_pagina.cpp)
  qui: (p, i, k) => ` ← *(${p}+${i}), ${i} = ${k}`,
  descrizione(blocchi, d, tipoDi, celleDi, pannello) {
    const fallito = d.fallito !== null
      ? `new[] non è riuscito: la memoria chiesta (${d.fallito} byte) non si è potuta avere. ` : '';
    if (blocchi.length === 0) return fallito || 'Nessun blocco: il programma non ha ancora chiamato new[].';
    const vivi = blocchi.filter((b) => !b.rilasciato).length;
    const persi = blocchi.filter((b) => !b.rilasciato && b.perso !== null).length;
    const oltre = blocchi.filter((b) => b.guardiaCambiata.some((x) => x)).length;
    const dopo = blocchi.filter((b) => b.rilasciato && b.segni.some((x) => x & 2)).length;
    const senzaQuadre = blocchi.filter((b) => b.rilasciato && b.conDelete).length;
    const errori = [
      persi > 0 ? `${conta(persi, 'non rilasciato', 'non rilasciati')}` : '',
      senzaQuadre > 0 ? `${conta(senzaQuadre, 'rilasciato con delete invece di delete[]', 'rilasciati con delete invece di delete[]')}` : '',
      oltre > 0 ? `${conta(oltre, 'scritto oltre la fine', 'scritti oltre la fine')}` : '',
      dopo > 0 ? `${conta(dopo, 'scritto dopo delete[]', 'scritti dopo delete[]')}` : '',
    ].filter(Boolean);
    const prima = d.blocchiNonMostrati || 0;
    const nonMostrati = prima > 0 ? ` Sono mostrati gli ultimi ${blocchi.length}: altri ${prima}, più vecchi, non sono qui.` : '';
    return `${fallito}Heap: ${conta(blocchi.length, 'blocco dato', 'blocchi dati')} da new[], ` +
      `${conta(vivi, 'in uso', 'in uso')}, ${conta(blocchi.length - vivi - senzaQuadre, 'rilasciato', 'rilasciati')} con delete[]` +
      (errori.length > 0 ? `; ${errori.join(', ')}.` : '.') + ` ${pannello.comeLette()}${nonMostrati}`;
  },
};
PannelloMemoria.RIGHE_MASSIME = 512;  // rows of one block at most
PannelloMemoria.CAUSE_MASSIME = 3;  // mistakes said at their cause at most; the others in the blocks' rows
