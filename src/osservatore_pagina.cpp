// Ciò che il pannello della memoria impara dal programma nella pagina, per la
// lezione (emscripten) e per la versione dello studente nel Laboratorio
// (wasm32-wasi): dove new[] mette il blocco, quando delete[] lo rende, e le
// fermate del passo passo (a new[], prima di ogni elemento, prima e dopo
// delete[]). Lo riceve l'osservatore del worker (web/lavoro/osservatore.js),
// che legge i blocchi e le variabili dalla memoria del programma. La lezione
// e la console non ne sanno nulla.
// Compilato a -O2: queste funzioni non hanno un frame proprio, e il puntatore
// allo stack che leggono è quello lasciato dalla funzione che le chiama, la
// base del suo frame, da cui il worker legge le sue variabili.
#if defined(__EMSCRIPTEN__) || defined(__wasi__)

#include "console_sistema.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <new>
#ifdef __wasi__
#include <malloc.h>
#endif

#ifdef __wasi__
// La memoria di new senza [] (di una std::string, di un std::vector, di un
// new T), perché il worker sappia dove il programma può scrivere; resa dice
// anche se l'indirizzo è quello di un blocco di new[] (delete senza []).
extern "C" {
DAL_WORKER(memoria_presa) void velmorast_memoria_presa(void* dove, std::size_t byte);
DAL_WORKER(memoria_resa) int velmorast_memoria_resa(void* dove);
}
#endif

// Le funzioni del worker (console_sistema.h): nel Laboratorio import del
// modulo "velmorast" (web/laboratorio/esecuzione.js), nella lezione della
// libreria web/lavoro/importazioni.js. base: il puntatore allo stack del
// chiamante.
extern "C" {
DAL_WORKER(blocco_creato) void velmorast_blocco_creato(void* dove, std::size_t byte, unsigned base);
DAL_WORKER(blocco_negato) void velmorast_blocco_negato(std::size_t byte, unsigned base);
// Prima di free: dopo, malloc può scrivere nel blocco i suoi dati (e nel
// Laboratorio il worker guarda qui i byte di guardia).
DAL_WORKER(blocco_rilasciato) void velmorast_blocco_rilasciato(void* dove, unsigned base);
// Dopo: p contiene ancora l'indirizzo del blocco che non c'è più;
// trattenuto dice se il blocco resta in quarantena (vedi sotto).
DAL_WORKER(blocco_liberato)
void velmorast_blocco_liberato(void* dove, unsigned base, int trattenuto);
// Uscito dalla quarantena: malloc può di nuovo usarne i byte.
DAL_WORKER(blocco_dimenticato) void velmorast_blocco_dimenticato(void* dove);
// Un delete[] di un blocco già rilasciato.
DAL_WORKER(blocco_doppio) void velmorast_blocco_doppio(void* dove, unsigned base);
// Passo passo: la pagina vuole una pausa qui? Se sì, attendi_passo sospende
// il programma finché si preme «Avanti», come attendi_byte per un tasto. Due
// funzioni: la domanda, che quasi sempre ha risposta no, non passa per la
// sospensione. elemento: dentro rand, prima di scrivere un elemento.
DAL_WORKER(pausa_voluta) int velmorast_pausa_voluta(unsigned base, int elemento);
DAL_WORKER(attendi_passo) void velmorast_attendi_passo();

// Da dove viene la memoria: malloc. Una prova che vuole un new che fallisce
// ne dà un'altra con lo stesso nome (tests/failing_new.cpp).
__attribute__((weak)) void* velmorast_prendi_memoria(std::size_t byte)
{
    return std::malloc(byte != 0 ? byte : 1);
}
}

