// The line discipline (web/lavoro/tty.js) alone, under node: what is
// read, what is echoed, in line and key mode, and what the watcher hears.
'use strict';
const assert = require('assert/strict');
const path = require('path');
const { test } = require('node:test');

const root = path.resolve(__dirname, '../..');
const { VelmorastTty, VELMORAST_FINE_LETTURA } = require(path.join(root, 'web/lavoro/tty.js'));

const show = (s) => JSON.stringify(s);
const unitTest = (name, fn) => test(`tty: ${name}`, fn);

function newTty() {
  const echoed = [];
  const tty = new VelmorastTty({ uscita: (bytes) => { for (const b of bytes) echoed.push(b); } });
  return {
    tty,
    echo: () => Buffer.from(echoed).toString('utf8'),
    // Everything readable now, consumed; an end-of-read marker shows as <EOF>.
    read() {
      let out = '';
      const bytes = [];
      const flush = () => {
        out += Buffer.from(bytes.splice(0)).toString('utf8');
      };
      for (let c; (c = tty.primo()) !== -1;) {
        if (c === VELMORAST_FINE_LETTURA) {
          flush();
          out += '<EOF>';
          continue;
        }
        bytes.push(c);
        tty.consuma();
      }
      flush();
      return out;
    },
  };
}

const lineCases = [
  { name: 'digits and Enter make one line, echoed with CR LF', keys: '12\r', read: '12\n', echo: '12\r\n' },
  { name: 'Backspace removes the last character', keys: '1x\x7f2\r', read: '12\n', echo: '1x\b \b2\r\n' },
  { name: 'Backspace removes a whole UTF-8 character', keys: 'è€\x7f\x7f5\r', read: '5\n', echo: 'è€\b \b\b \b5\r\n' },
  { name: 'Backspace after a wide character erases its two columns', keys: 'a中\x7f\x7f6\r', read: '6\n', echo: 'a中\b \b\b \b\b \b6\r\n' },
  { name: 'a Tab after a wide character is erased back to where it began', before: 'x: ', keys: '中\t\x7f7\r', read: '中7\n', echo: '中\t\b\b\b7\r\n' },
  { name: 'Backspace on an empty line does nothing', keys: '\x7f\x7f\r', read: '\n', echo: '\r\n' },
  { name: 'an escape sequence stays in the line, shown as ^[', keys: '\x1b[A\r', read: '\x1b[A\n', echo: '^[[A\r\n' },
  { name: 'erasing a control character erases its two columns', keys: '\x1b\x7f4\r', read: '4\n', echo: '^[\b \b\b \b4\r\n' },
  { name: 'Ctrl-U erases the whole line', keys: 'ab\x159\r', read: '9\n', echo: 'ab\b \b\b \b9\r\n' },
  { name: 'a Tab is erased back to where it began', before: '\tx: ', keys: '\t\x7f1\r', read: '1\n', echo: '\t\b\b\b\b\b1\r\n' },
  { name: 'pasted lines are read in order', keys: 'ab\r5\r\r', read: 'ab\n5\n\n', echo: 'ab\r\n5\r\n\r\n' },
  { name: 'LF ends a line like CR', keys: '7\n', read: '7\n', echo: '7\r\n' },
  { name: 'Ctrl-D on an empty line ends one read', keys: '\x04', read: '<EOF>', echo: '' },
  { name: 'Ctrl-D after text gives the text without LF', keys: '42\x04', read: '42', echo: '42' },
];
for (const c of lineCases) {
  unitTest(`line mode: ${c.name}`, () => {
    const t = newTty();
    if (c.before) t.tty.scrivi(Buffer.from(c.before));
    const echoedBefore = t.echo().length;
    t.tty.ricevi(c.keys);
    assert.equal(show(t.read()), show(c.read));
    assert.equal(show(t.echo().slice(echoedBefore)), show(c.echo));
  });
}

unitTest('line mode: only finished lines can be read, and a waiting read wakes on Enter', async () => {
  const t = newTty();
  let woken = 0;
  t.tty.attendi(-1, () => woken++);
  t.tty.ricevi('12');
  assert.equal(t.tty.primo(), -1);
  assert.equal(woken, 0);
  t.tty.ricevi('\r');
  assert.equal(woken, 1);
  assert.equal(show(t.read()), show('12\n'));
  // A timed wait ends by itself, with nothing typed.
  await new Promise((resolve) => t.tty.attendi(10, () => {
    woken++;
    resolve();
  }));
  assert.equal(woken, 2);
  assert.equal(t.tty.primo(), -1);
});

