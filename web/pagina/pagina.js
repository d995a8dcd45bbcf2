// The page's script, bundled into the page by web/strumenti/pagina.js: each
// concern in a module of its own (terminale, misura, storia, sorgente, the
// memory panel, tasti, avvio, aggiornamento), in the order of these
// imports. The memory panel (memoria.js) and the Laboratorio's hook
// (laboratorio.js) are files of their own beside the page, loaded before it.
import { terminale } from './terminale.js';
import './misura.js';
import { storia } from './storia.js';
import { sorgente } from './sorgente.js';
import { memoria } from './pannello.js';
import { tastiVerso } from './tasti.js';
import { avvia, avviaProgramma, concludi, corsa, manda } from './avvio.js';
import './aggiornamento.js';
import { gancio } from './laboratorio.js';

tastiVerso(manda);
document.getElementById('ricomincia').addEventListener('click', () => {
  avvia();
  terminale.focus();
});
avvia();

// The page's handle (window.velmorast, begun by programma.js), for the tests
// and the measurements: the terminal, the panel, the source's mark, the
// terminal's past, the run (corsa: the running worker...) and, once opened,
// the Laboratorio (its timings and its editor).
Object.assign(window.velmorast, { terminale, memoria, sorgente, storia, corsa });
gancio({ terminale, sorgente, esecuzione: { corsa, avviaProgramma, concludi } });
