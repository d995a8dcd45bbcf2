// The watcher: everything the page learns from the program, inside its
// worker (prepended to velmorast.js after tty.js). It makes the line
// discipline and hears it (the program's output, Ctrl-C, the key mode, the
// program waiting for input); src/osservatore_web.cpp tells it where new[]
// put the block, when delete[] gives it back, and when the program would
// draw the number of the next element (where step mode pauses). At each of
// those moments it reads the elements from the program's own memory and
// sends the page the whole state, with the line of the lesson that runs,
// from the call stack and the lesson's line table.
// The variables are read as a debugger reads them: the hooks are called by
// the lesson's function and have no frame of their own, so the stack
// pointer they pass is that function's frame base; each variable lies at
// its DWARF offset from it (web/strumenti/variabili.js), in scope on the
// lines of its block.
/* global HEAP32, HEAPU32, HEAPU8, HEAP8, VelmorastTty */

// Enough frames to get from the import down to the lesson's function.
Error.stackTraceLimit = 100;

class VelmorastOsservatore {
  // invia(message, transfer): to the page (the messages are listed in lavoro.js).
  constructor(invia) {
    this.invia = invia;
    this.righe = { inizi: [], righe: [] };  // the lesson's line table, from the page
    this.posti = { funzioni: [] };  // the lesson's variables and their places, from the page
    this.cornice = null;      // { funzione, base }: the frame whose variables are shown
    this.rigaFermata = null;  // the line of the stop the program waits at, when the stack's is not it
    this.appenaLiberato = false;  // the stop right after delete[]
    this.passoPasso = false;  // step mode, as the page's button says
    this.riprendi = null;     // the program paused before an element
    this.blocco = null;       // { indirizzo, byte, iniziali, rilasciato, valori }
    this.fallito = null;      // bytes that new[] could not have
    this.tty = new VelmorastTty({
      uscita: (byte, dalProgramma) => {
        const pulisce = dalProgramma && VelmorastOsservatore.pulisce(byte);  // before the bytes go
        invia({ tipo: 'uscita', byte }, [byte.buffer]);
        // What the program writes may follow a store into the array.
        if (pulisce) this.pulito();
        else if (dalProgramma) this.rileggi();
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

  lezione(righe, posti) {
    this.righe = righe;
    this.posti = posti;
  }

  passo(attivo) {
    this.passoPasso = attivo;
    if (!attivo) this.avanti();  // the rest at full speed
  }

  avanti() {
    const riprendi = this.riprendi;
    if (riprendi === null) return;
    this.riprendi = null;
    this.rigaFermata = null;
    this.tty.trattieni(false);
    this.manda(null, null);
    riprendi();
  }

  // ----- from the program (src/osservatore_web.cpp)

  // base: the stack pointer, the frame base of the lesson's function that called.
  creato(indirizzo, byte, base) {
    this.blocco = { indirizzo, byte, iniziali: this.leggi(indirizzo, byte), rilasciato: false, valori: null };
    this.fallito = null;
    this.manda(this.chiamante(base), null);
  }

  negato(byte, base) {
    this.blocco = null;
    this.fallito = byte;
    this.manda(this.chiamante(base), null);
  }

  // Called before free, which may write its own bookkeeping into the block:
  // the elements as they are now are what the released block shows.
  rilasciato(indirizzo, base) {
    if (this.blocco === null || this.blocco.indirizzo !== indirizzo || this.blocco.rilasciato) return;
    this.blocco.valori = this.leggi(indirizzo, this.blocco.byte);
    this.manda(this.chiamante(base), null);
  }

  // After free.
  liberato(indirizzo, base) {
    if (this.blocco === null || this.blocco.indirizzo !== indirizzo || this.blocco.rilasciato) return;
    this.blocco.rilasciato = true;
    this.appenaLiberato = true;
    this.manda(this.chiamante(base), null);
  }

  // Stops: while the block lives, and once right after its release.
  // elemento: in the call to rand, before an element's write.
  pausaVoluta(base, elemento) {
    const dopoIlRilascio = this.appenaLiberato;
    this.appenaLiberato = false;
    if (!this.passoPasso || this.blocco === null) return false;
    if (!this.blocco.rilasciato || dopoIlRilascio) {
      const pila = this.chiamante(base);
      this.rigaFermata = elemento ? this.rigaDiRand(pila) : null;
      return true;
    }
    return false;
  }

  // The line of the call to rand the program is in: the source map puts
  // that call on the line before (the for's), so the line comes from the
  // lesson object's own line table (variabili.js): of the function's calls
  // to rand, the first at or after the map's line. null: the map's line.
  rigaDiRand(pila) {
    const riga = this.rigaDellaLezione(pila);
    if (this.cornice === null) return null;
    const dopo = (this.cornice.funzione.righeDiRand || []).find((r) => r >= riga);
    return dopo === undefined ? null : dopo;
  }

  // In the pause the program waits as it waits for a key: what is typed
  // meanwhile has no echo (it would land in the middle of the table) and is
  // kept for the question. The page is not told: its keyboard stays as it is.
  pausa(riprendi) {
    this.riprendi = riprendi;
    this.tty.trattieni(true);
    this.manda(VelmorastOsservatore.pila(), 'passo');
  }

  // The program wrote: the live block and the variables are read again.
  rileggi() {
    if (this.cornice !== null || (this.blocco !== null && !this.blocco.rilasciato)) this.manda(null, null);
  }

  // The screen was cleared: what the panel showed belongs to what is gone.
  pulito() {
    this.blocco = null;
    this.fallito = null;
    this.cornice = null;
    this.invia({ tipo: 'stato', blocco: null, fallito: null, riga: null, attesa: null, variabili: null, pulito: true });
  }

  // The call stack now; the innermost frame of the lesson is the function
  // that called the hook, and base is its frame base.
  chiamante(base) {
    const pila = VelmorastOsservatore.pila();
    const riga = this.rigaDellaLezione(pila);
    const funzione = this.posti.funzioni.find((f) => riga >= f.righe[0] && riga <= f.righe[1]);
    this.cornice = funzione ? { funzione, base } : null;
    return pila;
  }

  // ----- to the page

  leggi(indirizzo, byte) {
    return Array.from(HEAP32.subarray(indirizzo >> 2, (indirizzo >> 2) + Math.floor(byte / 4)));
  }

  // The state: the block as it is in memory now, the failed allocation, the
  // lesson's line (null: the same as before) and what the program waits for.
  manda(pila, attesa) {
    const variabili = this.variabili(pila === null && this.cornice !== null ? VelmorastOsservatore.pila() : pila);
    let blocco = null;
    const b = this.blocco;
    if (b !== null) {
      const valori = b.rilasciato ? b.valori : this.leggi(b.indirizzo, b.byte);
      // Written: its bytes are no longer those that new[] left there.
      const scritti = valori.map((v, i) => v !== b.iniziali[i]);
      blocco = { indirizzo: b.indirizzo, byte: b.byte, valori, scritti, rilasciato: b.rilasciato };
    }
    let riga = null;
    if (pila !== null) riga = this.rigaFermata !== null ? this.rigaFermata : this.rigaDellaLezione(pila);
    this.invia({ tipo: 'stato', blocco, fallito: this.fallito, riga, attesa, variabili, pulito: false });
  }

  // The variables of the watched frame, while it is on the stack: each with
  // its address, its value read from memory, or null out of its scope.
  variabili(pila) {
    const c = this.cornice;
    if (c === null || pila === null) return null;
    const { funzione, base } = c;
    const nelBlocco = this.righeDellaLezione(pila).find((r) => r >= funzione.righe[0] && r <= funzione.righe[1]);
    if (nelBlocco === undefined) {
      this.cornice = null;  // the function returned
      return null;
    }
    const riga = this.rigaFermata !== null ? this.rigaFermata : nelBlocco;
    const elenco = funzione.variabili.map((v) => {
      const indirizzo = v.offset === null ? null : base + v.offset;
      const inAmbito = riga >= v.righe[0] && riga <= v.righe[1];
      return { nome: v.nome, tipo: v.tipo, indirizzo, valore: inAmbito ? VelmorastOsservatore.valore(v, indirizzo) : null, inAmbito };
    });
    return { funzione: funzione.nome, base, riga, elenco };
  }

  // A value as its type lies in memory; null: a type the panel does not read.
  static valore(v, indirizzo) {
    if (indirizzo === null || v.lettura === null) return null;
    switch (v.lettura) {
      case 'int': return HEAP32[indirizzo >> 2];
      case 'unsigned': case 'puntatore': return HEAPU32[indirizzo >> 2];
      case 'bool': return HEAPU8[indirizzo] !== 0;
      case 'char': return HEAP8[indirizzo];
      default: return null;
    }
  }

  // The innermost frame that lies in the lesson; 0 if none does.
  rigaDellaLezione(pila) {
    const righe = this.righeDellaLezione(pila);
    return righe.length > 0 ? righe[0] : 0;
  }

  // The lines of the frames that lie in the lesson, innermost first.
  righeDellaLezione(pila) {
    const { inizi, righe } = this.righe;
    const trovate = [];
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
      if (righe[da] > 0) trovate.push(righe[da]);
    }
    return trovate;
  }

  // ESC [ 2 J: the program clears the screen.
  static pulisce(byte) {
    for (let k = 0; k + 3 < byte.length; k++) {
      if (byte[k] === 0x1b && byte[k + 1] === 0x5b && byte[k + 2] === 0x32 && byte[k + 3] === 0x4a) return true;
    }
    return false;
  }

  // The wasm offsets of the frames that called into JavaScript, innermost first.
  static pila() {
    const offset = /wasm-function\[\d+\]:0x([0-9a-f]+)/g;
    return [...String(new Error().stack).matchAll(offset)].map((m) => Number.parseInt(m[1], 16));
  }
}
