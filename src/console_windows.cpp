// La console di Windows: lo schermo si pulisce con le funzioni della console,
// i tasti si leggono come eventi. Quando l'ingresso o l'uscita non è la
// console (una pipe, un file) si fa come sugli altri sistemi: i tasti sono i
// byte che seguono, e nulla pulisce.
#ifdef _WIN32

#include "console_sistema.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// _isatty vale anche per NUL e per gli altri dispositivi a caratteri: una
// console è quella che ha un modo.
bool console(int descrittore, DWORD quale) noexcept
{
    DWORD modo = 0;
    return _isatty(descrittore) != 0 && GetConsoleMode(GetStdHandle(quale), &modo) != 0;
}

constexpr int ingresso_standard = 0;  // i descrittori di stdin e stdout
constexpr int uscita_standard = 1;

// I tasti si leggono dalla console, mai dall'ingresso standard: servono solo
// se l'ingresso è la console. Pulire serve solo se lo è l'uscita: un file
// resta testo puro, senza il salto pagina (0x0C) che vi scriverebbe "cls".
const bool tastiera = console(ingresso_standard, STD_INPUT_HANDLE);
const bool schermo = console(uscita_standard, STD_OUTPUT_HANDLE);

// Un byte arriverà entro attesa_ms? Solo una pipe si può guardare senza
// leggerla; un file o la console non fanno attendere un tasto a metà.
bool arriva_entro(int attesa_ms)
{
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (attesa_ms < 0 || GetFileType(h) != FILE_TYPE_PIPE)
        return true;
    // GetTickCount, non GetTickCount64, che le MinGW più vecchie non hanno: la
    // differenza di due letture è giusta anche quando il contatore riparte da 0.
    const DWORD inizio = GetTickCount();
    for (;;) {
        DWORD pronti = 0;
        if (PeekNamedPipe(h, nullptr, 0, nullptr, &pronti, nullptr) == 0 || pronti > 0)
            return true;  // pronti, o pipe chiusa: lo dirà la lettura
        if (GetTickCount() - inizio >= static_cast<DWORD>(attesa_ms))
            return false;
        Sleep(1);
    }
}

// La pagina di codici di ciò che si legge: quella della console, se
// l'ingresso è la console; UTF-8 per pipe e file, come altrove.
UINT pagina_ingresso()
{
    return tastiera ? GetConsoleCP() : CP_UTF8;
}

// Fuori dalla console l'ingresso si legge in modo binario, byte per byte come
// altrove: un Ctrl-Z in una pipe non la chiude, e "\r\n" chiude la riga lo
// stesso (leggi_riga). Nella console resta il modo testo: Ctrl-Z e Invio
// chiudono la riga.
// Alla fine normale (n, fine dell'ingresso), se l'ingresso è un file, chi
// legge dopo di noi comincia dal primo byte che il programma non ha usato,
// come sugli altri sistemi. In modo binario i byte del buffer sono quelli
// del file.
struct Ingresso {
    Ingresso() noexcept
    {
        if (!tastiera)
            (void)_setmode(ingresso_standard, _O_BINARY);
    }
    ~Ingresso()
    {
        const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
        if (byte_non_usati() > 0 && !tastiera && GetFileType(h) == FILE_TYPE_DISK)
            (void)_lseeki64(ingresso_standard, -static_cast<__int64>(byte_non_usati()), SEEK_CUR);
    }
    Ingresso(const Ingresso&) = delete;
    Ingresso& operator=(const Ingresso&) = delete;
};
const Ingresso ingresso;

// I modi della console all'avvio, per ridarli così comunque si finisca.
// Quello dell'ingresso si rilegge prima di ogni riga: si ridà l'ultimo
// trovato, anche a Ctrl-C durante la lettura (da un altro thread).
struct Modo {
    HANDLE console;
    volatile DWORD modo;
    bool letto;
};
Modo modo_di(DWORD quale) noexcept
{
    DWORD modo = 0;
    const HANDLE h = GetStdHandle(quale);
    const bool letto = GetConsoleMode(h, &modo) != 0;
    return {h, modo, letto};
}
Modo modo_ingresso = modo_di(STD_INPUT_HANDLE);
const Modo modo_uscita = modo_di(STD_OUTPUT_HANDLE);

