// La console su Linux, macOS e gli altri sistemi POSIX: sequenze di controllo
// standard per pulire lo schermo, termios per leggere un tasto alla volta.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)

#include "console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

namespace {

// L'ingresso standard passa tutto da qui: le righe e poi i tasti si leggono
// dallo stesso flusso, e un byte guardato ma non usato resta per dopo.
unsigned char ingresso[4096];
std::size_t letto = 0;     // primo byte non ancora usato
std::size_t ricevuto = 0;  // fine dei byte nel buffer

const bool tastiera = isatty(STDIN_FILENO) != 0;  // l'ingresso è un terminale

// Si pulisce solo un terminale che lo sa fare: non un file o una pipe, né un
// terminale con TERM=dumb (il buffer shell di Emacs, certe console degli IDE).
bool schermo_pulibile() noexcept
{
    if (isatty(STDOUT_FILENO) == 0)
        return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}
const bool pulibile = schermo_pulibile();

// Il terminale è nel modo dei tasti solo dentro l'attesa di un tasto, e solo
// il programma, non un gestore di segnale, ce lo mette.
volatile std::sig_atomic_t in_attesa_tasto = 0;
termios impostazioni;  // quelle del terminale, da rimettere sempre

// I gestori dei segnali avvisano l'attesa scrivendo qui un byte: 'C' dopo la
// ripresa (SIGCONT), 'T' dopo una sospensione chiesta, avvenuta o no.
int avviso_lettura = -1;
volatile std::sig_atomic_t avviso_scrittura = -1;

void avvisa(char perche)
{
    if (avviso_scrittura < 0)
        return;
    // Se la pipe è piena, gli avvisi già dentro bastano.
    const ssize_t scritti = write(avviso_scrittura, &perche, 1);
    (void)scritti;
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

void rimetti_impostazioni()
{
    if (in_attesa_tasto != 0)
        tcsetattr(STDIN_FILENO, TCSANOW, &impostazioni);
}

// I segnali che, senza gestore, terminano il programma: prima di terminare
// il terminale torna com'era.
std::vector<int> segnali_di_fine()
{
    std::vector<int> segnali = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef __linux__
    segnali.insert(segnali.end(), {SIGSTKFLT, SIGIO, SIGPWR});
#endif
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++)
        segnali.push_back(s);
#endif
    return segnali;
}

// Fa al segnale ciò che farebbe senza di noi: termina o sospende.
void azione_predefinita(int segnale)
{
    struct sigaction azione = {};
    azione.sa_handler = SIG_DFL;
    sigemptyset(&azione.sa_mask);
    sigaction(segnale, &azione, nullptr);
    sigset_t questo;
    sigemptyset(&questo);
    sigaddset(&questo, segnale);
    sigprocmask(SIG_UNBLOCK, &questo, nullptr);
    (void)raise(segnale);
}

void installa(int segnale, void (*gestore)(int))
{
    struct sigaction azione = {};
    azione.sa_handler = gestore;
    azione.sa_flags = SA_RESTART;
    sigemptyset(&azione.sa_mask);
    sigaction(segnale, &azione, nullptr);
}

void alla_fine(int segnale)
{
    rimetti_impostazioni();
    azione_predefinita(segnale);  // il programma finisce qui, con quel segnale
}

// Ctrl-Z: sospesi con il terminale com'era. Se il sistema scarta la
// sospensione (nessuna shell può riprenderci), nessun SIGCONT seguirà:
// l'avviso fa tornare l'attesa al modo dei tasti in ogni caso.
void alla_sospensione(int segnale)
{
    const int errno_salvato = errno;
    rimetti_impostazioni();
    azione_predefinita(segnale);
    installa(segnale, alla_sospensione);
    avvisa('T');
    errno = errno_salvato;
}

void alla_ripresa(int)
{
    const int errno_salvato = errno;
    avvisa('C');
    errno = errno_salvato;
}

struct Gestito {
    int segnale;
    struct sigaction precedente;
};
std::vector<Gestito> gestiti;

// Un descrittore che non sia 0, 1 o 2, anche se uno di questi era chiuso.
int alto(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int copia = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
    close(fd);
    return copia;
}

// Solo se l'ingresso è un terminale: i gestori servono a restituirlo com'era.
void installa_gestori()
{
    int estremi[2];
    if (pipe(estremi) == 0) {
        avviso_lettura = alto(estremi[0]);
        const int scrittura = alto(estremi[1]);
        for (const int fd : {avviso_lettura, scrittura}) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        avviso_scrittura = scrittura;
    }

    std::vector<int> segnali = segnali_di_fine();
    segnali.insert(segnali.end(), {SIGTSTP, SIGCONT});
    for (const int segnale : segnali) {
        Gestito g = {segnale, {}};
        if (sigaction(segnale, nullptr, &g.precedente) != 0 || g.precedente.sa_handler == SIG_IGN)
            continue;  // chi ci ha avviato lo ignora: resta ignorato
        gestiti.push_back(g);
        installa(segnale, segnale == SIGTSTP   ? alla_sospensione
                          : segnale == SIGCONT ? alla_ripresa
                                               : alla_fine);
    }
}

// Dopo un avviso dei gestori: l'attesa del tasto torna al suo modo, e dopo
// una ripresa lo schermo torna a mostrare ciò che si attende.
void riprendi()
{
    char avvisi[64];
    bool ripreso = false;
    ssize_t n;
    while ((n = read(avviso_lettura, avvisi, sizeof avvisi)) > 0) {
        for (ssize_t i = 0; i < n; i++)
            ripreso = ripreso || avvisi[i] == 'C';
    }
    if (in_attesa_tasto != 0)
        entra_nel_modo_tasti();
    if (ripreso && isatty(STDOUT_FILENO) != 0)
        ridisegna(in_attesa_tasto != 0 && pulibile);
}

// Attende che l'ingresso abbia qualcosa da leggere, al più attesa_ms se
// non è negativa; false se il tempo è passato.
bool attendi_ingresso(int attesa_ms)
{
    for (;;) {
        pollfd attese[2] = {{STDIN_FILENO, POLLIN, 0}, {avviso_lettura, POLLIN, 0}};
        const int esito = poll(attese, avviso_lettura >= 0 ? 2 : 1, attesa_ms);
        if (esito < 0 && errno != EINTR)
            return true;  // la lettura dirà che cosa non va
        if (esito == 0)
            return false;
        if (esito > 0 && (attese[1].revents & POLLIN) != 0)
            riprendi();
        if (esito > 0 && attese[0].revents != 0)
            return true;
    }
}

// I gestori ci sono da prima di main, così nessun Ctrl-Z li precede.
// Alla fine normale (n, fine dell'ingresso) tornano com'erano e, se l'ingresso
// è un file, chi legge dopo di noi comincia dal primo byte che il programma
// non ha usato, come vuole POSIX per exit.
struct Console {
    Console() noexcept
    {
        if (tastiera)
            installa_gestori();
    }
    ~Console()
    {
        for (const Gestito& g : gestiti)
            sigaction(g.segnale, &g.precedente, nullptr);
        if (ricevuto > letto && !tastiera)
            (void)lseek(STDIN_FILENO, -static_cast<off_t>(ricevuto - letto), SEEK_CUR);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
};
const Console console;

}  // namespace

void pulisci_schermo()
{
    // Cursore in alto a sinistra, schermo e storico cancellati, come "cls".
    // Dove non si può pulire non si scrive nulla: resta testo puro.
    nuova_schermata();
    if (pulibile)
        std::cout << "\x1b[H\x1b[2J\x1b[3J";
}

int guarda_byte(int attesa_ms)
{
    if (letto < ricevuto)
        return ingresso[letto];
    for (;;) {
        if (!attendi_ingresso(attesa_ms))
            return nessun_byte;
        // Nel modo dei tasti si prende un byte solo: ciò che l'utente ha scritto
        // dopo il tasto resta al terminale, anche per chi verrà dopo il programma.
        const std::size_t quanti = in_attesa_tasto != 0 ? 1 : sizeof ingresso;
        const ssize_t n = read(STDIN_FILENO, ingresso, quanti);
        if (n > 0) {
            letto = 0;
            ricevuto = static_cast<std::size_t>(n);
            return ingresso[0];
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;  // ingresso non bloccante: si attende di nuovo
        // Ctrl-D su un terminale chiude solo questa lettura; altrove, e nel
        // modo dei tasti (terminale chiuso), l'ingresso è finito.
        if (n == 0 && tastiera && in_attesa_tasto == 0)
            return fine_lettura;
        return EOF;
    }
}

void salta_byte()
{
    if (letto < ricevuto)
        letto++;
}

bool scrivi_uscita(const char* dati, std::size_t quanti)
{
    std::string_view resto(dati, quanti);
    while (!resto.empty()) {
        const ssize_t n = write(STDOUT_FILENO, resto.data(), resto.size());
        if (n > 0) {
            resto.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pronto = {STDOUT_FILENO, POLLOUT, 0};
            (void)poll(&pronto, 1, -1);
        } else if (n == 0 || errno != EINTR) {
            if (n == 0)
                errno = EIO;
            return false;
        }
    }
    return true;
}

void ripristina_console()
{
    rimetti_impostazioni();
    in_attesa_tasto = 0;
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
    if (!tastiera || tcgetattr(STDIN_FILENO, &impostazioni) != 0) {
        std::cout.flush();  // non è un terminale: i tasti sono i byte che seguono
        return tasto_dai_byte();
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);  // impostazioni pronte per i gestori
    in_attesa_tasto = 1;
    // Prima il modo dei tasti, poi la domanda: un tasto premuto appena la
    // domanda compare non ha già l'eco.
    entra_nel_modo_tasti();
    std::cout.flush();
    const int c = tasto_dai_byte();
    tcsetattr(STDIN_FILENO, TCSANOW, &impostazioni);
    in_attesa_tasto = 0;
    return c;
}

#endif
