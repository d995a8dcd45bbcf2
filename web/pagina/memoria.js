// The page's memory panel ("La memoria"). Everything here comes from the
// watcher in the program's worker (web/lavoro/osservatore.js), in its
// `stato` messages: the block that new[] gave, its bytes read from the
// program's memory, its release, and the lesson's line that runs, which the
// source's mark shows (sorgente.js). Also the step mode: with «Passo passo»
// on the program stops before each element until «Avanti».
'use strict';

class PannelloMemoria {
  // segno: the source's mark (sorgente.js).
  constructor(segno) {
    this.segno = segno;
    this.descrizione = document.getElementById('memoria-blocco');
    this.passo = document.getElementById('memoria-passo');
    this.celle = document.getElementById('memoria-celle');
    this.contenitore = document.getElementById('memoria-tabella');
    this.pulsantePasso = document.getElementById('passo');
    this.pulsanteAvanti = document.getElementById('avanti');
    this.invia = null;  // to the running program's worker
    this.passoPasso = false;
    this.daDisegnare = null;  // what the last messages said, until the next frame
    this.fotogramma = 0;
    this.pulsantePasso.addEventListener('click', () => this.cambiaModo());
    this.pulsanteAvanti.addEventListener('click', () => this.avanti());
    this.azzera();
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
    this.disegna();
    this.invia = null;
    this.inPausa(false);
    this.passo.textContent = '';
  }

  // A `stato` message. The panel and the mark are drawn at most once per
  // frame, with the last state: at full speed the terminal's output goes
  // first, and the student sees where it ends.
  ricevi(messaggio) {
    const d = this.daDisegnare || { blocco: null, fallito: null, riga: null, attesa: null };
    if (messaggio.fallito !== null || messaggio.blocco !== null) {
      d.blocco = messaggio.blocco;
      d.fallito = messaggio.fallito;
    }
    if (messaggio.riga !== null) d.riga = messaggio.riga;
    d.attesa = messaggio.attesa;
    if (!this.daDisegnare) this.fotogramma = requestAnimationFrame(() => this.disegna());
    this.daDisegnare = d;
  }

  disegna() {
    const d = this.daDisegnare;
    if (!d) return;
    cancelAnimationFrame(this.fotogramma);
    this.daDisegnare = null;
    if (d.fallito !== null) this.mostraFallimento(d.fallito);
    else if (d.blocco !== null) this.mostraBlocco(d.blocco);
    if (d.riga !== null) this.segno.segna(d.riga);
    this.inPausa(d.attesa === 'passo');
    // In words too, for who does not see the cells change.
    const prossimo = d.blocco !== null ? d.blocco.scritti.indexOf(false) : -1;
    this.passo.textContent = d.attesa === 'passo' && prossimo >= 0
      ? `In pausa prima di scrivere *(p+${prossimo}): «Avanti» lo fa scrivere.`
      : '';
  }

  // ----- the buttons

  cambiaModo() {
    this.passoPasso = !this.passoPasso;
    this.pulsantePasso.setAttribute('aria-pressed', String(this.passoPasso));
    if (this.invia !== null) this.invia({ tipo: 'passo', attivo: this.passoPasso });
  }

  avanti() {
    if (this.invia === null || this.pulsanteAvanti.getAttribute('aria-disabled') === 'true') return;
    this.inPausa(false);
    this.invia({ tipo: 'avanti' });
  }

  // Disabled with aria-disabled rather than disabled, so that Tab still
  // reaches the button and a reader says why nothing happens.
  inPausa(si) {
    this.pulsanteAvanti.setAttribute('aria-disabled', String(!si));
  }

  // ----- the panel

  azzera() {
    if (this.daDisegnare) cancelAnimationFrame(this.fotogramma);
    this.daDisegnare = null;
    this.passo.textContent = '';
    this.descrizione.textContent = 'Nessun blocco: il programma non ha ancora chiamato new.';
    this.celle.replaceChildren();
    this.contenitore.classList.remove('rilasciato');
    this.inPausa(false);
    this.segno.segna(0);
  }

  mostraFallimento(byte) {
    this.celle.replaceChildren();
    this.contenitore.classList.remove('rilasciato');
    this.descrizione.textContent = `new non è riuscito: la memoria per l'array (${byte} byte) non si è potuta avere. ` +
      'Nessun blocco.';
  }

  mostraBlocco(blocco) {
    const n = blocco.valori.length;
    const primo = PannelloMemoria.indirizzo(blocco.indirizzo);
    this.descrizione.textContent = blocco.rilasciato
      ? `Il blocco di ${n} int (${blocco.byte} byte) a ${primo} è stato rilasciato con delete[].`
      : `new int[${n}]: un blocco di ${n} int da 4 byte, ${blocco.byte} byte, a partire da ${primo}. ` +
        `p contiene ${primo}.`;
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
        const detto = document.createElement('span');
        detto.className = 'per-lettori';
        detto.textContent = 'p punta qui, ';
        nome.append(p, detto);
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
      riga.append(nome, dove, contenuto, stato);
      return riga;
    });
    this.celle.replaceChildren(...righe);
    // The last written cell in sight, within the panel only.
    const ultima = blocco.scritti.lastIndexOf(true);
    if (!blocco.rilasciato && ultima >= 0) inVista(this.contenitore, righe[ultima]);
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
    return b.join(' ');
  }
}

const memoria = new PannelloMemoria(sorgente);
