// La memoria dell'array, vista dalla pagina: nel browser le forme per array di
// operator new[] e operator delete[] sono queste, e dicono alla pagina dove
// sta il blocco e quando torna libero. La lezione non ne sa nulla.
#ifdef __EMSCRIPTEN__

#include <emscripten.h>

#include <cstddef>
#include <cstdlib>
#include <new>

// Da dove viene la memoria: malloc. Una prova che vuole un new che fallisce
// ne dà un'altra con lo stesso nome.
extern "C" __attribute__((weak)) void* velmorast_prendi_memoria(std::size_t byte)
{
    return std::malloc(byte != 0 ? byte : 1);
}

namespace {

// Prima di tornare al programma: la pagina legge il blocco dalla memoria.
EM_JS(void, blocco_creato, (void* dove, std::size_t byte),
      { Module.velmorastMemoria.creato(dove, byte); });
EM_JS(void, blocco_negato, (std::size_t byte), { Module.velmorastMemoria.negato(byte); });
// Prima di free: dopo, malloc può scrivere nel blocco i suoi dati.
EM_JS(void, blocco_rilasciato, (void* dove), { Module.velmorastMemoria.rilasciato(dove); });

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
