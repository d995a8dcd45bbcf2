// La console del Laboratorio: la versione dello studente, compilata nella
// pagina per wasm32-wasi, gira in un Web Worker (web/laboratorio/esecuzione.js)
// che tiene la stessa disciplina di riga della lezione (web/lavoro/tty.js).
// Il terminale della pagina è in console.cpp, con le funzioni del worker
// (console_sistema.h); attendi_byte sospende il programma (JSPI).
#ifdef __wasi__

#include "console_sistema.h"

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <new>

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

// Senza eccezioni (la versione dello studente è compilata così) un new che
// non trova memoria fermerebbe il programma senza dire perché: qui lo dice.
// Le forme nothrow danno nullptr, come nella lezione. La memoria ha un
// limite (--max-memory al link): oltre, malloc dà nullptr.
namespace {

void* prendi(std::size_t byte)
{
    return std::malloc(byte == 0 ? 1 : byte);
}

}  // namespace

void* operator new(std::size_t byte)
{
    void* p = prendi(byte);
    if (p == nullptr) {
        std::cerr << "\nnew: memoria insufficiente per " << byte
                  << " byte (oltre il limite della pagina)\n";
        std::abort();
    }
    return p;
}

void* operator new[](std::size_t byte)
{
    return operator new(byte);
}

void* operator new(std::size_t byte, const std::nothrow_t&) noexcept
{
    return prendi(byte);
}

void* operator new[](std::size_t byte, const std::nothrow_t&) noexcept
{
    return prendi(byte);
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
