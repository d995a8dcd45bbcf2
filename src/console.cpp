// La parte della console comune a tutti i sistemi: l'uscita bufferizzata,
// il conteggio dei caratteri e la lettura di una riga.
#include "console.h"

#include <cstddef>
#include <cstdio>
#include <iostream>

namespace {

// Una schermata intera arriva al terminale con una sola scrittura: l'uscita
// è bufferizzata per intero e si svuota solo prima di un'attesa e alla fine.
// Succede prima di main, quando nulla è ancora stato scritto.
// Il buffer è nostro: senza, la libreria C sceglierebbe la misura da sé.
char buffer_uscita[1 << 16];
struct UscitaBufferizzata {
    UscitaBufferizzata() noexcept
    {
        // Se non riesce, resta la bufferizzazione della libreria: funziona lo stesso.
        (void)std::setvbuf(stdout, buffer_uscita, _IOFBF, sizeof buffer_uscita);
    }
};
const UscitaBufferizzata uscita_bufferizzata;

bool continuazione(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

// Lunghezza in byte del carattere che comincia in testo[i]: quella della
// sequenza UTF-8 se è valida, altrimenti 1.
std::size_t lunghezza_carattere(const std::string& testo, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(testo[i + k]); };
    const unsigned char c = byte(0);
    std::size_t lunghezza = 1;
    unsigned char minimo = 0x80;  // limiti del secondo byte
    unsigned char massimo = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        lunghezza = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        lunghezza = 3;
        minimo = c == 0xE0 ? 0xA0 : 0x80;   // niente forme troppo lunghe
        massimo = c == 0xED ? 0x9F : 0xBF;  // niente surrogati
    } else if (c >= 0xF0 && c <= 0xF4) {
        lunghezza = 4;
        minimo = c == 0xF0 ? 0x90 : 0x80;
        massimo = c == 0xF4 ? 0x8F : 0xBF;  // non oltre U+10FFFF
    }
    if (lunghezza == 1 || testo.size() - i < lunghezza || byte(1) < minimo || byte(1) > massimo)
        return 1;
    for (std::size_t k = 2; k < lunghezza; k++) {
        if (!continuazione(byte(k)))
            return 1;
    }
    return lunghezza;
}

}  // namespace

int caratteri(const std::string& testo)
{
    int conteggio = 0;
    for (std::size_t i = 0; i < testo.size(); conteggio++)
        i += lunghezza_carattere(testo, i);
    return conteggio;
}

void leggi_riga(std::string& testo)
{
    // Tre caratteri UTF-8 occupano al più 12 byte: il resto della riga si
    // legge e si scarta, così una riga lunghissima non occupa memoria.
    constexpr std::size_t conservati = 12;
    static bool finito = false;  // l'ingresso è terminato: vale per sempre

    std::cout.flush();  // il messaggio deve essere sullo schermo mentre si attende
    testo.clear();
    if (finito)
        return;

    std::size_t lunghezza = 0;
    bool ritorno_carrello = false;  // l'ultimo byte letto era '\r'
    int c = 0;
    while ((c = leggi_byte()) != '\n') {
        if (c == EOF) {
            finito = true;
            break;
        }
        if (lunghezza < conservati)
            testo += static_cast<char>(c);
        lunghezza++;
        ritorno_carrello = (c == '\r');
    }
    // Come nel modo testo di Windows, "\r\n" chiude la riga: il '\r' non ne fa parte.
    if (c == '\n' && ritorno_carrello && lunghezza <= conservati)
        testo.pop_back();

    // Dei byte conservati restano i primi tre caratteri.
    std::size_t fine = 0;
    for (int n = 0; n < 3 && fine < testo.size(); n++)
        fine += lunghezza_carattere(testo, fine);
    testo.resize(fine);
}
