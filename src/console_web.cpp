// La console nel browser: il programma gira in un Web Worker, e il terminale
// della pagina (in console.cpp, lo stesso del Laboratorio) raggiunge il worker
// con queste funzioni JavaScript. Qui si legge e si scrive soltanto: ciò che
// la pagina vede del programma passa dall'osservatore (osservatore_web.cpp).
#ifdef __EMSCRIPTEN__

#include "console_sistema.h"

#include <emscripten.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale.h>

// Le funzioni del worker che console.cpp usa per il terminale della pagina.

EM_JS(int, velmorast_byte_pronto, (), { return Module.velmorastTty.primo(); });

// Il programma si sospende e il worker intanto riceve i tasti: per questo è
// in ASYNCIFY_IMPORTS.
EM_JS(void, velmorast_attendi_byte, (int attesa_ms), {
    return Asyncify.handleSleep(
        function(riprendi) { Module.velmorastTty.attendi(attesa_ms, riprendi); });
});

EM_JS(void, velmorast_consuma_byte, (), { Module.velmorastTty.consuma(); });

EM_JS(void, velmorast_scrivi_terminale, (const char* dati, std::size_t quanti),
      { Module.velmorastTty.scrivi(HEAPU8.slice(dati, dati + quanti)); });

EM_JS(void, velmorast_modo_tasti, (int attivo), { Module.velmorastTty.modoTasti(attivo != 0); });

// L'ingresso è il terminale della pagina, in UTF-8.
bool ingresso_terminale()
{
    return true;
}

bool ingresso_utf8()
{
    return true;
}

bool byte_di_testa(unsigned char)
{
    return false;
}

// Il programma non scrive mai date, ma libc++ collega strftime_l per il
// facet time_put di ogni locale, ed emscripten la darebbe in JavaScript:
// 4,7 KB nel worker che la pagina scarica. Questa la sostituisce; una lezione
// modificata che scrivesse una data (std::put_time) si fermerebbe dicendolo.
extern "C" std::size_t strftime_l(char*, std::size_t, const char*, const std::tm*, locale_t)
{
    std::fputs("\nvelmorast: nel browser il programma non scrive date (strftime)\n", stderr);
    std::abort();
}

#endif
