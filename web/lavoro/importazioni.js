// The functions the lesson's program imports from its worker (module
// "velmorast"), for em++ --js-library: the same ones, by the same names, that
// the Laboratorio's program imports (web/laboratorio/esecuzione.js), declared
// with DAL_WORKER in src/console_sistema.h and src/osservatore_pagina.cpp.
// Emscripten puts them among its own imports (module "env"): lavoro.js hands
// those to the program as "velmorast" too. Each forwards to the worker's line discipline
// (Module.velmorastTty, tty.js) or its watcher (Module.velmorastOsservatore,
// osservatore.js), which web/lavoro/lavoro.js sets. The two that suspend the
// program (Asyncify.handleSleep) are in ASYNCIFY_IMPORTS (scripts/web-build.sh).
// Emscripten copies each function's text into velmorast.js: plain functions,
// as its library format wants them. i32 arrive signed: addresses and sizes
// are made unsigned.
/* global mergeInto, LibraryManager, Module, Asyncify, HEAPU8 */
mergeInto(LibraryManager.library, {
  // ----- the console (src/console_pagina.cpp)
  byte_pronto: function() { return Module.velmorastTty.primo(); },
  attendi_byte: function(attesaMs) {
    return Asyncify.handleSleep(function(riprendi) { Module.velmorastTty.attendi(attesaMs, riprendi); });
  },
  consuma_byte: function() { Module.velmorastTty.consuma(); },
  scrivi_terminale: function(dati, quanti) { Module.velmorastTty.scrivi(HEAPU8.slice(dati, dati + quanti)); },
  modo_tasti: function(attivo) { Module.velmorastTty.modoTasti(attivo !== 0); },
  schermo_pulito: function() { Module.velmorastOsservatore.pulito(); },

  // ----- the watcher (src/osservatore_pagina.cpp); base: the caller's stack pointer
  blocco_creato: function(dove, byte, base) { Module.velmorastOsservatore.creato(dove >>> 0, byte >>> 0, base >>> 0); },
  blocco_negato: function(byte, base) { Module.velmorastOsservatore.negato(byte >>> 0, base >>> 0); },
  blocco_rilasciato: function(dove, base) { Module.velmorastOsservatore.rilasciato(dove >>> 0, base >>> 0); },
  blocco_liberato: function(dove, base, trattenuto) {
    Module.velmorastOsservatore.liberato(dove >>> 0, base >>> 0, trattenuto !== 0);
  },
  blocco_dimenticato: function(dove) { Module.velmorastOsservatore.dimenticato(dove >>> 0); },
  blocco_doppio: function(dove, base) { Module.velmorastOsservatore.doppio(dove >>> 0, base >>> 0); },
  pausa_voluta: function(base, elemento) {
    return Module.velmorastOsservatore.pausaVoluta(base >>> 0, elemento !== 0) ? 1 : 0;
  },
  attendi_passo: function() {
    return Asyncify.handleSleep(function(riprendi) { Module.velmorastOsservatore.pausa(riprendi); });
  },
});
