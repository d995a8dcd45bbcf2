// A new version of the page (a teacher rebuilt it): the service worker
// (sw.js) installs it beside the one that runs and waits. The page says so,
// with a button that lets it take over and loads the page again; until
// then everything comes from the version already here, so nothing mixes.

const avvisoVersione = document.getElementById('aggiornamento');
let caricaNuova = false;  // the reload is the student's choice, not the first install's

function mostraNuovaVersione(lavoratore) {
  if (avvisoVersione.childElementCount > 0) return;
  const testo = document.createElement('span');
  testo.textContent = "È disponibile una nuova versione dell'esercizio. Caricarla fa ricominciare la prova.";
  const pulsante = document.createElement('button');
  pulsante.type = 'button';
  pulsante.textContent = 'Carica la nuova versione';
  pulsante.addEventListener('click', () => {
    caricaNuova = true;
    pulsante.setAttribute('aria-disabled', 'true');
    lavoratore.postMessage({ tipo: 'attiva' });
  });
  avvisoVersione.replaceChildren(testo, ' ', pulsante);
}

// A worker installed while an older one controls this page is a new version.
function seguiInstallazione(lavoratore) {
  const vedi = () => {
    if (lavoratore.state === 'installed' && navigator.serviceWorker.controller !== null) mostraNuovaVersione(lavoratore);
  };
  lavoratore.addEventListener('statechange', vedi);
  vedi();
}

if ('serviceWorker' in navigator && location.protocol !== 'file:') {
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (caricaNuova) location.reload();
  });
  navigator.serviceWorker.ready.then((registrazione) => {
    if (registrazione.waiting) seguiInstallazione(registrazione.waiting);
    if (registrazione.installing) seguiInstallazione(registrazione.installing);
    registrazione.addEventListener('updatefound', () => seguiInstallazione(registrazione.installing));
  }).catch(() => {});
}
