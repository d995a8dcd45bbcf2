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

namespace {

// L'ultimo byte scritto sull'uscita; 0 se non si è scritto nulla. Fuori
// dall'oggetto Uscita, perché serve anche dopo la sua distruzione, alla fine.
char ultimo_scritto = 0;

// L'uscita non si può scrivere (disco pieno, uscita chiusa...): lo si dice
// sull'errore standard e si termina, invece di perdere tutto in silenzio.
[[noreturn]] void uscita_impossibile(int errore)
{
    (void)std::fprintf(stderr, "velmorast: impossibile scrivere sull'uscita standard: %s\n",
                       std::strerror(errore));
    ripristina_console();
    std::_Exit(1);
}

// L'uscita standard passa da qui. Una schermata intera arriva al terminale
// con una sola scrittura: si svuota solo prima di un'attesa e alla fine.
// Ogni scrittura si finisce (un segnale non la tronca), e se l'uscita non si
// può scrivere il programma lo dice e termina: nulla va perso in silenzio.
class Uscita : public std::streambuf {
  public:
    Uscita() noexcept { setp(std::begin(buffer), std::end(buffer)); }

    // Ciò che si è scritto dall'ultima pulizia dello schermo.
    std::string schermata;
    bool schermata_intera = true;  // false se era troppo lunga per tenerla
    // Dove comincia, in schermata, l'ultima scrittura.
    std::size_t inizio_ultima = 0;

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
        ricorda(pbase(), quanti);
        ultimo_scritto = schermata.back();
        if (!scrivi_uscita(pbase(), quanti))
            uscita_impossibile(errno);
        setp(std::begin(buffer), std::end(buffer));
    }

    // Una schermata dell'esercizio è lunga pochi KiB; oltre questo limite
    // (molte risposte sbagliate) basta l'ultima riga.
    void ricorda(const char* dati, std::size_t quanti)
    {
        constexpr std::size_t limite = 1 << 16;
        inizio_ultima = schermata.size();
        schermata.append(dati, quanti);
        if (schermata.size() > limite) {
            const std::size_t tolti = schermata.size() - limite / 2;
            schermata.erase(0, tolti);
            inizio_ultima = inizio_ultima > tolti ? inizio_ultima - tolti : 0;
            schermata_intera = false;
        }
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

// Dopo Esc: "[" o "O" aprono una sequenza di controllo (frecce, tasti
// funzione, tastierino), che finisce con un byte tra '@' e '~'; un altro
// carattere è Alt più quel carattere. Tutto insieme è un tasto solo.
void salta_sequenza()
{
    int c = prendi_in_sequenza();
    if (c == 0x1B)  // Alt più un tasto speciale
        c = prendi_in_sequenza();
    if (c == '[' || c == 'O') {
        const bool csi = c == '[';
        if (csi && guarda_byte(pausa_sequenza_ms) == '[')  // F1-F5 della console Linux
            salta_byte();
        bool parametri = false;
        while ((c = guarda_byte(pausa_sequenza_ms)) >= 0x20 && c <= 0x3F) {
            salta_byte();  // parametri, come "1;2"
            parametri = true;
        }
        if (c >= 0x40 && c <= 0x7E)
            salta_byte();
        // Il clic del mouse alla vecchia maniera, ESC [ M e poi tasto,
        // colonna e riga: lasciato acceso da un programma caduto, la colonna
        // 78 sarebbe una n. Nel modo UTF-8 (1005) oltre la colonna o la riga
        // 94 il valore è un carattere di due byte: si prende intero.
        if (csi && !parametri && c == 'M') {
            for (int i = 0; i < 3; i++) {
                const int valore = prendi_in_sequenza();
                if (valore >= 0xC2 && valore <= 0xDF &&
                    continuazione(guarda_byte(pausa_sequenza_ms)))
                    salta_byte();
            }
        }
    } else if (c >= 0xC0) {
        salta_continuazioni(c);  // Alt più un carattere non ASCII
    }
}

// Il BOM di UTF-8, con cui il Blocco note comincia i file.
const unsigned char bom[] = {0xEF, 0xBB, 0xBF};
bool inizio_ingresso = true;  // nessun byte è ancora stato letto

// Il primo riempimento del buffer. Un file o una pipe che comincia con il
// BOM: i suoi tre byte non fanno parte della prima risposta, anche se
// arrivano uno alla volta. Da un terminale non si toglie nulla.
int primo_riempimento(int attesa_ms)
{
    const bool da_guardare = !ingresso_terminale();
    int n = leggi_ingresso(ingresso, sizeof ingresso, attesa_ms);
    if (n <= 0)
        return n;
    inizio_ingresso = false;
    ricevuto = static_cast<std::size_t>(n);
    letto = 0;
    while (da_guardare && ricevuto < sizeof bom && std::memcmp(ingresso, bom, ricevuto) == 0) {
        n = leggi_ingresso(&ingresso[ricevuto], sizeof ingresso - ricevuto, attesa_ms);
        if (n <= 0)
            break;  // solo un pezzo del BOM: sono byte come gli altri
        ricevuto += static_cast<std::size_t>(n);
    }
    if (da_guardare && ricevuto >= sizeof bom && std::memcmp(ingresso, bom, sizeof bom) == 0)
        letto = sizeof bom;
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
    const int n = leggi_ingresso(&ingresso[1], sizeof ingresso - 1, attesa_ms);
    if (n <= 0)
        return n;
    ricevuto += static_cast<std::size_t>(n);
    return ingresso[1];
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
    const int n = leggi_ingresso(ingresso, sizeof ingresso, attesa_ms);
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
    return ricevuto - letto;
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

    std::cout.flush();  // il messaggio deve essere sullo schermo mentre si attende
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
    while ((c = guarda_byte(-1)) == fine_lettura) {
    }
    if (c == EOF)
        return EOF;
    salta_byte();
    if (c == 0x1B)
        salta_sequenza();
    else if (c >= 0xC0)
        salta_continuazioni(c);
    return c;
}

int tasto_da_righe()
{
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
    std::cout.flush();  // ciò che era prima appartiene alla schermata vecchia
    installata.uscita.schermata.clear();
    installata.uscita.schermata_intera = true;
    installata.uscita.inizio_ultima = 0;
}

void ridisegna(bool intera, bool ultima_dopo_ripresa)
{
    const std::string& schermata = installata.uscita.schermata;
    std::string testo;
    std::size_t da = 0;  // dove comincia, in schermata, ciò che si ridisegna
    if (intera && installata.uscita.schermata_intera) {
        testo = schermata;
    } else {
        const std::size_t a_capo = schermata.rfind('\n');
        da = a_capo == std::string::npos ? 0 : a_capo + 1;
        testo = "\n" + schermata.substr(da);
    }
    // Ciò che l'ultima scrittura ha messo sullo schermo dopo la ripresa è
    // già sotto le righe della shell: ridisegnarlo lo mostrerebbe due volte.
    if (ultima_dopo_ripresa && da >= installata.uscita.inizio_ultima)
        return;
    if (!testo.empty() && !scrivi_uscita(testo.data(), testo.size()))
        uscita_impossibile(errno);
}

bool a_inizio_riga()
{
    return ultimo_scritto == 0 || ultimo_scritto == '\n';
}
