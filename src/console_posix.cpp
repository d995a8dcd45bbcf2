// La console su Linux, macOS e gli altri sistemi POSIX: sequenze di controllo
// standard per pulire lo schermo, termios per leggere una riga o un tasto alla
// volta. Dall'alto: lo stato, ciò che gira dentro i gestori dei segnali, il
// resto del lavoro, e in fondo le funzioni di console_sistema.h.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)

#include "console_sistema.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Si pulisce solo un terminale che lo sa fare: non un file o una pipe, né un
// terminale con TERM=dumb (il buffer shell di Emacs, certe console degli IDE).
bool schermo_pulibile() noexcept
{
    if (isatty(STDOUT_FILENO) == 0)
        return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}

// I modi che una lettura vuole dal terminale.
constexpr std::sig_atomic_t modo_trovato = 0;  // le impostazioni trovate
constexpr std::sig_atomic_t modo_riga = 1;     // righe intere, con eco e cancellazione
constexpr std::sig_atomic_t modo_tasti = 2;    // un tasto alla volta, senza eco

struct Gestito {
    int segnale;
    struct sigaction precedente;
};

// Tutto lo stato della console. I campi volatile sig_atomic_t li cambiano
// anche i gestori dei segnali; gli altri che i gestori toccano (le
// impostazioni) il resto del programma li cambia solo con i segnali bloccati.
struct Stato {
    const bool ingresso_da_terminale = isatty(STDIN_FILENO) != 0;
    // Solo allora una scrittura chiede com'è impostato.
    const bool uscita_su_terminale = isatty(STDOUT_FILENO) != 0;
    const bool pulibile = schermo_pulibile();
    // Il nostro gruppo: dopo exec nessuno lo cambia più.
    const pid_t gruppo = getpgrp();
    // L'uscita è lo stesso terminale dell'ingresso: come la tratta (opost,
    // onlcr) si sa dalle impostazioni messe o trovate, senza chiederlo.
    bool uscita_come_ingresso = false;
    // L'uscita non torna a inizio riga da sé (senza opost o onlcr): letto a
    // ogni cambio di modo, non a ogni scrittura.
    volatile std::sig_atomic_t senza_ritorno = 0;

    // Il modo che la lettura in corso vuole, e quello che il terminale ha
    // davvero (dopo una sospensione può non averlo più). Un modo si mette
    // solo prima di una lettura e resta fino a ciò che viene dopo (una
    // lettura d'altro tipo, lo schermo nuovo, la fine), così nessun tasto
    // premuto tra due attese ha l'eco.
    volatile std::sig_atomic_t modo_voluto = modo_trovato;
    volatile std::sig_atomic_t modo_messo = modo_trovato;
    termios trovate = {};  // quelle del terminale, da rimettere sempre
    volatile std::sig_atomic_t trovate_lette = 0;
    termios messe = {};  // le nostre, quando modo_messo non è modo_trovato

    // Le sospensioni vere (Ctrl-Z, SIGTTIN, SIGTTOU, dopo le quali si è
    // ripreso), e quante di esse lo schermo ha già ridisegnato: un SIGCONT
    // senza una sospensione non ridisegna nulla.
    volatile std::sig_atomic_t sospensioni = 0;
    std::sig_atomic_t sospensioni_ridisegnate = 0;
    // L'ultima scrittura è uscita tutta dopo l'ultima sospensione: fermata
    // prima del suo primo byte (stty tostop, un lavoro in secondo piano), ha
    // scritto dopo fg, sotto le righe della shell.
    volatile std::sig_atomic_t ultima_dopo_ripresa = 0;

    // I segnali che i gestori bloccano tra loro e che il resto del programma
    // blocca mentre cambia lo stato; i gestori di prima, da rimettere.
    sigset_t segnali_gestiti = {};
    std::vector<Gestito> gestiti;
    // Il terminale dell'ingresso aperto di nuovo, non bloccante solo per noi:
    // se tra l'attesa e la lettura un Ctrl-Z butta via ciò che era pronto, la
    // lettura non resta ferma e l'attesa vede la ripresa. -1: si legge da 0.
    int lettura = -1;
    // I gestori avvisano l'attesa della ripresa (SIGCONT) scrivendo qui un
    // byte: ridisegnare lo schermo non si può fare dentro un gestore.
    int avviso_lettura = -1;
    volatile std::sig_atomic_t avviso_scrittura = -1;

