// La console dell'esercizio: pulire lo schermo, leggere una riga, leggere un tasto.
// Ogni sistema ha il suo modo di farlo; qui c'è solo ciò che l'esercizio usa.
#ifndef VELMORAST_CONSOLE_H
#define VELMORAST_CONSOLE_H

#include <cstddef>
#include <string>

// Svuota lo schermo e porta il cursore in alto a sinistra.
void pulisci_schermo();

// Legge la prossima riga dell'ingresso standard; in testo mette al più i suoi
// primi tre caratteri, il resto della riga è scartato. Alla fine dell'ingresso
// testo resta vuoto, subito, anche per tutte le chiamate seguenti.
void leggi_riga(std::string& testo);

// Quanti caratteri ha il testo, contati nella codifica dell'ingresso: in UTF-8
// una sequenza valida è un carattere, e così un byte che non ne fa parte.
int caratteri(const std::string& testo);

// Attende un tasto senza eco e senza Invio e ne restituisce il codice.
// Un tasto speciale (frecce, tasti funzione...) o un carattere non ASCII è un
// tasto solo, con un codice che non è una lettera. Alt più una lettera non è
// quella lettera, tranne nella console di Windows, dove _getch la riporta così.
// Restituisce EOF quando non potranno più arrivare tasti.
int leggi_tasto();

// ---------------------------------------------------------------------------
// Solo per i file della console. console.cpp, comune a tutti i sistemi, tiene
// l'uscita, le righe e i tasti letti come byte; ogni console_*.cpp dà ciò che
// segue per il suo sistema.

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

// Comincia una schermata nuova: ciò che si scrive da qui si può ridisegnare.
void nuova_schermata();
// Dopo una sospensione: intera, la schermata ridisegnata uguale; se no
// l'ultima riga (il prompt o l'ultimo messaggio) di nuovo, su una riga nuova.
void ridisegna(bool intera);

#endif
