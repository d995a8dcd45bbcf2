// The watcher: everything the page learns from the program, inside its
// worker (prepended to velmorast.js after tty.js). It makes the line
// discipline and hears it (the program's output, Ctrl-C, the key mode, the
// program waiting for input); src/osservatore_web.cpp tells it where new[]
// put the block, when delete[] gives it back, and when the program would
// draw the number of the next element (where step mode pauses). At each of
// those moments it reads the elements from the program's own memory and
// sends the page the whole state, with the line of the lesson that runs,
// from the call stack and the lesson's line table.
/* global HEAP32, VelmorastTty */

// Enough frames to get from the import down to the lesson's function.
Error.stackTraceLimit = 100;

class VelmorastOsservatore {
  // invia(message, transfer): to the page (the messages are listed in lavoro.js).
  constructor(invia) {
    this.invia = invia;
    this.righe = { inizi: [], righe: [] };  // the lesson's line table, from the page
    this.passoPasso = false;  // step mode, as the page's button says
    this.riprendi = null;     // the program paused before an element
    this.blocco = null;       // { indirizzo, byte, iniziali, rilasciato, valori }
    this.fallito = null;      // bytes that new[] could not have
    this.tty = new VelmorastTty({
      uscita: (byte, dalProgramma) => {
        invia({ tipo: 'uscita', byte }, [byte.buffer]);
        // What the program writes may follow a store into the array.
        if (dalProgramma) this.rileggi();
      },
      interruzione: () => invia({ tipo: 'interrotto' }),  // the page ends the worker
      modo: (tasti) => {
        // The page follows the mode: a size is typed in line mode, s or n in
        // key mode. Key mode on starts the reading of a key: marked even
        // when the key was typed ahead and nothing waits.
        invia({ tipo: 'modo', tasti });
        if (tasti) this.manda(VelmorastOsservatore.pila(), 'ingresso');
      },
      attesa: () => this.manda(VelmorastOsservatore.pila(), 'ingresso'),
    });
  }

  // ----- from the page

  lezione(righe) {
    this.righe = righe;
  }

  passo(attivo) {
    this.passoPasso = attivo;
    if (!attivo) this.avanti();  // the rest at full speed
  }

  avanti() {
    const riprendi = this.riprendi;
    if (riprendi === null) return;
    this.riprendi = null;
    this.tty.trattieni(false);
    this.manda(null, null);
    riprendi();
  }

  // ----- from the program (src/osservatore_web.cpp)

  creato(indirizzo, byte) {
    this.blocco = { indirizzo, byte, iniziali: this.leggi(indirizzo, byte), rilasciato: false, valori: null };
    this.fallito = null;
    this.manda(VelmorastOsservatore.pila(), null);
  }

  negato(byte) {
    this.blocco = null;
    this.fallito = byte;
    this.manda(VelmorastOsservatore.pila(), null);
  }

  // Called before free, which may write its own bookkeeping into the block.
  rilasciato(indirizzo) {
    if (this.blocco === null || this.blocco.indirizzo !== indirizzo || this.blocco.rilasciato) return;
    this.blocco.valori = this.leggi(indirizzo, this.blocco.byte);
    this.blocco.rilasciato = true;
    this.manda(VelmorastOsservatore.pila(), null);
  }

  pausaVoluta() {
    return this.passoPasso && this.blocco !== null && !this.blocco.rilasciato;
  }

  // In the pause the program waits as it waits for a key: what is typed
  // meanwhile has no echo (it would land in the middle of the table) and is
  // kept for the question. The page is not told: its keyboard stays as it is.
  pausa(riprendi) {
    this.riprendi = riprendi;
    this.tty.trattieni(true);
    this.manda(VelmorastOsservatore.pila(), 'passo');
  }

  // The program wrote: the live block is read again.
  rileggi() {
    if (this.blocco !== null && !this.blocco.rilasciato) this.manda(null, null);
  }

  // ----- to the page

  leggi(indirizzo, byte) {
    return Array.from(HEAP32.subarray(indirizzo >> 2, (indirizzo >> 2) + Math.floor(byte / 4)));
  }

  // The state: the block as it is in memory now, the failed allocation, the
  // lesson's line (null: the same as before) and what the program waits for.
  manda(pila, attesa) {
    let blocco = null;
    const b = this.blocco;
    if (b !== null) {
      const valori = b.rilasciato ? b.valori : this.leggi(b.indirizzo, b.byte);
      // Written: its bytes are no longer those that new[] left there.
      const scritti = valori.map((v, i) => v !== b.iniziali[i]);
      blocco = { indirizzo: b.indirizzo, byte: b.byte, valori, scritti, rilasciato: b.rilasciato };
    }
    const riga = pila === null ? null : this.rigaDellaLezione(pila);
    this.invia({ tipo: 'stato', blocco, fallito: this.fallito, riga, attesa });
  }

  // The innermost frame that lies in the lesson; 0 if none does.
  rigaDellaLezione(pila) {
    const { inizi, righe } = this.righe;
    for (const offset of pila) {
      // The last start at or before the offset, between da and a.
      let da = 0;
      let a = inizi.length - 1;
      if (a < 0 || offset < inizi[0]) continue;
      while (da < a) {
        const mezzo = (da + a + 1) >> 1;
        if (inizi[mezzo] <= offset) da = mezzo;
        else a = mezzo - 1;
      }
      if (righe[da] > 0) return righe[da];
    }
    return 0;
  }

  // The wasm offsets of the frames that called into JavaScript, innermost first.
  static pila() {
    const offset = /wasm-function\[\d+\]:0x([0-9a-f]+)/g;
    return [...String(new Error().stack).matchAll(offset)].map((m) => Number.parseInt(m[1], 16));
  }
}
