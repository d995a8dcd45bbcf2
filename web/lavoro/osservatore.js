// The watcher: everything the page learns from the program, inside its
// worker (bundled into its script with tty.js). Beside it the worker's
// wiring makes the line discipline (velmorastTerminale), which tells it of
// the program's output and of the program waiting for input, and holds the
// keys while it pauses; src/osservatore_pagina.cpp tells it where new[]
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
// It serves both programs: the lesson (emscripten, web/lavoro/lavoro.js) and
// the student's in the Laboratorio (wasm32-wasi, web/laboratorio/esecuzione.js,
// src/osservatore_pagina.cpp). Each gives it the program's memory as a function
// that returns its buffer now (views are made again at every read: memory
// may grow, and the buffer changes, at any suspension). The blocks of the
// program are one object (VelmorastBlocchi) for both: the student's are
// made with guard bytes after each one and with the scan of the pointers,
// and src/osservatore_pagina.cpp keeps its released blocks from malloc for a
// while, so that what is written past the end or after delete[] shows.
// Under node, for its tests: tests/web/blocchi.test.js.
import { VelmorastTty } from './tty.js';
import { offsetDellaPila } from './pila.js';
import { righeDellaPila, rigaA } from './tabella.js';
import { pilaOriginale } from '../laboratorio/scritture.js';

// Enough frames to get from the import down to the lesson's function.
Error.stackTraceLimit = 100;

// The guard bytes after each block, where there are (the student's: 16), as
// src/osservatore_pagina.cpp writes them.
const VELMORAST_MOTIVO_GUARDIA = 0xfd;
// The bytes of a block sent to the page at most (the rest is not drawn) and
// read at most for the scan of the pointers.
const VELMORAST_MOSTRATI = 4096;
const VELMORAST_SCANDITI = 4 * 1024 * 1024;
// The blocks sent at most: the last ones made (a loop of new[] without
// delete[] makes thousands); the page is told how many are left out.
const VELMORAST_BLOCCHI_MOSTRATI = 32;
// The blocks whose pointers are looked for at every hook, before the scans
// are spaced out (VelmorastBlocchi.frenato).
const VELMORAST_BLOCCHI_SEGUITI = 64;

// A store of the student's code outside every block the program has: it
// ends the program as a trap does, with this sentence (the page says it
// after «si è fermato per un errore alla riga N:»).
export class VelmorastScritturaFuori extends Error {
  constructor(indirizzo, dove) {
    const esadecimale = `0x${indirizzo.toString(16)}`;
    super(dove === 'bassa'
      ? `ha scritto all'indirizzo ${esadecimale}, dove il programma non ha memoria (un puntatore nullo?)`
      : `ha scritto all'indirizzo ${esadecimale}, fuori da ogni blocco di memoria in uso (oltre la fine o prima dell'inizio di un array, o dopo delete?)`);
    this.indirizzo = indirizzo;
  }
}

// A function's name as the name section has it, made short for the
// panel: "std::__2::vector<int, ...>::__vallocate(unsigned long)" ->
// "std::vector"; a free function keeps its name ("std::getline").
export function velmorastNomeBreve(nome) {
  let n = nome.replace(/std::__\w+::/g, 'std::').replace(/\[abi:[^\]]*\]/g, '');
  // The name proper: after a return type, before the parameters.
  let profondita = 0;
  let inizio = 0;
  let fine = n.length;
  for (let k = 0; k < n.length; k++) {
    const c = n[k];
    if (c === '<') profondita++;
    else if (c === '>') profondita--;
    else if (profondita === 0 && c === ' ') inizio = k + 1;
    else if (profondita === 0 && c === '(') {
      fine = k;
      break;
    }
  }
  n = n.slice(inizio, fine);
  // Without template arguments.
  let senza = '';
  profondita = 0;
  for (const c of n) {
    if (c === '<') profondita++;
    else if (c === '>') profondita--;
    else if (profondita === 0) senza += c;
  }
  const parti = senza.split('::').filter((x) => x !== '');
  if (parti.length > 2 || (parti.length === 2 && parti[0] !== 'std')) parti.pop();
  return parti.join('::') || nome;
}

