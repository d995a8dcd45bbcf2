// La console del Laboratorio: la versione dello studente, compilata nella
// pagina per wasm32-wasi, gira in un Web Worker (web/laboratorio/esecuzione.js)
// che tiene la stessa disciplina di riga della lezione (web/lavoro/tty.js).
// Le funzioni del worker arrivano come import del modulo "velmorast";
// attendi_byte sospende il programma (JSPI) finché arriva un tasto.
#ifdef __wasi__

#include "console_sistema.h"

#include <cstddef>
#include <iostream>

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
