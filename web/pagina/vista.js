// Scrolling a box of the page (the memory's table, the source) so that one
// of its elements is in sight, moving nothing around it.

// Beside the terminal the source starts below the memory panel, and with
// its usual height (80 % of the window) it would end below the window's
// bottom: the lines down there could be marked but not seen. So the box
// (its padding and border counted) stops at the bottom of the window, when
// that leaves room for a few lines of text (one line as the box's line
// height, not the height of a line that wraps).
function finoAlFondo(scatola) {
  scatola.style.maxHeight = '';
  const stile = getComputedStyle(scatola);
  const riga = Number.parseFloat(stile.lineHeight) || 16;
  const attorno = scatola.offsetHeight - scatola.clientHeight +
    Number.parseFloat(stile.paddingTop) + Number.parseFloat(stile.paddingBottom);
  const spazio = window.innerHeight - (scatola.getBoundingClientRect().top + window.scrollY) - 8 - attorno;
  if (spazio >= 6 * riga && spazio < scatola.clientHeight) scatola.style.maxHeight = spazio + 'px';
}

// The element each box last brought into sight: after the window or the
// box changes size (a resize mid-step, A+), it is brought back, once a
// frame, without waiting for the next stop. Forgotten when it leaves the
// box (a row drawn again) or with lascia().
const seguiti = new Map();
let riportando = 0;
function riporta() {
  if (riportando !== 0) return;
  riportando = requestAnimationFrame(() => {
    riportando = 0;
    for (const [scatola, elemento] of seguiti) {
      if (elemento.isConnected && scatola.contains(elemento)) porta(scatola, elemento);
      else seguiti.delete(scatola);
    }
  });
}
window.addEventListener('resize', riporta);
const osservatore = new ResizeObserver(riporta);

// If the element is not in sight, to the middle, with what comes before and
// after it; and again after a change of size.
export function inVista(scatola, elemento) {
  if (!seguiti.has(scatola)) osservatore.observe(scatola);
  seguiti.set(scatola, elemento);
  porta(scatola, elemento);
}

// Nothing of the box to keep in sight any more.
export function lascia(scatola) {
  seguiti.delete(scatola);
}

// In sight means in the part of the box that the window shows: on a short
// window the box's lower half may be below the fold.
function porta(scatola, elemento) {
  finoAlFondo(scatola);
  const riquadro = scatola.getBoundingClientRect();
  let da = Math.max(0, -riquadro.top);
  let a = Math.min(scatola.clientHeight, window.innerHeight - riquadro.top);
  if (a - da < 3 * elemento.offsetHeight) {  // the box is (almost) out of the window
    da = 0;
    a = scatola.clientHeight;
  }
  const cima = elemento.offsetTop;
  const fondo = cima + elemento.offsetHeight;
  if (cima < scatola.scrollTop + da || fondo > scatola.scrollTop + a)
    scatola.scrollTop = Math.max(0, cima - da - (a - da - elemento.offsetHeight) / 2);
}
