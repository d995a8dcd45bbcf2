// La console di Windows: "cls" per pulire lo schermo, _getch per i tasti.
// Quando l'ingresso o l'uscita non è la console (una pipe, un file) si fa come
// sugli altri sistemi: i tasti sono i byte che seguono, e nulla pulisce.
#ifdef _WIN32

#include "console_sistema.h"

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>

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

// _getch legge la console, mai l'ingresso standard: serve solo se l'ingresso
// è la console. "cls" serve solo se lo è l'uscita: in un file cmd scrive un
// salto pagina (0x0C), e il testo non sarebbe più puro.
const bool tastiera = console(ingresso_standard, STD_INPUT_HANDLE);
const bool schermo = console(uscita_standard, STD_OUTPUT_HANDLE);

// Un byte arriverà entro attesa_ms? Solo una pipe si può guardare senza
// leggerla; un file o la console non fanno attendere un tasto a metà.
bool arriva_entro(int attesa_ms)
{
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (attesa_ms < 0 || GetFileType(h) != FILE_TYPE_PIPE)
        return true;
    const ULONGLONG scadenza = GetTickCount64() + static_cast<ULONGLONG>(attesa_ms);
    for (;;) {
        DWORD pronti = 0;
        if (PeekNamedPipe(h, nullptr, 0, nullptr, &pronti, nullptr) == 0 || pronti > 0)
            return true;  // pronti, o pipe chiusa: lo dirà la lettura
        if (GetTickCount64() >= scadenza)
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

// Il codice di _getch come byte. Alcune librerie (wine) estendono il segno
// oltre 127: è arriva come -118, ÿ come -1, cioè EOF. Un EOF mentre la
// console risponde ancora è quindi ÿ; a console chiusa, la fine.
int codice(int c)
{
    if (c != EOF)
        return static_cast<unsigned char>(c);
    DWORD eventi = 0;
    return GetNumberOfConsoleInputEvents(GetStdHandle(STD_INPUT_HANDLE), &eventi) != 0 ? 0xFF : EOF;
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

}  // namespace

void pulisci_schermo()
{
    nuova_schermata();  // ciò che è già scritto va prima della pulizia
    if (schermo)
        std::system("cls");  // NOLINT(cert-env33-c): la pulizia della console è questa
}

int leggi_ingresso(unsigned char* dove, std::size_t quanti, int attesa_ms)
{
    if (!arriva_entro(attesa_ms))
        return nessun_byte;
    const int n = _read(ingresso_standard, dove, static_cast<unsigned>(quanti));
    if (n > 0)
        return n;
    // Ctrl-Z e Invio nella console chiudono solo questa risposta, come Ctrl-D
    // su un terminale; altrove l'ingresso è finito.
    if (n == 0 && tastiera)
        return fine_lettura;
    return EOF;
}

bool scrivi_uscita(const char* dati, std::size_t quanti)
{
    // In modo testo "\n" diventa "\r\n", come i file di testo di Windows.
    return std::fwrite(dati, 1, quanti, stdout) == quanti && std::fflush(stdout) == 0;
}

void ripristina_console() {}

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
    std::cout.flush();
    if (!tastiera) {
        // Non è la console: i tasti sono i byte che seguono, come altrove.
        return tasto_da_righe();
    }
    const int c = codice(_getch());
    // Mentre _getch attende, Ctrl-C arriva come il codice 3 e non interrompe:
    // qui interrompe, come in ogni altro programma della console.
    if (c == 3) {
        (void)std::signal(SIGINT, SIG_DFL);
        (void)std::raise(SIGINT);
    }
    // Frecce, tasti funzione, Canc...: due codici, 0 o 0xE0 e poi un altro.
    // Il secondo può sembrare una lettera (Canc: 0xE0 e 'S'), ma non è un tasto.
    if (c == 0 || c == 0xE0)
        (void)_getch();
    return c;
}

bool ingresso_terminale()
{
    return tastiera;
}

#endif
