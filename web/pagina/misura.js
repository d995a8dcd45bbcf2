// The terminal's size: always 80 columns, as the program lays out its table
// with tabs every 8 columns.
//
// The size of the text is the one chosen (A− and A+, kept by the browser),
// measured against the room the terminal really has: beside the memory
// panel while 80 columns fit there; a larger size puts the panel below the
// terminal, which then has the page's whole width; larger than that A+ is
// refused, saying why. A window too narrow for 80 columns even at the
// smallest readable size (a phone) keeps that size: the box scrolls
// sideways, never the page, and follows the cursor.
//
// The size is the page's: the panel, the source and the buttons grow and
// shrink with the terminal (--scala, the size shown over the default one),
// so the panel's room beside the terminal grows with it too.
//
// The rows: as many as the window holds, up to 30. With the panel below the
// terminal (a window like 1024×768, or a size that put it there), fewer: the
// step buttons and the block of a try of a few elements stay in the window
// with the terminal. On a phone a fixed part of the window.
import { terminale } from './terminale.js';

const carattereMinimo = 12;
const carattereMassimo = 40;
const caratterePredefinito = 15;
const misure = [12, 13, 14, 15, 16, 18, 20, 22, 24, 28, 32, 36, 40];
let carattereScelto = caratterePredefinito;
try {
  const salvato = Number(localStorage.getItem('velmorast.carattere'));
  if (salvato >= carattereMinimo && salvato <= carattereMassimo) carattereScelto = salvato;
} catch (e) {
  // no storage (a private window, a blocked site): the default size
}

const radice = document.documentElement;
const principale = document.querySelector('main');
const scatolaTerminale = document.getElementById('terminale');
const pannelloMemoria = document.getElementById('memoria');  // its narrowest: --pannello, in rem
const pulsanteIngrandisci = document.getElementById('ingrandisci');
const pulsanteRimpicciolisci = document.getElementById('rimpicciolisci');
const notaCarattere = document.getElementById('carattere-nota');
const schermo = terminale.element.querySelector('.xterm-screen');
const vistaMemoria = document.getElementById('memoria-vista');
const testaTabella = document.querySelector('#memoria-tabella thead tr');
const fraseDelPasso = document.getElementById('memoria-passo');
const bloccoMemoria = document.getElementById('memoria-heap');
const variabiliMemoria = document.getElementById('memoria-stack');
let carattereMostrato = carattereScelto;
let ingrandireRifiutato = false;  // said only after an A+ that could not be
let larghezzaAdattata = -1;
let altezzaAdattata = -1;
let scala = 1;

const px = (valore) => Number.parseFloat(valore) || 0;

// The page's text at a size of the terminal.
function scalaA(dimensione) {
  if (dimensione === scala * caratterePredefinito) return;
  scala = dimensione / caratterePredefinito;
  radice.style.setProperty('--scala', String(scala));
}

// The room: the page's whole width, and what is left beside the panel at
// its narrowest (its flex-basis, which is also the grid column's minimum),
// the panel as large as its text at that size.
function spazi() {
  const stile = getComputedStyle(scatolaTerminale);
  const attorno = px(stile.paddingLeft) + px(stile.paddingRight) + px(stile.borderLeftWidth) + px(stile.borderRightWidth);
  const tutto = principale.clientWidth;
  const pannello = px(getComputedStyle(radice).getPropertyValue('--pannello')) * px(getComputedStyle(radice).fontSize);
  const spazio = tutto - px(getComputedStyle(principale).columnGap);
  const accanto = (dimensione) => spazio - pannello * dimensione / caratterePredefinito;
  return { attorno, tutto, accanto };
}

