// La console su Linux, macOS e gli altri sistemi POSIX: sequenze di controllo
// standard per pulire lo schermo, termios per leggere un tasto alla volta.
#ifndef _WIN32

#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iostream>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// L'ingresso standard passa tutto da qui: le righe e poi i tasti si leggono
// dallo stesso flusso, e un byte guardato ma non usato resta per dopo.
unsigned char ingresso[4096];
std::size_t letto = 0;     // primo byte non ancora usato
std::size_t ricevuto = 0;  // fine dei byte nel buffer

bool in_attesa_tasto = false;  // il terminale è nel modo dei tasti
termios impostazioni;          // quelle del terminale, da rimettere sempre

constexpr int nessun_byte = -2;        // nessun byte entro l'attesa
constexpr int pausa_sequenza_ms = 50;  // un Esc da solo si riconosce così

// Riempie il buffer se è vuoto. Con attesa_ms >= 0 attende al più tanto.
// Restituisce il prossimo byte senza consumarlo, EOF o nessun_byte.
int guarda(int attesa_ms)
{
    if (letto < ricevuto)
        return ingresso[letto];
    if (attesa_ms >= 0) {
        pollfd pronto = {STDIN_FILENO, POLLIN, 0};
        int esito;
        while ((esito = poll(&pronto, 1, attesa_ms)) < 0 && errno == EINTR) {
        }
        if (esito == 0)
            return nessun_byte;
    }
    // Nel modo dei tasti si prende un byte solo: ciò che l'utente ha scritto
    // dopo il tasto resta al terminale, anche per chi verrà dopo il programma.
    const std::size_t quanti = in_attesa_tasto ? 1 : sizeof ingresso;
    ssize_t n;
    while ((n = read(STDIN_FILENO, ingresso, quanti)) < 0 && errno == EINTR) {
    }
    if (n <= 0)  // fine dell'ingresso, terminale chiuso o errore
        return EOF;
    letto = 0;
    ricevuto = static_cast<std::size_t>(n);
    return ingresso[0];
}

int prendi(int attesa_ms)
{
    const int c = guarda(attesa_ms);
    if (c >= 0)
        letto++;
    return c;
}

// Un carattere UTF-8 di più byte è un tasto solo: si prendono i suoi byte di
// continuazione, finché lo sono.
void salta_continuazioni(int primo)
{
    int attesi = primo >= 0xF0 ? 3 : primo >= 0xE0 ? 2 : 1;
    int c;
    while (attesi-- > 0 && (c = guarda(pausa_sequenza_ms)) >= 0x80 && c <= 0xBF)
        letto++;
}

// Dopo Esc: "[" o "O" aprono una sequenza di controllo (frecce, tasti
// funzione, tastierino), che finisce con un byte tra '@' e '~'; un altro
// carattere è Alt più quel carattere. Tutto insieme è un tasto solo.
void salta_sequenza()
{
    int c = prendi(pausa_sequenza_ms);
    if (c == 0x1B)  // Alt più un tasto speciale
        c = prendi(pausa_sequenza_ms);
    if (c == '[' || c == 'O') {
        if (c == '[' && guarda(pausa_sequenza_ms) == '[')  // F1-F5 della console Linux
            letto++;
        while ((c = guarda(pausa_sequenza_ms)) >= 0x20 && c <= 0x3F)
            letto++;  // parametri, come "1;2"
        if (c >= 0x40 && c <= 0x7E)
            letto++;
    } else if (c >= 0xC0) {
        salta_continuazioni(c);  // Alt più un carattere non ASCII
    }
}

int tasto()
{
    const int c = prendi(-1);
    if (c == 0x1B)
        salta_sequenza();
    else if (c >= 0xC0)
        salta_continuazioni(c);
    return c;
}

void entra_nel_modo_tasti()
{
    termios modo = impostazioni;
    modo.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    modo.c_cc[VMIN] = 1;
    modo.c_cc[VTIME] = 0;
    // TCSANOW: ciò che l'utente ha già scritto non va perso.
    tcsetattr(STDIN_FILENO, TCSANOW, &modo);
}

void al_segnale(int segnale);

// SIGCONT: chi ha ripreso il programma (la shell, dopo fg) può aver cambiato
// il terminale, e l'attesa del tasto vuole di nuovo il suo modo.
const int segnali[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};
struct sigaction precedenti[sizeof segnali / sizeof segnali[0]];

void installa_gestori()
{
    for (std::size_t i = 0; i < sizeof segnali / sizeof segnali[0]; i++) {
        sigaction(segnali[i], nullptr, &precedenti[i]);
        if (precedenti[i].sa_handler == SIG_IGN)  // chi ci ha avviato li ignora
            continue;
        struct sigaction azione = {};
        azione.sa_handler = al_segnale;
        sigemptyset(&azione.sa_mask);
        sigaction(segnali[i], &azione, nullptr);
    }
}

void ripristina_gestori()
{
    for (std::size_t i = 0; i < sizeof segnali / sizeof segnali[0]; i++)
        sigaction(segnali[i], &precedenti[i], nullptr);
}

// Un segnale arriva mentre si attende un tasto: il terminale torna come era,
// poi il segnale fa ciò che farebbe senza di noi. Dopo Ctrl-Z e fg l'attesa
// riprende, di nuovo senza eco.
void al_segnale(int segnale)
{
    const int errno_salvato = errno;
    if (segnale == SIGCONT) {
        entra_nel_modo_tasti();
        errno = errno_salvato;
        return;
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &impostazioni);

    struct sigaction azione = {};
    azione.sa_handler = SIG_DFL;
    sigemptyset(&azione.sa_mask);
    sigaction(segnale, &azione, nullptr);
    sigset_t questo;
    sigemptyset(&questo);
    sigaddset(&questo, segnale);
    sigprocmask(SIG_UNBLOCK, &questo, nullptr);
    (void)raise(segnale);  // SIGINT, SIGTERM...: il programma finisce qui

    // Si arriva qui solo dopo una sospensione, quando il programma riprende.
    azione.sa_handler = al_segnale;
    sigaction(segnale, &azione, nullptr);
    errno = errno_salvato;
}

}  // namespace

void pulisci_schermo()
{
    // Cursore in alto a sinistra, schermo e storico cancellati, come "cls".
    // Se l'uscita non è un terminale non si scrive nulla: resta testo puro.
    static const bool terminale = isatty(STDOUT_FILENO) != 0;
    if (terminale)
        std::cout << "\x1b[H\x1b[2J\x1b[3J";
}

int leggi_byte()
{
    return prendi(-1);
}

int leggi_tasto()
{
    in_attesa_tasto = tcgetattr(STDIN_FILENO, &impostazioni) == 0;
    if (!in_attesa_tasto) {  // non è un terminale: i tasti sono i byte che seguono
        std::cout.flush();
        return tasto();
    }
    installa_gestori();
    // Prima il modo dei tasti, poi la domanda: un tasto premuto appena la
    // domanda compare non ha già l'eco.
    entra_nel_modo_tasti();
    std::cout.flush();
    const int c = tasto();
    tcsetattr(STDIN_FILENO, TCSANOW, &impostazioni);
    ripristina_gestori();
    in_attesa_tasto = false;
    return c;
}

#endif
