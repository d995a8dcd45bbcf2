// La console nel browser: il programma gira in un Web Worker e parla con il
// terminale della pagina. La disciplina di riga (eco, Backspace, Invio, ciò
// che si scrive in anticipo) sta nel worker, in web/lavoro/tty.js: qui si
// vedono solo i byte pronti da leggere, come da un terminale in modo
// canonico. Qui si legge e si scrive soltanto: ciò che la pagina vede del
// programma passa dall'osservatore (osservatore_web.cpp e il worker).
#ifdef __EMSCRIPTEN__

#include "console_sistema.h"

#include <emscripten.h>

#include <cstddef>
#include <iostream>

namespace {

// Il primo byte pronto, senza attendere: -1 se non ce n'è, fine_lettura per
// Ctrl-D su una riga vuota (consumato qui, come un read() che dà 0).
EM_JS(int, byte_pronto, (), { return Module.velmorastTty.primo(); });

// Attende un byte al più attesa_ms (se non è negativa). Il programma si
// sospende e il worker intanto riceve i tasti: per questo è in ASYNCIFY_IMPORTS.
EM_JS(void, attendi_byte, (int attesa_ms), {
    return Asyncify.handleSleep(
        function(riprendi) { Module.velmorastTty.attendi(attesa_ms, riprendi); });
});

EM_JS(void, consuma_byte, (), { Module.velmorastTty.consuma(); });

EM_JS(void, scrivi_terminale, (const char* dati, std::size_t quanti),
      { Module.velmorastTty.scrivi(HEAPU8.slice(dati, dati + quanti)); });

// Il modo dei tasti: acceso per tutta la lettura di un tasto.
EM_JS(void, modo_tasti, (int attivo), { Module.velmorastTty.modoTasti(attivo != 0); });

}  // namespace

void pulisci_schermo()
{
    // Il terminale della pagina è xterm: le stesse sequenze del terminale POSIX.
    nuova_schermata();
    std::cout << "\x1b[H\x1b[2J\x1b[3J";
}

int leggi_ingresso(unsigned char* dove, std::size_t, int attesa_ms)
{
    int c = byte_pronto();
    if (c == -1) {
        attendi_byte(attesa_ms);
        c = byte_pronto();
    }
    if (c == -1)
        return nessun_byte;
    if (c < 0)
        return c;  // fine_lettura
    // Un byte alla volta: ciò che il programma non ha ancora letto resta
    // alla pagina, come a un terminale.
    consuma_byte();
    *dove = static_cast<unsigned char>(c);
    return 1;
}

bool scrivi_uscita(const char* dati, std::size_t quanti)
{
    // La pagina riceve sempre: non c'è un'uscita che si chiude o si riempie.
    scrivi_terminale(dati, quanti);
    return true;
}

void ripristina_console()
{
    modo_tasti(0);
}

bool ingresso_terminale()
{
    return true;  // il terminale della pagina
}

bool ingresso_utf8()
{
    return true;
}

bool byte_di_testa(unsigned char)
{
    return false;
}

int leggi_tasto()
{
    // Prima il modo dei tasti, poi la domanda, come sul terminale POSIX.
    modo_tasti(1);
    std::cout.flush();
    const int c = tasto_dai_byte();
    modo_tasti(0);
    return c;
}

#endif
