// The program's files. They are fetched and compiled once: every start after
// that, with «Ricomincia», needs no network. This runs first in the page's
// head, so that the program and the terminal's script arrive together. A download
// that failed is tried again at the next «Ricomincia». The messages are the
// page's own, in Italian. After the first visit the service worker keeps
// every file of the page: the page loads and runs with no network.
function scaricaProgramma() {
  // A file the server does not have is not the network's fault: the
  // message says what is missing, and who can put it there.
  const mancante = (file, r) => Object.assign(new Error(file + ' non si trova sul server (risposta ' + r.status + ')'), {
    consiglio: "Manca un file dell'esercizio: chi lo pubblica deve copiare sul server tutta la cartella build-web. " +
      'Poi premi «Ricomincia» per riprovare.',
  });
  const rifiutato = (file, r) => Object.assign(new Error('il server ha risposto con un errore a ' + file + ' (risposta ' + r.status + ')'), {
    consiglio: 'Riprova tra poco con «Ricomincia».',
  });
  const scarica = (file, come) => fetch(file).then(
    (r) => (r.ok ? r[come]() : Promise.reject(r.status === 404 || r.status === 410 ? mancante(file, r) : rifiutato(file, r))),
    () => Promise.reject(new Error('non è stato possibile scaricare ' + file + ': la rete non risponde')));
  const pronto = Promise.all([scarica('velmorast.js', 'blob'), scarica('velmorast.wasm', 'arrayBuffer')])
    .then(async ([script, wasm]) => {
      let modulo;
      try {
        modulo = await WebAssembly.compile(wasm);
      } catch (errore) {
        throw new Error('il browser non è riuscito a compilare il programma (WebAssembly)', { cause: errore });
      }
      return { script: URL.createObjectURL(new Blob([script], { type: 'text/javascript' })), modulo };
    });
  pronto.catch(() => {});  // said by avvia, which may come after the failure
  return pronto;
}

// The first run's worker starts as soon as the program is compiled, while
// the terminal's script may still be on its way: when avvia (avvio.js) takes
// it, the first screen is already there, in the messages it kept. It needs
// the lesson's line table and places, in the body: if the parser has not got
// past them yet (the source's section comes after them), avvia starts the
// worker as it starts every other one.
function partenzaAnticipata(pronto) {
  const righe = document.getElementById('righe');
  const posti = document.getElementById('posti');
  if (righe === null || posti === null || document.getElementById('sorgente') === null) return null;
  const avvia = { tipo: 'avvia', modulo: pronto.modulo, righe: JSON.parse(righe.textContent), posti: JSON.parse(posti.textContent) };
  const lavoratore = new Worker(pronto.script);
  const partenza = { lavoratore, pronto, eventi: [] };
  lavoratore.onmessage = (evento) => partenza.eventi.push(evento);
  lavoratore.onerror = (evento) => partenza.eventi.push(evento);
  lavoratore.postMessage(avvia);
  return partenza;
}
// From the file itself the browser loads nothing: the page says so instead.
const daFile = location.protocol === 'file:';
const programmaPronto = daFile ? null : scaricaProgramma();
// What the run controller (avvio.js, in the body) takes over: the download,
// how to make it again, and the first worker if it started early (not once
// the controller has begun its first start).
const inizio = { scarica: scaricaProgramma, pronto: programmaPronto, partenza: null, preso: false };
// The page's handle, for its scripts in the body and for the tests and the
// measurements (pagina.js adds the rest).
window.velmorast = { inizio };
if (programmaPronto !== null) {
  programmaPronto.then((pronto) => {
    if (!inizio.preso) inizio.partenza = partenzaAnticipata(pronto);
  }, () => {});
}

// The service worker's copies of the files are fetched after the load and
// after the program's download, so that they do not share a slow line with
// what the first prompt waits for.
if ('serviceWorker' in navigator && !daFile) {
  const caricata = new Promise((resolve) => window.addEventListener('load', resolve, { once: true }));
  Promise.all([caricata, programmaPronto.catch(() => {})]).then(() => {
    navigator.serviceWorker.register('sw.js').catch((errore) => console.warn('service worker:', errore.message));
  });
}
