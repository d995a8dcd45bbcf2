// La console del Laboratorio: la versione dello studente, compilata nella
// pagina per wasm32-wasi, gira in un Web Worker (web/laboratorio/esecuzione.js)
// che tiene la stessa disciplina di riga della lezione (web/lavoro/tty.js).
// Il terminale della pagina è in console.cpp, con le funzioni del worker
// (console_sistema.h); attendi_byte sospende il programma (JSPI).
#ifdef __wasi__

#include "console_sistema.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <malloc.h>
#include <new>

extern "C" {
// Lascia che il worker senta la pagina (Ferma, il terminale che disegna).
DAL_WORKER(cedi) void velmorast_cedi();
}

// Ciò che il pannello della memoria impara dal programma, come per la
// lezione (src/osservatore_web.cpp): dove new[] mette ogni blocco, quando
// delete[] lo rende e le fermate del passo passo (a new[], prima di ogni
// elemento, prima e dopo delete[]). Lo riceve l'osservatore del worker
// (web/lavoro/osservatore.js), che legge i blocchi dalla memoria.
// Questo file è compilato a -O2 e queste funzioni non hanno un frame
// proprio: il puntatore allo stack che leggono è la base del frame della
// funzione dello studente che le chiama, da cui si leggono le sue variabili.
extern "C" {
DAL_WORKER(memoria)
void velmorast_memoria(const void* pila_bassa, const void* pila_alta, const void* dati,
                       const void* fine_dati);
DAL_WORKER(blocco_creato) void velmorast_blocco_creato(void* dove, std::size_t byte, unsigned base);
DAL_WORKER(blocco_negato) void velmorast_blocco_negato(std::size_t byte, unsigned base);
// Prima di rendere il blocco: il worker guarda i byte di guardia.
DAL_WORKER(blocco_rilasciato) void velmorast_blocco_rilasciato(void* dove, unsigned base);
// Dopo: trattenuto dice se il blocco resta in quarantena (vedi sotto).
DAL_WORKER(blocco_liberato)
void velmorast_blocco_liberato(void* dove, unsigned base, int trattenuto);
// Uscito dalla quarantena: malloc può di nuovo usarne i byte.
DAL_WORKER(blocco_dimenticato) void velmorast_blocco_dimenticato(void* dove);
// Un delete[] di un blocco già rilasciato.
DAL_WORKER(blocco_doppio) void velmorast_blocco_doppio(void* dove, unsigned base);
// Passo passo: la pagina vuole una pausa qui? Se sì, attendi_passo sospende
// il programma (JSPI) finché si preme «Avanti». Due funzioni: la domanda,
// che quasi sempre ha risposta no, non passa per la sospensione.
// elemento: dentro rand, prima di scrivere un elemento.
DAL_WORKER(pausa_voluta) int velmorast_pausa_voluta(unsigned base, int elemento);
DAL_WORKER(attendi_passo) void velmorast_attendi_passo();

// I confini che wasm-ld dà alla memoria.
extern unsigned char __stack_low;
extern unsigned char __stack_high;
extern unsigned char __global_base;
extern unsigned char __data_end;
}

