// «Prevedi» in the memory panel: at a stop of step mode, before the panel
// shows what the stop brings, a question in the region «Domanda» (which
// questions, and the check of an answer, are prevedi.js's). While it waits
// the panel hides what would give the answer away; «Verifica» (or Enter)
// says «Giusto» or «Non proprio» with the right answer and why, then the
// panel shows the state; Esc skips. What the region says goes to the
// panel's one announcement of the stop (#memoria-annuncio), so that only
// one voice speaks. At the end of a try: how many answers were right.
import { domandeDi, domandaDellaCausa, verifica, punteggio } from './prevedi.js';

const CHIAVE = 'velmorast-prevedi';

export class Domanda {
  // pannello: the memory panel (memoria.js), whose announcement and step mode these are.
  constructor(pannello) {
    this.pannello = pannello;
    this.memoria = document.getElementById('memoria');
    this.pulsante = document.getElementById('prevedi');
    this.regione = document.createElement('section');
    this.regione.id = 'domanda';
    this.regione.setAttribute('role', 'region');
    this.regione.setAttribute('aria-label', 'Domanda');
    this.regione.hidden = true;
    this.testo = document.createElement('p');
    this.testo.id = 'domanda-testo';
    this.campo = document.createElement('div');
    this.campo.id = 'domanda-campo';
    const etichetta = document.createElement('label');
    etichetta.htmlFor = 'risposta';
    etichetta.textContent = 'Risposta';
    this.risposta = document.createElement('input');
    Object.assign(this.risposta, { id: 'risposta', type: 'text', autocomplete: 'off', spellcheck: false });
    this.risposta.setAttribute('autocapitalize', 'off');
    this.risposta.setAttribute('aria-describedby', 'domanda-testo');
    const verifica = document.createElement('button');
    Object.assign(verifica, { id: 'verifica', type: 'button', textContent: 'Verifica' });
    const salta = document.createElement('button');
    Object.assign(salta, { id: 'salta', type: 'button', textContent: 'Salta', title: 'Salta (Esc)' });
    salta.setAttribute('aria-keyshortcuts', 'Escape');
    this.campo.append(etichetta, this.risposta, verifica, salta);
    this.scelte = document.createElement('div');
    this.scelte.id = 'domanda-scelte';
    this.scelte.setAttribute('role', 'group');
    this.scelte.setAttribute('aria-labelledby', 'domanda-testo');
    this.esito = document.createElement('p');
    this.esito.id = 'domanda-esito';
    this.regione.append(this.testo, this.campo, this.scelte, this.esito);
    document.getElementById('memoria-passo').before(this.regione);
    const stile = document.createElement('style');
    stile.textContent = `
      #prevedi[aria-pressed="true"] { background: #1d4f91; color: #fff; border-color: #1d4f91; }
      #domanda { margin: 0 0 0.5rem; padding: 0.4rem 0.6rem; border: 2px solid #1d4f91; border-radius: 4px; background: #fff; }
      #domanda[hidden], #domanda-campo[hidden], #domanda-scelte[hidden] { display: none; }
      #domanda p { margin: 0 0 0.4rem; }
      #domanda-testo:empty, #domanda-esito:empty { display: none; }
      #domanda-campo, #domanda-scelte { display: flex; flex-wrap: wrap; gap: 0.4rem; align-items: center; margin-bottom: 0.4rem; }
      #domanda input { font: inherit; font-family: "DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace; width: 10em; }
      #domanda button { font: inherit; padding: 0.2rem 0.8rem; }
      #domanda-esito { font-weight: 600; }
      /* What would give the answer away, while the question waits. */
      #memoria.chiede #memoria-blocco, #memoria.chiede #memoria-passo, #memoria.chiede #memoria-freccia,
      #memoria.chiede tbody td:nth-child(2), #memoria.chiede tr.blocco-testa th,
      #memoria.chiede-variabili #memoria-variabili, #memoria.chiede-causa #memoria-cause { visibility: hidden; }
      @media (forced-colors: active) { #prevedi[aria-pressed="true"] { forced-color-adjust: none; background: Highlight; color: HighlightText; } }
    `;
    document.head.append(stile);
    this.attivo = Domanda.ricordato();
    this.pulsante.setAttribute('aria-pressed', String(this.attivo));
    this.pulsante.addEventListener('click', () => this.imposta(!this.attivo));
    verifica.addEventListener('click', () => this.rispondi(this.risposta.value));
    salta.addEventListener('click', () => this.salta());
    this.risposta.addEventListener('keydown', (evento) => {
      if (evento.key !== 'Enter') return;
      evento.preventDefault();
      this.rispondi(this.risposta.value);
    });
    this.regione.addEventListener('keydown', (evento) => {
      if (evento.key !== 'Escape' || this.coda.length === 0) return;
      evento.preventDefault();
      this.salta();
    });
    this.azzera();
  }

  static ricordato() {
    try {
      return localStorage.getItem(CHIAVE) === 'si';
    } catch {
      return false;  // storage refused
    }
  }

