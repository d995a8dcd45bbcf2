// La console del Laboratorio: la versione dello studente, compilata nella
// pagina per wasm32-wasi, gira in un Web Worker (web/laboratorio/esecuzione.js)
// che tiene la stessa disciplina di riga della lezione (web/lavoro/tty.js).
// Le funzioni del worker arrivano come import del modulo "velmorast";
// attendi_byte sospende il programma (JSPI) finché arriva un tasto.
#ifdef __wasi__

#include "console_sistema.h"

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <new>

#define DAL_WORKER(nome) __attribute__((import_module("velmorast"), import_name(#nome)))

extern "C" {
// Il primo byte pronto, senza attendere: -1 se non ce n'è, fine_lettura per
// Ctrl-D su una riga vuota (consumato dal worker, come un read() che dà 0).
DAL_WORKER(byte_pronto) int velmorast_byte_pronto();
// Attende un byte al più attesa_ms (se non è negativa).
DAL_WORKER(attendi_byte) void velmorast_attendi_byte(int attesa_ms);
DAL_WORKER(consuma_byte) void velmorast_consuma_byte();
DAL_WORKER(scrivi_terminale) void velmorast_scrivi_terminale(const char* dati, std::size_t quanti);
// Il modo dei tasti: acceso per tutta la lettura di un tasto.
DAL_WORKER(modo_tasti) void velmorast_modo_tasti(int attivo);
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

void pulisci_schermo()
{
    // Il terminale della pagina è xterm: le stesse sequenze del terminale POSIX.
    nuova_schermata();
    std::cout << "\x1b[H\x1b[2J\x1b[3J";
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
    // Un byte alla volta: il resto resta al worker, come a un terminale.
    velmorast_consuma_byte();
    *dove = static_cast<unsigned char>(c);
    return 1;
}

bool scrivi_uscita(const char* dati, std::size_t quanti)
{
    velmorast_scrivi_terminale(dati, quanti);
    return true;
}

void ripristina_console()
{
    velmorast_modo_tasti(0);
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
    velmorast_modo_tasti(1);
    std::cout.flush();
    const int c = tasto_dai_byte();
    velmorast_modo_tasti(0);
    return c;
}

#endif
