// Ciò che la pagina impara dal programma oltre al terminale: dove new[] mette
// il blocco dell'array e quando delete[] lo rende, e le fermate del passo
// passo (a new, prima di ogni elemento, prima e dopo delete[]). Lo riceve
// l'osservatore del worker (web/lavoro/osservatore.js), che legge gli
// elementi e le variabili dalla memoria del programma. La lezione e la
// console non ne sanno nulla.
// Compilato a -O2: queste funzioni non hanno un frame proprio, e il puntatore
// allo stack che vedono è quello lasciato dalla funzione della lezione che le
// chiama, la base del suo frame, da cui il worker legge le sue variabili.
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
// stackSave(): il puntatore allo stack in questo momento.
EM_JS(void, blocco_creato, (void* dove, std::size_t byte),
      { Module.velmorastOsservatore.creato(dove, byte, stackSave()); });
EM_JS(void, blocco_negato, (std::size_t byte),
      { Module.velmorastOsservatore.negato(byte, stackSave()); });
// Prima di free: dopo, malloc può scrivere nel blocco i suoi dati.
EM_JS(void, blocco_rilasciato, (void* dove),
      { Module.velmorastOsservatore.rilasciato(dove, stackSave()); });
// Dopo free: p contiene ancora l'indirizzo del blocco che non c'è più.
EM_JS(void, blocco_liberato, (void* dove),
      { Module.velmorastOsservatore.liberato(dove, stackSave()); });

// Passo passo: la pagina vuole una pausa qui? Se sì, attendi_passo sospende
// il programma finché si preme «Avanti», come velmorast_attendi_byte (console_web.cpp)
// per un tasto: anche questa è in ASYNCIFY_IMPORTS. elemento: la pausa è
// nella chiamata a rand, prima di scrivere un elemento.
EM_JS(int, pausa_voluta, (int elemento),
      { return Module.velmorastOsservatore.pausaVoluta(stackSave(), elemento != 0) ? 1 : 0; });
EM_JS(void, attendi_passo, (), {
    return Asyncify.handleSleep(
        function(riprendi) { Module.velmorastOsservatore.pausa(riprendi); });
});

void fermata(bool elemento = false)
{
    if (pausa_voluta(elemento ? 1 : 0))
        attendi_passo();
}

void* prendi(std::size_t byte) noexcept
{
    // Ciò che il programma ha scritto va sullo schermo prima che la pagina
    // mostri il blocco: anche la pulizia dello schermo che lo precede.
    std::cout.flush();
    void* p = velmorast_prendi_memoria(byte);
    if (p != nullptr)
        blocco_creato(p, byte);
    else
        blocco_negato(byte);
    fermata();
    return p;
}

void rilascia(void* p) noexcept
{
    if (p == nullptr)
        return;
    std::cout.flush();
    blocco_rilasciato(p);
    fermata();
    std::free(p);
    blocco_liberato(p);
    fermata();
}

}  // namespace

// Ogni elemento dell'array nasce da un numero estratto: il collegamento manda
// qui le chiamate a rand della lezione (-Wl,--wrap=rand), e così la pausa
// viene subito prima che il programma scriva l'elemento.
extern "C" int __real_rand();
extern "C" int __wrap_rand()
{
    std::cout.flush();  // la riga dell'elemento di prima è già sullo schermo
    fermata(true);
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
