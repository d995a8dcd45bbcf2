// What the Laboratorio says of the student's program (web/laboratorio/messaggi.js)
// under node: the compiler's output read into errors, each of the
// explanations from a message clang or wasm-ld really gives, and the
// engines' trap messages in Italian.
'use strict';
const assert = require('assert/strict');
const path = require('path');
const { test } = require('node:test');

const root = path.join(__dirname, '../..');
const {
  errori, avvisi, spiega, spiegaAvviso, trappola, SPIEGAZIONI, SPIEGAZIONI_AVVISI, NOMI_UTILI,
} = require(path.join(root, 'web/laboratorio/messaggi.js'));

test('the compiler\'s output: the errors in the student\'s file with line and column, the linker\'s without, notes and warnings left out', () => {
  const uscita = [
    "Velmorast.cpp:1:14: error: use of undeclared identifier 'strin'; did you mean 'stdin'?",
    "/usr/include/wasm32-wasip1/stdio.h:75:20: note: 'stdin' declared here",
    "Velmorast.cpp:1:14: warning: expression result unused [-Wunused-value]",
    "Velmorast.cpp:12:5: fatal error: 'iostrem' file not found",
    "In file included from Velmorast.cpp:3:",
    "console.h:9:1: error: unknown type name 'pippo'",
    'wasm-ld: error: /tmp/Velmorast-62bf3f.o: undefined symbol: f()',
    'clang++: error: linker command failed with exit code 1 (use -v to see invocation)',
    '',
  ].join('\n');
  assert.deepEqual(errori(uscita), [
    { riga: 1, colonna: 14, messaggio: "use of undeclared identifier 'strin'; did you mean 'stdin'?" },
    { riga: 12, colonna: 5, messaggio: "'iostrem' file not found" },
    { riga: 0, colonna: 0, messaggio: '/tmp/Velmorast-62bf3f.o: undefined symbol: f()' },
    { riga: 0, colonna: 0, messaggio: 'linker command failed with exit code 1 (use -v to see invocation)' },
  ]);
  assert.deepEqual(errori(''), []);
});

test('a link error gets the line where the student\'s text names the function; the compiler\'s limit of errors is kept', () => {
  const sorgente = 'int calcola(int);\nint main() {\n  int x = ricalcola(1) + calcola(2);\n  return x;\n}\n';
  const uscita = [
    'Velmorast.cpp:3:11: error: use of undeclared identifier \'ricalcola\'',
    'fatal error: too many errors emitted, stopping now [-ferror-limit=]',
    'wasm-ld: error: /tmp/Velmorast-1a2b3c.o: undefined symbol: calcola(int)',
    'wasm-ld: error: /tmp/Velmorast-1a2b3c.o: undefined symbol: std::altro()',
  ].join('\n');
  assert.deepEqual(errori(uscita, sorgente), [
    { riga: 3, colonna: 11, messaggio: "use of undeclared identifier 'ricalcola'" },
    { riga: 0, colonna: 0, messaggio: 'too many errors emitted, stopping now [-ferror-limit=]' },
    // The declaration on line 1 names it first; "ricalcola(" is not it.
    { riga: 1, colonna: 5, messaggio: '/tmp/Velmorast-1a2b3c.o: undefined symbol: calcola(int)' },
    { riga: 0, colonna: 0, messaggio: '/tmp/Velmorast-1a2b3c.o: undefined symbol: std::altro()' },
  ]);
  // Only the call names it: that line, at the name.
  assert.deepEqual(errori('wasm-ld: error: /tmp/V.o: undefined symbol: calcola(int)', 'int main() { return 1 + calcola (2); }')[0],
    { riga: 1, colonna: 25, messaggio: '/tmp/V.o: undefined symbol: calcola(int)' });
});

test('the warnings in the student\'s file, with line and column and without their flag; notes, errors and other files left out', () => {
  const uscita = [
    "Velmorast.cpp:7:5: warning: 'delete' applied to a pointer that was allocated with 'new[]'; did you mean 'delete[]'? [-Wmismatched-new-delete]",
    "Velmorast.cpp:4:3: note: allocated with 'new[]' here",
    'Velmorast.cpp:9:11: warning: using the result of an assignment as a condition without parentheses [-Wparentheses]',
    'console.h:3:1: warning: something in a header [-Wfoo]',
    'Velmorast.cpp:12:1: error: expected \'}\'',
    'Velmorast.cpp:2:8: warning: a warning without its flag',
  ].join('\n');
  assert.deepEqual(avvisi(uscita), [
    { riga: 7, colonna: 5, messaggio: "'delete' applied to a pointer that was allocated with 'new[]'; did you mean 'delete[]'?" },
    { riga: 9, colonna: 11, messaggio: 'using the result of an assignment as a condition without parentheses' },
    { riga: 2, colonna: 8, messaggio: 'a warning without its flag' },
  ]);
});

