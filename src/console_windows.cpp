// La console di Windows: "cls" per pulire lo schermo, _getch per i tasti.
#ifdef _WIN32

#include "console.h"

#include <conio.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

void pulisci_schermo()
{
    nuova_schermata();  // ciò che è già scritto va prima della pulizia
    std::system("cls");
}

int guarda_byte(int)
{
    // In modo testo "\r\n" arriva come "\n" e Ctrl-Z chiude l'ingresso.
    const int c = std::getchar();
    if (c != EOF)
        std::ungetc(c, stdin);
    return c;
}

void salta_byte()
{
    (void)std::getchar();
}

bool scrivi_uscita(const char* dati, std::size_t quanti)
{
    return std::fwrite(dati, 1, quanti, stdout) == quanti && std::fflush(stdout) == 0;
}

void ripristina_console() {}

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
    std::cout.flush();
    const int c = _getch();
    // Frecce, tasti funzione, Canc...: due codici, 0 o 0xE0 e poi un altro.
    // Il secondo può sembrare una lettera (Canc: 0xE0 e 'S'), ma non è un tasto.
    if (c == 0 || c == 0xE0)
        _getch();
    return c;
}

#endif
