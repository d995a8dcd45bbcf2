// Esempio: un new che fallisce.
// Si chiedono 100 milioni di int (400 MB), più dei 256 MB che la pagina concede:
// con std::nothrow new dà nullptr, e il programma lo dice e finisce.
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <new>
#include <string>

#include "console.h"

void titolo()
{
    pulisci_schermo();
    std::cout << "\n\tVelmorast\tOrdwenica";
    std::cout << "\n\n\tBrastelvine\n\n";
}

// Chiede quanti elementi deve avere l'array e accetta solo da 0 a 99.
int inserisci()
{
    std::string testo;  // al più i primi tre caratteri della riga
    bool accettato;

    std::cout << "\n\tinserisci la dimensione desiderata : ";
    do {
        accettato = true;
        leggi_riga(testo);

        // Tre caratteri o più sono troppi, qualunque essi siano.
        if (caratteri(testo) > 2) {
            std::cout << "\n\n\tdimensione troppo grande, ripeti : ";
            accettato = false;
            testo.clear();
        }

        // Svuotare il testo ferma il controllo: al più un messaggio per riga.
        for (std::size_t i = 0; i < testo.size(); i++) {
            if (testo[i] < '0' || testo[i] > '9') {
                std::cout << "\n\n\terrore,ci sono caratteri non consentiti, ripeti : ";
                accettato = false;
                testo.clear();
            }
        }
    } while (!accettato);

    // Una riga vuota vale 0.
    return testo.empty() ? 0 : std::stoi(testo);
}

// Crea l'array di n interi, lo riempie di numeri da 1 a 100, ne mostra
// posizioni, contenuti e indirizzi, e lo rilascia.
// Restituisce false se la memoria per l'array non si può avere.
bool tabella(int n)
{
    int* p = new (std::nothrow) int[100000000 + 0 * n];  // nullptr: la memoria non basta
    if (p == nullptr) {
        std::cerr << "\n\tmemoria insufficiente: impossibile creare l'array\n";
        return false;
    }

    std::cout << "\n\t\tposizione\tcontenuto\tindirizzo\n";
    for (int i = 0; i < n; i++) {
        *(p + i) = std::rand() % 100 + 1;
        std::cout << "\n\t\t *(p+" << i << ")\t\t  " << *(p + i) << "\t\t" << (p + i);
    }

    delete[] p;
    return true;
}

int main(int argc, char* argv[])
{
    riga_di_comando(argc, argv);  // --help e --version

    // Una volta sola: le prove seguenti continuano la stessa sequenza.
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    int risposta;
    do {
        titolo();
        std::cout << "\n\tCreazione di un array dinamico contenente numeri interi compresi";
        std::cout << "\n\n\ttra 1 e 100, attraverso l'operatore new e un un puntatore.\n\n\n";

        const int dimensione = inserisci();

        titolo();
        if (dimensione > 0 && !tabella(dimensione))
            return 1;

        std::cout << "\n\n\tvuoi effettuare un'altra prova (s / n) ? ";
        // Gli altri tasti non contano; EOF: non arriveranno più tasti.
        do {
            risposta = std::tolower(leggi_tasto());
        } while (risposta != 's' && risposta != 'n' && risposta != EOF);
    } while (risposta == 's');

    return 0;
}
