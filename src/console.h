// La console dell'esercizio: pulire lo schermo, leggere una riga, leggere un tasto.
// Ogni sistema ha il suo modo di farlo; qui c'è solo ciò che l'esercizio usa.
#ifndef VELMORAST_CONSOLE_H
#define VELMORAST_CONSOLE_H

// Il programma è in C++11. Con un compilatore rimasto a uno standard più
// vecchio (Dev-C++ 5.11 parte con -std=gnu++98) il primo errore dice che
// cosa fare. Visual Studio dà __cplusplus 199711L anche in C++14: lì vale
// _MSVC_LANG.
#if (defined(_MSVC_LANG) && _MSVC_LANG < 201103L) || (!defined(_MSVC_LANG) && __cplusplus < 201103L)
#error "velmorast richiede almeno C++11: compilare con l'opzione -std=c++11"
#endif

#include <string>

// Come ogni programma installato: --help stampa l'uso, --version la
// versione, e il programma termina con 0. Ogni altro argomento è ignorato.
void riga_di_comando(int argc, char* argv[]);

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
// quella lettera, tranne nella console di Windows, che la dà come la lettera.
// Restituisce EOF quando non potranno più arrivare tasti.
int leggi_tasto();

#endif