// The line discipline, made by the worker's wiring beside the watcher: it
// tells the page the bytes for the terminal, Ctrl-C and the key mode, and
// the watcher, through its hook, what it needs: the program wrote, the
// screen was cleared, the program waits for input; and the watcher holds
// the keys through it while the program pauses.
// esce(byte): told of each output first (the Laboratorio counts them).
export function velmorastTerminale(invia, osservatore, esce = null) {
  const tty = new VelmorastTty({
    uscita: (byte, dalProgramma) => {
      if (esce) esce(byte);
      invia({ tipo: 'uscita', byte }, [byte.buffer]);
      // What the program writes may follow a store into the array.
      if (dalProgramma) osservatore.rileggi();
    },
    interruzione: () => invia({ tipo: 'interrotto' }),  // the page ends the worker
    modo: (tasti) => {
      // The page follows the mode: a size is typed in line mode, s or n in
      // key mode. Key mode on starts the reading of a key: marked even
      // when the key was typed ahead and nothing waits.
      invia({ tipo: 'modo', tasti });
      if (tasti) osservatore.inAttesa();
    },
    attesa: () => osservatore.inAttesa(),
  });
  osservatore.trattieni = (attivo) => tty.trattieni(attivo);
  return tty;
}

// The blocks of this program: every block new[] gave that is still shown,
// its bytes as new[] left them and at delete[], and what became of it.
// opzioni.guardia: the guard bytes after each block (0: none);
// opzioni.scansione: look for the pointers, to say a block lost.
// With scritture() on (the Laboratorio's program, its stores rewritten by
// web/laboratorio/scritture.js) a byte is marked written because a store
// wrote it, a written 0 too, not because its value changed.
export class VelmorastBlocchi {
  // memoria(): the program's memory buffer now.
  constructor(memoria, { guardia = 0, scansione = false } = {}) {
    this.memoria = memoria;
    this.guardia = guardia;
    this.scansione = scansione;
    this.esatti = false;  // the writes are told (scritto), not guessed
    this.ultimo = null;   // the block the last write fell in
    // The hot block, whose shown bytes are all marked: caldo(inizio, ampiezza)
    // tells the rewritten code that stores there (of at most 8 bytes, from
    // inizio to inizio + ampiezza) need not be told; (0, 0): none.
    this.caldo = () => {};
    this.bloccoCaldo = null;
    // The other memory new gave (no []): start -> end, and the starts in order.
    this.altre = new Map();
    this.inizi = [];
    this.elenco = [];     // in order of new[]
    this.contati = 0;     // blocks numbered in order of new[]
    this.confini = null;  // { pilaBassa, pilaAlta, dati, fineDati } from the program
    this.ultimaScansione = -Infinity;
    this.prossimaScansione = 0;
  }

  // A copy of the bytes there (within the memory).
  byte(indirizzo, quanti) {
    const tutta = new Uint8Array(this.memoria());
    return tutta.slice(Math.min(indirizzo, tutta.length), Math.min(indirizzo + quanti, tutta.length));
  }

  // The live block that starts there.
  vivo(indirizzo) {
    return this.elenco.find((b) => b.indirizzo === indirizzo && !b.rilasciato);
  }

  // Some block is in use.
  vivi() {
    return this.elenco.some((b) => !b.rilasciato);
  }

  // Some block's bytes can still change (in use, or released and kept).
  daRileggere() {
    return this.elenco.some((b) => !b.rilasciato || b.trattenuto);
  }

  // From now on every write is told.
  scritture() {
    this.esatti = true;
  }

