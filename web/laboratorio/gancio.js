'use strict';
// The Laboratorio's hook in the page (built as laboratorio.js beside it):
// the first press of «Modifica» loads the Laboratorio itself
// (laboratorio/laboratorio.js), which takes the button from then on. Until
// then the page fetches nothing of it.
(() => {
  const modifica = document.getElementById('modifica');
  const carica = () => {
    modifica.removeEventListener('click', carica);
    const script = document.createElement('script');
    script.src = 'laboratorio/laboratorio.js';
    script.onerror = () => {
      script.remove();
      modifica.addEventListener('click', carica);
      modifica.title = 'Il Laboratorio non si è potuto scaricare: controlla la connessione e riprova.';
      document.getElementById('stato').textContent = modifica.title;
    };
    document.head.append(script);
  };
  modifica.addEventListener('click', carica);
})();
