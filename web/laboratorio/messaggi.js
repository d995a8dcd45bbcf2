// What the Laboratorio says of the student's program, in Italian, from
// what the compiler and the engine say in English: the compiler's errors
// read from its output (compilatore.js), each with a line on the usual
// cause of the mistakes a beginner makes most, and a trap's message.
// No DOM: messaggi.test.js runs it under node.

// The compiler's own words when it stops at its limit of errors.
export const TROPPI = /^too many errors emitted/;

// "Velmorast.cpp:12:5: error: ..." and the linker's "wasm-ld: error: ...";
// the compiler's "fatal error: too many errors emitted" too (riga 0).
// sorgente, when given, is the student's text: an undefined symbol gets
// the line of the first place that names it there.
export function errori(testo, sorgente = '') {
  const trovati = [];
  for (const riga of testo.split('\n')) {
    const inFile = /^Velmorast\.cpp:(\d+):(\d+): (?:fatal )?error: (.*)$/.exec(riga);
    if (inFile) trovati.push({ riga: Number(inFile[1]), colonna: Number(inFile[2]), messaggio: inFile[3] });
    else if (/^(wasm-ld|clang\S*): error: /.test(riga)) trovati.push({ riga: 0, colonna: 0, messaggio: riga.replace(/^\S+: error: /, '') });
    else if (/^fatal error: too many errors emitted/.test(riga)) trovati.push({ riga: 0, colonna: 0, messaggio: riga.replace(/^fatal error: /, '') });
  }
  for (const e of trovati) {
    const simbolo = /undefined symbol: (.*)$/.exec(e.messaggio);
    if (e.riga === 0 && simbolo) Object.assign(e, dove(sorgente, simbolo[1]));
  }
  return trovati;
}