  // base: the frame base of the function that called new[], for the scan.
  // origine: null, or what in the standard library made the block (or a
  // function that says it, asked when the block is first shown).
  creato(indirizzo, byte, base, origine = null) {
    // A released block whose bytes malloc gave again is gone.
    const g = this.guardia;
    const fine = indirizzo + byte + g;
    this.elenco = this.elenco.filter((b) => !b.rilasciato || b.trattenuto ||
      b.indirizzo >= fine || b.indirizzo + b.byte + g <= indirizzo);
    // A loop of new[] without delete[]: past a thousand blocks, the oldest
    // of those lost (nothing can reach them any more) are no longer followed.
    if (this.elenco.length > 1024) {
      const persi = this.elenco.filter((b) => b.perso !== null);
      const via = new Set(persi.slice(0, Math.max(0, persi.length - VELMORAST_BLOCCHI_MOSTRATI)));
      this.elenco = this.elenco.filter((b) => !via.has(b));
    }
    // Of the released blocks, only the last ones are kept.
    const rilasciati = this.elenco.filter((b) => b.rilasciato);
    if (rilasciati.length > VELMORAST_BLOCCHI_MOSTRATI) {
      const via = new Set(rilasciati.slice(0, rilasciati.length - VELMORAST_BLOCCHI_MOSTRATI));
      this.elenco = this.elenco.filter((b) => !via.has(b));
    }
    const mostrati = Math.min(byte, VELMORAST_MOSTRATI);
    this.elenco.push({
      numero: ++this.contati, indirizzo, byte, mostrati, iniziali: this.byte(indirizzo, mostrati),
      rilasciato: false, trattenuto: false, alRilascio: null, guardiaAlRilascio: null,
      perso: null, visto: false, cercato: 0, doppio: false, conDelete: false, origine,
      scritti: new Uint8Array(mostrati), guardiaScritta: new Uint8Array(this.guardia), segnati: 0,
    });
    this.cerca(base);
  }

  // Before free, which may write its own bookkeeping into the block: the
  // bytes as they are now are what the released block shows. false: no
  // such block in use.
  rilasciato(indirizzo, base) {
    const b = this.vivo(indirizzo);
    if (b === undefined) return false;
    this.raffredda(b);
    b.alRilascio = this.byte(indirizzo, b.mostrati);
    b.guardiaAlRilascio = this.byte(indirizzo + b.byte, this.guardia);
    this.cerca(base);
    return true;
  }

  // After free. trattenuto: the block stays out of malloc's hands.
  liberato(indirizzo, trattenuto) {
    const b = this.vivo(indirizzo);
    if (b === undefined) return false;
    b.rilasciato = true;
    b.trattenuto = Boolean(trattenuto);
    return true;
  }

  // Out of the quarantine: malloc may use its bytes again, they are no
  // longer the program's; what the block showed last stays.
  dimenticato(indirizzo) {
    const b = this.elenco.find((x) => x.indirizzo === indirizzo && x.rilasciato && x.trattenuto);
    if (b !== undefined) b.trattenuto = false;
  }

  // A store of quanti bytes at indirizzo, from any code but the allocator's:
  // each byte of a block it covers is marked (1 in use, 2 after delete[]),
  // and of its guard bytes. true: it fell in memory the program has (a
  // block in use or kept after delete[], with its guard, or other memory
  // of new).
  scritto(indirizzo, quanti) {
    const fine = indirizzo + quanti;
    const g = this.guardia;
    const dentro = (b) => (!b.rilasciato || b.trattenuto) && indirizzo < b.indirizzo + b.byte + g && fine > b.indirizzo;
    let trovato = false;
    const segna = (b) => {
      trovato = trovato || (indirizzo >= b.indirizzo && fine <= b.indirizzo + b.byte + g);
      const segno = b.rilasciato ? 2 : 1;
      for (let a = Math.max(indirizzo, b.indirizzo); a < Math.min(fine, b.indirizzo + b.byte + g); a++) {
        const k = a - b.indirizzo;
        if (k < b.mostrati) {
          if (segno === 1 && (b.scritti[k] & 1) === 0) b.segnati++;
          b.scritti[k] |= segno;
        } else if (k >= b.byte) {
          b.guardiaScritta[k - b.byte] = 1;
        }
      }
      if (!b.rilasciato && b.segnati === b.mostrati && b.byte >= 8 && this.bloccoCaldo !== b) {
        this.bloccoCaldo = b;
        this.caldo(b.indirizzo, b.byte - 7);
      }
    };
    if (this.ultimo !== null && dentro(this.ultimo) && indirizzo >= this.ultimo.indirizzo &&
      fine <= this.ultimo.indirizzo + this.ultimo.byte + g) {
      segna(this.ultimo);
      return true;
    }
    for (const b of this.elenco) {
      if (!dentro(b)) continue;
      segna(b);
      this.ultimo = b;
    }
    return trovato || this.inAltra(indirizzo, fine);
  }

