// La console su Linux, macOS e gli altri sistemi POSIX: sequenze di controllo
// standard per pulire lo schermo, termios per leggere un tasto alla volta.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)

#include "console_sistema.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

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

// Due stati distinti: il programma attende un tasto, e il terminale è
// davvero nel modo dei tasti (dopo una sospensione può non esserlo più).
// Il modo si mette solo nell'attesa; resta fino a ciò che viene dopo (un
// altro tasto, una riga, lo schermo nuovo, la fine), così nessun tasto
// premuto tra due attese ha l'eco. Con segnali bloccati, perché un gestore
// non veda mai uno stato a metà.
volatile std::sig_atomic_t in_attesa_tasto = 0;
volatile std::sig_atomic_t modo_tasti = 0;
volatile std::sig_atomic_t sospensioni = 0;  // quante volte Ctrl-Z (o SIGTTIN, SIGTTOU)
termios impostazioni;                        // quelle del terminale, da rimettere sempre
sigset_t segnali_gestiti;

// I gestori avvisano l'attesa della ripresa (SIGCONT) scrivendo qui un byte:
// ridisegnare lo schermo non si può fare dentro un gestore.
int avviso_lettura = -1;
volatile std::sig_atomic_t avviso_scrittura = -1;

void avvisa_ripresa()
{
    if (avviso_scrittura < 0)
        return;
    // Se la pipe è piena, gli avvisi già dentro bastano.
    const char ripresa = 'C';
    const ssize_t scritti = write(avviso_scrittura, &ripresa, 1);
    (void)scritti;
}

// Il terminale si tocca solo quando è nostro: in secondo piano lo usa la
// shell, e cambiarlo la disturberebbe (o ci fermerebbe con SIGTTOU).
bool in_primo_piano()
{
    // Un terminale che non è quello di controllo (setsid) non ha gruppi in
    // primo piano: è nostro e basta.
    const pid_t gruppo = tcgetpgrp(STDIN_FILENO);
    return gruppo < 0 || gruppo == getpgrp();
}

void imposta(const termios& modo)
{
    // TCSANOW: ciò che l'utente ha già scritto non va perso.
    while (tcsetattr(STDIN_FILENO, TCSANOW, &modo) != 0 && errno == EINTR) {
    }
}

// Solo dentro l'attesa di un tasto e solo in primo piano. Anche se il modo
// c'è già: dopo un SIGSTOP chi ci ha ripreso può aver cambiato il terminale.
void entra_nel_modo_tasti()
{
    if (in_attesa_tasto == 0 || !in_primo_piano())
        return;
    termios modo = impostazioni;
    modo.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    modo.c_cc[VMIN] = 1;
    modo.c_cc[VTIME] = 0;
    imposta(modo);
    modo_tasti = 1;
}

// In secondo piano (fermati da SIGSTOP nel modo dei tasti, poi bg) il
// terminale è già di chi sta in primo piano, e come l'ha voluto.
void rimetti_impostazioni()
{
    if (modo_tasti == 0)
        return;
    if (in_primo_piano())
        imposta(impostazioni);
    modo_tasti = 0;
}

// Blocca i segnali gestiti finché esiste.
class SegnaliFermi {
  public:
    SegnaliFermi() noexcept { sigprocmask(SIG_BLOCK, &segnali_gestiti, &prima); }
    ~SegnaliFermi() { sigprocmask(SIG_SETMASK, &prima, nullptr); }
    SegnaliFermi(const SegnaliFermi&) = delete;
    SegnaliFermi& operator=(const SegnaliFermi&) = delete;

  private:
    sigset_t prima = {};
};

