// The program's memory, seen from inside its worker (prepended to
// velmorast.js after worker.js). The allocation file (src/memoria_web.cpp)
// says where new[] put the block and when delete[] gives it back; the
// browser console says when the program waits and when it draws a number
// for the next element. This file reads the elements from the program's own
// memory at each of those moments and at each write to the terminal, and
// sends the page the whole state, with the call stack's wasm offsets, which
// the page maps to lines of the lesson.
/* global Module, HEAP32, VelmorastTty */

// Enough frames to get from the import down to the lesson's function.
Error.stackTraceLimit = 100;

class VelmorastMemoria {
  constructor(invia) {
    this.invia = invia;
    this.passoPasso = false;  // step mode, as the page's button says
    this.riprendi = null;     // the program paused before an element
    this.blocco = null;       // { indirizzo, byte, iniziali, rilasciato, valori }
    this.fallito = null;      // bytes that new[] could not have
    this.estratti = 0;        // numbers drawn since the block appeared
    this.tastiPrima = false;  // the terminal's mode before a pause
  }

  // ----- from the page; false if the message is not for the memory

  ricevi(messaggio) {
    if (messaggio.tipo === 'passo') {
      this.passoPasso = messaggio.attivo;
      if (!this.passoPasso) this.avanti();  // the rest at full speed
    } else if (messaggio.tipo === 'avanti') {
      this.avanti();
    } else {
      return false;
    }
    return true;
  }

  avanti() {
    const riprendi = this.riprendi;
    if (riprendi === null) return;
    this.riprendi = null;
    VelmorastTty.prototype.modoTasti.call(Module.velmorastTty, this.tastiPrima);
    this.manda(null, null);
    riprendi();
  }

  // ----- from the program

  creato(indirizzo, byte) {
    this.blocco = { indirizzo, byte, iniziali: this.leggi(indirizzo, byte), rilasciato: false, valori: null };
    this.fallito = null;
    this.estratti = 0;
    this.manda(VelmorastMemoria.pila(), null);
  }

  negato(byte) {
    this.blocco = null;
    this.fallito = byte;
    this.manda(VelmorastMemoria.pila(), null);
  }

  // Called before free, which may write its own bookkeeping into the block.
  rilasciato(indirizzo) {
    if (this.blocco === null || this.blocco.indirizzo !== indirizzo || this.blocco.rilasciato) return;
    this.blocco.valori = this.leggi(indirizzo, this.blocco.byte);
    this.blocco.rilasciato = true;
    this.manda(VelmorastMemoria.pila(), null);
  }

  estratto() {
    if (this.blocco !== null && !this.blocco.rilasciato) this.estratti++;
  }

  fermarsi() {
    return this.passoPasso && this.blocco !== null && !this.blocco.rilasciato;
  }

  // In the pause the program waits as it waits for a key: what is typed
  // meanwhile has no echo (it would land in the middle of the table) and is
  // kept for the question. The page is not told: its keyboard stays as it is.
  passo(riprendi) {
    this.riprendi = riprendi;
    this.tastiPrima = Module.velmorastTty.tasti;
    VelmorastTty.prototype.modoTasti.call(Module.velmorastTty, true);
    this.manda(VelmorastMemoria.pila(), 'passo');
  }

  attesa() {
    this.manda(VelmorastMemoria.pila(), 'ingresso');
  }

  guarda() {
    if (this.blocco !== null && !this.blocco.rilasciato) this.manda(null, null);
  }

  // ----- to the page

  leggi(indirizzo, byte) {
    return Array.from(HEAP32.subarray(indirizzo >> 2, (indirizzo >> 2) + Math.floor(byte / 4)));
  }

  manda(pila, attesa) {
    let blocco = null;
    const b = this.blocco;
    if (b !== null) {
      const valori = b.rilasciato ? b.valori : this.leggi(b.indirizzo, b.byte);
      // An element is written once its number has been drawn (the program
      // stores it right after), or when its bytes changed since new[].
      const scritti = valori.map((v, i) => i < this.estratti || v !== b.iniziali[i]);
      blocco = { indirizzo: b.indirizzo, byte: b.byte, valori, scritti, rilasciato: b.rilasciato };
    }
    this.invia({ tipo: 'memoria', blocco, fallito: this.fallito, pila, attesa });
  }

  // The wasm offsets of the frames that called into JavaScript, innermost first.
  static pila() {
    const offset = /wasm-function\[\d+\]:0x([0-9a-f]+)/g;
    return [...String(new Error().stack).matchAll(offset)].map((m) => Number.parseInt(m[1], 16));
  }
}

Module.velmorastMemoria = new VelmorastMemoria((messaggio) => postMessage(messaggio));