  // A block released: its writes are told again (they are after delete[]).
  raffredda(b) {
    if (this.bloccoCaldo !== b) return;
    this.bloccoCaldo = null;
    this.caldo(0, 0);
  }

  // new without []: memory the program may write, not a block of the panel.
  presa(indirizzo, byte) {
    const k = this.dopo(indirizzo);
    if (this.altre.has(indirizzo)) this.inizi.splice(k - 1, 1);
    this.altre.set(indirizzo, indirizzo + Math.max(byte, 1));
    this.inizi.splice(this.dopo(indirizzo), 0, indirizzo);
  }

  // delete without []: true if it is a block of new[] (in use or kept), which
  // then is marked so; else that memory is no longer the program's.
  resa(indirizzo) {
    const b = this.elenco.find((x) => x.indirizzo === indirizzo && (!x.rilasciato || x.trattenuto));
    if (b !== undefined) {
      if (!b.rilasciato) b.conDelete = true;
      this.raffredda(b);
      return true;
    }
    if (this.altre.delete(indirizzo)) this.inizi.splice(this.dopo(indirizzo) - 1, 1);
    return false;
  }

  // How many starts of this.inizi are at or before indirizzo.
  dopo(indirizzo) {
    let da = 0;
    let a = this.inizi.length;
    while (da < a) {
      const mezzo = (da + a) >> 1;
      if (this.inizi[mezzo] <= indirizzo) da = mezzo + 1;
      else a = mezzo;
    }
    return da;
  }

  inAltra(indirizzo, fine) {
    const k = this.dopo(indirizzo) - 1;
    return k >= 0 && fine <= this.altre.get(this.inizi[k]);
  }

  // delete[] once more on a block already released.
  doppio(indirizzo) {
    const b = this.elenco.find((x) => x.indirizzo === indirizzo && x.rilasciato);
    if (b !== undefined) b.doppio = true;
  }

  // The program ends: a block not released by now never will be.
  finito() {
    for (const b of this.elenco) if (!b.rilasciato && b.perso === null) b.perso = 'fine';
  }

  // The screen was cleared: the released blocks belong to what is gone;
  // the live ones are still in memory, they stay.
  pulito() {
    this.elenco = this.elenco.filter((b) => !b.rilasciato);
  }

  // The program's stack and data, for the scan of the pointers: told once, at its first new[].
  memoriaDelProgramma(pilaBassa, pilaAlta, dati, fineDati) {
    this.confini = { pilaBassa, pilaAlta, dati, fineDati };
  }

  // At each stop the program passes (ferma: it pauses there): at full
  // speed the pointers are looked for here at most every 50 ms, and the
  // first few times after a block was made, until it is seen reached.
  // A scan reads the whole data (about 90 KB). The first blocks a program
  // makes are looked for at each of these moments; past them (a loop of
  // new[]), after a scan that took d ms the next waits 10 d at full speed,
  // so that the loop spends at most a tenth of its time in them. A stop
  // always scans.
  frenato() {
    return this.contati > VELMORAST_BLOCCHI_SEGUITI && performance.now() < this.prossimaScansione;
  }

  passando(base, ferma) {
    if (!this.scansione || (!ferma && this.frenato())) return;
    const nuovo = this.elenco.some((b) => !b.rilasciato && !b.visto && b.perso === null && b.cercato < 4);
    if (ferma || nuovo || performance.now() - this.ultimaScansione > 50) this.scandisci(base);
  }

  cerca(base) {
    if (this.scansione && !this.frenato()) this.scandisci(base);
  }