    // Ciò che si è scritto dall'ultima pulizia dello schermo, per
    // ridisegnarlo dopo una sospensione. Una schermata dell'esercizio è lunga
    // pochi KiB; oltre questo limite (molte risposte sbagliate) basta l'ultima
    // riga. Un array, non una stringa: resta valido fino all'ultima scrittura.
    char schermata[1 << 16];
    std::size_t lunghezza = 0;
    bool schermata_intera = true;   // false se era troppo lunga per tenerla
    std::size_t inizio_ultima = 0;  // dove comincia, in schermata, l'ultima scrittura
};
Stato stato;

// --- Dentro i gestori dei segnali ------------------------------------------
// Da qui fino alla fine della sezione, tutto può girare dentro un gestore:
// solo funzioni async-signal-safe, nessuna memoria allocata, nessun flusso.

void avvisa_ripresa()
{
    if (stato.avviso_scrittura < 0)
        return;
    // Se la pipe è piena, gli avvisi già dentro bastano.
    const char ripresa = 'C';
    const ssize_t scritti = write(stato.avviso_scrittura, &ripresa, 1);
    (void)scritti;
}

// Il terminale si tocca solo quando è nostro: in secondo piano lo usa la
// shell, e cambiarlo la disturberebbe (o ci fermerebbe con SIGTTOU).
bool in_primo_piano()
{
    // Un terminale che non è quello di controllo (setsid) non ha gruppi in
    // primo piano: è nostro e basta.
    const pid_t gruppo = tcgetpgrp(STDIN_FILENO);
    return gruppo < 0 || gruppo == stato.gruppo;
}

void imposta(const termios& modo)
{
    // TCSANOW: ciò che l'utente ha già scritto non va perso.
    while (tcsetattr(STDIN_FILENO, TCSANOW, &modo) != 0 && errno == EINTR) {
    }
}