namespace {

// Nel Laboratorio ogni blocco ha dopo di sé dei byte di guardia: una
// scrittura oltre la fine li cambia, e il worker lo vede a ogni fermata e a
// delete[]. 16 byte coprono la cella dopo l'ultima anche per un double. Lo
// stesso valore è in osservatore.js. E un blocco rilasciato con delete[]
// resta per un po' fuori dalle mani di malloc: così ciò che vi si scrive dopo
// delete[] è del programma, non della contabilità di malloc, e il pannello
// lo può segnare. Al più tanti blocchi e tanti byte; uno più grande è reso
// subito. La lezione, un blocco alla volta, non ha né le une né l'altra:
// i suoi indirizzi restano quelli che malloc dà.
#ifdef __wasi__
constexpr std::size_t byte_guardia = 16;
constexpr std::size_t trattenuti_massimi = 32;
#else
constexpr std::size_t byte_guardia = 0;
constexpr std::size_t trattenuti_massimi = 0;
#endif
constexpr bool quarantena = trattenuti_massimi > 0;
constexpr unsigned char motivo_guardia = 0xfd;
constexpr std::size_t byte_trattenuti_massimi = std::size_t{4} * 1024 * 1024;
void* trattenuti[trattenuti_massimi + 1];
std::size_t misure_trattenute[trattenuti_massimi + 1];
std::size_t quanti_trattenuti = 0;
std::size_t byte_trattenuti = 0;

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

#ifdef __wasi__
// I confini che wasm-ld dà alla memoria, per la ricerca dei puntatori ai
// blocchi del Laboratorio (quella di emscripten non ha __stack_low).
// heap: dove comincia la memoria di malloc; sotto, la pila e i dati, dove
// il programma scrive senza che il worker lo guardi.
extern "C" {
DAL_WORKER(memoria)
void velmorast_memoria(const void* pila_bassa, const void* pila_alta, const void* dati,
                       const void* fine_dati, const void* heap);
extern unsigned char __stack_low;
extern unsigned char __stack_high;
extern unsigned char __global_base;
extern unsigned char __data_end;
extern unsigned char __heap_base;
}

void prepara_memoria()
{
    static bool detta = false;
    if (!detta) {
        detta = true;
        velmorast_memoria(&__stack_low, &__stack_high, &__global_base, &__data_end, &__heap_base);
    }
}

// Detti prima di main: le scritture fuori dai blocchi si giudicano da subito.
struct ConfiniDetti {
    ConfiniDetti() noexcept { prepara_memoria(); }
};
__attribute__((init_priority(101))) ConfiniDetti confini_detti;

std::size_t misura(void* p)
{
    return malloc_usable_size(p);
}
#else
void prepara_memoria() {}

std::size_t misura(void*)
{
    return 0;
}
#endif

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
    // Al worker va l'indirizzo, che non si legge più.
    velmorast_blocco_dimenticato(p);  // NOLINT(clang-analyzer-unix.Malloc)
}

bool trattenuto(const void* p)
{
    for (std::size_t k = 0; k < quanti_trattenuti; ++k)
        if (trattenuti[k] == p)
            return true;
    return false;
}

// Un blocco per new[]: con i byte di guardia dopo, detto al worker, e la
// fermata. Se la memoria non basta, prima si svuota la quarantena.
void* prendi_blocco(std::size_t byte, unsigned base)
{
    // Ciò che il programma ha scritto va sullo schermo prima che la pagina
    // mostri il blocco: anche la pulizia dello schermo che lo precede.
    std::cout.flush();
    prepara_memoria();
    const bool troppi = byte > static_cast<std::size_t>(-1) - byte_guardia;
    void* p = troppi ? nullptr : velmorast_prendi_memoria(byte + byte_guardia);
    while (quarantena && p == nullptr && quanti_trattenuti > 0 && !troppi) {
        rendi_il_piu_vecchio();
        p = velmorast_prendi_memoria(byte + byte_guardia);
    }
    if (p != nullptr) {
        std::fill_n(static_cast<unsigned char*>(p) + byte, byte_guardia, motivo_guardia);
        velmorast_blocco_creato(p, byte, base);
    } else {
        velmorast_blocco_negato(byte, base);
    }
    fermata(base, 0);
    return p;
}

