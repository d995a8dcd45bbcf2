// The line discipline of the page's terminal, as a POSIX terminal has it in
// the kernel: in line mode keys are echoed and edited until Enter, and only
// finished lines can be read; in key mode every key goes straight through,
// unechoed. What is typed ahead waits for later reads, lines or keys.
// It runs inside the program's worker (bundled into its script), made by
// the worker's wiring beside the watcher, which hears it
// (velmorastTerminale in osservatore.js), and, for its tests, under node.
// The program's console (src/console_pagina.cpp) reads and writes
// through it.

// A marker in the queue of readable bytes: Ctrl-D on an empty line, which
// ends one read (read() returning 0 on a terminal) and nothing else.
export const VELMORAST_FINE_LETTURA = -2;

// The columns a character takes on the terminal: two for the wide ones of
// East Asian scripts and the fullwidth forms (中, ｱ...), as xterm.js draws
// them, one for the rest.
const VELMORAST_LARGHI = [
  [0x1100, 0x115f], [0x2e80, 0x303e], [0x3041, 0x33ff], [0x3400, 0x4dbf], [0x4e00, 0x9fff],
  [0xa000, 0xa4cf], [0xac00, 0xd7a3], [0xf900, 0xfaff], [0xfe30, 0xfe4f], [0xff00, 0xff60],
  [0xffe0, 0xffe6], [0x1f300, 0x1f64f], [0x1f900, 0x1f9ff], [0x20000, 0x2fffd], [0x30000, 0x3fffd],
];
function velmorastColonne(codice) {
  for (const [da, a] of VELMORAST_LARGHI) if (codice >= da && codice <= a) return 2;
  return 1;
}

export class VelmorastTty {
  // Who hears it, each one optional:
  //   uscita(Uint8Array, dalProgramma): bytes for the terminal emulator, the
  //     program's output (true) or the echo of what is typed (false);
  //   interruzione(): Ctrl-C was pressed, which on a terminal ends the
  //     program (SIGINT);
  //   modo(tasti): the program switched key mode on or off;
  //   attesa(): the program waits for input (called within its call).
  constructor({ uscita = () => {}, interruzione = () => {}, modo = () => {}, attesa = () => {} } = {}) {
    this.avvisa = { uscita, interruzione, modo, attesa };
    this.pronti = [];  // bytes the program can read, and end-of-read markers,
    this.testa = 0;    // from this index on (a queue, also for a long paste)
    this.riga = [];    // the line being edited: one entry per character
    this.tasti = false;     // key mode, as the program set it
    this.trattenuto = false;  // held: keys go as in key mode, the program's mode aside
    this.colonna = 0;  // where the terminal's cursor is, as a tty tracks it
    this.inizioRiga = 0;  // the column where the edited line began
    this.sequenza = '';  // an escape sequence being written, across writes
    this.utf8 = { resta: 0, codice: 0 };  // a character being written, across writes
    this.ecoRaccolta = null;  // the echo of the keys being received
    this.attesa = null;
    this.codifica = new TextEncoder();
  }

  // ----- from the keyboard (a string, as the terminal emulator sends it)

  // The echo of what came in one go leaves in one piece, before the
  // program hears of it: a pasted line is one write for the terminal.
  ricevi(testo) {
    this.ecoRaccolta = [];
    for (const carattere of testo) {
      if (carattere === '\x03') {
        // ISIG, in both modes: echoed as ^C, what was typed is dropped.
        this.eco('^C');
        this.pronti = [];
        this.testa = 0;
        this.riga = [];
        this.mandaEco();
        this.avvisa.interruzione();
        return;
      }
      // ICRNL: the Enter key sends CR, a program reads LF, in both modes.
      const c = carattere === '\r' ? '\n' : carattere;
      if (this.tasti || this.trattenuto) this.aggiungi(this.codifica.encode(c));
      else this.modifica(c);
    }
    this.mandaEco();
    this.sveglia();
  }