// Finita l'attesa dei tasti, il terminale torna com'era prima di ciò che il
// programma fa dopo.
void fine_dei_tasti()
{
    if (modo_tasti == 0 || in_attesa_tasto != 0)
        return;
    const SegnaliFermi fermi;
    rimetti_impostazioni();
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

// Senza SA_RESTART: una lettura interrotta torna all'attesa, che vede l'avviso.
void installa(int segnale, void (*gestore)(int))
{
    struct sigaction azione = {};
    azione.sa_handler = gestore;
    azione.sa_mask = segnali_gestiti;  // un gestore alla volta
    sigaction(segnale, &azione, nullptr);
}

void alla_fine(int segnale)
{
    rimetti_impostazioni();
    azione_predefinita(segnale);  // il programma finisce qui, con quel segnale
}

// Ctrl-Z (e SIGTTIN, SIGTTOU): sospesi con il terminale com'era. Al ritorno,
// che ci sia stata la sospensione o che il sistema l'abbia scartata (nessuna
// shell può riprenderci), l'attesa torna subito al modo dei tasti.
void alla_sospensione(int segnale)
{
    const int errno_salvato = errno;
    sospensioni = sospensioni + 1;
    // Avviati direttamente da un terminale (tmux, xterm -e, ssh -t), fuori
    // dalla sessione di chi ci ha avviato: la sospensione sarebbe scartata, e
    // il terminale non va toccato neppure per un istante.
    if (getsid(getppid()) != getsid(0)) {
        errno = errno_salvato;
        return;
    }
    rimetti_impostazioni();
    azione_predefinita(segnale);
    installa(segnale, alla_sospensione);
    entra_nel_modo_tasti();
    errno = errno_salvato;
}

void alla_ripresa(int)
{
    const int errno_salvato = errno;
    entra_nel_modo_tasti();
    avvisa_ripresa();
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
    const std::vector<int> di_sospensione = {SIGTSTP, SIGTTIN, SIGTTOU};
    segnali.insert(segnali.end(), di_sospensione.begin(), di_sospensione.end());
    segnali.push_back(SIGCONT);
    sigemptyset(&segnali_gestiti);
    for (const int segnale : segnali)
        sigaddset(&segnali_gestiti, segnale);
    for (const int segnale : segnali) {
        Gestito g = {segnale, {}};
        if (sigaction(segnale, nullptr, &g.precedente) != 0 || g.precedente.sa_handler == SIG_IGN)
            continue;  // chi ci ha avviato lo ignora: resta ignorato
        gestiti.push_back(g);
        const bool sospende = segnale == SIGTSTP || segnale == SIGTTIN || segnale == SIGTTOU;
        installa(segnale, sospende             ? alla_sospensione
                          : segnale == SIGCONT ? alla_ripresa
                                               : alla_fine);
    }
    // Un SIGCONT bloccato da chi ci ha avviato riprenderebbe il programma
    // senza avvisarlo: lo schermo non tornerebbe.
    sigset_t ripresa;
    sigemptyset(&ripresa);
    sigaddset(&ripresa, SIGCONT);
    sigprocmask(SIG_UNBLOCK, &ripresa, nullptr);
}

// Dopo una ripresa l'attesa torna al modo dei tasti, e lo schermo a mostrare
// ciò che si attende; in secondo piano no: lo si farà tornati in primo piano.
void riprendi(bool ridisegnare)
{
    char avvisi[64];
    while (avviso_lettura >= 0 && read(avviso_lettura, avvisi, sizeof avvisi) > 0) {
    }
    if (!in_primo_piano())
        return;
    {
        const SegnaliFermi fermi;
        entra_nel_modo_tasti();
    }
    if (ridisegnare && isatty(STDOUT_FILENO) != 0)
        ridisegna(in_attesa_tasto != 0 && pulibile);
}

// In secondo piano (dopo bg) l'attesa non legge: il terminale è della shell, e
// leggerlo ci fermerebbe. Ogni tanto guarda se fg ce l'ha ridato, perché bash
// non manda SIGCONT a un lavoro che non era fermo.
constexpr int controllo_primo_piano_ms = 100;

// Attende che l'ingresso abbia qualcosa da leggere, al più attesa_ms se non
// è negativa: false se il tempo è passato. chiuso: il terminale è stato chiuso.
bool attendi_ingresso(int attesa_ms, bool& chiuso)
{
    bool dietro = false;
    // Tornati in primo piano senza SIGCONT, si è già ridisegnato: il SIGCONT
    // che dash manda subito dopo fg non ridisegna di nuovo, se nel frattempo
    // non c'è stata una sospensione.
    bool ritornati = false;
    std::sig_atomic_t sospensioni_al_ritorno = 0;
    for (;;) {
        const bool davanti = !tastiera || in_primo_piano();
        if (dietro && davanti) {
            riprendi(true);
            ritornati = true;
            sospensioni_al_ritorno = sospensioni;
        }
        dietro = !davanti;
        pollfd attese[2] = {{dietro ? -1 : STDIN_FILENO, POLLIN, 0}, {avviso_lettura, POLLIN, 0}};
        const int limite = dietro && attesa_ms < 0 ? controllo_primo_piano_ms : attesa_ms;
        const int esito = poll(attese, 2, limite);
        if (esito < 0 && errno != EINTR)
            return true;  // la lettura dirà che cosa non va
        if (esito == 0 && limite == attesa_ms)
            return false;
        if (esito > 0 && (attese[1].revents & POLLIN) != 0) {
            riprendi(!ritornati || sospensioni != sospensioni_al_ritorno);
            ritornati = false;
            dietro = false;  // già ridisegnato, se era in primo piano
        }
        if (esito > 0 && attese[0].revents != 0) {
            chiuso = (attese[0].revents & POLLHUP) != 0;
            return true;
        }
    }
}

// Fuori dal modo canonico (il terminale lasciato così da chi ci ha avviato)
// una lettura prenderebbe anche ciò che segue la riga.
bool righe_intere()
{
    termios attuali;
    return tcgetattr(STDIN_FILENO, &attuali) == 0 && (attuali.c_lflag & ICANON) != 0;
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
        {
            // Prima il terminale, poi i gestori di chi ci ha avviato: un
            // segnale arrivato nel frattempo fa il suo effetto solo dopo.
            const SegnaliFermi fermi;
            rimetti_impostazioni();
            in_attesa_tasto = 0;
            for (const Gestito& g : gestiti)
                sigaction(g.segnale, &g.precedente, nullptr);
        }
        if (byte_non_usati() > 0 && !tastiera)
            (void)lseek(STDIN_FILENO, -static_cast<off_t>(byte_non_usati()), SEEK_CUR);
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
    fine_dei_tasti();
    nuova_schermata();
    if (pulibile)
        std::cout << "\x1b[H\x1b[2J\x1b[3J";
}

int leggi_ingresso(unsigned char* dove, std::size_t quanti, int attesa_ms)
{
    fine_dei_tasti();
    for (;;) {
        bool chiuso = false;
        if (!attendi_ingresso(attesa_ms, chiuso))
            return nessun_byte;
        // Da un terminale si prende un byte alla volta, tranne le righe intere
        // del modo canonico: ciò che l'utente ha scritto dopo resta al
        // terminale, anche per chi verrà dopo il programma.
        const bool uno_solo = tastiera && (in_attesa_tasto != 0 || !righe_intere());
        const ssize_t n = read(STDIN_FILENO, dove, uno_solo ? 1 : quanti);
        if (n > 0)
            return static_cast<int>(n);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;  // interrotta, o ingresso non bloccante: si attende di nuovo
        // Ctrl-D su un terminale chiude solo questa lettura; altrove, nel modo
        // dei tasti e a terminale chiuso l'ingresso è finito.
        if (n == 0 && tastiera && in_attesa_tasto == 0 && !chiuso)
            return fine_lettura;
        return EOF;
    }
}

bool scrivi_uscita(const char* dati, std::size_t quanti)
{
    const std::string testo(dati, quanti);
    std::size_t scritti = 0;
    while (scritti < quanti) {
        const ssize_t n = write(STDOUT_FILENO, &testo[scritti], quanti - scritti);
        if (n > 0) {
            scritti += static_cast<std::size_t>(n);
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
    const SegnaliFermi fermi;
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
    bool terminale = tastiera;
    {
        const SegnaliFermi fermi;
        // Le impostazioni da rimettere si leggono fuori dal modo dei tasti.
        if (terminale && modo_tasti == 0)
            terminale = tcgetattr(STDIN_FILENO, &impostazioni) == 0;
        // Di nuovo anche se c'è già: fermato da SIGSTOP tra due attese, chi
        // l'ha ripreso può aver cambiato il terminale.
        if (terminale) {
            in_attesa_tasto = 1;
            entra_nel_modo_tasti();
        }
    }
    // Prima il modo dei tasti, poi la domanda: un tasto premuto appena la
    // domanda compare non ha già l'eco. Se non è un terminale, i tasti sono
    // i byte che seguono.
    std::cout.flush();
    const int c = tasto_dai_byte();
    in_attesa_tasto = 0;
    return c;
}

#endif