unitTest('line mode: a pasted line of 300 000 characters, then another line', () => {
  const t = newTty();
  const long = 'è'.repeat(300000);
  t.tty.ricevi(long + '\r5\r');
  const read = t.read();
  assert.equal(read.length, long.length + 3);
  assert.ok(read === long + '\n5\n', 'the lines read are not the lines pasted');
});

unitTest('key mode: no echo, keys readable at once, CR read as LF', () => {
  const t = newTty();
  t.tty.modoTasti(true);
  t.tty.ricevi('s\x1b[3~\r');
  assert.equal(t.echo(), '');
  assert.equal(show(t.read()), show('s\x1b[3~\n'));
});

unitTest('type-ahead survives mode changes: a partial line becomes keys, unread keys become line input', () => {
  const t = newTty();
  t.tty.ricevi('4');
  t.tty.modoTasti(true);
  assert.equal(t.tty.primo(), '4'.charCodeAt(0));
  t.tty.consuma();
  t.tty.ricevi('s7\r');
  assert.equal(t.tty.primo(), 's'.charCodeAt(0));
  t.tty.consuma();
  t.tty.modoTasti(false);
  t.tty.ricevi('8\r');
  assert.equal(show(t.read()), show('7\n8\n'));
  assert.equal(show(t.echo()), show('48\r\n'));
});

unitTest('Ctrl-C in either mode: echoed as ^C, the program is told, what was typed is dropped', () => {
  for (const keys of [false, true]) {
    let interrupted = 0;
    const echoed = [];
    const tty = new VelmorastTty({ uscita: (bytes) => { for (const b of bytes) echoed.push(b); }, interruzione: () => interrupted++ });
    tty.modoTasti(keys);
    tty.ricevi('5\r1\x037\r');
    assert.equal(interrupted, 1);
    assert.equal(tty.primo(), -1);
    assert.equal(Buffer.from(echoed).toString(), keys ? '^C' : '5\r\n1^C');
  }
});

unitTest('output: LF goes to the terminal as CR LF', () => {
  const t = newTty();
  t.tty.scrivi(Buffer.from('\n\ta\nb'));
  assert.equal(show(t.echo()), show('\r\n\ta\r\nb'));
});

unitTest('the watcher hears the mode changes, the waits and the output apart from the echo; a hold keeps keys unechoed', () => {
  const heard = [];
  const tty = new VelmorastTty({
    uscita: (bytes, fromProgram) => heard.push(`${fromProgram ? 'out' : 'echo'} ${Buffer.from(bytes).toString()}`),
    modo: (keys) => heard.push(`mode ${keys}`),
    attesa: () => heard.push('wait'),
  });
  tty.scrivi(Buffer.from('a\n'));
  tty.ricevi('1');
  tty.modoTasti(true);
  tty.attendi(-1, () => heard.push('woken'));  // the 1 is readable now
  tty.modoTasti(true);  // no change, nothing said
  tty.modoTasti(false);
  assert.deepEqual(heard, ['out a\r\n', 'echo 1', 'mode true', 'wait', 'woken', 'mode false']);
  tty.consuma();
  // Held: the line typed so far becomes readable, keys go through unechoed
  // and the mode is the program's again afterwards.
  heard.length = 0;
  tty.ricevi('2');
  tty.trattieni(true);
  tty.ricevi('x\r');
  tty.trattieni(false);
  tty.ricevi('3');
  assert.deepEqual(heard, ['echo 2', 'echo 3']);
  assert.equal(tty.tasti, false);
  const read = [];
  for (let c; (c = tty.primo()) !== -1; tty.consuma()) read.push(c);
  assert.equal(Buffer.from(read).toString(), '2x\n');
});

unitTest('a read of standard input: one line at most, never past the size asked, an end-of-read marker only when it comes first', () => {
  const { tty } = newTty();
  const text = (bytes) => (bytes === null ? null : Buffer.from(bytes).toString());
  assert.equal(text(tty.leggi(100)), null, 'nothing typed yet');
  tty.ricevi('uno\rdue\r');
  tty.ricevi('tre\x04');  // Ctrl-D after a partial line: that part, without LF
  tty.ricevi('\x04');      // then on an empty line: the end of one read
  tty.ricevi('quattro');   // still being edited: not readable
  assert.deepEqual([4, 100, 100, 100, 100, 100].map((n) => text(tty.leggi(n))),
    ['uno\n', 'due\n', 'tre', '', null, null]);
  tty.ricevi('\r');
  assert.equal(text(tty.leggi(3)), 'qua', 'at most the size asked');
  assert.equal(text(tty.leggi(100)), 'ttro\n');
  assert.equal(text(tty.leggi(100)), null);
});