// The rows that leave, below the terminal, the commands, the panel's title
// and buttons and the block of a try of five, whatever the panel shows now:
// what lies between the terminal and the panel's variables as it is now,
// then room for the step's sentence, the block's two and its table (a row
// for the header, five for the cells, each of two lines where the block is
// too narrow for one), and the variables when they stand in a row above
// the block. From the sizes of the text and of the panel now.
function righeConIlPannelloSotto(riga) {
  const scatola = scatolaTerminale.getBoundingClientRect();
  const attorno = scatola.height - schermo.offsetHeight;
  const fraVista = vistaMemoria.getBoundingClientRect().top - scatola.bottom -
    (fraseDelPasso.textContent === '' ? 0 : fraseDelPasso.getBoundingClientRect().height + 8);
  const rigaTabella = testaTabella.getBoundingClientRect().height || 20;
  const testo = 1.25 * px(getComputedStyle(pannelloMemoria).fontSize);
  const celle = px(getComputedStyle(testaTabella).fontSize);
  const blocco = bloccoMemoria.getBoundingClientRect().width;
  const stretto = blocco < 48 * celle;  // a cell's row no longer fits on one line
  // Above the block, not beside it: in a row where the panel is narrow, else
  // one under the other (three of them).
  const stack = variabiliMemoria.getBoundingClientRect();
  const sopra = bloccoMemoria.getBoundingClientRect().top > stack.top + 1;
  const inRiga = stack.width >= blocco - 1;
  const frasi = (stretto ? 5 : 3) * (testo + 8);
  const tabella = rigaTabella * (1 + 5 * (stretto ? 1.7 : 1)) + 2;
  const variabili = !sopra ? 0 : inRiga ? 2.5 * rigaTabella : 6 * rigaTabella;
  const sotto = fraVista + frasi + tabella + variabili + 8;
  return Math.floor((window.innerHeight - (scatola.top + window.scrollY) - attorno - sotto) / riga);
}

// The width of 80 columns at a size, measured (xterm measures its cells).
function larghezzaA(dimensione) {
  if (terminale.options.fontSize !== dimensione) terminale.options.fontSize = dimensione;
  return schermo.offsetWidth;
}

// The largest size up to `finoA` with 80 columns in `spazio`; null if not even the smallest.
function piuGrandeCheEntra(finoA, spazio, attorno) {
  const perPunto = larghezzaA(finoA) / finoA;
  let dimensione = Math.min(finoA, Math.floor((spazio - attorno) / perPunto));
  if (dimensione < carattereMinimo) return larghezzaA(carattereMinimo) + attorno <= spazio ? carattereMinimo : null;
  while (dimensione > carattereMinimo && larghezzaA(dimensione) + attorno > spazio) dimensione--;
  return larghezzaA(dimensione) + attorno <= spazio ? dimensione : null;
}

function adatta() {
  const { attorno, tutto, accanto } = spazi();
  larghezzaAdattata = tutto;
  altezzaAdattata = window.innerHeight;
  const nellaPagina = piuGrandeCheEntra(carattereScelto, tutto, attorno);
  const telefono = nellaPagina === null;
  carattereMostrato = telefono ? carattereMinimo : nellaPagina;
  // The page's text follows the terminal's, but not below the chosen size
  // or the default one where the terminal is smaller only because nothing
  // larger fits (a phone, a narrow window): the panel has its own room.
  scalaA(Math.min(carattereScelto, Math.max(carattereMostrato, caratterePredefinito)));
  // Beside the panel if it fits there, else the panel goes below.
  principale.classList.toggle('terminale-largo', !telefono && larghezzaA(carattereMostrato) + attorno > accanto(carattereMostrato));
  larghezzaA(carattereMostrato);
  // A+: refused when the next size does not fit in the page (on a phone
  // none does).
  const prossima = misure.find((m) => m > carattereMostrato);
  const puoIngrandire = !telefono && prossima !== undefined && larghezzaA(prossima) + attorno <= tutto;
  larghezzaA(carattereMostrato);
  pulsanteIngrandisci.setAttribute('aria-disabled', String(!puoIngrandire));
  pulsanteRimpicciolisci.setAttribute('aria-disabled', String(carattereMostrato <= carattereMinimo));
  if (puoIngrandire) ingrandireRifiutato = false;
  notaCarattere.textContent = !ingrandireRifiutato ? ''
    : telefono ? 'Il testo non si ingrandisce: le 80 colonne del terminale non entrano in questa finestra ' +
      'nemmeno così, e il terminale scorre di lato.'
    : prossima === undefined ? 'Il testo è già alla dimensione più grande.'
    : 'Il testo non si ingrandisce oltre: più grandi, le 80 colonne del terminale non entrerebbero nella finestra.';
  const riga = schermo.offsetHeight / terminale.rows;
  // Below or beside, as the page lays it out now.
  const accantoOra = pannelloMemoria.getBoundingClientRect().left >= scatolaTerminale.getBoundingClientRect().right - 1;
  const quante = telefono ? Math.floor(0.28 * window.innerHeight / riga)
    : !accantoOra ? righeConIlPannelloSotto(riga)
    : Math.floor((window.innerHeight - 120) / riga);
  const righe = Math.max(12, Math.min(30, quante));
  if (righe !== terminale.rows) terminale.resize(80, righe);
  fissaBarra();
  seguiCursore();
}