bool stesse(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Le impostazioni di un modo, a partire da quelle trovate. Per la riga, come
// le vuole chi scrive la dimensione, qualunque cosa abbia lasciato un altro
// programma (stty raw, -echo, -icrnl): righe intere, l'eco, la cancellazione,
// Invio come fine della riga, e ogni riga dell'eco che comincia a sinistra.
// In entrambi i modi Ctrl-C interrompe e Ctrl-Z sospende, come dice il
// manuale, anche se chi c'era prima aveva spento i tasti dei segnali.
termios impostazioni_del_modo(std::sig_atomic_t modo)
{
    termios t = stato.trovate;
    if (modo != modo_trovato)
        t.c_lflag |= ISIG;
    if (modo == modo_riga) {
        t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK;
        t.c_iflag |= ICRNL;
        t.c_iflag &= ~static_cast<tcflag_t>(IGNCR | INLCR);
        t.c_oflag |= OPOST | ONLCR;
    } else if (modo == modo_tasti) {
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
    }
    return t;
}

// Le impostazioni che il terminale ha ora, per quanto ne sappiamo.
const termios& impostazioni_attuali()
{
    return stato.modo_messo != modo_trovato ? stato.messe : stato.trovate;
}

// Dopo ogni cambio di modo: l'uscita torna a inizio riga da sé?
void rileggi_uscita()
{
    if (!stato.uscita_su_terminale)
        return;
    termios uscita = impostazioni_attuali();
    if ((!stato.uscita_come_ingresso || stato.trovate_lette == 0) &&
        tcgetattr(STDOUT_FILENO, &uscita) != 0)
        return;
    stato.senza_ritorno = (uscita.c_oflag & OPOST) == 0 || (uscita.c_oflag & ONLCR) == 0 ? 1 : 0;
}

// Mette sul terminale il modo (modo_trovato: rimette le impostazioni trovate).
// Si entra in un modo solo in primo piano (davanti); in secondo piano
// (fermati da SIGSTOP in un modo nostro, poi bg) il terminale è già di chi
// sta in primo piano, e come l'ha voluto: non si rimette nulla.
void metti_modo(std::sig_atomic_t modo, bool davanti)
{
    if (modo != modo_trovato) {
        if (stato.trovate_lette == 0 || !davanti)
            return;
        const termios t = impostazioni_del_modo(modo);
        if (!stesse(t, stato.trovate)) {
            if (stato.modo_messo != modo || !stesse(t, stato.messe))
                imposta(t);
            stato.messe = t;
            stato.modo_messo = modo;
            rileggi_uscita();
            return;
        }
    }
    if (stato.modo_messo != modo_trovato && davanti)
        imposta(stato.trovate);
    stato.modo_messo = modo_trovato;
    rileggi_uscita();
}

// Le impostazioni trovate si rimettono chiedendo solo allora se siamo davanti.
void rimetti_trovate()
{
    if (stato.modo_messo != modo_trovato)
        metti_modo(modo_trovato, in_primo_piano());
}

// Le impostazioni da rimettere si leggono di nuovo: quando il terminale non
// ha un modo nostro sono quelle che ha; quando lo ha ma qualcuno l'ha cambiato
// (chi ci ha ripreso dopo un SIGSTOP, l'utente mentre eravamo fermi), ciò che
// ha messo lui è ciò che si restituirà. true in quest'ultimo caso.
bool rileggi_trovate(bool davanti)
{
    termios attuali;
    if (!davanti || tcgetattr(STDIN_FILENO, &attuali) != 0)
        return false;
    stato.trovate_lette = 1;
    if (stato.modo_messo == modo_trovato) {
        stato.trovate = attuali;
        return false;
    }
    if (stesse(attuali, stato.messe))
        return false;
    stato.trovate = attuali;
    stato.modo_messo = modo_trovato;
    return true;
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
    azione.sa_mask = stato.segnali_gestiti;  // un gestore alla volta
    sigaction(segnale, &azione, nullptr);
}

void alla_fine(int segnale)
{
    rimetti_trovate();
    azione_predefinita(segnale);  // il programma finisce qui, con quel segnale
    // Tranne il processo 1, che lo ignora: finisce lo stesso, con lo stato che
    // una shell dà a quel segnale.
    _exit(128 + segnale);
}

// Il sistema scarta la sospensione di un gruppo orfano, che nessuno nella
// sessione potrebbe riprendere, e il processo 1 (un contenitore senza init)
// ignora i segnali senza gestore. Il gruppo di chi guida la sessione è
// orfano: tmux, xterm -e, ssh -t, anche attraverso sh -c.
bool sospensione_possibile()
{
    const pid_t sessione = getsid(0);
    return getpid() != 1 && getpgrp() != sessione && getsid(getppid()) == sessione;
}

// Ctrl-Z (e SIGTTIN, SIGTTOU): sospesi con il terminale com'era. Al ritorno
// le impostazioni si leggono di nuovo (ciò che l'utente ha cambiato intanto
// è ciò che si restituirà) e la lettura torna subito al suo modo. Se la
// sospensione non può avvenire, il terminale non si tocca neppure per un
// istante: un tasto arrivato in quell'istante avrebbe l'eco.
void alla_sospensione(int segnale)
{
    const int errno_salvato = errno;
    if (!sospensione_possibile()) {
        errno = errno_salvato;
        return;
    }
    rimetti_trovate();
    stato.ultima_dopo_ripresa = 0;
    azione_predefinita(segnale);
    stato.sospensioni = stato.sospensioni + 1;
    installa(segnale, alla_sospensione);
    const bool davanti = in_primo_piano();
    (void)rileggi_trovate(davanti);
    metti_modo(stato.modo_voluto, davanti);
    errno = errno_salvato;
}

// Un SIGSTOP non si vede. Ma se, mentre eravamo fermi, chi ha avuto il
// terminale gli ha cambiato il nostro modo, la sospensione c'è stata.
void alla_ripresa(int)
{
    const int errno_salvato = errno;
    const bool davanti = in_primo_piano();
    if (rileggi_trovate(davanti))
        stato.sospensioni = stato.sospensioni + 1;
    metti_modo(stato.modo_voluto, davanti);
    avvisa_ripresa();
    errno = errno_salvato;
}

// --- Fuori dai gestori ---------------------------------------------------

// Blocca i segnali gestiti finché esiste.
class SegnaliFermi {
  public:
    SegnaliFermi() noexcept { sigprocmask(SIG_BLOCK, &stato.segnali_gestiti, &prima); }
    ~SegnaliFermi() { sigprocmask(SIG_SETMASK, &prima, nullptr); }
    SegnaliFermi(const SegnaliFermi&) = delete;
    SegnaliFermi& operator=(const SegnaliFermi&) = delete;

  private:
    sigset_t prima = {};
};

// Ciò che segue vuole questo modo: lo si mette, se non c'è già.
void entra_nel_modo(std::sig_atomic_t modo)
{
    const SegnaliFermi fermi;
    stato.modo_voluto = modo;
    const bool davanti = in_primo_piano();
    (void)rileggi_trovate(davanti);
    metti_modo(modo, davanti);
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

// Un descrittore che non sia 0, 1 o 2, anche se uno di questi era chiuso.
int fuori_dai_tre_standard(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int copia = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
    close(fd);
    return copia;
}

// Lo stesso terminale dell'ingresso, in una descrizione propria non
// bloccante: O_NONBLOCK su 0 cambierebbe anche la shell, che lo condivide.
int apri_lettura_non_bloccante()
{
    const char* nome = ttyname(STDIN_FILENO);
    if (nome == nullptr)
        return -1;
    const int fd = open(nome, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    const int copia = fuori_dai_tre_standard(fd);
    struct stat questo = {};
    struct stat ingresso = {};
    if (copia < 0 || fstat(copia, &questo) != 0 || fstat(STDIN_FILENO, &ingresso) != 0 ||
        questo.st_rdev != ingresso.st_rdev) {
        if (copia >= 0)
            close(copia);
        return -1;
    }
    fcntl(copia, F_SETFD, FD_CLOEXEC);
    return copia;
}

// Se l'ingresso è un terminale: i gestori servono a restituirlo com'era. E
// per il processo 1, che senza gestori ignorerebbe anche SIGTERM (docker stop
// con l'ingresso da una pipe).
void installa_gestori()
{
    int estremi[2];
    if (pipe(estremi) == 0) {
        stato.avviso_lettura = fuori_dai_tre_standard(estremi[0]);
        const int scrittura = fuori_dai_tre_standard(estremi[1]);
        for (const int fd : {stato.avviso_lettura, scrittura}) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        stato.avviso_scrittura = scrittura;
    }

    std::vector<int> segnali = segnali_di_fine();
    const std::vector<int> di_sospensione = {SIGTSTP, SIGTTIN, SIGTTOU};
    segnali.insert(segnali.end(), di_sospensione.begin(), di_sospensione.end());
    segnali.push_back(SIGCONT);
    sigemptyset(&stato.segnali_gestiti);
    for (const int segnale : segnali)
        sigaddset(&stato.segnali_gestiti, segnale);
    for (const int segnale : segnali) {
        Gestito g = {segnale, {}};
        if (sigaction(segnale, nullptr, &g.precedente) != 0 || g.precedente.sa_handler == SIG_IGN)
            continue;  // chi ci ha avviato lo ignora: resta ignorato
        stato.gestiti.push_back(g);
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

// Scrive tutti i byte, anche a pezzi e dopo un segnale. Conta come uscita
// dopo una ripresa la scrittura il cui primo byte è partito da un tentativo
// cominciato dopo la sospensione (stty tostop la ferma prima di quel byte):
// un Ctrl-Z arrivato appena dopo una scrittura finita non la fa contare.
bool scrivi_tutto(const char* dati, std::size_t quanti)
{
    const std::sig_atomic_t prima = stato.sospensioni;
    bool primo = true;
    while (quanti > 0) {
        const std::sig_atomic_t al_tentativo = stato.sospensioni;
        const ssize_t n = write(STDOUT_FILENO, dati, quanti);
        if (n > 0 && primo)
            stato.ultima_dopo_ripresa = al_tentativo != prima ? 1 : 0;
        if (n > 0) {
            primo = false;
            dati = std::next(dati, n);
            quanti -= static_cast<std::size_t>(n);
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

// Un terminale lasciato raw da un altro programma (senza opost o onlcr):
// "\n" scende ma non torna a inizio riga, e ogni riga comincerebbe dove è
// finita la precedente. Lì il ritorno a inizio riga lo mette il programma.
bool senza_ritorno_a_capo()
{
    return stato.senza_ritorno != 0;
}

// I byte sull'uscita come il terminale li vuole; false, con errno, se non si può.
bool scrivi_come_vuole_il_terminale(const char* dati, std::size_t quanti)
{
    if (!senza_ritorno_a_capo())
        return scrivi_tutto(dati, quanti);
    const std::string tradotto = con_ritorno_carrello(dati, quanti);
    return scrivi_tutto(tradotto.data(), tradotto.size());
}

// Ciò che si scrive si tiene per ridisegnarlo: oltre il limite resta la
// seconda metà.
void ricorda(const char* dati, std::size_t quanti)
{
    constexpr std::size_t limite = sizeof stato.schermata;
    if (stato.lunghezza + quanti <= limite) {
        stato.inizio_ultima = stato.lunghezza;
        std::memcpy(&stato.schermata[stato.lunghezza], dati, quanti);
        stato.lunghezza += quanti;
        return;
    }
    stato.schermata_intera = false;
    const std::size_t tolti = stato.lunghezza + quanti - limite / 2;
    if (tolti >= stato.lunghezza) {
        const std::size_t saltati = tolti - stato.lunghezza;
        std::memcpy(stato.schermata, std::next(dati, static_cast<std::ptrdiff_t>(saltati)),
                    quanti - saltati);
        stato.lunghezza = quanti - saltati;
        stato.inizio_ultima = 0;
        return;
    }
    std::memmove(stato.schermata, &stato.schermata[tolti], stato.lunghezza - tolti);
    stato.lunghezza -= tolti;
    stato.inizio_ultima = stato.lunghezza;
    std::memcpy(&stato.schermata[stato.lunghezza], dati, quanti);
    stato.lunghezza += quanti;
}

// Dopo una sospensione: intera, la schermata ridisegnata uguale; se no
// l'ultima riga (il prompt o l'ultimo messaggio) di nuovo, su una riga nuova.
// ultima_dopo_ripresa: l'ultima scrittura è uscita tutta dopo la ripresa, e
// ciò che ha portato non si ridisegna.
void ridisegna(bool intera, bool ultima_dopo_ripresa)
{
    const std::string schermata(std::begin(stato.schermata), stato.lunghezza);
    std::string testo;
    std::size_t da = 0;  // dove comincia, in schermata, ciò che si ridisegna
    if (intera && stato.schermata_intera) {
        testo = schermata;
    } else {
        const std::size_t a_capo = schermata.rfind('\n');
        da = a_capo == std::string::npos ? 0 : a_capo + 1;
        testo = "\n" + schermata.substr(da);
    }
    // Ciò che l'ultima scrittura ha messo sullo schermo dopo la ripresa è
    // già sotto le righe della shell: ridisegnarlo lo mostrerebbe due volte.
    if (ultima_dopo_ripresa && da >= stato.inizio_ultima)
        return;
    if (!testo.empty() && !scrivi_come_vuole_il_terminale(testo.data(), testo.size()))
        uscita_impossibile(errno);
}

// Dopo una ripresa la lettura torna al suo modo, e lo schermo a mostrare
// ciò che si attende: sempre tornati in primo piano (la shell ha scritto le
// sue righe), se no solo dopo una sospensione non ancora ridisegnata. In
// secondo piano no: lo si farà tornati in primo piano.
void riprendi(bool tornati_davanti)
{
    char avvisi[64];
    while (stato.avviso_lettura >= 0 && read(stato.avviso_lettura, avvisi, sizeof avvisi) > 0) {
    }
    if (!in_primo_piano())
        return;
    entra_nel_modo(stato.modo_voluto);
    const std::sig_atomic_t viste = stato.sospensioni;
    if ((tornati_davanti || viste != stato.sospensioni_ridisegnate) && stato.uscita_su_terminale)
        ridisegna(stato.modo_voluto == modo_tasti && stato.pulibile,
                  stato.ultima_dopo_ripresa != 0);
    stato.sospensioni_ridisegnate = viste;
    stato.ultima_dopo_ripresa = 0;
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
    for (;;) {
        const bool davanti = !stato.ingresso_da_terminale || in_primo_piano();
        if (dietro && davanti)
            riprendi(true);
        dietro = !davanti;
        pollfd attese[2] = {{dietro ? -1 : STDIN_FILENO, POLLIN, 0},
                            {stato.avviso_lettura, POLLIN, 0}};
        const int limite = dietro && attesa_ms < 0 ? controllo_primo_piano_ms : attesa_ms;
        const int esito = poll(attese, 2, limite);
        if (esito < 0 && errno != EINTR)
            return true;  // la lettura dirà che cosa non va
        if (esito == 0 && limite == attesa_ms)
            return false;
        if (esito > 0 && (attese[1].revents & POLLIN) != 0) {
            // Il SIGCONT che dash manda subito dopo fg, tornati in primo
            // piano e già ridisegnato, non ridisegna di nuovo.
            riprendi(dietro);
            dietro = stato.ingresso_da_terminale && !in_primo_piano();
        }
        if (esito > 0 && attese[0].revents != 0) {
            chiuso = (attese[0].revents & POLLHUP) != 0;
            return true;
        }
    }
}

// Come il terminale dà al programma ciò che l'utente scrive.
struct LetturaDelTerminale {
    // Righe intere: fuori dal modo canonico (se il modo della riga non si è
    // potuto mettere) una lettura prenderebbe anche ciò che segue la riga.
    bool righe_intere = false;
    // Invio arriva come '\r' (stty raw, o -icrnl): la riga, che allora legge
    // il programma, non finirebbe mai.
    bool invio_come_ritorno = false;
};

// Dalle impostazioni messe o trovate, lette all'ultimo cambio di modo.
LetturaDelTerminale come_legge_il_terminale()
{
    LetturaDelTerminale l;
    termios attuali = impostazioni_attuali();
    if (stato.trovate_lette == 0 && tcgetattr(STDIN_FILENO, &attuali) != 0)
        return l;
    l.righe_intere = (attuali.c_lflag & ICANON) != 0;
    l.invio_come_ritorno = (attuali.c_iflag & (ICRNL | IGNCR)) == 0;
    return l;
}

// Il cursore, alla fine, a inizio riga: il prompt della shell non si attacca
// alla domanda. Solo su un terminale: un file o una pipe restano come sono.
void a_capo_finale()
{
    // Anche senza opost la riga nuova comincia a sinistra: ci pensa scrivi_uscita.
    if (stato.uscita_su_terminale && !a_inizio_riga())
        (void)scrivi_uscita("\n", 1);
}

// L'ingresso non si può leggere (una cartella, un descrittore chiuso...):
// non è la sua fine. Come per l'uscita, lo si dice sull'errore standard, su
// una riga propria, si rimette il terminale e si termina con lo stato 1.
[[noreturn]] void ingresso_impossibile(int errore)
{
    std::cout.flush();
    a_capo_finale();
    (void)std::fprintf(stderr, "velmorast: impossibile leggere dall'ingresso standard: %s\n",
                       std::strerror(errore));
    ripristina_console();
    std::_Exit(1);
}

// I gestori ci sono da prima di main, così nessun Ctrl-Z li precede.
// Alla fine normale (n, fine dell'ingresso) tornano com'erano e, se l'ingresso
// è un file, chi legge dopo di noi comincia dal primo byte che il programma
// non ha usato, come vuole POSIX per exit.
struct Console {
    Console() noexcept
    {
        if (stato.ingresso_da_terminale || getpid() == 1)
            installa_gestori();
        if (stato.ingresso_da_terminale)
            stato.lettura = apri_lettura_non_bloccante();
        struct stat ingresso = {};
        struct stat uscita = {};
        stato.uscita_come_ingresso = stato.ingresso_da_terminale && stato.uscita_su_terminale &&
                                     fstat(STDIN_FILENO, &ingresso) == 0 &&
                                     fstat(STDOUT_FILENO, &uscita) == 0 &&
                                     ingresso.st_rdev == uscita.st_rdev;
        rileggi_uscita();
    }
    ~Console()
    {
        std::cout.flush();
        if (stato.ingresso_da_terminale || !stato.gestiti.empty()) {
            // Prima il terminale, poi i gestori di chi ci ha avviato: un
            // segnale arrivato nel frattempo fa il suo effetto solo dopo.
            const SegnaliFermi fermi;
            stato.modo_voluto = modo_trovato;
            rimetti_trovate();
            for (const Gestito& g : stato.gestiti)
                sigaction(g.segnale, &g.precedente, nullptr);
        }
        a_capo_finale();
        if (byte_non_usati() > 0 && !stato.ingresso_da_terminale)
            (void)lseek(STDIN_FILENO, -static_cast<off_t>(byte_non_usati()), SEEK_CUR);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
};
const Console console;

}  // namespace

// --- Le funzioni di console.h e console_sistema.h -------------------------

void pulisci_schermo()
{
    // Cursore in alto a sinistra, schermo e storico cancellati, come "cls".
    // Dove non si può pulire non si scrive nulla: resta testo puro. Su un
    // terminale il modo della riga c'è già prima che compaia la richiesta.
    if (stato.ingresso_da_terminale && stato.modo_voluto != modo_riga)
        entra_nel_modo(modo_riga);
    // Ciò che era prima appartiene alla schermata vecchia, da ridisegnare
    // solo su un terminale.
    if (stato.uscita_su_terminale)
        nuova_schermata();
    stato.lunghezza = 0;
    stato.schermata_intera = true;
    stato.inizio_ultima = 0;
    if (stato.pulibile)
        std::cout << "\x1b[H\x1b[2J\x1b[3J";
}

int leggi_ingresso(unsigned char* dove, std::size_t quanti, int attesa_ms)
{
    const bool terminale = stato.ingresso_da_terminale;
    const bool tasto = stato.modo_voluto == modo_tasti;
    if (terminale && !tasto && stato.modo_voluto != modo_riga)
        entra_nel_modo(modo_riga);
    for (;;) {
        bool chiuso = false;
        if (!attendi_ingresso(attesa_ms, chiuso))
            return nessun_byte;
        // Da un terminale si prende un byte alla volta, tranne le righe intere
        // del modo canonico: ciò che l'utente ha scritto dopo resta al
        // terminale, anche per chi verrà dopo il programma. Senza il modo
        // della riga (il terminale non si è potuto cambiare) la riga la legge
        // il programma.
        const LetturaDelTerminale modo =
            terminale ? come_legge_il_terminale() : LetturaDelTerminale();
        const bool riga_nostra = terminale && !tasto && !modo.righe_intere;
        const bool uno_solo = terminale && (tasto || !modo.righe_intere);
        const int da = terminale && stato.lettura >= 0 ? stato.lettura : STDIN_FILENO;
        const ssize_t n = read(da, dove, uno_solo ? 1 : quanti);
        if (n > 0 && riga_nostra && modo.invio_come_ritorno && *dove == '\r')
            *dove = '\n';  // come farebbe icrnl
        if (n > 0)
            return static_cast<int>(n);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;  // interrotta, o ingresso non bloccante: si attende di nuovo
        // Ctrl-D su un terminale chiude solo questa lettura; altrove, nel modo
        // dei tasti e a terminale chiuso l'ingresso è finito. Un terminale
        // chiuso (o di cui non siamo più) dà EIO: anche quella è la fine.
        if (n == 0 && terminale && !tasto && !chiuso)
            return fine_lettura;
        if (n < 0 && !(terminale && (chiuso || errno == EIO)))
            ingresso_impossibile(errno);
        return EOF;
    }
}

bool scrivi_uscita(const char* dati, std::size_t quanti)
{
    if (stato.uscita_su_terminale)
        ricorda(dati, quanti);
    return scrivi_come_vuole_il_terminale(dati, quanti);
}

void ripristina_console()
{
    const SegnaliFermi fermi;
    stato.modo_voluto = modo_trovato;
    rimetti_trovate();
}

bool ingresso_terminale()
{
    return stato.ingresso_da_terminale;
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
    // Anche se il modo c'è già: fermato da SIGSTOP tra due attese, chi l'ha
    // ripreso può aver cambiato il terminale.
    if (stato.ingresso_da_terminale)
        entra_nel_modo(modo_tasti);
    // Prima il modo dei tasti, poi la domanda: un tasto premuto appena la
    // domanda compare non ha già l'eco. Se non è un terminale, i tasti sono
    // i byte che seguono.
    if (stato.ingresso_da_terminale)
        std::cout.flush();
    const int c = stato.ingresso_da_terminale ? tasto_dai_byte() : tasto_da_righe();
    stato.modo_voluto = modo_trovato;  // il modo resta fino a ciò che viene dopo
    return c;
}

#endif
