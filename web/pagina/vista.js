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

// If the element is not in sight, to the middle, with what comes before and
// after it. In sight means in the part of the box that the window shows: on
// a short window the box's lower half may be below the fold.
export function inVista(scatola, elemento) {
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
