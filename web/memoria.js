// The page's memory panel ("La memoria") and the mark on the running line of
// the source. Everything here comes from the program in its worker
// (web/memoria_lavoro.js): the block that new[] gave, its bytes read from the
// program's memory, its release, and the wasm offsets of the call stack at
// each of those moments, which the lesson's line table (put into the page
// from the build's source map) turns into a line. Also the step mode: with
// «Passo passo» on the program stops before each element until «Avanti».
'use strict';

class PannelloMemoria {
  constructor() {
    this.descrizione = document.getElementById('memoria-blocco');
    this.passo = document.getElementById('memoria-passo');
    this.celle = document.getElementById('memoria-celle');
    this.contenitore = document.getElementById('memoria-tabella');
    this.pulsantePasso = document.getElementById('passo');
    this.pulsanteAvanti = document.getElementById('avanti');
    this.codice = document.querySelector('#sorgente pre');
    const tabella = JSON.parse(document.getElementById('righe').textContent);
    this.inizi = tabella.inizi;
    this.righe = tabella.righe;
    this.lavoratore = null;
    this.passoPasso = false;
    this.rigaSegnata = null;
    this.daDisegnare = null;  // what the last messages said, until the next frame
    this.fotogramma = 0;
    this.pulsantePasso.addEventListener('click', () => this.cambiaModo());
    this.pulsanteAvanti.addEventListener('click', () => this.avanti());
    this.azzera();
  }

  // ----- from the page's script

  // A new run (null while it is being started): empty panel, no mark.
  avvia(lavoratore) {
    this.azzera();
    this.lavoratore = lavoratore;
    if (lavoratore !== null) lavoratore.postMessage({ tipo: 'passo', attivo: this.passoPasso });
  }

  // The run ended: what it showed stays, nothing more to step.
  ferma() {
    this.disegna();
    this.lavoratore = null;
    this.inPausa(false);
    this.passo.textContent = '';
  }

  // The panel is drawn once per frame, with the last state: at full speed
  // the terminal's output goes first, and the student sees where it ends.
  ricevi(messaggio) {
    const d = this.daDisegnare || { blocco: null, fallito: null, riga: null, attesa: null };
    if (messaggio.fallito !== null || messaggio.blocco !== null) {
      d.blocco = messaggio.blocco;
      d.fallito = messaggio.fallito;
    }
    if (messaggio.pila !== null) d.riga = this.rigaDellaLezione(messaggio.pila);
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
    if (d.riga !== null) this.segna(d.riga);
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
    if (this.lavoratore !== null) this.lavoratore.postMessage({ tipo: 'passo', attivo: this.passoPasso });
  }

  avanti() {
    if (this.lavoratore === null || this.pulsanteAvanti.getAttribute('aria-disabled') === 'true') return;
    this.inPausa(false);
    this.lavoratore.postMessage({ tipo: 'avanti' });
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
    this.segna(0);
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
    if (!blocco.rilasciato && ultima >= 0) PannelloMemoria.inVista(this.contenitore, righe[ultima]);
  }

  // ----- the running line

  // The innermost frame that lies in the lesson; 0 if none does.
  rigaDellaLezione(pila) {
    for (const offset of pila) {
      let basso = 0;
      let alto = this.inizi.length - 1;
      if (alto < 0 || offset < this.inizi[0]) continue;
      while (basso < alto) {
        const mezzo = (basso + alto + 1) >> 1;
        if (this.inizi[mezzo] <= offset) basso = mezzo;
        else alto = mezzo - 1;
      }
      if (this.righe[basso] > 0) return this.righe[basso];
    }
    return 0;
  }

  segna(numero) {
    if (this.rigaSegnata !== null) {
      this.rigaSegnata.classList.remove('corrente');
      this.rigaSegnata.removeAttribute('aria-current');
      this.rigaSegnata = null;
    }
    const riga = numero > 0 ? document.getElementById(`riga-${numero}`) : null;
    if (riga === null) return;
    riga.classList.add('corrente');
    riga.setAttribute('aria-current', 'true');
    this.rigaSegnata = riga;
    PannelloMemoria.inVista(this.codice, riga);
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

  // Beside the terminal the source starts below the memory panel, and with
  // its usual height (80 % of the window) it would end below the window's
  // bottom: the lines down there could be marked but not seen. So its height
  // stops at the bottom of the window, when that leaves room for 15 lines.
  static finoAlFondo(scatola, riga) {
    scatola.style.maxHeight = '';
    const spazio = window.innerHeight - (scatola.getBoundingClientRect().top + window.scrollY) - 16;
    if (spazio >= 15 * riga && spazio < scatola.clientHeight) scatola.style.maxHeight = spazio + 'px';
  }

  // Scrolls the box, and nothing around it, so that the element is in sight:
  // if it is not, to the middle, with what comes before and after it. In
  // sight means in the part of the box that the window shows: on a short
  // window the box's lower half may be below the fold.
  static inVista(scatola, elemento) {
    PannelloMemoria.finoAlFondo(scatola, elemento.offsetHeight);
    const riquadro = scatola.getBoundingClientRect();
    let da = Math.max(0, -riquadro.top);
    let a = Math.min(scatola.clientHeight, window.innerHeight - riquadro.top);
    if (a - da < 3 * elemento.offsetHeight) {  // the box is (almost) out of the window
      da = 0;
      a = scatola.clientHeight;
    }
    const alto = elemento.offsetTop;
    const basso = alto + elemento.offsetHeight;
    if (alto < scatola.scrollTop + da || basso > scatola.scrollTop + a)
      scatola.scrollTop = Math.max(0, alto - da - (a - da - elemento.offsetHeight) / 2);
  }
}

const memoria = new PannelloMemoria();