void rilascia_blocco(void* p, unsigned base)
{
    if (p == nullptr)
        return;
    std::cout.flush();
    if (quarantena && trattenuto(p)) {
        velmorast_blocco_doppio(p, base);
        fermata(base, 0);
        return;
    }
    velmorast_blocco_rilasciato(p, base);
    fermata(base, 0);
    // La misura del blocco la sa il worker; qui serve per la quarantena.
    const std::size_t byte = quarantena ? misura(p) : 0;
    const bool tieni = quarantena && byte <= byte_trattenuti_massimi;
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
    // Dopo free il worker legge ciò che resta nel blocco: è ciò che mostra.
    velmorast_blocco_liberato(p, base, tieni ? 1 : 0);  // NOLINT(clang-analyzer-unix.Malloc)
    fermata(base, 0);
}

#ifndef __cpp_exceptions
// Senza eccezioni (la versione dello studente è compilata così) un new che
// non trova memoria fermerebbe il programma senza dire perché: qui lo dice.
// La memoria ha un limite (--max-memory al link): oltre, malloc dà nullptr.
void senza_memoria(std::size_t byte)
{
    std::cerr << "\nnew: memoria insufficiente per " << byte
              << " byte (oltre il limite della pagina)\n";
    std::abort();
}
#endif

}  // namespace

// Ogni elemento dell'array nasce da un numero estratto: il collegamento manda
// qui le chiamate a rand (-Wl,--wrap=rand), e così la pausa prima di un
// elemento viene nella chiamata che lo estrae.
extern "C" int __real_rand();
extern "C" int __wrap_rand()
{
    const unsigned base = base_chiamante();
    std::cout.flush();  // la riga dell'elemento di prima è già sullo schermo
    fermata(base, 1);
    return __real_rand();
}

#ifndef __cpp_exceptions
namespace {

void* prendi_memoria(std::size_t byte)
{
    void* p = std::malloc(byte == 0 ? 1 : byte);
#ifdef __wasi__
    if (p != nullptr)
        velmorast_memoria_presa(p, byte);
#endif
    return p;
}

}  // namespace

void* operator new(std::size_t byte)
{
    void* p = prendi_memoria(byte);
    if (p == nullptr)
        senza_memoria(byte);
    return p;
}

void* operator new(std::size_t byte, const std::nothrow_t&) noexcept
{
    return prendi_memoria(byte);
}
#endif

#ifdef __wasi__
namespace {

// delete senza []: su un blocco di new[] è l'errore che il pannello mostra
// (il worker lo segna), e il blocco segue la via di delete[].
void rendi_memoria(void* p, unsigned base)
{
    if (p == nullptr)
        return;
    if (velmorast_memoria_resa(p) != 0)
        rilascia_blocco(p, base);
    else
        std::free(p);
}

}  // namespace

void operator delete(void* p) noexcept
{
    rendi_memoria(p, base_chiamante());
}

void operator delete(void* p, std::size_t) noexcept
{
    rendi_memoria(p, base_chiamante());
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    rendi_memoria(p, base_chiamante());
}
#endif

// Le forme nothrow danno nullptr, come sempre.
void* operator new[](std::size_t byte)
{
    void* p = prendi_blocco(byte, base_chiamante());
    if (p == nullptr) {
#ifdef __cpp_exceptions
        throw std::bad_alloc();
#else
        senza_memoria(byte);
#endif
    }
    return p;
}

void* operator new[](std::size_t byte, const std::nothrow_t&) noexcept
{
    return prendi_blocco(byte, base_chiamante());
}

void operator delete[](void* p) noexcept
{
    rilascia_blocco(p, base_chiamante());
}

void operator delete[](void* p, std::size_t) noexcept
{
    rilascia_blocco(p, base_chiamante());
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    rilascia_blocco(p, base_chiamante());
}

void operator delete[](void* p, std::size_t, const std::nothrow_t&) noexcept
{
    rilascia_blocco(p, base_chiamante());
}

#endif
