// Solo per i file della console. console.cpp, comune a tutti i sistemi, tiene
// l'uscita, le righe e i tasti letti come byte; ogni console_*.cpp dà ciò che
// segue per il suo sistema. La lezione non lo include: le basta console.h.
#ifndef VELMORAST_CONSOLE_SISTEMA_H
#define VELMORAST_CONSOLE_SISTEMA_H

#include <cstddef>
#include <string>

#include "console.h"

constexpr int fine_lettura = -2;  // questa lettura è finita, ma altri byte possono arrivare
constexpr int nessun_byte = -3;   // nessun byte entro l'attesa

// Legge dall'ingresso standard al più quanti byte, in dove. Con attesa_ms >= 0
// attende al più tanto (nessun_byte), se no finché arriva qualcosa.
// Restituisce quanti byte ha letto, o fine_lettura, o EOF quando l'ingresso
// è finito per sempre.
int leggi_ingresso(unsigned char* dove, std::size_t quanti, int attesa_ms);

// Scrive tutti i byte sull'uscita standard; false, con errno, se non si può.
bool scrivi_uscita(const char* dati, std::size_t quanti);

// Rimette la console com'era prima del programma (dopo un errore grave).
void ripristina_console();

// L'ingresso standard è un terminale (o la console): i tasti arrivano uno
// alla volta, non dentro righe.
bool ingresso_terminale();

// La codifica dell'ingresso: UTF-8, o una pagina di codici in cui un byte di
// testa e il byte seguente formano un carattere solo.
bool ingresso_utf8();
bool byte_di_testa(unsigned char c);

// Da console.cpp, per i file dei sistemi:

// Il prossimo byte dell'ingresso standard, senza consumarlo: lo consuma
// salta_byte. L'attesa e i valori sono quelli di leggi_ingresso.
int guarda_byte(int attesa_ms);
void salta_byte();
// Quanti byte letti dall'ingresso il programma non ha ancora usato.
std::size_t byte_non_usati();

// Un tasto letto dai byte dell'ingresso: una sequenza di controllo o un
// carattere di più byte è un tasto solo.
int tasto_dai_byte();
// Lo stesso, quando l'ingresso non è un terminale: una risposta s o n (anche
// maiuscola) prende con sé l'a capo ("\n" o "\r\n") che la segue subito,
// perché le console degli IDE mandano righe intere, solo a Invio. Dopo s
// quando arriva (lo toglie la riga che si legge dopo), dopo n solo se arriva
// entro una breve pausa.
int tasto_da_righe();

// Comincia una schermata nuova: ciò che è già scritto esce prima.
void nuova_schermata();
// L'ultimo byte scritto è un a capo, o non si è scritto nulla.
bool a_inizio_riga();
// Il testo con "\r\n" al posto di ogni "\n", per un'uscita che non lo fa da
// sé: il modo testo di Windows, un terminale lasciato senza opost.
std::string con_ritorno_carrello(const char* dati, std::size_t quanti);
// L'uscita non si può scrivere (disco pieno, uscita chiusa...): lo dice
// sull'errore standard, rimette la console e termina con lo stato 1.
[[noreturn]] void uscita_impossibile(int errore);

#if defined(__EMSCRIPTEN__) || defined(__wasi__)
// Il terminale della pagina, per la lezione nel browser e per il Laboratorio:
// la disciplina di riga (eco, Backspace, Invio, ciò che si scrive in anticipo)
// sta nel worker, in web/lavoro/tty.js. console_pagina.cpp ne fa la console
// con queste funzioni del worker, e osservatore_pagina.cpp le sue per il
// pannello della memoria. Per entrambi sono import del modulo "velmorast",
// con gli stessi nomi: nel Laboratorio li dà web/laboratorio/esecuzione.js,
// nella lezione la libreria JavaScript web/lavoro/importazioni.js (em++
// --js-library).
#define DAL_WORKER(nome) __attribute__((import_module("velmorast"), import_name(#nome)))
extern "C" {
// Il primo byte pronto, senza attendere: -1 se non ce n'è, fine_lettura per
// Ctrl-D su una riga vuota (consumato dal worker, come un read() che dà 0).
DAL_WORKER(byte_pronto) int velmorast_byte_pronto();
// Attende un byte al più attesa_ms (se non è negativa): il programma si
// sospende, e intanto il worker riceve i tasti.
DAL_WORKER(attendi_byte) void velmorast_attendi_byte(int attesa_ms);
DAL_WORKER(consuma_byte) void velmorast_consuma_byte();
DAL_WORKER(scrivi_terminale) void velmorast_scrivi_terminale(const char* dati, std::size_t quanti);
// Il modo dei tasti: acceso per tutta la lettura di un tasto.
DAL_WORKER(modo_tasti) void velmorast_modo_tasti(int attivo);
// I byte che puliscono lo schermo sono usciti: ciò che il pannello mostrava
// apparteneva a ciò che non c'è più.
DAL_WORKER(schermo_pulito) void velmorast_schermo_pulito();
}
#endif

#endif