namespace {

// I byte di guardia dopo ogni blocco: una scrittura oltre la fine li cambia,
// e il worker lo vede a ogni fermata e a delete[]. 16 byte coprono la cella
// dopo l'ultima anche per un double. Lo stesso valore è in osservatore.js.
constexpr std::size_t byte_guardia = 16;
constexpr unsigned char motivo_guardia = 0xfd;

// Il puntatore allo stack ora: senza frame proprio, quello del chiamante.
inline unsigned base_chiamante()
{
    unsigned sp;
    __asm__ volatile(".globaltype __stack_pointer, i32\n"
                     "global.get __stack_pointer\n"
                     "local.set %0"
                     : "=r"(sp));
    return sp;
}

// Un blocco rilasciato con delete[] resta per un po' fuori dalle mani di
// malloc: così ciò che vi si scrive dopo delete[] è del programma, non della
// contabilità di malloc, e il pannello lo può segnare. Al più tanti blocchi
// e tanti byte; un blocco più grande è reso subito.
constexpr std::size_t trattenuti_massimi = 32;
constexpr std::size_t byte_trattenuti_massimi = 4 * 1024 * 1024;
void* trattenuti[trattenuti_massimi];
std::size_t misure_trattenute[trattenuti_massimi];
std::size_t quanti_trattenuti = 0;
std::size_t byte_trattenuti = 0;

void fermata(unsigned base, int elemento)
{
    if (velmorast_pausa_voluta(base, elemento) != 0)
        velmorast_attendi_passo();
}

void rendi_il_piu_vecchio()
{
    void* p = trattenuti[0];
    byte_trattenuti -= misure_trattenute[0];
    for (std::size_t k = 1; k < quanti_trattenuti; ++k) {
        trattenuti[k - 1] = trattenuti[k];
        misure_trattenute[k - 1] = misure_trattenute[k];
    }
    --quanti_trattenuti;
    // Un indirizzo vecchio lasciato qui sembrerebbe un puntatore al blocco
    // che malloc vi metterà dopo (il worker cerca i puntatori nella memoria).
    trattenuti[quanti_trattenuti] = nullptr;
    std::free(p);
    velmorast_blocco_dimenticato(p);
}

bool trattenuto(const void* p)
{
    for (std::size_t k = 0; k < quanti_trattenuti; ++k)
        if (trattenuti[k] == p)
            return true;
    return false;
}

void prepara_memoria()
{
    static bool detta = false;
    if (!detta) {
        detta = true;
        velmorast_memoria(&__stack_low, &__stack_high, &__global_base, &__data_end);
    }
}

void* prendi(std::size_t byte)
{
    return std::malloc(byte == 0 ? 1 : byte);
}

// Un blocco per new[]: con i byte di guardia dopo, detto al worker, e la
// fermata. Se la memoria non basta, prima si svuota la quarantena.
void* prendi_blocco(std::size_t byte, unsigned base)
{
    std::cout.flush();  // ciò che il programma ha scritto, prima del blocco
    prepara_memoria();
    void* p = byte > static_cast<std::size_t>(-1) - byte_guardia ? nullptr
                                                                 : std::malloc(byte + byte_guardia);
    while (p == nullptr && quanti_trattenuti > 0 &&
           byte <= static_cast<std::size_t>(-1) - byte_guardia) {
        rendi_il_piu_vecchio();
        p = std::malloc(byte + byte_guardia);
    }
    if (p != nullptr) {
        std::memset(static_cast<unsigned char*>(p) + byte, motivo_guardia, byte_guardia);
        velmorast_blocco_creato(p, byte, base);
    } else {
        velmorast_blocco_negato(byte, base);
    }
    fermata(base, 0);
    return p;
}

void rilascia_blocco(void* p, std::size_t byte, unsigned base)
{
    if (p == nullptr)
        return;
    std::cout.flush();
    if (trattenuto(p)) {
        velmorast_blocco_doppio(p, base);
        fermata(base, 0);
        return;
    }
    velmorast_blocco_rilasciato(p, base);
    fermata(base, 0);
    bool tieni = byte <= byte_trattenuti_massimi;
    if (tieni) {
        while (quanti_trattenuti == trattenuti_massimi ||
               byte_trattenuti + byte > byte_trattenuti_massimi)
            rendi_il_piu_vecchio();
        trattenuti[quanti_trattenuti] = p;
        misure_trattenute[quanti_trattenuti] = byte;
        ++quanti_trattenuti;
        byte_trattenuti += byte;
    } else {
        std::free(p);
    }
    velmorast_blocco_liberato(p, base, tieni ? 1 : 0);
    fermata(base, 0);
}

void senza_memoria(std::size_t byte)
{
    std::cerr << "\nnew: memoria insufficiente per " << byte
              << " byte (oltre il limite della pagina)\n";
    std::abort();
}

}  // namespace

extern "C" {
// La versione dello studente è compilata con -fsanitize-coverage=trace-pc:
// il compilatore chiama questa funzione in ogni blocco del suo codice, così
// anche un ciclo senza fine ogni tanto cede il passo al worker.
void __sanitizer_cov_trace_pc()
{
    static unsigned chiamate = 0;
    if (++chiamate % 65536 == 0)
        velmorast_cedi();
}

// Il collegamento manda qui le chiamate a rand (-Wl,--wrap=rand): come nella
// lezione, la pausa prima di un elemento viene nella chiamata che lo estrae.
int __real_rand();
int __wrap_rand()
{
    unsigned base = base_chiamante();
    std::cout.flush();  // la riga dell'elemento di prima è già sullo schermo
    fermata(base, 1);
    return __real_rand();
}
}

// Senza eccezioni (la versione dello studente è compilata così) un new che
// non trova memoria fermerebbe il programma senza dire perché: qui lo dice.
// Le forme nothrow danno nullptr, come nella lezione. La memoria ha un
// limite (--max-memory al link): oltre, malloc dà nullptr.
void* operator new(std::size_t byte)
{
    void* p = prendi(byte);
    if (p == nullptr)
        senza_memoria(byte);
    return p;
}

void* operator new(std::size_t byte, const std::nothrow_t&) noexcept
{
    return prendi(byte);
}

void* operator new[](std::size_t byte)
{
    void* p = prendi_blocco(byte, base_chiamante());
    if (p == nullptr)
        senza_memoria(byte);
    return p;
}

void* operator new[](std::size_t byte, const std::nothrow_t&) noexcept
{
    return prendi_blocco(byte, base_chiamante());
}

// La misura del blocco la sa il worker; qui serve per la quarantena.
void operator delete[](void* p) noexcept
{
    rilascia_blocco(p, p == nullptr ? 0 : malloc_usable_size(p), base_chiamante());
}

void operator delete[](void* p, std::size_t) noexcept
{
    rilascia_blocco(p, p == nullptr ? 0 : malloc_usable_size(p), base_chiamante());
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    rilascia_blocco(p, p == nullptr ? 0 : malloc_usable_size(p), base_chiamante());
}

void operator delete[](void* p, std::size_t, const std::nothrow_t&) noexcept
{
    rilascia_blocco(p, p == nullptr ? 0 : malloc_usable_size(p), base_chiamante());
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

#endif
