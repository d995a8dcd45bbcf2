// La console nel browser: il programma gira in un Web Worker e parla con il
// terminale della pagina. La disciplina di riga (eco, Backspace, Invio, ciò
// che si scrive in anticipo) sta nel worker, in web/tty.js: qui si vedono
// solo i byte pronti da leggere, come da un terminale in modo canonico.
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
// La pagina segna intanto la riga della lezione che attende.
EM_JS(void, attendi_byte, (int attesa_ms), {
    return Asyncify.handleSleep(function(riprendi) {
        Module.velmorastMemoria.attesa();
        Module.velmorastTty.attendi(attesa_ms, riprendi);
    });
});

EM_JS(void, consuma_byte, (), { Module.velmorastTty.consuma(); });

// Con ciò che il programma scrive la pagina rilegge l'array dalla memoria.
EM_JS(void, scrivi_terminale, (const char* dati, std::size_t quanti), {
    Module.velmorastTty.scrivi(HEAPU8.slice(dati, dati + quanti));
    Module.velmorastMemoria.guarda();
});

// Passo passo: la pagina vuole che il programma si fermi prima del prossimo
// elemento? Se sì, attendi_passo lo sospende finché si preme «Avanti», come
// attendi_byte per un tasto (anche questa è in ASYNCIFY_IMPORTS).
EM_JS(int, fermarsi, (), { return Module.velmorastMemoria.fermarsi() ? 1 : 0; });
EM_JS(void, attendi_passo, (), {
    return Asyncify.handleSleep(function(riprendi) { Module.velmorastMemoria.passo(riprendi); });
});
EM_JS(void, estratto, (), { Module.velmorastMemoria.estratto(); });

EM_JS(void, modo_tasti, (int attivo), { Module.velmorastTty.modoTasti(attivo != 0); });

// La pagina segna la chiamata che legge il tasto anche quando non attende,
// perché il tasto era già stato premuto.
EM_JS(void, segna_lettura_tasto, (), { Module.velmorastMemoria.attesa(); });

}  // namespace

// Ogni elemento dell'array nasce da un numero estratto: il collegamento manda
// qui le chiamate a rand della lezione (-Wl,--wrap=rand), e così il passo si
// ferma subito prima che il programma scriva l'elemento.
extern "C" int __real_rand();
extern "C" int __wrap_rand()
{
    if (fermarsi()) {
        std::cout.flush();  // la riga dell'elemento di prima è già sullo schermo
        attendi_passo();
    }
    const int r = __real_rand();
    estratto();
    return r;
}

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
    segna_lettura_tasto();
    const int c = tasto_dai_byte();
    modo_tasti(0);
    return c;
}

#endif
