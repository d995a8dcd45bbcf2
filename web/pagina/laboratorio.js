// The Laboratorio's hook in the page (a module beside it, laboratorio.js,
// which the build marks with the Laboratorio's version): the first press of
// «Modifica» loads the Laboratorio itself (laboratorio/laboratorio.js, a
// module), which takes the button from then on, and so does an address
// with a shared text (#condiviso=..., made by «Condividi»), at the load or
// when it comes later. Until then the page fetches nothing of it.
// pagina: what the Laboratorio uses of the page (pagina.js).
export function gancio(pagina) {
  const modifica = document.getElementById('modifica');
  const condiviso = () => location.hash.startsWith('#condiviso=');
  const alFrammento = () => { if (condiviso()) carica(); };
  const attendi = () => {
    modifica.addEventListener('click', carica);
    window.addEventListener('hashchange', alFrammento);
  };
  // A module that could not be fetched is not asked for again under the
  // same address: each try after a failure has one of its own.
  let tentativi = 0;
  function carica() {
    modifica.removeEventListener('click', carica);
    window.removeEventListener('hashchange', alFrammento);
    const dove = tentativi === 0 ? './laboratorio/laboratorio.js' : `./laboratorio/laboratorio.js?tentativo=${tentativi}`;
    tentativi++;
    import(dove).then((laboratorio) => laboratorio.apri(pagina), (errore) => {
      console.error(errore);
      attendi();
      modifica.title = 'Il Laboratorio non si è potuto scaricare: controlla la connessione e riprova.';
      document.getElementById('stato').textContent = modifica.title;
    });
  }
  if (condiviso()) carica();
  else attendi();
}
