// La console nella pagina, per la lezione (emscripten) e per la versione dello
// studente nel Laboratorio (wasm32-wasi): il programma gira in un Web Worker,
// che tiene la disciplina di riga del terminale (web/lavoro/tty.js), e lo
// raggiunge con le funzioni del worker di console_sistema.h. Qui si legge e
// si scrive soltanto: ciò che la pagina vede del programma passa
// dall'osservatore (osservatore_pagina.cpp).
#if defined(__EMSCRIPTEN__) || defined(__wasi__)

#include "console_sistema.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <locale.h>

namespace {

// pulisci_schermo ha scritto la pulizia: la scrittura che la porta al
// terminale lo dice poi al worker.
bool pulizia_in_uscita = false;

}  // namespace

void pulisci_schermo()
{
    // Il terminale della pagina è xterm: le stesse sequenze del terminale POSIX.
    // La pulizia esce insieme alla schermata che la segue, in una scrittura.
    nuova_schermata();
    std::cout << "\x1b[H\x1b[2J\x1b[3J";
    pulizia_in_uscita = true;
}

int leggi_ingresso(unsigned char* dove, std::size_t, int attesa_ms)
{
    int c = velmorast_byte_pronto();
    if (c == -1) {
        velmorast_attendi_byte(attesa_ms);
        c = velmorast_byte_pronto();
    }
    if (c == -1)
        return nessun_byte;
    if (c < 0)
        return c;  // fine_lettura
    // Un byte alla volta: ciò che il programma non ha ancora letto resta
    // al worker, come a un terminale.
    velmorast_consuma_byte();
    *dove = static_cast<unsigned char>(c);
    return 1;
}

bool scrivi_uscita(const char* dati, std::size_t quanti)
{
    // La pagina riceve sempre: non c'è un'uscita che si chiude o si riempie.
    velmorast_scrivi_terminale(dati, quanti);
    // Lo schermo pulito, dopo i byte che lo puliscono: il pannello si svuota.
    if (pulizia_in_uscita) {
        pulizia_in_uscita = false;
        velmorast_schermo_pulito();
    }
    return true;
}

void ripristina_console()
{
    velmorast_modo_tasti(0);
}

int leggi_tasto()
{
    // Prima il modo dei tasti, poi la domanda, come sul terminale POSIX.
    velmorast_modo_tasti(1);
    std::cout.flush();
    const int c = tasto_dai_byte();
    velmorast_modo_tasti(0);
    return c;
}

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

#ifdef __wasi__
namespace {

}  // namespace

extern "C" {
// Le scritture del programma fuori dalla pila e dai dati passano di qui: le
// chiamano le funzioni che il worker aggiunge al modulo prima di eseguirlo
// (web/laboratorio/scritture.js), che così sa ogni byte scritto.
DAL_WORKER(scrittura) void velmorast_scrittura(const void* dove, std::size_t byte, int propria);
}

namespace {

// Nel Laboratorio ogni scrittura va subito al worker, che le raccoglie: se
// il programma si ferma per un errore, ciò che ha stampato prima è già fuori
// dalla sua memoria, e printf e std::cout escono nell'ordine in cui sono
// scritti. Dopo la costruzione di std::cout (priorità 100 in libc++).
struct UscitaSenzaBuffer {
    UscitaSenzaBuffer() noexcept
    {
        (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
        std::cout.setf(std::ios::unitbuf);
        // Nessun byte: solo perché il collegamento tenga l'import.
        velmorast_scrittura(nullptr, 0, 0);
    }
};
__attribute__((init_priority(101))) UscitaSenzaBuffer senza_buffer;

}  // namespace

extern "C" {
// Lascia che il worker senta la pagina (Ferma, il terminale che disegna).
DAL_WORKER(cedi) void velmorast_cedi();

// La versione dello studente è compilata con -fsanitize-coverage=trace-pc:
// il compilatore chiama questa funzione in ogni blocco del suo codice, così
// anche un ciclo senza fine ogni tanto cede il passo al worker.
void __sanitizer_cov_trace_pc()
{
    static unsigned chiamate = 0;
    if (++chiamate % 65536 == 0)
        velmorast_cedi();
}
}
#endif

#ifdef __EMSCRIPTEN__
// Il programma non scrive mai date, ma libc++ collega strftime_l per il
// facet time_put di ogni locale, ed emscripten la darebbe in JavaScript:
// 4,7 KB nel worker che la pagina scarica. Questa la sostituisce; una lezione
// modificata che scrivesse una data (std::put_time) si fermerebbe dicendolo.
extern "C" std::size_t strftime_l(char*, std::size_t, const char*, const std::tm*, locale_t)
{
    (void)std::fputs("\nvelmorast: nel browser il programma non scrive date (strftime)\n", stderr);
    std::abort();
}
#endif

#endif
