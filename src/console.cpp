// La parte della console comune a tutti i sistemi: l'uscita, il conteggio dei
// caratteri, la lettura di una riga e quella di un tasto a partire dai byte.
#include "console_sistema.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <streambuf>

// La versione viene da CMakeLists.txt; compilando i file a mano, questa.
#ifndef VELMORAST_VERSIONE
#define VELMORAST_VERSIONE "1.0.0"
#endif

namespace {

// L'ultimo byte scritto sull'uscita; 0 se non si è scritto nulla. Fuori
// dall'oggetto Uscita, perché serve anche dopo la sua distruzione, alla fine.
char ultimo_scritto = 0;

// L'uscita standard passa da qui. Una schermata intera arriva al terminale
// con una sola scrittura: si svuota solo prima di un'attesa e alla fine.
// Ogni scrittura si finisce (un segnale non la tronca), e se l'uscita non si
// può scrivere il programma lo dice e termina: nulla va perso in silenzio.
class Uscita : public std::streambuf {
  public:
    Uscita() noexcept { setp(std::begin(buffer), std::end(buffer)); }

  protected:
    int_type overflow(int_type c) override
    {
        svuota();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override
    {
        svuota();
        return 0;
    }

  private:
    void svuota()
    {
        const auto quanti = static_cast<std::size_t>(pptr() - pbase());
        if (quanti == 0)
            return;
        ultimo_scritto = *std::prev(pptr());
        if (!scrivi_uscita(pbase(), quanti))
            uscita_impossibile(errno);
        setp(std::begin(buffer), std::end(buffer));
    }

    char buffer[1 << 16];
};

// Al posto del buffer di std::cout fin da prima di main, quando nulla è
// ancora stato scritto; alla fine svuotato e rimesso com'era.
struct UscitaInstallata {
    Uscita uscita;
    std::streambuf* precedente;
    UscitaInstallata() noexcept : precedente(std::cout.rdbuf(&uscita)) {}
    ~UscitaInstallata()
    {
        std::cout.flush();
        std::cout.rdbuf(precedente);
    }
    UscitaInstallata(const UscitaInstallata&) = delete;
    UscitaInstallata& operator=(const UscitaInstallata&) = delete;
};
UscitaInstallata installata;

// L'ingresso standard passa tutto da qui, su ogni sistema: le righe e poi i
// tasti si leggono dallo stesso flusso, e un byte guardato ma non usato resta
// per dopo.
unsigned char ingresso[4096];
std::size_t letto = 0;     // primo byte non ancora usato
std::size_t ricevuto = 0;  // fine dei byte nel buffer

constexpr int pausa_sequenza_ms = 50;  // un Esc da solo si riconosce così

bool continuazione(int c)
{
    return c >= 0x80 && c <= 0xBF;
}

// Lunghezza in byte del carattere UTF-8 che comincia in testo[i]: quella
// della sequenza se è valida, altrimenti 1.
std::size_t lunghezza_utf8(const std::string& testo, std::size_t i)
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

// Lunghezza in byte del carattere che comincia in testo[i], nella codifica
// dell'ingresso.
std::size_t lunghezza_carattere(const std::string& testo, std::size_t i)
{
    if (ingresso_utf8())
        return lunghezza_utf8(testo, i);
    const bool coppia = byte_di_testa(static_cast<unsigned char>(testo[i])) && i + 1 < testo.size();
    return coppia ? 2 : 1;
}

// Un carattere UTF-8 di più byte è un tasto solo: si prendono i suoi byte di
// continuazione, finché lo sono.
void salta_continuazioni(int primo)
{
    int attesi = primo >= 0xF0 ? 3 : primo >= 0xE0 ? 2 : 1;
    while (attesi-- > 0 && continuazione(guarda_byte(pausa_sequenza_ms)))
        salta_byte();
}

// Il prossimo byte entro la pausa di una sequenza, consumato.
int prendi_in_sequenza()
{
    const int c = guarda_byte(pausa_sequenza_ms);
    if (c >= 0)
        salta_byte();
    return c;
}

// Il clic del mouse alla vecchia maniera, ESC [ M e poi tasto, colonna e
// riga: lasciato acceso da un programma caduto, la colonna 78 sarebbe una n.
// Dopo ESC [ M vengono sempre tre valori: si attendono senza la pausa, anche
// su un collegamento lento. Nel modo UTF-8 (1005) oltre la colonna o la riga
// 94 il valore è un carattere di due byte: si prende intero.
void salta_valori_del_clic()
{
    for (int i = 0; i < 3; i++) {
        const int valore = guarda_byte(-1);
        if (valore < 0)
            return;
        salta_byte();
        // Anche il secondo byte senza pausa: senza 1005 il valore era un byte
        // solo, e ciò che segue si guarda soltanto.
        if (valore >= 0xC2 && valore <= 0xDF && continuazione(guarda_byte(-1)))
            salta_byte();
    }
}

// Quanto di un ESC [ M si è visto alla domanda, anche in tasti separati
// dalla pausa (un Esc da solo, poi "[", poi "M"): così lo si riconosce
// qualunque sia il ritardo tra i suoi byte. Degli altri resoconti del mouse
// (ESC [ < ... M, ESC [ 1 ; 2 M) nessun byte è una s o una n.
enum InizioClic { nessun_inizio, visto_esc, visto_csi };
InizioClic inizio_clic = nessun_inizio;

// Dopo Esc: "[" o "O" aprono una sequenza di controllo (frecce, tasti
// funzione, tastierino), che finisce con un byte tra '@' e '~'; un altro
// carattere è Alt più quel carattere. Tutto insieme è un tasto solo.
// Restituisce fin dove si è arrivati, se dopo Esc o ESC [ non è arrivato nulla.
InizioClic salta_sequenza()
{
    int c = prendi_in_sequenza();
    if (c < 0)
        return visto_esc;
    if (c == 0x1B)  // Alt più un tasto speciale
        c = prendi_in_sequenza();
    if (c == '[' || c == 'O') {
        const bool csi = c == '[';
        bool parametri = false;
        if (csi && guarda_byte(pausa_sequenza_ms) == '[') {  // F1-F5 della console Linux
            salta_byte();
            parametri = true;
        }
        while ((c = guarda_byte(pausa_sequenza_ms)) >= 0x20 && c <= 0x3F) {
            salta_byte();  // parametri, come "1;2"
            parametri = true;
        }
        if (csi && !parametri && c < 0)
            return visto_csi;
        if (c >= 0x40 && c <= 0x7E)
            salta_byte();
        if (csi && !parametri && c == 'M')
            salta_valori_del_clic();
    } else if (c >= 0xC0) {
        salta_continuazioni(c);  // Alt più un carattere non ASCII
    }
    return nessun_inizio;
}

// Un file in UTF-16 (il «Unicode» del Blocco note, il > di Windows
// PowerShell 5.1) si legge come il suo gemello in UTF-8: i byte che arrivano
// si traducono prima di entrare nel buffer.
struct Utf16 {
    bool attivo = false;
    bool grande = false;     // big endian: prima il byte alto
    int mezzo = -1;          // il primo byte di un'unità, se ne è arrivato uno solo
    unsigned surrogato = 0;  // la prima metà di una coppia, in attesa della seconda
    bool dispari = false;    // il file è finito a metà di un'unità
} utf16;

constexpr unsigned sostituto = 0xFFFD;  // un'unità che non forma un carattere

// I byte come arrivano, prima di tradurli.
unsigned char grezzi[sizeof ingresso / 2];

// Scrive il carattere in UTF-8 in ingresso, da dove; restituisce quanti byte.
std::size_t in_utf8(unsigned codice, std::size_t dove)
{
    const auto byte = [](unsigned valore) { return static_cast<unsigned char>(valore); };
    if (codice < 0x80) {
        ingresso[dove] = byte(codice);
        return 1;
    }
    std::size_t lunghezza = codice < 0x800 ? 2 : codice < 0x10000 ? 3 : 4;
    const unsigned testa[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (std::size_t k = lunghezza - 1; k > 0; k--) {
        ingresso[dove + k] = byte(0x80 | (codice & 0x3F));
        codice >>= 6;
    }
    ingresso[dove] = byte(testa[lunghezza] | codice);
    return lunghezza;
}

// Traduce un'unità di UTF-16 in ingresso, da dove; restituisce quanti byte
// (al più 6: il sostituto di una metà rimasta sola, e l'unità).
std::size_t traduci_unita(unsigned unita, std::size_t dove)
{
    std::size_t scritti = 0;
    if (utf16.surrogato != 0) {
        const unsigned primo = utf16.surrogato;
        utf16.surrogato = 0;
        if (unita >= 0xDC00 && unita <= 0xDFFF)
            return in_utf8(0x10000 + ((primo - 0xD800) << 10) + (unita - 0xDC00), dove);
        scritti = in_utf8(sostituto, dove);  // una metà sola
    }
    if (unita >= 0xD800 && unita <= 0xDBFF)
        utf16.surrogato = unita;
    else
        scritti += in_utf8(unita >= 0xDC00 && unita <= 0xDFFF ? sostituto : unita, dove + scritti);
    return scritti;
}

// Traduce i primi quanti byte grezzi in ingresso, da dove; restituisce quanti
// byte ha scritto.
std::size_t traduci(std::size_t quanti, std::size_t dove)
{
    std::size_t scritti = 0;
    for (std::size_t i = 0; i < quanti; i++) {
        if (utf16.mezzo < 0) {
            utf16.mezzo = grezzi[i];
            continue;
        }
        const auto primo = static_cast<unsigned>(utf16.mezzo);
        const unsigned secondo = grezzi[i];
        utf16.mezzo = -1;
        scritti += traduci_unita(utf16.grande ? (primo << 8 | secondo) : (secondo << 8 | primo),
                                 dove + scritti);
    }
    return scritti;
}

// Ciò che si è scritto esce prima di attendere l'ingresso. Da un terminale
// a ogni richiesta (leggi_riga, leggi_tasto); da una pipe o da un file solo
// quando i byte già letti sono finiti e se ne leggono altri: le risposte già
// arrivate non fanno attendere nessuno, e molte prove escono in poche
// scritture, con gli stessi byte.
int leggi_dopo_avere_scritto(unsigned char* dove, std::size_t quanti, int attesa_ms)
{
    if (!ingresso_terminale())
        std::cout.flush();
    return leggi_ingresso(dove, quanti, attesa_ms);
}

void svuota_prima_di_leggere()
{
    if (ingresso_terminale() || letto >= ricevuto)
        std::cout.flush();
}

// Come leggi_ingresso, in ingresso da dove fino alla fine del buffer, ma in
// UTF-8 anche da un file in UTF-16. Restano liberi almeno 8 byte.
int riempi(std::size_t dove, int attesa_ms)
{
    const std::size_t liberi = sizeof ingresso - dove;
    if (!utf16.attivo)
        return leggi_dopo_avere_scritto(&ingresso[dove], liberi, attesa_ms);
    for (;;) {
        // Due byte grezzi diventano al più tre, più i sei di una coppia a metà.
        std::size_t massimo = (liberi - 6) / 3 * 2;
        if (massimo > sizeof grezzi)
            massimo = sizeof grezzi;
        const int n = leggi_dopo_avere_scritto(grezzi, massimo, attesa_ms);
        if (n == EOF && (utf16.mezzo >= 0 || utf16.surrogato != 0)) {
            // Il file finisce a metà di un carattere: anche quello è un carattere.
            std::size_t scritti = 0;
            if (utf16.surrogato != 0)
                scritti += in_utf8(sostituto, dove);
            if (utf16.mezzo >= 0)
                scritti += in_utf8(sostituto, dove + scritti);
            utf16.dispari = utf16.mezzo >= 0;
            utf16.surrogato = 0;
            utf16.mezzo = -1;
            return static_cast<int>(scritti);
        }
        if (n <= 0)
            return n;
        const std::size_t scritti = traduci(static_cast<std::size_t>(n), dove);
        if (scritti > 0)
            return static_cast<int>(scritti);
    }
}

// I BOM con cui il Blocco note e PowerShell cominciano i file.
const unsigned char bom_utf8[] = {0xEF, 0xBB, 0xBF};
const unsigned char bom_utf16le[] = {0xFF, 0xFE};
const unsigned char bom_utf16be[] = {0xFE, 0xFF};
bool inizio_ingresso = true;  // nessun byte è ancora stato letto

template <std::size_t n> bool comincia_con(const unsigned char (&bom)[n])
{
    return ricevuto >= n && std::memcmp(ingresso, bom, n) == 0;
}

// I byte ricevuti sono l'inizio di un BOM, non ancora intero.
template <std::size_t n> bool inizio_di(const unsigned char (&bom)[n])
{
    return ricevuto < n && std::memcmp(ingresso, bom, ricevuto) == 0;
}

// Il primo riempimento del buffer. Un file o una pipe che comincia con un
// BOM: i suoi byte non fanno parte della prima risposta, anche se arrivano
// uno alla volta; dopo quello di UTF-16 tutto si traduce in UTF-8. Da un
// terminale non si toglie nulla. Si legge al più mezzo buffer: tradotto in
// UTF-8, il resto ci sta comunque.
int primo_riempimento(int attesa_ms)
{
    const bool da_guardare = !ingresso_terminale();
    constexpr std::size_t primi = sizeof ingresso / 2;
    int n = leggi_dopo_avere_scritto(ingresso, primi, attesa_ms);
    if (n <= 0)
        return n;
    inizio_ingresso = false;
    ricevuto = static_cast<std::size_t>(n);
    letto = 0;
    while (da_guardare &&
           (inizio_di(bom_utf8) || inizio_di(bom_utf16le) || inizio_di(bom_utf16be))) {
        n = leggi_dopo_avere_scritto(&ingresso[ricevuto], primi - ricevuto, attesa_ms);
        if (n <= 0)
            break;  // solo un pezzo del BOM: sono byte come gli altri
        ricevuto += static_cast<std::size_t>(n);
    }
    if (da_guardare && comincia_con(bom_utf8)) {
        letto = sizeof bom_utf8;
    } else if (da_guardare && (comincia_con(bom_utf16le) || comincia_con(bom_utf16be))) {
        utf16.attivo = true;
        utf16.grande = comincia_con(bom_utf16be);
        const std::size_t quanti = ricevuto - sizeof bom_utf16le;
        std::memcpy(grezzi, &ingresso[sizeof bom_utf16le], quanti);
        ricevuto = traduci(quanti, 0);
    }
    return letto < ricevuto ? ingresso[letto] : guarda_byte(attesa_ms);
}

// Il byte dopo il prossimo, senza consumare nessuno dei due: se il prossimo
// è l'ultimo del buffer, va all'inizio e si legge dopo di lui.
int guarda_secondo_byte(int attesa_ms)
{
    if (letto + 1 < ricevuto)
        return ingresso[letto + 1];
    if (letto >= ricevuto)
        return nessun_byte;
    ingresso[0] = ingresso[letto];
    letto = 0;
    ricevuto = 1;
    const int n = riempi(1, attesa_ms);
    if (n <= 0)
        return n;
    ricevuto += static_cast<std::size_t>(n);
    return ingresso[1];
}

// Il byte k posti dopo il prossimo, senza consumare nulla: ciò che non è
// ancora usato va all'inizio del buffer, e si legge dopo di lui.
int guarda_avanti(std::size_t k, int attesa_ms)
{
    const int primo = guarda_byte(attesa_ms);
    if (primo < 0 || k == 0)
        return primo;
    if (letto + k < ricevuto)
        return ingresso[letto + k];
    std::memmove(ingresso, &ingresso[letto], ricevuto - letto);
    ricevuto -= letto;
    letto = 0;
    while (ricevuto <= k) {
        const int n = riempi(ricevuto, attesa_ms);
        if (n <= 0)
            return n;
        ricevuto += static_cast<std::size_t>(n);
    }
    return ingresso[k];
}

// Un terminale in cui un programma caduto ha lasciato acceso l'incolla tra
// parentesi (2004) chiude ciò che si incolla tra ESC [ 200 ~ e ESC [ 201 ~:
// non sono testo, né tasti. Se seguono, entro l'attesa di ogni byte, si
// consumano.
bool salta_parentesi_incolla(int attesa_ms)
{
    static const char apertura[] = "\x1b[20";
    for (std::size_t k = 0; k < sizeof apertura - 1; k++) {
        if (guarda_avanti(k, attesa_ms) != static_cast<unsigned char>(apertura[k]))
            return false;
    }
    const int quale = guarda_avanti(sizeof apertura - 1, attesa_ms);
    if ((quale != '0' && quale != '1') || guarda_avanti(sizeof apertura, attesa_ms) != '~')
        return false;
    letto += sizeof apertura + 1;
    return true;
}

// Un a capo ("\n" o "\r\n") che segue subito, entro l'attesa, si consuma.
void salta_a_capo(int attesa_ms)
{
    const int dopo = guarda_byte(attesa_ms);
    if (dopo == '\r' && guarda_secondo_byte(attesa_ms) == '\n') {
        salta_byte();
        salta_byte();
    } else if (dopo == '\n') {
        salta_byte();
    }
}

// Una risposta s letta da righe (non da un terminale): l'a capo che la segue
// subito è suo, non una dimensione vuota.
bool a_capo_della_risposta = false;

}  // namespace

int guarda_byte(int attesa_ms)
{
    if (letto < ricevuto)
        return ingresso[letto];
    if (inizio_ingresso)
        return primo_riempimento(attesa_ms);
    const int n = riempi(0, attesa_ms);
    if (n <= 0)
        return n;
    letto = 0;
    ricevuto = static_cast<std::size_t>(n);
    return ingresso[0];
}

void salta_byte()
{
    if (letto < ricevuto)
        letto++;
}

std::size_t byte_non_usati()
{
    if (!utf16.attivo)
        return ricevuto - letto;
    // In byte del file: ogni carattere non usato ne occupava due, quattro se
    // fuori dal piano di base; l'ultimo, se il file è finito a metà di
    // un'unità, uno solo.
    std::size_t nel_file = utf16.mezzo >= 0 ? 1 : 0;
    if (utf16.surrogato != 0)
        nel_file += 2;
    std::size_t caratteri_non_usati = 0;
    for (std::size_t i = letto; i < ricevuto; i++) {
        const unsigned char c = ingresso[i];
        if (continuazione(c))
            continue;
        nel_file += c >= 0xF0 ? 4 : 2;
        caratteri_non_usati++;
    }
    return utf16.dispari && caratteri_non_usati > 0 ? nel_file - 1 : nel_file;
}

std::string con_ritorno_carrello(const char* dati, std::size_t quanti)
{
    const std::string testo(dati, quanti);
    std::string tradotto;
    tradotto.reserve(quanti + quanti / 8);
    for (const char c : testo) {
        if (c == '\n')
            tradotto += '\r';
        tradotto += c;
    }
    return tradotto;
}

void riga_di_comando(int argc, char* argv[])
{
    for (int i = 1; i < argc; i++) {
        const std::string argomento = *std::next(argv, i);
        if (argomento == "--")
            return;
        if (argomento == "--help") {
            std::cout << "Uso: velmorast [--help | --version]\n"
                         "\n"
                         "Un esercizio da console: crea con new un array di interi della\n"
                         "dimensione scelta (da 0 a 99), lo riempie di numeri casuali da 1 a 100,\n"
                         "ne mostra gli elementi come *(p+i) con i loro indirizzi e lo rilascia\n"
                         "con delete[]. La dimensione si scrive e si chiude con Invio; alla\n"
                         "domanda finale s fa un'altra prova e n termina. Le risposte possono\n"
                         "venire anche da una pipe o da un file.\n"
                         "\n"
                         "  --help     mostra questo aiuto ed esce\n"
                         "  --version  mostra la versione ed esce\n"
                         "\n"
                         "Gli altri argomenti sono ignorati.\n";
            std::exit(0);
        }
        if (argomento == "--version") {
            std::cout << "velmorast " VELMORAST_VERSIONE "\n"
                         "Copyright (c) 2026 the velmorast authors\n"
                         "Licenza MIT: vedere il file LICENSE dei sorgenti.\n";
            std::exit(0);
        }
    }
}

int caratteri(const std::string& testo)
{
    int conteggio = 0;
    for (std::size_t i = 0; i < testo.size(); conteggio++)
        i += lunghezza_carattere(testo, i);
    return conteggio;
}

void leggi_riga(std::string& testo)
{
    // Tre caratteri occupano al più 12 byte: il resto della riga si legge e
    // si scarta, così una riga lunghissima non occupa memoria.
    constexpr std::size_t conservati = 12;
    static bool finito = false;  // l'ingresso è terminato: vale per sempre

    svuota_prima_di_leggere();  // il messaggio deve essere sullo schermo mentre si attende
    testo.clear();
    if (finito)
        return;
    if (a_capo_della_risposta) {
        a_capo_della_risposta = false;
        salta_a_capo(-1);
    }

    std::size_t lunghezza = 0;
    bool ritorno_carrello = false;  // l'ultimo byte letto era '\r'
    int c = 0;
    while ((c = guarda_byte(-1)) != '\n') {
        // Da un terminale la riga arriva intera, parentesi comprese: non si
        // attende oltre ciò che c'è già, e un Ctrl-D dopo Esc resta suo.
        if (c == 0x1B && salta_parentesi_incolla(ingresso_terminale() ? 0 : -1))
            continue;
        if (c == EOF)
            finito = true;
        if (c < 0)  // fine dell'ingresso, o Ctrl-D su un terminale: la riga finisce qui
            break;
        salta_byte();
        if (lunghezza < conservati)
            testo += static_cast<char>(c);
        lunghezza++;
        ritorno_carrello = (c == '\r');
    }
    if (c == '\n')
        salta_byte();
    // Come nel modo testo di Windows, "\r\n" chiude la riga: il '\r' non ne fa parte.
    if (c == '\n' && ritorno_carrello && lunghezza <= conservati)
        testo.pop_back();

    // Dei byte conservati restano i primi tre caratteri.
    std::size_t fine = 0;
    for (int n = 0; n < 3 && fine < testo.size(); n++)
        fine += lunghezza_carattere(testo, fine);
    testo.resize(fine);
}

int tasto_dai_byte()
{
    int c;
    bool incollato = false;
    for (;;) {
        while ((c = guarda_byte(-1)) == fine_lettura) {
        }
        if (c != 0x1B || !salta_parentesi_incolla(pausa_sequenza_ms))
            break;
        incollato = true;
    }
    if (c == EOF)
        return EOF;
    salta_byte();
    const InizioClic prima = inizio_clic;
    inizio_clic = nessun_inizio;
    if (c == 0x1B)
        inizio_clic = salta_sequenza();
    else if (c == '[' && prima == visto_esc)
        inizio_clic = visto_csi;
    else if (c == 'M' && prima == visto_csi)
        salta_valori_del_clic();
    else if (c >= 0xC0)
        salta_continuazioni(c);
    // La parentesi che chiude ciò che si è incollato, se arriva subito, va
    // con la risposta: non resta a chi legge dopo.
    if (incollato && guarda_byte(pausa_sequenza_ms) == 0x1B)
        (void)salta_parentesi_incolla(pausa_sequenza_ms);
    return c;
}

int tasto_da_righe()
{
    svuota_prima_di_leggere();
    const int c = tasto_dai_byte();
    // Dopo s si legge comunque una riga: l'a capo che segue la risposta lo
    // toglie lei, quando arriva, senza che nulla lo attenda qui.
    if (c == 's' || c == 'S')
        a_capo_della_risposta = true;
    // Dopo n solo subito, non oltre la pausa di una sequenza: una pipe che
    // resta aperta non fa attendere la fine del programma.
    if (c == 'n' || c == 'N')
        salta_a_capo(pausa_sequenza_ms);
    return c;
}

void nuova_schermata()
{
    std::cout.flush();
}

void uscita_impossibile(int errore)
{
    (void)std::fprintf(stderr, "velmorast: impossibile scrivere sull'uscita standard: %s\n",
                       std::strerror(errore));
    ripristina_console();
    std::_Exit(1);
}

bool a_inizio_riga()
{
    return ultimo_scritto == 0 || ultimo_scritto == '\n';
}
