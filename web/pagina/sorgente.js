import { inVista, lascia } from './vista.js';

// The mark on the line of the source that runs. The worker finds the line
// from the program's call stack and the lesson's line table (put into the
// page by web/strumenti/pagina.js from the build's source map).

class SegnoSorgente {
  constructor() {
    this.codice = document.querySelector('#sorgente pre');
    this.righe = JSON.parse(document.getElementById('righe').textContent);  // for the worker
    this.posti = JSON.parse(document.getElementById('posti').textContent);  // the variables' places, for it too
    this.segnata = null;
    this.tieniRientri();
    // The line that runs, said to a screen reader: at most one announcement
    // a second, the last line always, so that a fast run does not flood it.
    this.annuncio = document.getElementById('sorgente-annuncio');
    this.daAnnunciare = 0;
    this.testoDi = null;
    this.ultimoAnnuncio = -Infinity;
    this.attesa = null;
  }

  // A wrapped line whose first word is longer than the box could break
  // after its indentation, leaving its number beside a row of spaces: the
  // indentation and the first character stay together, in a span that does
  // not wrap (the text itself is unchanged).
  tieniRientri() {
    for (const riga of this.codice.querySelectorAll('.riga')) {
      const testo = riga.firstChild;
      if (testo === null || testo.nodeType !== Node.TEXT_NODE) continue;
      const rientro = /^[ \t]+\S/.exec(testo.data);
      if (rientro === null) continue;
      const resto = testo.splitText(rientro[0].length);
      const tenuto = document.createElement('span');
      tenuto.className = 'rientro';
      riga.insertBefore(tenuto, resto);
      tenuto.append(testo);
    }
  }

  // Line numero (1-based) marked, and in sight; 0: none.
  segna(numero) {
    if (this.segnata !== null) {
      this.segnata.classList.remove('corrente');
      this.segnata.removeAttribute('aria-current');
      this.segnata.removeAttribute('role');
      this.segnata = null;
    }
    const riga = numero > 0 ? document.getElementById(`riga-${numero}`) : null;
    if (riga === null) {
      lascia(this.codice);
      return;
    }
    riga.classList.add('corrente');
    // A plain span is not in the accessibility tree: as a mark it is, and
    // aria-current says which mark it is.
    riga.setAttribute('role', 'mark');
    riga.setAttribute('aria-current', 'true');
    this.segnata = riga;
    inVista(this.codice, riga);
    this.annuncia(numero);
  }

  // testoDi(numero) gives the line's text: the lesson's by default, the
  // Laboratorio's editor's for the student's program.
  annuncia(numero, testoDi = SegnoSorgente.testoDellaLezione) {
    this.daAnnunciare = numero;
    this.testoDi = testoDi;
    if (this.attesa !== null) return;
    const fra = this.ultimoAnnuncio + SegnoSorgente.INTERVALLO - performance.now();
    if (fra > 0) {
      this.attesa = setTimeout(() => {
        this.attesa = null;
        this.annuncia(this.daAnnunciare, this.testoDi);
      }, fra);
      return;
    }
    const testo = testoDi(numero);
    if (testo === null) return;
    const detto = `Riga ${numero}: ${testo.trim()}`;
    if (detto === this.annuncio.textContent) return;
    this.ultimoAnnuncio = performance.now();
    this.annuncio.textContent = detto;
  }
}

SegnoSorgente.testoDellaLezione = (numero) => {
  const riga = document.getElementById(`riga-${numero}`);
  return riga === null ? null : riga.textContent;
};

SegnoSorgente.INTERVALLO = 1000;  // ms between two announcements

export const sorgente = new SegnoSorgente();
