'use strict';
// The Laboratorio's hook in the page (built as laboratorio.js beside it):
// the first press of «Modifica» loads the Laboratorio itself
// (laboratorio/laboratorio.js), which takes the button from then on, and so
// does an address with a shared text (#condiviso=..., made by «Condividi»),
// at the load or when it comes later. Until then the page fetches nothing of it.
(() => {
  const modifica = document.getElementById('modifica');
  const condiviso = () => location.hash.startsWith('#condiviso=');
  const alFrammento = () => { if (condiviso()) carica(); };
  const attendi = () => {
    modifica.addEventListener('click', carica);
    window.addEventListener('hashchange', alFrammento);
  };
  function carica() {
    modifica.removeEventListener('click', carica);
    window.removeEventListener('hashchange', alFrammento);
    const script = document.createElement('script');
    script.src = 'laboratorio/laboratorio.js';
    script.onerror = () => {
      script.remove();
      attendi();
      modifica.title = 'Il Laboratorio non si è potuto scaricare: controlla la connessione e riprova.';
      document.getElementById('stato').textContent = modifica.title;
    };
    document.head.append(script);
  }
  if (condiviso()) carica();
  else attendi();
})();
