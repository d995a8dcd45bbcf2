// What the Laboratorio says of the student's program (web/laboratorio/messaggi.js)
// under node: the compiler's output read into errors, each of the
// explanations from a message clang or wasm-ld really gives, and the
// engines' trap messages in Italian.
'use strict';
const assert = require('assert/strict');
const path = require('path');
const { test } = require('node:test');

const root = path.join(__dirname, '../..');
const { errori, spiega, trappola, SPIEGAZIONI } = require(path.join(root, 'web/laboratorio/messaggi.js'));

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
  ["invalid operands to binary expression ('int *' and 'int *')", /vogliono un puntatore/],
  ["missing terminating '\"' character", /non è chiuso/],
  ['/tmp/Velmorast-62bf3f.o: undefined symbol: f()', /dichiarata ma non definita/],
];

test('every explanation of a compile error, from the messages clang and wasm-ld give; none for the others', () => {
  const usate = new Set();
  for (const [messaggio, atteso] of CASI) {
    assert.match(spiega(messaggio), atteso, messaggio);
    usate.add(SPIEGAZIONI.findIndex(([re]) => re.test(messaggio)));
  }
  // Every explanation is reached by a case of the table.
  assert.deepEqual([...usate].sort((a, b) => a - b), SPIEGAZIONI.map((_, i) => i));
  assert.equal(spiega("'iostrem' file not found"), '');
  assert.equal(spiega("in expected ';' the words are not at the start"), '');
});

test('a trap said in Italian, as Chromium and Firefox name it; an unknown one as the engine gave it', () => {
  const casi = [
    ['memory access out of bounds', 'ha letto o scritto fuori dalla sua memoria (un puntatore sbagliato?)'],
    ['index out of bounds', 'ha letto o scritto fuori dalla sua memoria (un puntatore sbagliato?)'],
    ['unreachable', 'si è interrotto (abort: per esempio un new senza memoria)'],
    ['unreachable executed', 'si è interrotto (abort: per esempio un new senza memoria)'],
    ['divide by zero', 'ha diviso un intero per zero'],
    ['integer divide by zero', 'ha diviso un intero per zero'],
    ['remainder by zero', 'ha diviso un intero per zero'],
    ['Maximum call stack size exceeded', 'ha esaurito la pila (una ricorsione senza fine?)'],
    ['too much recursion', 'ha esaurito la pila (una ricorsione senza fine?)'],
    ['null function or function signature mismatch', 'ha chiamato una funzione attraverso un puntatore non valido'],
    ['indirect call to null', 'ha chiamato una funzione attraverso un puntatore non valido'],
    ['indirect call signature mismatch', 'ha chiamato una funzione attraverso un puntatore non valido'],
    ['table index is out of bounds', 'ha chiamato una funzione attraverso un puntatore non valido'],
    ['float unrepresentable in integer range', 'float unrepresentable in integer range'],
  ];
  for (const [motore, detto] of casi) assert.equal(trappola(motore), detto, motore);
});
