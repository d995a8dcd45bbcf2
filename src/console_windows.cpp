// La console di Windows: "cls" per pulire lo schermo, _getch per i tasti.
#ifdef _WIN32

#include "console.h"

#include <conio.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

void pulisci_schermo()
{
    std::cout.flush();  // ciò che è già scritto va prima della pulizia
    std::system("cls");
}

int leggi_byte()
{
    // In modo testo "\r\n" arriva come "\n" e Ctrl-Z chiude l'ingresso.
    return std::getchar();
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
