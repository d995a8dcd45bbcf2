// The page's service worker: after one visit every file of the page comes
// from its cache, so the page loads and runs with no network. The cache is
// named after the build (web/strumenti/versione.js writes the name and the list when
// it copies this file), so a new build installs beside the old one. The
// first one takes over at once; a later one waits, while the page that
// runs keeps its own files, until the page asks for it (its «Carica la
// nuova versione», aggiornamento.js), or until no page of the old one is
// open; then it drops the old cache.
'use strict';
const CACHE = 'velmorast-@VERSIONE@';
const FILE = @FILE@;

self.addEventListener('install', (evento) => {
  // no-cache: the browser's HTTP cache may hold the files of the build before.
  // The page comes once, as ./, and is kept under its name too.
  evento.waitUntil(caches.open(CACHE)
    .then(async (cache) => {
      await cache.addAll(FILE.filter((f) => f !== 'index.html').map((f) => new Request(f, { cache: 'no-cache' })));
      const pagina = await cache.match('./');
      if (pagina && FILE.includes('index.html')) await cache.put('index.html', pagina);
    })
    .then(() => (self.registration.active === null ? self.skipWaiting() : undefined)));
});

self.addEventListener('message', (evento) => {
  if (evento.data && evento.data.tipo === 'attiva') self.skipWaiting();
});

self.addEventListener('activate', (evento) => {
  evento.waitUntil(caches.keys()
    .then((nomi) => Promise.all(nomi.filter((n) => n.startsWith('velmorast-') && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (evento) => {
  const richiesta = evento.request;
  if (richiesta.method !== 'GET' || new URL(richiesta.url).origin !== self.location.origin) return;
  if (laboratorio(evento)) return;
  evento.respondWith(caches.open(CACHE).then(async (cache) => {
    const trovata = await cache.match(richiesta, { ignoreSearch: true });
    return trovata || fetch(richiesta);
  }));
});

// The Laboratorio's compiler (laboratorio/, about 25 MB) is not fetched at
// install: it is kept in a cache of its own after its first use, named
// after the build, so a new build drops it with the rest.
function laboratorio(evento) {
  if (!new URL(evento.request.url).pathname.includes('/laboratorio/')) return false;
  evento.respondWith(caches.open(CACHE + '-laboratorio').then(async (cache) => {
    const trovata = await cache.match(evento.request, { ignoreSearch: true });
    if (trovata) return trovata;
    const risposta = await fetch(evento.request);
    if (risposta.ok) await cache.put(evento.request, risposta.clone());
    return risposta;
  }));
  return true;
}
