// The memory panel of the page: memoria.js, a file of its own beside the
// page, made here with the source's mark and the terminal's past.
import { PannelloMemoria } from './memoria.js';
import { sorgente } from './sorgente.js';
import { storia } from './storia.js';

export const memoria = new PannelloMemoria(sorgente, storia);