void ridai_modi() noexcept
{
    const Modo* const modi[] = {&modo_ingresso, &modo_uscita};
    for (const Modo* m : modi) {
        if (m->letto)
            (void)SetConsoleMode(m->console, m->modo);
    }
}

// Una riga dalla console vuole righe intere, eco e Ctrl-C al sistema, e li
// ha per il tempo della lettura, qualunque modo abbia lasciato un programma
// di prima (senza righe intere Invio non chiuderebbe mai la riga). Dopo, il
// modo di prima.
struct ModoRiga {
    ModoRiga() noexcept
    {
        DWORD modo = 0;
        if (!tastiera || GetConsoleMode(modo_ingresso.console, &modo) == 0)
            return;
        modo_ingresso.modo = modo;
        const DWORD riga = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
        cambiato = (modo & riga) != riga && SetConsoleMode(modo_ingresso.console, modo | riga) != 0;
    }
    ~ModoRiga()
    {
        if (cambiato)
            (void)SetConsoleMode(modo_ingresso.console, modo_ingresso.modo);
    }
    ModoRiga(const ModoRiga&) = delete;
    ModoRiga& operator=(const ModoRiga&) = delete;

  private:
    bool cambiato = false;
};

// Ctrl-C o Ctrl-Break: il programma finisce subito, come ogni programma della
// console, con lo stato che Windows dà a chi è interrotto così (un file batch
// lo vede in %ERRORLEVEL%). TerminateProcess e non exit: ciò che è ancora nel
// buffer non si scrive, e dopo il tasto non compare più nulla.
[[noreturn]] void interrotto() noexcept
{
    ridai_modi();
    (void)TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    for (;;)
        Sleep(INFINITE);
}

// Il sistema chiama questa funzione in un thread suo, a qualunque punto del
// programma. Gli altri eventi (chiusura della finestra...) restano al sistema.
BOOL WINAPI al_controllo(DWORD evento)
{
    if (evento == CTRL_C_EVENT || evento == CTRL_BREAK_EVENT)
        interrotto();
    return FALSE;
}

// L'ingresso non si può leggere (nessun ingresso, un errore del sistema):
// non è la sua fine. Lo si dice sull'errore standard, come per l'uscita, e si
// termina con lo stato 1.
[[noreturn]] void ingresso_impossibile(int errore)
{
    std::cout.flush();
    if (schermo && !a_inizio_riga())
        (void)scrivi_uscita("\n", 1);
    (void)std::fprintf(stderr, "velmorast: impossibile leggere dall'ingresso standard: %s\n",
                       std::strerror(errore));
    ridai_modi();
    std::_Exit(1);
}

struct Interruzione {
    Interruzione() noexcept { (void)SetConsoleCtrlHandler(al_controllo, TRUE); }
};
const Interruzione interruzione;

// L'errore del sistema come valore di errno, che dice la causa vera di una
// scrittura fallita: la libreria C non la sa, perché si scrive senza di lei.
int errore_c(DWORD errore) noexcept
{
    switch (errore) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:             // 232: la pipe si sta chiudendo
    case ERROR_PIPE_NOT_CONNECTED:  // 233: chi leggeva se n'è andato
        return EPIPE;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
        return ENOMEM;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    default:
        return EIO;
    }
}

// Un tasto della console, letto come evento: il carattere UTF-16 del tasto
// premuto. Così à è un tasto solo in ogni pagina di codici (_getch la dà
// come 0xE0, il primo codice delle frecce) e un carattere di due byte non
// diventa due tasti (in 932 ハ sarebbe 0x83 e poi 'n'). Un tasto senza
// carattere (frecce, tasti funzione, Maiusc da solo) non è un tasto per la
// domanda; Alt più una lettera dà la lettera, come la dà _getch. Un carattere
// scritto con Alt e il tastierino numerico arriva quando si rilascia Alt: è
// l'unico rilascio che conta. Ctrl-C resta del sistema, che chiama
// al_controllo; se la console lo consegna come carattere (senza
// ENABLE_PROCESSED_INPUT), è lo stesso. Nessun modo dell'ingresso nasconde
// gli eventi: la domanda non ne cambia nessuno.
int tasto_della_console()
{
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        INPUT_RECORD evento;
        DWORD letti = 0;
        if (ReadConsoleInputW(h, &evento, 1, &letti) == 0)
            return EOF;
        if (letti == 0 || evento.EventType != KEY_EVENT)
            continue;
        const KEY_EVENT_RECORD& tasto = evento.Event.KeyEvent;
        const int c = tasto.uChar.UnicodeChar;
        const bool alt_rilasciato = tasto.bKeyDown == 0 && tasto.wVirtualKeyCode == VK_MENU;
        if ((tasto.bKeyDown == 0 && !alt_rilasciato) || c == 0)
            continue;
        if (c == 3)
            interrotto();
        return c;
    }
}