// Each warning's explanation, from clang's words, and what it must say.
const CASI_AVVISI = [
  ["'delete' applied to a pointer that was allocated with 'new[]'; did you mean 'delete[]'?", /delete\[\], non con delete\./],
  ["'delete[]' applied to a pointer that was allocated with 'new'; did you mean 'delete'?", /con delete, non con delete\[\]/],
  ['using the result of an assignment as a condition without parentheses', /«==», che confronta/],
  ["unused variable 'k'", /non si usa mai/],
  ["variable 'x' is uninitialized when used here", /prima di averle dato un valore/],
  ["variable 'x' may be uninitialized when used here", /prima di averle dato un valore/],
  ["comparison of integers of different signs: 'int' and 'size_type' (aka 'unsigned long')", /senza segno/],
  ['variable length arrays in C++ are a Clang extension', /new\[\]/],
  ['non-void function does not return a value', /senza return/],
  ['non-void function does not return a value in all control paths', /senza return/],
  ["address of stack memory associated with local variable 'a' returned", /variabile locale/],
  ["format specifies type 'int' but the argument has type 'double'", /printf/],
  ['expression result unused', /non si usa/],
  ['equality comparison result unused', /«=» invece di «==»/],
  ['division by zero is undefined', /divide per zero/],
  ['array index 5 is past the end of the array (that has type \'int[5]\')', /fuori dall'array/],
];

test('every explanation of a warning, from the messages clang gives; none for the others', () => {
  const usate = new Set();
  for (const [messaggio, atteso] of CASI_AVVISI) {
    assert.match(spiegaAvviso(messaggio), atteso, messaggio);
    usate.add(SPIEGAZIONI_AVVISI.findIndex(([re]) => re.test(messaggio)));
  }
  assert.deepEqual([...usate].sort((a, b) => a - b), SPIEGAZIONI_AVVISI.map((_, i) => i));
  assert.equal(spiegaAvviso("unused parameter 'argc'"), '');
});

// Each explanation, from the message as the compiler gives it (its text
// after "error: "), and the words of the explanation it must get.
const CASI = [
  ["expected ';' at end of declaration", /punto e virgola/],
  ["expected ';' after expression", /punto e virgola/],
  ["use of undeclared identifier 'x'", /non è stato dichiarato/],
  ["unknown type name 'strin'", /Tipo sconosciuto/],
  ["cannot initialize a variable of type 'int *' with an rvalue of type 'double'", /I tipi non corrispondono/],
  ["assigning to 'int *' from incompatible type 'double'", /I tipi non corrispondono/],
  ["expected '}'", /Le parentesi non tornano/],
  ["expected ')'", /Le parentesi non tornano/],
  ['expected expression', /non si aspettava questo/],
  ['expected unqualified-id', /non si aspettava questo/],
  ["no member named 'cot' in namespace 'std'; did you mean 'cout'?", /non esiste in std/],
  ["redefinition of 'n'", /già dichiarato/],
  ["no matching function for call to 'f'", /non accetta questi argomenti/],
  ["too many arguments to function call, expected single argument 'a', have 2 arguments", /non accetta questi argomenti/],
  ["indirection requires pointer operand ('int' invalid)", /vogliono un puntatore/],
  ["subscripted value is not an array, pointer, or vector", /vogliono un puntatore/],
  // std::cout << std::cin: not a matter of * and [].
  ["invalid operands to binary expression ('std::ostream' (aka 'basic_ostream<char>') and 'std::istream' (aka 'basic_istream<char>'))", /sinistra e alla sua destra/],
  ["missing terminating '\"' character", /non è chiuso/],
  ['/tmp/Velmorast-62bf3f.o: undefined symbol: f()', /dichiarata ma non definita/],
  ['undefined symbol: main', /Manca la funzione main/],
  ['too many errors emitted, stopping now [-ferror-limit=]', /si ferma dopo 20 errori/],
  ["cannot use 'throw' with exceptions disabled", /le eccezioni non ci sono/],
  ["cannot use 'try' with exceptions disabled", /le eccezioni non ci sono/],
  ['Setjmp/longjmp support requires Exception handling support, which is [not yet standardized]', /setjmp e longjmp non ci sono/],
  ["'bits/stdc++.h' file not found", /solo con GCC/],
  ["'iostrem' file not found", /non esiste/],
];

test('every explanation of a compile error, from the messages clang and wasm-ld give; none for the others', () => {
  const usate = new Set();
  for (const [messaggio, atteso] of CASI) {
    assert.match(spiega(messaggio), atteso, messaggio);
    usate.add(SPIEGAZIONI.findIndex(([re]) => re.test(messaggio)));
  }
  // Every explanation is reached by a case of the table.
  assert.deepEqual([...usate].sort((a, b) => a - b), SPIEGAZIONI.map((_, i) => i));
  assert.doesNotMatch(spiega("'bits/stdc++.h' file not found"), /non esiste/);
  assert.doesNotMatch(spiega("'iostrem' file not found"), /GCC/);
  assert.equal(spiega("in expected ';' the words are not at the start"), '');
});

test('a trap said in Italian, as Chromium and Firefox name it; an unknown one as the engine gave it', () => {
  const casi = [
    ['memory access out of bounds', 'ha letto o scritto fuori dalla sua memoria (un puntatore sbagliato?)'],
    ['index out of bounds', 'ha letto o scritto fuori dalla sua memoria (un puntatore sbagliato?)'],
    ['unreachable', 'si è interrotto (abort)'],
    ['unreachable executed', 'si è interrotto (abort)'],
    ['divide by zero', 'ha diviso un intero per zero'],
    ['integer divide by zero', 'ha diviso un intero per zero'],
    ['remainder by zero', 'ha diviso un intero per zero'],
    ['Maximum call stack size exceeded', 'ha esaurito la pila (una ricorsione senza fine?)'],
    ['too much recursion', 'ha esaurito la pila (una ricorsione senza fine?)'],
    ['null function or function signature mismatch', 'ha chiamato una funzione attraverso un puntatore non valido'],
    ['indirect call to null', 'ha chiamato una funzione attraverso un puntatore non valido'],
    ['indirect call signature mismatch', 'ha chiamato una funzione attraverso un puntatore non valido'],
    ['table index is out of bounds', 'ha chiamato una funzione attraverso un puntatore non valido'],
    ['divide result unrepresentable', 'ha diviso il più piccolo int per -1: il risultato non sta in un int'],
    ['integer overflow', 'ha diviso il più piccolo int per -1: il risultato non sta in un int'],
    ['float unrepresentable in integer range', 'ha convertito in intero un numero con la virgola troppo grande per starci'],
    ['invalid conversion to integer', 'ha convertito in intero un numero con la virgola troppo grande per starci'],
    ['something new', 'something new'],
  ];
  for (const [motore, detto] of casi) assert.equal(trappola(motore), detto, motore);
});

test('an abort said by what ran, from the names on its stack as the linker writes them; a stack exhausted by recursion', () => {
  const casi = [
    [['abort', 'std::__2::__throw_system_error(int, char const*)', 'std::__2::thread::thread[abi:nqn220100]<void (&)(), 0>(void (&)())', '__original_main'], /std::thread.*i thread non ci sono/],
    [['abort', '__throw_bad_alloc_shim()', 'operator new(unsigned long)', null], /^si è interrotto \(abort: per esempio un new senza memoria\)$/],
    [['abort', 'std::__2::__throw_out_of_range[abi:nqn220100](char const*)', null], /eccezione/],
    [[null, null, '__original_main'], /^si è interrotto \(abort\)$/],
  ];
  for (const [nomi, atteso] of casi) {
    assert.match(trappola('unreachable', { nomi }), atteso, JSON.stringify(nomi));
    // The names the compiler's worker keeps include every one that tells.
    for (const n of nomi) if (n !== null && n !== 'abort' && n !== '__original_main') assert.match(n, NOMI_UTILI);
  }
  assert.doesNotMatch('std::__2::vector<int>::push_back(int const&)', NOMI_UTILI);
  // The same names do not change a trap that is not an abort.
  assert.equal(trappola('divide by zero', { nomi: ['operator new(unsigned long)'] }), 'ha diviso un intero per zero');
  assert.equal(trappola('memory access out of bounds', { ricorsione: true }), 'ha esaurito la pila (una ricorsione senza fine?)');
  assert.equal(trappola('memory access out of bounds', { ricorsione: false }), 'ha letto o scritto fuori dalla sua memoria (un puntatore sbagliato?)');
  // The watcher of the writes stops a recursion's frame under the stack
  // before the engine could; a null pointer's write stays what it is.
  const bassa = "ha scritto all'indirizzo 0xff0, dove il programma non ha memoria (un puntatore nullo?)";
  assert.equal(trappola(bassa, { ricorsione: true }), 'ha esaurito la pila (una ricorsione senza fine?)');
  assert.equal(trappola(bassa, { ricorsione: false }), bassa);
});
