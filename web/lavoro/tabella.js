// A line table { inizi, righe }: the code offsets where a line's code starts,
// in order, and the line at each (0: not a line of the file). Made for the
// lesson by web/strumenti/righe.js, for the student's program by dwarf.js.

// The line at an offset: the last start at or before it; 0 before the first.
export function rigaA(tabella, offset) {
  const { inizi, righe } = tabella;
  let da = 0;
  let a = inizi.length - 1;
  if (a < 0 || offset < inizi[0]) return 0;
  while (da < a) {
    const mezzo = (da + a + 1) >> 1;
    if (inizi[mezzo] <= offset) da = mezzo;
    else a = mezzo - 1;
  }
  return righe[da];
}

// The lines of the frames of a stack (module offsets, innermost first) that
// lie in the file, innermost first.
export function righeDellaPila(tabella, pila) {
  const trovate = [];
  for (const offset of pila || []) {
    const r = rigaA(tabella, offset);
    if (r > 0) trovate.push(r);
  }
  return trovate;
}

// The innermost of them; 0 if no frame lies in the file.
export function rigaDellaPila(tabella, pila) {
  const righe = righeDellaPila(tabella, pila);
  return righe.length > 0 ? righe[0] : 0;
}