  // «non rilasciato» when the last pointer to a block is lost: a
  // conservative scan, as a garbage collector's, of the live stack (from the
  // frame base of the function that called the hook up), the data and what
  // those reach through the live blocks, for a word equal to an address
  // inside a block. A block is lost once it was reached and is no more; one
  // just made (its address still in the caller's hands) is not judged.
  scandisci(base) {
    this.ultimaScansione = performance.now();
    try {
      this.scandisciOra(base);
    } finally {
      this.prossimaScansione = performance.now() + 10 * (performance.now() - this.ultimaScansione);
    }
  }

  scandisciOra(base) {
    const c = this.confini;
    const vivi = this.elenco.filter((b) => !b.rilasciato && b.perso === null).sort((a, b) => a.indirizzo - b.indirizzo);
    if (c === null || vivi.length === 0) return;
    const parole = new Uint32Array(this.memoria(), 0, this.memoria().byteLength >> 2);
    const minimo = vivi[0].indirizzo;
    const massimo = Math.max(...vivi.map((b) => b.indirizzo + Math.max(b.byte, 1)));
    const raggiunti = new Set();
    const daGuardare = [];
    const trova = (v) => {
      let da = 0;
      let a = vivi.length - 1;
      while (da < a) {
        const mezzo = (da + a + 1) >> 1;
        if (vivi[mezzo].indirizzo <= v) da = mezzo;
        else a = mezzo - 1;
      }
      const b = vivi[da];
      return v >= b.indirizzo && v < b.indirizzo + Math.max(b.byte, 1) ? b : null;
    };
    const guarda = (da, a) => {
      const fine = Math.min(a >>> 2, parole.length);
      for (let k = Math.ceil(da / 4); k < fine; k++) {
        const v = parole[k];
        if (v < minimo || v >= massimo) continue;
        const b = trova(v);
        if (b !== null && !raggiunti.has(b)) {
          raggiunti.add(b);
          daGuardare.push(b);
        }
      }
    };
    guarda(base, c.pilaAlta);
    // The data, less the stack when it lies among them.
    if (c.pilaAlta <= c.dati || c.pilaBassa >= c.fineDati) guarda(c.dati, c.fineDati);
    else {
      guarda(c.dati, c.pilaBassa);
      guarda(c.pilaAlta, c.fineDati);
    }
    let letti = 0;
    while (daGuardare.length > 0 && letti < VELMORAST_SCANDITI) {
      const b = daGuardare.pop();
      const quanti = Math.min(b.byte, VELMORAST_SCANDITI - letti);
      letti += quanti;
      guarda(b.indirizzo, b.indirizzo + quanti);
    }
    // Past the limit of the scan nothing is said lost.
    if (daGuardare.length > 0) return;
    for (const b of vivi) {
      b.cercato++;
      if (raggiunti.has(b)) b.visto = true;
      else if (b.visto) b.perso = 'puntatore';
    }
  }

  nonMostrati() {
    return Math.max(0, this.elenco.length - VELMORAST_BLOCCHI_MOSTRATI);
  }

  // The blocks for the page: each with its bytes now (a released block
  // that malloc has again, as it was at delete[]), a mark for each byte (1
  // written since new[], 2 written after delete[]) and its guard bytes,
  // with those changed marked.
  stato() {
    return this.elenco.slice(-VELMORAST_BLOCCHI_MOSTRATI).map((b) => {
      if (typeof b.origine === 'function') b.origine = b.origine();
      const congelato = b.rilasciato && !b.trattenuto;
      const dati = congelato ? b.alRilascio : this.byte(b.indirizzo, b.mostrati);
      const guardia = congelato ? b.guardiaAlRilascio : this.byte(b.indirizzo + b.byte, this.guardia);
      let segni = new Uint8Array(dati.length);
      let guardiaCambiata;
      if (this.esatti) {
        segni = b.scritti.slice(0, dati.length);
        guardiaCambiata = b.guardiaScritta.slice(0, guardia.length);
      } else {
        for (let k = 0; k < dati.length; k++) {
          if (dati[k] !== b.iniziali[k]) segni[k] |= 1;
          if (b.rilasciato && b.alRilascio !== null && dati[k] !== b.alRilascio[k]) segni[k] |= 2;
        }
        guardiaCambiata = guardia.map((x) => (x !== VELMORAST_MOTIVO_GUARDIA ? 1 : 0));
      }
      return {
        numero: b.numero, indirizzo: b.indirizzo, byte: b.byte, dati, segni, guardia, guardiaCambiata,
        rilasciato: b.rilasciato, perso: b.perso, doppio: b.doppio, conDelete: b.conDelete, origine: b.origine,
        // Released but kept from malloc: its bytes are still the block's.
        trattenuto: b.trattenuto,
      };
    });
  }
}