  mandaEco() {
    const parti = this.ecoRaccolta;
    this.ecoRaccolta = null;
    if (parti === null || parti.length === 0) return;
    const tutto = new Uint8Array(parti.reduce((n, p) => n + p.length, 0));
    let i = 0;
    for (const p of parti) {
      tutto.set(p, i);
      i += p.length;
    }
    this.avvisa.uscita(tutto, false);
  }

  modifica(c) {
    const codice = c.codePointAt(0);
    if (this.riga.length === 0) this.inizioRiga = this.colonna;
    if (c === '\n') {
      this.eco('\r\n');
      this.rendiLeggibile();
      this.aggiungi([10]);
    } else if (codice === 0x7f) {  // VERASE: Backspace sends DEL
      this.cancella(1);
    } else if (codice === 0x15) {  // VKILL (Ctrl-U): the whole line
      this.cancella(this.riga.length);
    } else if (codice === 0x04) {  // VEOF (Ctrl-D): the line so far, without LF
      if (this.riga.length === 0) this.aggiungi([VELMORAST_FINE_LETTURA]);
      else this.rendiLeggibile();
    } else {
      // ECHOCTL: a control character other than Tab shows as ^X.
      const controllo = codice < 0x20 && c !== '\t';
      this.riga.push({ testo: c, byte: [...this.codifica.encode(c)] });
      this.eco(controllo ? '^' + String.fromCharCode(codice + 0x40) : c);
    }
  }

  // The line edited so far becomes readable.
  rendiLeggibile() {
    for (const k of this.riga) this.aggiungi(k.byte);
    this.riga = [];
  }

  aggiungi(byte) {
    for (const b of byte) this.pronti.push(b);
  }

  vuoto() {
    return this.testa >= this.pronti.length;
  }

  // Erases the last characters of the line from the screen as a terminal
  // does: one column for a character, two for ^X and for a wide one (中),
  // and back to where a Tab started for a Tab.
  cancella(quanti) {
    for (let n = 0; n < quanti && this.riga.length > 0; n++) {
      const via = this.riga.pop();
      const codice = via.testo.codePointAt(0);
      let colonne;
      if (via.testo === '\t') colonne = this.colonna - this.colonnaDopo(this.riga);
      else if (codice < 0x20) colonne = 2;
      else colonne = velmorastColonne(codice);
      this.eco(via.testo === '\t' ? '\b'.repeat(colonne) : '\b \b'.repeat(colonne));
    }
  }

  // The column after echoing these characters from the start of the line.
  colonnaDopo(caratteri) {
    let colonna = this.inizioRiga;
    for (const k of caratteri) {
      const codice = k.testo.codePointAt(0);
      if (k.testo === '\t') colonna = (Math.floor(colonna / 8) + 1) * 8;
      else colonna += codice < 0x20 ? 2 : velmorastColonne(codice);
    }
    return colonna;
  }

  eco(testo) {
    const byte = this.codifica.encode(testo);
    if (this.ecoRaccolta === null) {
      this.emetti(byte, false);
    } else {
      this.segui(byte);  // the column moves now: Backspace after a Tab needs it
      this.ecoRaccolta.push(byte);
    }
  }

  // ----- for the program (console_pagina.cpp)

  // The first readable byte, or -1; an end-of-read marker is consumed here.
  primo() {
    if (this.vuoto()) return -1;
    const c = this.pronti[this.testa];
    if (c === VELMORAST_FINE_LETTURA) this.consuma();
    return c;
  }

  consuma() {
    if (this.vuoto()) return;
    this.testa++;
    if (this.vuoto()) {
      this.pronti = [];
      this.testa = 0;
    } else if (this.testa >= 4096 && this.testa * 2 >= this.pronti.length) {
      this.pronti = this.pronti.slice(this.testa);
      this.testa = 0;
    }
  }

