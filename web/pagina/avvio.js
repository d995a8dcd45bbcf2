'use strict';
// The run's life: the program started in a worker (at the load and with
// «Ricomincia»), the worker's messages (listed in web/lavoro/lavoro.js), and
// the end of the run, however it comes.

const stato = document.getElementById('stato');
let programma = null;  // the running worker
let avvio = 0;         // which start is the current one
let avviando = false;  // between «Ricomincia» (or the load) and the worker
let tastiPrima = [];   // keys typed meanwhile, in order

// Ends the run: what it showed stays, the page says how it ended.
function concludi(testo) {
  memoria.ferma();
  if (programma !== null) programma.terminate();
  programma = null;
  inAttesaDi(false);
  stato.textContent = testo;
}

// The worker's messages, by `tipo`.
const dalProgramma = {
  uscita: (m) => {
    memoria.alPresente();
    storia.scrivi(m.byte);
  },
  stato: (m) => memoria.ricevi(m),
  modo: (m) => inAttesaDi(m.tasti),
  fine: (m) => concludi(m.codice === 0
    ? "L'esercizio è terminato. Premi «Ricomincia» per una nuova prova."
    : "L'esercizio è terminato con un errore (codice " + m.codice + '). Premi «Ricomincia».'),
  // Ctrl-C, as on a terminal: the program ends at once.
  interrotto: () => concludi("L'esercizio è stato interrotto con Ctrl-C. Premi «Ricomincia» per una nuova prova."),
};

async function avvia() {
  const questo = ++avvio;
  if (programma !== null) programma.terminate();
  programma = null;
  tastiPrima = [];
  avviando = true;
  memoria.avvia(null);
  inAttesaDi(false);
  storia.azzera();
  if (daFile) {
    avviando = false;
    stato.textContent = 'Questa pagina va aperta attraverso un server web, non dal file: per esempio con ' +
      '«python3 -m http.server -d build-web» nella cartella del progetto, poi http://localhost:8000/ nel browser.';
    return;
  }
  stato.textContent = 'Esercizio in corso.';
  if (programmaPronto === null) programmaPronto = scaricaProgramma();
  let pronto;
  try {
    pronto = await programmaPronto;
  } catch (errore) {
    programmaPronto = null;  // the next «Ricomincia» downloads it again
    if (questo !== avvio) return;
    avviando = false;
    stato.textContent = "L'esercizio non è potuto partire: " + errore.message + '. ' +
      (errore.consiglio || 'Controlla la connessione e premi «Ricomincia» per riprovare.');
    return;
  }
  if (questo !== avvio) return;
  avviando = false;
  // The first run's worker may be running already (programma.js).
  const anticipata = partenza !== null && partenza.pronto === pronto ? partenza : null;
  if (partenza !== null && anticipata === null) partenza.lavoratore.terminate();
  partenza = null;
  const lavoratore = anticipata !== null ? anticipata.lavoratore : new Worker(pronto.script);
  programma = lavoratore;
  const invia = (messaggio) => lavoratore.postMessage(messaggio);
  if (anticipata === null) invia({ tipo: 'avvia', modulo: pronto.modulo, righe: sorgente.righe, posti: sorgente.posti });
  memoria.avvia(invia);
  for (const testo of tastiPrima) invia({ tipo: 'tasti', testo });
  tastiPrima = [];
  lavoratore.onmessage = (evento) => {
    if (programma !== lavoratore) return;
    const tipo = evento.data && evento.data.tipo;
    if (!Object.prototype.hasOwnProperty.call(dalProgramma, tipo)) throw new Error(`page: unknown message ${JSON.stringify(tipo)}`);
    dalProgramma[tipo](evento.data);
  };
  lavoratore.onerror = (evento) => {
    if (programma !== lavoratore) return;
    console.error(evento.message);
    concludi("L'esercizio si è interrotto per un errore nel browser. Premi «Ricomincia» per riprovare.");
  };
  // What it said before the page took it, in its order.
  if (anticipata !== null) {
    for (const evento of anticipata.eventi) {
      if (programma !== lavoratore) break;
      if (evento.type === 'error') lavoratore.onerror(evento);
      else lavoratore.onmessage(evento);
    }
  }
}

// Keys reach only a running program (or one starting); after the end the
// terminal keeps them.
function manda(testo) {
  if (programma !== null) programma.postMessage({ tipo: 'tasti', testo });
  else if (avviando) tastiPrima.push(testo);
}

document.getElementById('ricomincia').addEventListener('click', () => {
  avvia();
  terminale.focus();
});
avvia();