export class VelmorastOsservatore {
  // invia(message, transfer): to the page (the messages are listed in lavoro.js).
  // opzioni.memoria(): the program's memory buffer now; opzioni.blocchi:
  // how the program's blocks are followed (VelmorastBlocchi's options).
  constructor(invia, opzioni) {
    this.invia = invia;
    this.memoria = opzioni.memoria;
    this.blocchi = new VelmorastBlocchi(opzioni.memoria, opzioni.blocchi);
    this.righe = { inizi: [], righe: [] };  // the lesson's line table, from the page
    this.posti = { funzioni: [] };  // the lesson's variables and their places, from the page
    this.cornice = null;      // { funzione, base }: the frame whose variables are shown
    this.rigaFermata = null;  // the line of the stop the program waits at, when the stack's is not it
    this.appenaLiberato = false;  // the stop right after delete[]
    this.passoPasso = false;  // step mode, as the page's button says
    this.riprendi = null;     // the program paused before an element
    this.fallito = null;      // bytes that new[] could not have
    this.perche = null;       // why the next stop is: { perche, indirizzo } (the panel's words)
    // The hook into the line discipline: hold the keys (true) while the
    // program pauses, or let them go. Set by velmorastTerminale.
    this.trattieni = () => {};
    // The Laboratorio's program, its stores rewritten (web/laboratorio/scritture.js):
    // how far its code moved, where the original's code ends, its
    // function names, whether its own code calls malloc; null: as linked.
    this.strumentato = null;
    // At most one state in this many ms at full speed (0: every one).
    this.fotogramma = opzioni.fotogramma || 0;
    this.inviato = -Infinity;
    this.rimandato = false;
    this.confiniScritture = null;  // { basso, heap } once the program said them
  }

  // The program runs rewritten: its stack offsets are taken back to the
  // original's, and every write is told.
  strumenta(strumentato) {
    this.strumentato = strumentato;
    this.blocchi.scritture();
  }

  // ----- from the page

  // null: none (no marks, no variables; the rest still works).
  lezione(righe, posti) {
    this.righe = righe || { inizi: [], righe: [] };
    this.posti = posti || { funzioni: [] };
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
    this.trattieni(false);
    this.manda(null, null);
    riprendi();
  }

  // ----- from the program (src/osservatore_pagina.cpp, src/osservatore_pagina.cpp)

  // base: the stack pointer, the frame base of the lesson's function that called.
  // The stack is taken now, its text (the costly part) only if the block is shown.
  creato(indirizzo, byte, base) {
    let origine = null;
    if (this.strumentato !== null) {
      const pila = new Error();
      origine = () => this.origine(pila.stack);
    }
    this.blocchi.creato(indirizzo, byte, base, origine);
    this.perche = { perche: 'new', indirizzo };
    this.fallito = null;
    this.dallaChiamata(base);
  }

  negato(byte, base) {
    this.fallito = byte;
    this.dallaChiamata(base);
  }

  // Called before free (the bytes as they are now are what the released block shows).
  rilasciato(indirizzo, base) {
    if (!this.blocchi.rilasciato(indirizzo, base)) return;
    this.perche = { perche: 'delete', indirizzo };
    this.dallaChiamata(base);
  }