  // A new run: no question, no score.
  azzera() {
    this.coda = [];       // the stop's questions not yet answered
    this.detto = '';      // the stop's own words, said once its questions are done
    this.giuste = 0;
    this.date = 0;
    this.chiesta = null;  // the stop these questions are about
    this.causeChieste = new Set();  // the mistakes already asked about
    this.mostra('', '');
  }

  // «Prevedi» on (it needs step mode) or off; kept across reloads.
  imposta(attivo) {
    this.attivo = attivo;
    this.pulsante.setAttribute('aria-pressed', String(attivo));
    try {
      if (attivo) localStorage.setItem(CHIAVE, 'si');
      else localStorage.removeItem(CHIAVE);
    } catch {
      // storage refused: it holds for this page only
    }
    if (attivo && !this.pannello.passoPasso) this.pannello.cambiaModo();
    if (!attivo) {
      this.coda = [];
      this.mostra('', '');
    }
  }

  // A stop the panel just reached: its questions, if «Prevedi» is on, from
  // fatti() (prevedi.js's facts). Returns what to announce: the question,
  // or null when it asks nothing (the panel says the stop's own words, detto).
  chiedi(fermata, fatti, detto) {
    if (!this.attivo || fermata === this.chiesta) return null;
    this.chiesta = fermata;
    // A question about a mistake's cause still waits: after this stop's.
    this.coda = [...domandeDi(fatti()), ...this.coda.filter((d) => d.resta)];
    if (this.coda.length === 0) return null;
    this.detto = detto;
    this.prossima('');
    return this.testo.textContent;
  }

  // A mistake the panel just said, with the stop of its cause (k, from 0,
  // of quante): with «Prevedi» on, asked once, after the stop's own questions.
  chiediCausa(chiave, numero, cosa, k, quante) {
    if (!this.attivo || this.causeChieste.has(chiave)) return;
    this.causeChieste.add(chiave);
    this.coda.push(domandaDellaCausa(numero, cosa, k + 1, quante));
    if (this.coda.length === 1) {
      this.prossima('');
      this.pannello.annuncio.textContent = this.coda[0].testo;
    }
  }

  // The next question of the stop, after what the last one said (esito);
  // none left: the state is shown, and «Avanti» takes the focus.
  prossima(esito) {
    const d = this.coda[0];
    if (d === undefined) {
      this.mostra('', esito);
      this.pannello.annuncio.textContent = esito === '' ? this.detto : `${esito} ${this.detto}`;
      document.getElementById('avanti').focus();
      return;
    }
    this.mostra(d.testo, esito, d.resta);
    this.campo.hidden = d.modo === 'scelta';
    this.scelte.hidden = d.modo !== 'scelta';
    this.memoria.classList.toggle('chiede-variabili', d.modo === 'scelta');
    if (d.modo === 'scelta') {
      this.scelte.replaceChildren(...d.scelte.map(([chiave, testo]) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = testo;
        b.addEventListener('click', () => this.rispondi(chiave));
        return b;
      }));
      this.scelte.firstChild.focus();
    } else {
      this.risposta.value = '';
      this.risposta.focus();
    }
    if (esito !== '') this.pannello.annuncio.textContent = `${esito} ${d.testo}`;
  }

  // The region's words; a question waits while testo is not empty.
  // resta: a question about the mistake's cause, which hides only the
  // mistakes' lines (the student looks through the stops for it).
  mostra(testo, esito, resta = false) {
    this.testo.textContent = testo;
    this.esito.textContent = esito;
    const chiede = testo !== '';
    this.memoria.classList.toggle('chiede', chiede && !resta);
    this.memoria.classList.toggle('chiede-causa', chiede && resta);
    if (!chiede) this.memoria.classList.remove('chiede-variabili');
    this.campo.hidden = !chiede;
    this.scelte.hidden = true;
    this.regione.hidden = !this.attivo || (!chiede && esito === '');
  }

  rispondi(risposta) {
    const d = this.coda[0];
    if (d === undefined) return;
    const r = verifica(d, risposta);
    if (!r.valida) {
      this.esito.textContent = r.testo;
      this.pannello.annuncio.textContent = r.testo;
      return;
    }
    this.date++;
    if (r.giusto) this.giuste++;
    this.coda.shift();
    this.prossima(r.testo);
  }

  // Esc, «Salta»: the questions go unanswered.
  salta() {
    if (this.coda.length === 0) return;
    this.coda = [];
    this.prossima('');
  }

  // The panel moves to another stop: its questions go unanswered, the
  // one about a mistake's cause stays.
  altrove() {
    if (this.coda.length === 0 || this.coda.every((d) => d.resta)) return;
    this.coda = this.coda.filter((d) => d.resta);
    if (this.coda.length === 0) this.prossima('');
    else this.mostra(this.coda[0].testo, '', true);
  }

  // The try ended: how many answers were right, if any was given.
  fine() {
    this.salta();
    if (!this.attivo) this.date = 0;  // turned off during the try: nothing to say
    if (this.date === 0) return;
    const testo = punteggio(this.giuste, this.date);
    this.giuste = 0;
    this.date = 0;
    this.mostra('', testo);
    this.pannello.annuncio.textContent = testo;
  }
}
