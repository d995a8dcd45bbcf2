// What the Laboratorio says of the student's program, in Italian, from
// what the compiler and the engine say in English: the compiler's errors
// read from its output (compilatore.js), each with a line on the usual
// cause of the mistakes a beginner makes most, and a trap's message.
// No DOM: messaggi.test.js runs it under node.

// "Velmorast.cpp:12:5: error: ..." and the linker's "wasm-ld: error: ...".
export function errori(testo) {
  const trovati = [];
  for (const riga of testo.split('\n')) {
    const inFile = /^Velmorast\.cpp:(\d+):(\d+): (?:fatal )?error: (.*)$/.exec(riga);
    if (inFile) trovati.push({ riga: Number(inFile[1]), colonna: Number(inFile[2]), messaggio: inFile[3] });
    else if (/^(wasm-ld|clang\S*): error: /.test(riga)) trovati.push({ riga: 0, colonna: 0, messaggio: riga.replace(/^\S+: error: /, '') });
  }
  return trovati;
}

// The mistakes a beginner makes most, each with one line in Italian.
export const SPIEGAZIONI = [
  [/^expected ';'/, 'Manca il punto e virgola «;» alla fine di un\'istruzione (spesso sulla riga precedente).'],
  [/^use of undeclared identifier/, 'Questo nome non è stato dichiarato: controlla come è scritto (maiuscole comprese) o dichiaralo prima di usarlo.'],
  [/^unknown type name/, 'Tipo sconosciuto: forse il nome è scritto male o manca l\'#include che lo dichiara.'],
  [/^(cannot initialize|assigning to|incompatible|no viable conversion|cannot convert)/, 'I tipi non corrispondono: il valore non è del tipo che la variabile o la funzione si aspetta.'],
  [/^expected '\}'|^expected '\)'|^expected '\]'|^extraneous closing brace/, 'Le parentesi non tornano: ogni «{», «(» e «[» va chiusa, nell\'ordine giusto.'],
  [/^expected (expression|unqualified-id|identifier)/, 'Qui il compilatore non si aspettava questo: spesso una parentesi o un operatore in più, o un\'istruzione fuori da una funzione.'],
  [/^no member named .* in namespace 'std'/, 'Questo nome non esiste in std: controlla come è scritto, o aggiungi l\'#include che lo dichiara.'],
  [/^(redefinition of|conflicting types|redeclaration of)/, 'Questo nome è già dichiarato: nello stesso blocco ogni variabile si dichiara una volta sola.'],
  [/^(no matching function|too (few|many) arguments)/, 'La funzione non accetta questi argomenti: controlla quanti sono e di che tipo.'],
  [/^(invalid operands|indirection requires pointer operand|subscripted value is not)/, 'L\'operatore non si applica a questo tipo: «*» e «[ ]» vogliono un puntatore o un array.'],
  [/^missing terminating/, 'Una stringa o un carattere non è chiuso: manca la virgoletta finale.'],
  // The linker names the object first: "/tmp/Velmorast-1a2b3c.o: undefined symbol: f()".
  [/^(\S+\.o: )?undefined symbol/, 'Una funzione è dichiarata ma non definita da nessuna parte (o il suo nome è scritto in due modi diversi).'],
];

// The explanation of a compiler's message; '' when there is none.
export const spiega = (messaggio) => (SPIEGAZIONI.find(([re]) => re.test(messaggio)) || [null, ''])[1];

// A trap of the student's program, as the engine names it, said in Italian.
export const TRAPPOLE = [
  // Before the memory's: a table index out of bounds is a call, not a read.
  [/null function|indirect call|signature mismatch|table index/i, 'ha chiamato una funzione attraverso un puntatore non valido'],
  [/out of bounds|offset is out of bounds/i, 'ha letto o scritto fuori dalla sua memoria (un puntatore sbagliato?)'],
  [/unreachable/i, 'si è interrotto (abort: per esempio un new senza memoria)'],
  [/divide by zero|division by zero|remainder by zero/i, 'ha diviso un intero per zero'],
  [/call stack|too much recursion|stack overflow/i, 'ha esaurito la pila (una ricorsione senza fine?)'],
];

// A trap's message, in Italian where it is known, else as the engine gave it.
export function trappola(errore) {
  const trovata = TRAPPOLE.find(([re]) => re.test(errore));
  return trovata ? trovata[1] : errore;
}