  // After free. trattenuto: the block stays out of malloc's hands.
  liberato(indirizzo, base, trattenuto) {
    if (!this.blocchi.liberato(indirizzo, trattenuto)) return;
    this.appenaLiberato = true;
    this.perche = { perche: 'rilasciato', indirizzo };
    this.dallaChiamata(base);
  }

  // The state after a hook the program called: held back at full speed
  // within a frame (the stack, for its line and variables, is not even read).
  dallaChiamata(base) {
    if (this.fotogramma > 0 && performance.now() - this.inviato < this.fotogramma) {
      this.rimandato = true;
      return;
    }
    this.manda(this.chiamante(base), null);
  }

  // Stops: while a block lives, and once right after a release.
  // elemento: in the call to rand, before an element's write.
  pausaVoluta(base, elemento) {
    const dopoIlRilascio = this.appenaLiberato;
    this.appenaLiberato = false;
    const ferma = this.passoPasso && (this.blocchi.vivi() || dopoIlRilascio);
    this.blocchi.passando(base, ferma);
    if (!ferma) return false;
    const pila = this.chiamante(base);
    this.rigaFermata = elemento ? this.rigaDiRand(pila) : null;
    if (elemento) this.perche = { perche: 'elemento' };
    return true;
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
    this.trattieni(true);
    this.manda(this.pila(), 'passo', this.perche);
    this.perche = null;
  }

  // The program's stack and data, for the scan of the pointers.
  memoriaDelProgramma(pilaBassa, pilaAlta, dati, fineDati) {
    this.blocchi.memoriaDelProgramma(pilaBassa, pilaAlta, dati, fineDati);
  }

  // Out of the quarantine (the student's program).
  dimenticato(indirizzo) {
    this.blocchi.dimenticato(indirizzo);
  }

  // delete[] once more on a block already released.
  doppio(indirizzo, base) {
    this.blocchi.doppio(indirizzo);
    this.perche = { perche: 'doppio', indirizzo };
    this.dallaChiamata(base);
  }

  // A state held back at full speed leaves now (the worker calls it when
  // the program yields).
  aggiorna() {
    if (this.rimandato) this.manda(null, null);
  }

  // The program ends: a block not released by now never will be.
  finito() {
    this.rimandato = false;
    this.blocchi.finito();
    this.cornice = null;
    this.rigaFermata = null;
    this.stato({ fallito: this.fallito, riga: 0, attesa: null, variabili: null, pulito: false });
  }

  // ----- from the line discipline (velmorastTerminale)

  // The program wrote: the live blocks and the variables are read again.
  rileggi() {
    if (this.cornice !== null || this.blocchi.daRileggere()) this.manda(null, null);
  }

  // The program waits for input.
  inAttesa() {
    this.manda(this.pila(), 'ingresso');
  }

  // The screen was cleared: what the panel showed belongs to what is gone.
  pulito() {
    this.blocchi.pulito();
    this.fallito = null;
    this.cornice = null;
    this.stato({ fallito: null, riga: null, attesa: null, variabili: null, pulito: true });
  }

  // The call stack now; the innermost frame of the lesson is the function
  // that called the hook, and base is its frame base.
  chiamante(base) {
    const pila = this.pila();
    const riga = this.rigaDellaLezione(pila);
    const funzione = this.posti.funzioni.find((f) => riga >= f.righe[0] && riga <= f.righe[1]);
    this.cornice = funzione ? { funzione, base } : null;
    return pila;
  }

  // ----- to the page

  stato(resto) {
    this.invia({ tipo: 'stato', blocchi: this.blocchi.stato(), blocchiNonMostrati: this.blocchi.nonMostrati(), ...resto });
  }

  // The state: the blocks as they are in memory now, the failed allocation,
  // the lesson's line (null: the same as before) and what the program waits for.
  // fermata: why the program stops here, with a stop ({ perche, indirizzo }).
  manda(pila, attesa, fermata = null) {
    if (attesa === null && this.fotogramma > 0) {
      const ora = performance.now();
      if (ora - this.inviato < this.fotogramma) {
        this.rimandato = true;
        return;
      }
      this.inviato = ora;
    }
    this.rimandato = false;
    const variabili = this.variabili(pila === null && this.cornice !== null ? this.pila() : pila);
    let riga = null;
    if (pila !== null) riga = this.rigaFermata !== null ? this.rigaFermata : this.rigaDellaLezione(pila);
    this.stato({ fallito: this.fallito, riga, attesa, variabili, pulito: false, fermata });
  }