function cambiaCarattere(direzione) {
  if (direzione > 0 && pulsanteIngrandisci.getAttribute('aria-disabled') === 'true') {
    ingrandireRifiutato = true;
    adatta();
    return;
  }
  // From the size shown, which may be smaller than the one chosen.
  const dopo = misure.filter((m) => (direzione > 0 ? m > carattereMostrato : m < carattereMostrato));
  if (dopo.length === 0) return;
  carattereScelto = direzione > 0 ? dopo[0] : dopo[dopo.length - 1];
  try {
    localStorage.setItem('velmorast.carattere', String(carattereScelto));
  } catch (e) {
    // not kept, but applied
  }
  ingrandireRifiutato = false;
  adatta();
  // The largest that fits reached: said at once.
  if (direzione > 0 && pulsanteIngrandisci.getAttribute('aria-disabled') === 'true') {
    ingrandireRifiutato = true;
    adatta();
  }
}

// xterm's scrollbar lies at the right of the box's content: when the box
// scrolls sideways it would go with the columns, over them. It stays at the
// visible right edge, in the box's padding.
// Moved back first: a bar still moved by an earlier, wider overflow would
// itself keep the box scrolling.
function fissaBarra() {
  const barra = scatolaTerminale.querySelector('.xterm-scrollable-element > .scrollbar.vertical');
  if (barra === null) return;
  barra.style.transform = '';
  const spostata = scatolaTerminale.scrollLeft;
  if (spostata > 0) barra.style.transform = `translateX(${spostata}px)`;
}

// The cursor in sight when the box scrolls sideways: when the cursor
// moves, its line shows from where its text starts to the cursor, or, when
// that is longer than the box, the cursor shows at the right edge. Once a
// frame, after the output; while the cursor stays, a box the student
// scrolled stays where it is.
let seguendo = 0;
function seguiCursore() {
  if (seguendo !== 0) return;
  seguendo = requestAnimationFrame(() => {
    seguendo = 0;
    if (scatolaTerminale.scrollWidth <= scatolaTerminale.clientWidth) return;
    const stile = getComputedStyle(scatolaTerminale);
    const colonna = schermo.offsetWidth / terminale.cols;
    // In the box's scrolled coordinates: column c from pl + c * colonna;
    // the text is seen from scrollLeft to scrollLeft + finestra (the
    // right padding holds the scrollbar).
    const pl = px(stile.paddingLeft);
    const finestra = scatolaTerminale.clientWidth - px(stile.paddingRight);
    const b = terminale.buffer.active;
    const x = b.cursorX;
    const da = scatolaTerminale.scrollLeft;
    const cursoreA = pl + x * colonna;
    const cursoreB = cursoreA + colonna;
    const testo = b.getLine(b.baseY + b.cursorY)?.translateToString(true) ?? '';
    const inizio = pl + Math.min(x, Math.max(0, testo.search(/\S/))) * colonna;
    if (cursoreB - inizio <= finestra) {
      if (inizio >= da && cursoreB <= da + finestra) return;
      scatolaTerminale.scrollLeft = inizio - Math.min(pl + colonna, finestra - (cursoreB - inizio));
    } else if (cursoreA < da || cursoreB > da + finestra) {
      scatolaTerminale.scrollLeft = cursoreB - finestra;
    }
  });
}

adatta();
// The page's width changes with the window and with its own scrollbar;
// adapted once a frame, only when the width or the window's height is another.
new ResizeObserver(() => requestAnimationFrame(() => {
  if (principale.clientWidth !== larghezzaAdattata || window.innerHeight !== altezzaAdattata) adatta();
})).observe(principale);
window.addEventListener('resize', adatta);
scatolaTerminale.addEventListener('scroll', fissaBarra, { passive: true });
terminale.onCursorMove(seguiCursore);
pulsanteRimpicciolisci.addEventListener('click', () => cambiaCarattere(-1));
pulsanteIngrandisci.addEventListener('click', () => cambiaCarattere(1));
