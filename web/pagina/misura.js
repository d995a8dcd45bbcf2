'use strict';
// The terminal's size. The size of the text: the one chosen (A− and A+,
// kept by the browser), smaller when 80 columns do not fit, but never below
// the smallest that stays readable: then the box scrolls sideways. As many
// rows as the window holds, up to 30.
const carattereMinimo = 12;
const carattereMassimo = 40;
const caratterePredefinito = 15;
let carattereScelto = caratterePredefinito;
try {
  const salvato = Number(localStorage.getItem('velmorast.carattere'));
  if (salvato >= carattereMinimo && salvato <= carattereMassimo) carattereScelto = salvato;
} catch (e) {
  // no storage (a private window, a blocked site): the default size
}
function adatta() {
  const spazio = document.querySelector('main').clientWidth - 26;  // the box's padding
  const schermo = terminale.element.querySelector('.xterm-screen');
  let dimensione = carattereScelto;
  terminale.options.fontSize = dimensione;
  if (schermo.offsetWidth > spazio) {
    dimensione = Math.max(carattereMinimo, Math.floor((carattereScelto * spazio) / schermo.offsetWidth));
    terminale.options.fontSize = dimensione;
    while (dimensione > carattereMinimo && schermo.offsetWidth > spazio) terminale.options.fontSize = --dimensione;
  }
  const riga = schermo.offsetHeight / terminale.rows;
  const righe = Math.max(12, Math.min(30, Math.floor((window.innerHeight - 120) / riga)));
  if (righe !== terminale.rows) terminale.resize(80, righe);
}
adatta();
window.addEventListener('resize', adatta);
const misure = [12, 13, 14, 15, 16, 18, 20, 22, 24, 28, 32, 36, 40];
function cambiaCarattere(direzione) {
  const dopo = misure.filter((m) => (direzione > 0 ? m > carattereScelto : m < carattereScelto));
  if (dopo.length === 0) return;
  carattereScelto = direzione > 0 ? dopo[0] : dopo[dopo.length - 1];
  try {
    localStorage.setItem('velmorast.carattere', String(carattereScelto));
  } catch (e) {
    // not kept, but applied
  }
  adatta();
}
document.getElementById('rimpicciolisci').addEventListener('click', () => cambiaCarattere(-1));
document.getElementById('ingrandisci').addEventListener('click', () => cambiaCarattere(1));
