// The run controller: one program at a time runs, in a worker of its own,
// the lesson's (at the load and with «Ricomincia») or the student's (the
// Laboratorio's «Esegui»). Here it starts, its messages are dispatched
// (listed in web/lavoro/lavoro.js and web/laboratorio/esecuzione.js), and
// the run ends, however it comes. What is the starter's own (its worker and
// first message, the panel's options, the texts of its end, what it does
// after) comes in a description (collega).
import { memoria } from './pannello.js';
import { sorgente } from './sorgente.js';
import { storia } from './storia.js';
import { terminale } from './terminale.js';
import { inAttesaDi } from './tasti.js';

const stato = document.getElementById('stato');
// The lesson's download and its first worker, begun in the head (programma.js).
const inizio = window.velmorast.inizio;
const daFile = location.protocol === 'file:';
// What the terminal keeps of a run for «Indietro»: a program that writes
// without end must not fill the tab.
const STORIA_MASSIMA = 8 * 1024 * 1024;

// The page's run, in one place.
export const corsa = {
  programma: null,   // the running worker
  avvio: 0,          // which start is the current one
  avviando: false,   // between «Ricomincia» (or the load) and the worker
  tastiPrima: [],    // keys typed meanwhile, in order
  programmaPronto: inizio.pronto,  // the lesson's files, compiled: { script, modulo }
};

// Ends the run: what it showed stays, the page says how it ended.
export function concludi(testo) {
  memoria.ferma();
  if (corsa.programma !== null) corsa.programma.terminate();
  corsa.programma = null;
  inAttesaDi(false);
  stato.textContent = testo;
}

// What ran ends here: an empty terminal and panel. Gives the new start's number.
function azzera(avviando) {
  const questo = ++corsa.avvio;
  if (corsa.programma !== null) corsa.programma.terminate();
  corsa.programma = null;
  corsa.tastiPrima = [];
  corsa.avviando = avviando;
  memoria.avvia(null);
  inAttesaDi(false);
  storia.azzera();
  return questo;
}

// The program in lavoratore becomes the one that runs. d says:
//   avvia: [message, transfer] its first message (null: it has it already)
//   pannello: the memory panel's options (memoria.avvia)
//   conferma: it waits for the terminal, told of each write once drawn
//   uscita(): told before each output (the Laboratorio's timing)
//   fine(m), interrotto, errore: the status at its end: main returned or
//     trapped (fine's message), Ctrl-C, an error in the browser
//   alErrore(evento): told of each error of the worker, first
//   finito(): after it ended by itself
function collega(lavoratore, d) {
  corsa.programma = lavoratore;
  const invia = (messaggio) => lavoratore.postMessage(messaggio);
  if (d.avvia) lavoratore.postMessage(...d.avvia);
  memoria.avvia(invia, d.pannello);
  for (const testo of corsa.tastiPrima) invia({ tipo: 'tasti', testo });
  corsa.tastiPrima = [];
  const finisci = (testo) => {
    if (corsa.programma === lavoratore) concludi(testo);
    if (d.finito) d.finito();
  };
  const dalProgramma = {
    uscita(m) {
      if (d.uscita) d.uscita();
      const quanti = m.byte.length;
      // Kept for «Indietro»; the empty write's callback comes once xterm
      // has drawn what came before it.
      memoria.alPresente();
      if (storia.lunghezza < STORIA_MASSIMA) storia.scrivi(m.byte);
      else terminale.write(m.byte);
      if (d.conferma) terminale.write('', () => { if (corsa.programma === lavoratore) invia({ tipo: 'scritto', quanti }); });
    },
    stato: (m) => memoria.ricevi(m),
    modo: (m) => inAttesaDi(m.tasti),
    fine: (m) => finisci(d.fine(m)),
    // Ctrl-C, as on a terminal: the program ends at once.
    interrotto: () => finisci(d.interrotto),
  };
  lavoratore.onmessage = (evento) => {
    if (corsa.programma !== lavoratore) return;
    const tipo = evento.data && evento.data.tipo;
    if (!Object.prototype.hasOwnProperty.call(dalProgramma, tipo)) throw new Error(`page: unknown message ${JSON.stringify(tipo)}`);
    dalProgramma[tipo](evento.data);
  };
  lavoratore.onerror = (evento) => {
    if (d.alErrore) d.alErrore(evento);
    if (corsa.programma !== lavoratore) return;
    console.error(evento.message);
    finisci(d.errore);
  };
}

// The lesson's end, said by the page.
const LEZIONE = {
  fine: (m) => (m.codice === 0
    ? "L'esercizio è terminato. Premi «Ricomincia» per una nuova prova."
    : "L'esercizio è terminato con un errore (codice " + m.codice + '). Premi «Ricomincia».'),
  interrotto: "L'esercizio è stato interrotto con Ctrl-C. Premi «Ricomincia» per una nuova prova.",
  errore: "L'esercizio si è interrotto per un errore nel browser. Premi «Ricomincia» per riprovare.",
};

// The lesson, from the start.
export async function avvia() {
  inizio.preso = true;
  const questo = azzera(true);
  if (daFile) {
    corsa.avviando = false;
    stato.textContent = 'Questa pagina va aperta attraverso un server web, non dal file: per esempio con ' +
      '«python3 -m http.server -d build-web» nella cartella del progetto, poi http://localhost:8000/ nel browser.';
    return;
  }
  stato.textContent = 'Esercizio in corso.';
  if (corsa.programmaPronto === null) corsa.programmaPronto = inizio.scarica();
  let pronto;
  try {
    pronto = await corsa.programmaPronto;
  } catch (errore) {
    corsa.programmaPronto = null;  // the next «Ricomincia» downloads it again
    if (questo !== corsa.avvio) return;
    corsa.avviando = false;
    stato.textContent = "L'esercizio non è potuto partire: " + errore.message + '. ' +
      (errore.consiglio || 'Controlla la connessione e premi «Ricomincia» per riprovare.');
    return;
  }
  if (questo !== corsa.avvio) return;
  corsa.avviando = false;
  // The first run's worker may be running already (programma.js).
  const partenza = inizio.partenza;
  const anticipata = partenza !== null && partenza.pronto === pronto ? partenza : null;
  if (partenza !== null && anticipata === null) partenza.lavoratore.terminate();
  inizio.partenza = null;
  const lavoratore = anticipata !== null ? anticipata.lavoratore : new Worker(pronto.script);
  const avviaMessaggio = { tipo: 'avvia', modulo: pronto.modulo, righe: sorgente.righe, posti: sorgente.posti };
  collega(lavoratore, { ...LEZIONE, avvia: anticipata === null ? [avviaMessaggio] : null });
  // What it said before the page took it, in its order.
  if (anticipata !== null) {
    for (const evento of anticipata.eventi) {
      if (corsa.programma !== lavoratore) break;
      if (evento.type === 'error') lavoratore.onerror(evento);
      else lavoratore.onmessage(evento);
    }
  }
}

// Another program (the Laboratorio's): crea() makes its worker once what
// ran has ended; d as for collega, with inCorso, the status while it runs.
export function avviaProgramma(crea, d) {
  azzera(false);
  const lavoratore = crea();
  collega(lavoratore, d);
  stato.textContent = d.inCorso;
  return lavoratore;
}

// Keys reach only a running program (or one starting); after the end the
// terminal keeps them.
export function manda(testo) {
  if (corsa.programma !== null) corsa.programma.postMessage({ tipo: 'tasti', testo });
  else if (corsa.avviando) corsa.tastiPrima.push(testo);
}