// Alla fine normale, sulla console, il cursore a inizio riga, come su un
// terminale: dopo n, ciò che scrive il comando seguente ("& echo") non si
// attacca alla domanda. Un file o una pipe restano come sono.
struct AcapoFinale {
    AcapoFinale() noexcept = default;
    ~AcapoFinale()
    {
        std::cout.flush();
        if (schermo && !a_inizio_riga())
            (void)scrivi_uscita("\n", 1);
    }
    AcapoFinale(const AcapoFinale&) = delete;
    AcapoFinale& operator=(const AcapoFinale&) = delete;
};
const AcapoFinale acapo_finale;

}  // namespace

void pulisci_schermo()
{
    if (!schermo)
        return;
    nuova_schermata();  // ciò che è già scritto va prima della pulizia
    // Come "cls", ma nel programma: tutto il buffer della console vuoto, con
    // i colori del testo, e il cursore in alto a sinistra. Nessun processo
    // da avviare, e nulla che resti a pulire dopo la fine del programma.
    const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(h, &info) == 0)
        return;
    const COORD inizio = {0, 0};
    const DWORD celle = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD fatte = 0;
    (void)FillConsoleOutputCharacterW(h, L' ', celle, inizio, &fatte);
    (void)FillConsoleOutputAttribute(h, info.wAttributes, celle, inizio, &fatte);
    (void)SetConsoleCursorPosition(h, inizio);
}

int leggi_ingresso(unsigned char* dove, std::size_t quanti, int attesa_ms)
{
    if (!arriva_entro(attesa_ms))
        return nessun_byte;
    const ModoRiga modo_riga;
    SetLastError(ERROR_SUCCESS);
    const int n = _read(ingresso_standard, dove, static_cast<unsigned>(quanti));
    if (n > 0)
        return n;
    // Ctrl-C durante la lettura di una riga la chiude vuota: non è una risposta.
    // al_controllo sta già terminando il programma; qui non si va oltre.
    if (n == 0 && tastiera && GetLastError() == ERROR_OPERATION_ABORTED)
        interrotto();
    // Ctrl-Z e Invio nella console chiudono solo questa risposta, come Ctrl-D
    // su un terminale; altrove l'ingresso è finito.
    if (n == 0 && tastiera)
        return fine_lettura;
    if (n < 0)
        ingresso_impossibile(errno);
    return EOF;
}

bool scrivi_uscita(const char* dati, std::size_t quanti)
{
    // Come nel modo testo della libreria C, "\n" diventa "\r\n"; si scrive
    // sull'handle, così un errore è quello del sistema.
    const std::string testo = con_ritorno_carrello(dati, quanti);
    const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    for (std::size_t fatto = 0; fatto < testo.size();) {
        const DWORD parte = static_cast<DWORD>(testo.size() - fatto);
        DWORD scritti = 0;
        if (WriteFile(h, testo.data() + fatto, parte, &scritti, nullptr) == 0) {
            errno = errore_c(GetLastError());
            return false;
        }
        if (scritti == 0) {  // nessun errore, ma nulla scritto: non si andrebbe avanti
            errno = EIO;
            return false;
        }
        fatto += scritti;
    }
    return true;
}

void ripristina_console()
{
    ridai_modi();
}

bool ingresso_utf8()
{
    return pagina_ingresso() == CP_UTF8;
}

bool byte_di_testa(unsigned char c)
{
    return IsDBCSLeadByteEx(pagina_ingresso(), c) != 0;
}

int leggi_tasto()
{
    if (!tastiera) {
        // Non è la console: i tasti sono i byte che seguono, come altrove.
        return tasto_da_righe();
    }
    std::cout.flush();
    return tasto_della_console();
}

bool ingresso_terminale()
{
    return tastiera;
}

#endif