  // A read() of standard input as a terminal gives it: at most massimo
  // bytes of what is readable, up to the end of the first line. null:
  // nothing readable yet; an empty array: an end-of-read marker (Ctrl-D on
  // an empty line), consumed only when it comes first.
  leggi(massimo) {
    if (this.vuoto()) return null;
    if (this.pronti[this.testa] === VELMORAST_FINE_LETTURA) {
      this.consuma();
      return [];
    }
    const letti = [];
    while (letti.length < massimo && !this.vuoto()) {
      const c = this.pronti[this.testa];
      if (c === VELMORAST_FINE_LETTURA) break;
      letti.push(c);
      this.consuma();
      if (c === 10) break;
    }
    return letti;
  }

  // Calls riprendi when something is readable, or after attesaMs (>= 0).
  attendi(attesaMs, riprendi) {
    this.avvisa.attesa();
    const attesa = { riprendi, timer: null };
    if (attesaMs >= 0) attesa.timer = setTimeout(() => this.finisciAttesa(attesa), attesaMs);
    this.attesa = attesa;
    if (!this.vuoto()) this.sveglia();
  }

  sveglia() {
    if (this.attesa !== null && !this.vuoto()) this.finisciAttesa(this.attesa);
  }

  finisciAttesa(attesa) {
    if (this.attesa !== attesa) return;
    this.attesa = null;
    clearTimeout(attesa.timer);
    attesa.riprendi();
  }

  // Key mode on or off. The part of a line typed so far becomes readable as
  // it is when keys go straight through, as with a terminal's ICANON off.
  modoTasti(attivo) {
    if (attivo && !this.tasti && !this.trattenuto) this.rendiLeggibile();
    const cambiato = attivo !== this.tasti;
    this.tasti = attivo;
    if (cambiato) this.avvisa.modo(attivo);
  }

  // ----- for the watcher

  // Held (in a step's pause) keys go as in key mode: no echo, kept for what
  // the program reads next. The program's own mode stays, and comes back.
  trattieni(si) {
    if (si && !this.tasti && !this.trattenuto) this.rendiLeggibile();
    this.trattenuto = si;
  }

  // The program's output: ONLCR, LF leaves as CR LF, as a terminal sends it.
  scrivi(byte) {
    let lf = 0;
    for (const b of byte) if (b === 10) lf++;
    const fuori = new Uint8Array(byte.length + lf);
    let j = 0;
    for (const b of byte) {
      if (b === 10) fuori[j++] = 13;
      fuori[j++] = b;
    }
    this.emetti(fuori, true);
  }

  emetti(byte, dalProgramma) {
    this.segui(byte);
    this.avvisa.uscita(byte, dalProgramma);
  }

  // Follows the cursor's column, enough for erasing a Tab: characters, CR,
  // Backspace, Tab, and ESC [ H, which the program sends when it clears.
  segui(byte) {
    for (const b of byte) {
      if (this.sequenza !== '') {
        this.sequenza += String.fromCharCode(b);
        if (this.sequenza.length > 2 && b >= 0x40 && b <= 0x7e) {
          if (b === 0x48) this.colonna = 0;  // H: cursor home (or to a row)
          this.sequenza = '';
        } else if (this.sequenza.length === 2 && b !== 0x5b) {
          this.sequenza = '';
        }
      } else if (b === 0x1b) {
        this.sequenza = '\x1b';
      } else if (b === 13 || b === 10) {
        if (b === 13) this.colonna = 0;
      } else if (b === 8) {
        if (this.colonna > 0) this.colonna--;
      } else if (b === 9) {
        this.colonna = (Math.floor(this.colonna / 8) + 1) * 8;
      } else if (b >= 0xc0) {  // the first byte of a character of UTF-8
        const resta = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
        this.utf8 = { resta, codice: b & (0x3f >> resta) };
      } else if (b >= 0x80) {
        if (this.utf8.resta > 0) {
          this.utf8.codice = (this.utf8.codice << 6) | (b & 0x3f);
          if (--this.utf8.resta === 0) this.colonna += velmorastColonne(this.utf8.codice);
        }
      } else if (b >= 0x20) {
        this.colonna++;
      }
    }
  }
}