// The first line and column of sorgente where the function named by a
// linker's symbol ("calcola(int)", "ns::f()", "main") appears as a name
// followed by "("; { riga: 0, colonna: 0 } when it is not there.
export function dove(sorgente, simbolo) {
  const nome = simbolo.replace(/\(.*$/s, '').split('::').pop().trim();
  if (!/^[A-Za-z_]\w*$/.test(nome)) return { riga: 0, colonna: 0 };
  const righe = String(sorgente).split('\n');
  const re = new RegExp(`(^|[^\\w])${nome}\\s*\\(`);
  for (let k = 0; k < righe.length; k++) {
    const m = re.exec(righe[k]);
    if (m) return { riga: k + 1, colonna: m.index + m[1].length + 1 };
  }
  return { riga: 0, colonna: 0 };
}

// "Velmorast.cpp:12:5: warning: ... [-Wflag]": the warnings in the
// student's file, each { riga, colonna, messaggio } (the flag left out).
export function avvisi(testo) {
  const trovati = [];
  for (const riga of testo.split('\n')) {
    const m = /^Velmorast\.cpp:(\d+):(\d+): warning: (.*?)(?: \[-W[^\]]*\])?$/.exec(riga);
    if (m) trovati.push({ riga: Number(m[1]), colonna: Number(m[2]), messaggio: m[3] });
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
  [/^(indirection requires pointer operand|subscripted value is not)/, 'L\'operatore non si applica a questo tipo: «*» e «[ ]» vogliono un puntatore o un array.'],
  [/^invalid operands to binary expression/, 'L\'operatore non si applica a questi due tipi (sono tra parentesi nel messaggio): controlla che cosa c\'è alla sua sinistra e alla sua destra.'],
  [/^missing terminating/, 'Una stringa o un carattere non è chiuso: manca la virgoletta finale.'],
  // The linker names the object first: "/tmp/Velmorast-1a2b3c.o: undefined symbol: f()".
  [/^undefined symbol: main$/, 'Manca la funzione main: il programma comincia da lì (int main() { ... }).'],
  [/^(\S+\.o: )?undefined symbol/, 'Una funzione è dichiarata ma non definita da nessuna parte (o il suo nome è scritto in due modi diversi).'],
  [TROPPI, 'Il compilatore si ferma dopo 20 errori: correggi i primi (spesso uno solo ne causa molti) e premi di nuovo «Esegui».'],
  [/^cannot use '(throw|try)' with exceptions disabled/, 'Nel Laboratorio le eccezioni non ci sono (il suo compilatore non le ha): togli throw, try e catch e controlla gli errori con un valore di ritorno.'],
  [/Setjmp\/longjmp support requires/, 'Nel Laboratorio setjmp e longjmp non ci sono (come le eccezioni): <csetjmp> non si può usare.'],
  [/^'bits\/stdc\+\+\.h' file not found/, '<bits/stdc++.h> esiste solo con GCC: includi le intestazioni che usi (<iostream>, <vector>...).'],
  [/file not found$/, 'Questa intestazione non esiste: controlla come è scritta (per esempio <iostream>, <vector>, <cmath>).'],
];

// The warnings a beginner meets most, each with one line in Italian.
export const SPIEGAZIONI_AVVISI = [
  [/^'delete' applied to a pointer that was allocated with 'new\[\]'/, 'Il blocco è stato creato con new[]: va rilasciato con delete[], non con delete.'],
  [/^'delete\[\]' applied to a pointer that was allocated with 'new'/, 'Il blocco è stato creato con new (un solo elemento): va rilasciato con delete, non con delete[].'],
  [/^using the result of an assignment as a condition/, 'Qui c\'è «=», che assegna, dove forse volevi «==», che confronta: la condizione vale il valore assegnato.'],
  [/^unused variable/, 'Questa variabile è dichiarata ma non si usa mai.'],
  [/^variable .* is uninitialized when used|^variable .* may be uninitialized/, 'Questa variabile si usa prima di averle dato un valore: contiene ciò che c\'era in memoria.'],
  [/^comparison of integers of different signs/, 'Confronti un intero con segno con uno senza segno (per esempio i < v.size()): un numero negativo diventerebbe enorme.'],
  [/^variable length arrays/, 'La lunghezza di questo array si conosce solo durante l\'esecuzione: in C++ un array così si crea con new[] (come nella lezione).'],
  [/^(non-void function does not return a value|non-void function|control reaches end of non-void)/, 'La funzione deve restituire un valore, ma può finire senza return.'],
  [/^address of stack memory|^reference to stack memory|^address of local variable/, 'Restituisci l\'indirizzo di una variabile locale: quando la funzione finisce, quella variabile non c\'è più.'],
  [/^format specifies type/, 'Il formato di printf non corrisponde al tipo dell\'argomento.'],
  [/^(expression result unused|equality comparison result unused)/, 'Questo valore si calcola e poi non si usa (forse volevi «=» invece di «==»?).'],
  [/^division by zero is undefined/, 'Qui si divide per zero: il programma si fermerà.'],
  [/^array index -?\d+ is past the end of the array|^array index -?\d+ is before the beginning/, 'Questo indice è fuori dall\'array: la cella non appartiene all\'array.'],
];

// The explanation of a warning; '' when there is none.
export const spiegaAvviso = (messaggio) => (SPIEGAZIONI_AVVISI.find(([re]) => re.test(messaggio)) || [null, ''])[1];

// The explanation of a compiler's message; '' when there is none.
export const spiega = (messaggio) => (SPIEGAZIONI.find(([re]) => re.test(messaggio)) || [null, ''])[1];

// A trap of the student's program, as the engine names it, said in Italian.
export const TRAPPOLE = [
  // Before the memory's: a table index out of bounds is a call, not a read.
  [/null function|indirect call|signature mismatch|table index/i, 'ha chiamato una funzione attraverso un puntatore non valido'],
  [/out of bounds|offset is out of bounds/i, 'ha letto o scritto fuori dalla sua memoria (un puntatore sbagliato?)'],
  [/unreachable/i, 'si è interrotto (abort)'],
  [/divide by zero|division by zero|remainder by zero/i, 'ha diviso un intero per zero'],
  // INT_MIN / -1 (Chromium, Firefox); a double too large for an int.
  [/divide result unrepresentable|^integer overflow/i, 'ha diviso il più piccolo int per -1: il risultato non sta in un int'],
  [/float unrepresentable|invalid conversion to integer/i, 'ha convertito in intero un numero con la virgola troppo grande per starci'],
  [/call stack|too much recursion|stack overflow/i, 'ha esaurito la pila (una ricorsione senza fine?)'],
];

// What was running when an abort came, by the module's function names
// (from its name section, as the linker writes them) on the trap's stack.
export const CAUSE = [
  [/^std::__\d+::thread::thread\b|__libcpp_thread_create/, 'ha provato a creare un std::thread, e nel Laboratorio i thread non ci sono'],
  [/^operator new(\[\])?\(unsigned long\)$|^__throw_bad_alloc/, 'si è interrotto (abort: per esempio un new senza memoria)'],
  [/__throw_|^__cxa_throw$/, 'ha sollevato un\'eccezione, e nel Laboratorio le eccezioni non ci sono: il programma si ferma lì'],
];
// The names the compiler's worker keeps: CAUSE's, and the linker's mark of
// a program without main.
export const NOMI_UTILI = new RegExp(`${CAUSE.map(([re]) => re.source).join('|')}|^undefined_weak:main$`);
export const SENZA_MAIN = 'undefined_weak:main';

// A trap's message, in Italian where it is known, else as the engine gave
// it. nomi: the names of the functions on its stack, innermost first (the
// engine may give only the innermost few); ricorsione: the innermost
// function repeats down the stack the engine gave.
export function trappola(errore, { nomi = [], ricorsione = false } = {}) {
  // The stack is the lowest memory of the student's program: run past its
  // end, it reaches memory the program does not have, as the engine says, or
  // the page's watcher of the writes first («dove il programma non ha memoria»).
  if ((/out of bounds/i.test(errore) || /dove il programma non ha memoria/.test(errore)) && ricorsione) {
    return 'ha esaurito la pila (una ricorsione senza fine?)';
  }
  if (/unreachable/i.test(errore)) {
    for (const [re, testo] of CAUSE) if (nomi.some((n) => n !== null && re.test(n))) return testo;
  }
  const trovata = TRAPPOLE.find(([re]) => re.test(errore));
  return trovata ? trovata[1] : errore;
}
