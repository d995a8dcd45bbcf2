'use strict';
// The mark on the line of the source that runs. The worker finds the line
// from the program's call stack and the lesson's line table (put into the
// page by web/strumenti/pagina.js from the build's source map).

class SegnoSorgente {
  constructor() {
    this.codice = document.querySelector('#sorgente pre');
    this.righe = JSON.parse(document.getElementById('righe').textContent);  // for the worker
    this.posti = JSON.parse(document.getElementById('posti').textContent);  // the variables' places, for it too
    this.segnata = null;
  }

  // Line numero (1-based) marked, and in sight; 0: none.
  segna(numero) {
    if (this.segnata !== null) {
      this.segnata.classList.remove('corrente');
      this.segnata.removeAttribute('aria-current');
      this.segnata = null;
    }
    const riga = numero > 0 ? document.getElementById(`riga-${numero}`) : null;
    if (riga === null) return;
    riga.classList.add('corrente');
    riga.setAttribute('aria-current', 'true');
    this.segnata = riga;
    inVista(this.codice, riga);
  }
}

const sorgente = new SegnoSorgente();
