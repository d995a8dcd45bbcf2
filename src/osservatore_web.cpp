// Ciò che la pagina impara dal programma oltre al terminale: dove new[] mette
// il blocco dell'array e quando delete[] lo rende, e la pausa prima di ogni
// elemento (passo passo). Lo riceve l'osservatore del worker
// (web/lavoro/osservatore.js), che legge gli elementi dalla memoria del
// programma. La lezione e la console non ne sanno nulla.
#ifdef __EMSCRIPTEN__

#include <emscripten.h>

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <new>

// Da dove viene la memoria: malloc. Una prova che vuole un new che fallisce
// ne dà un'altra con lo stesso nome.
extern "C" __attribute__((weak)) void* velmorast_prendi_memoria(std::size_t byte)
{
    return std::malloc(byte != 0 ? byte : 1);
}

namespace {

// Prima di tornare al programma: l'osservatore legge il blocco dalla memoria.
EM_JS(void, blocco_creato, (void* dove, std::size_t byte),
      { Module.velmorastOsservatore.creato(dove, byte); });
EM_JS(void, blocco_negato, (std::size_t byte), { Module.velmorastOsservatore.negato(byte); });
// Prima di free: dopo, malloc può scrivere nel blocco i suoi dati.
EM_JS(void, blocco_rilasciato, (void* dove), { Module.velmorastOsservatore.rilasciato(dove); });

// Passo passo: la pagina vuole una pausa prima del prossimo elemento? Se sì,
// attendi_passo sospende il programma finché si preme «Avanti», come
// attendi_byte (console_web.cpp) per un tasto: anche questa è in
// ASYNCIFY_IMPORTS.
EM_JS(int, pausa_voluta, (), { return Module.velmorastOsservatore.pausaVoluta() ? 1 : 0; });
EM_JS(void, attendi_passo, (), {
    return Asyncify.handleSleep(
        function(riprendi) { Module.velmorastOsservatore.pausa(riprendi); });
});

void* prendi(std::size_t byte) noexcept
{
    void* p = velmorast_prendi_memoria(byte);
    if (p != nullptr)
        blocco_creato(p, byte);
    else
        blocco_negato(byte);
    return p;
}

void rilascia(void* p) noexcept
{
    if (p == nullptr)
        return;
    blocco_rilasciato(p);
    std::free(p);
}

}  // namespace

// Ogni elemento dell'array nasce da un numero estratto: il collegamento manda
// qui le chiamate a rand della lezione (-Wl,--wrap=rand), e così la pausa
// viene subito prima che il programma scriva l'elemento.
extern "C" int __real_rand();
extern "C" int __wrap_rand()
{
    if (pausa_voluta()) {
        std::cout.flush();  // la riga dell'elemento di prima è già sullo schermo
        attendi_passo();
    }
    return __real_rand();
}

void* operator new[](std::size_t byte)
{
    void* p = prendi(byte);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new[](std::size_t byte, const std::nothrow_t&) noexcept
{
    return prendi(byte);
}

void operator delete[](void* p) noexcept
{
    rilascia(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    rilascia(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    rilascia(p);
}

#endif