  // The variables of the watched frame, while it is on the stack: each with
  // its address, its value read from memory, or null out of its scope, and
  // the lines of its scope (the function's own, or a block's inside it).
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
      return { nome: v.nome, tipo: v.tipo, puntato: v.puntato || null, indirizzo, valore: inAmbito ? this.valore(v, indirizzo) : null, inAmbito, ambito: v.righe };
    });
    return { funzione: funzione.nome, righe: funzione.righe, base, riga, elenco };
  }

  // A value as its type lies in memory; null: a type the panel does not read.
  valore(v, indirizzo) {
    if (indirizzo === null || v.lettura === null) return null;
    const memoria = new DataView(this.memoria());
    if (indirizzo < 0 || indirizzo + (v.byte || 1) > memoria.byteLength) return null;
    switch (v.lettura) {
      case 'int': return memoria.getInt32(indirizzo, true);
      case 'unsigned': case 'puntatore': return memoria.getUint32(indirizzo, true);
      case 'bool': return memoria.getUint8(indirizzo) !== 0;
      case 'char': return memoria.getInt8(indirizzo);
      case 'double': return memoria.getFloat64(indirizzo, true);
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
    return righeDellaPila(this.righe, pila);
  }


  // The wasm offsets of the frames that called into JavaScript, innermost
  // first (of the module as linked: the rewritten one's, taken back).
  pila() {
    const pila = offsetDellaPila(new Error().stack);
    const st = this.strumentato;
    return st === null ? pila : pila.map((o) => o - st.spostamento).filter((o) => o < st.fineCodice);
  }

  // ----- the writes (the Laboratorio's program, rewritten)

  // A store the program makes outside its stack and data: marked in the
  // blocks. propria: the store is in the student's own code, where a write
  // outside every block the program has ends it, as a trap: into the heap
  // (unless that code takes memory from malloc, which the page does not
  // follow), or under the stack and the data (address 0 included).
  scritto(indirizzo, quanti, propria) {
    if (quanti === 0) return;
    const dentro = this.blocchi.scritto(indirizzo, quanti);
    const c = this.confiniScritture;
    if (!propria || dentro || c === null || indirizzo + quanti > this.memoria().byteLength) return;
    if (indirizzo < c.basso) throw new VelmorastScritturaFuori(indirizzo, 'bassa');
    if (indirizzo >= c.heap && !this.strumentato.usaMalloc) throw new VelmorastScritturaFuori(indirizzo, 'heap');
  }

  // The program's bounds, for the writes: under basso nothing is its.
  confini(basso, heap) {
    this.confiniScritture = { basso, heap };
  }

  presa(indirizzo, byte) {
    this.blocchi.presa(indirizzo, byte);
  }

  resa(indirizzo) {
    return this.blocchi.resa(indirizzo);
  }

  // What made a block, from the stack at new[]: null when the student's
  // code called new[] itself, else the function of the standard library
  // the student's code called (or, before main, the outermost one), by its
  // class: "std::vector", "std::basic_filebuf"...
  origine(testo) {
    const st = this.strumentato;
    if (st === null) return null;
    const cornici = pilaOriginale(testo, st);
    const propria = cornici.findIndex((c) => rigaA(this.righe, c.offset) > 0);
    let chi;
    if (propria === 0) return null;
    if (propria > 0) chi = cornici[propria - 1];
    else chi = cornici.filter((c) => !/^(_start|__main_void|__original_main|__wasm_call_ctors|main)$/.test(st.nomi.get(c.funzione) || '')).pop();
    if (chi === undefined) return null;
    const nome = st.nomi.get(chi.funzione) || '';
    if (/^operator new/.test(nome)) return null;
    return velmorastNomeBreve(nome);
  }
}
