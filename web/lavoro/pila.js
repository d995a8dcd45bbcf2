// The module offsets of a call stack as the engines write it
// (wasm-function[K]:0xHEX), innermost first: for the watcher's running line
// (osservatore.js) and a trap's line (laboratorio/esecuzione.js, dwarf.js).
export function offsetDellaPila(testo) {
  return [...String(testo).matchAll(/wasm-function\[\d+\]:0x([0-9a-f]+)/g)].map((m) => Number.parseInt(m[1], 16));
}
