// The Laboratorio's editor: CodeMirror 6 with C++ highlighting and line
// numbers, bundled by web/strumenti/laboratorio.mjs into one module. The
// Laboratorio imports it only when «Modifica» is first pressed.
import { EditorView, basicSetup } from 'codemirror';
import { cpp } from '@codemirror/lang-cpp';
import { EditorState, StateEffect, StateField, RangeSetBuilder } from '@codemirror/state';
import { Decoration, keymap } from '@codemirror/view';
import { indentWithTab } from '@codemirror/commands';

// The lines with a compile error, marked until the text changes.
const segnaErrori = StateEffect.define();
const righeErrate = StateField.define({
  create: () => Decoration.none,
  update(segni, tr) {
    for (const e of tr.effects) if (e.is(segnaErrori)) return e.value;
    return tr.docChanged ? Decoration.none : segni;
  },
  provide: (campo) => EditorView.decorations.from(campo),
});
const rigaErrata = Decoration.line({ class: 'cm-riga-errata', attributes: { 'data-errore': 'true' } });

// The line the running program is on (the memory panel's mark), as the
// lesson's source marks it.
const segnaCorrente = StateEffect.define();
const rigaCorrente = StateField.define({
  create: () => Decoration.none,
  update(segni, tr) {
    for (const e of tr.effects) if (e.is(segnaCorrente)) return e.value;
    return segni.map(tr.changes);
  },
  provide: (campo) => EditorView.decorations.from(campo),
});
const rigaInCorso = Decoration.line({ class: 'cm-riga-corrente', attributes: { 'aria-current': 'true' } });
const temaCorrente = EditorView.baseTheme({ '.cm-riga-corrente': { backgroundColor: '#fff1a8', boxShadow: 'inset 3px 0 #c79a00' } });

// An editor in genitore holding testo; etichetta is its accessible name,
// descrizione the id of what describes it (how to leave it), aCapo called
// when a pasted text had CR LF or lone CR line ends (the editor makes
// them LF, as it does for every text it is given).
export function crea(genitore, testo, etichetta, { descrizione = null, aCapo = () => {} } = {}) {
  const vista = new EditorView({
    parent: genitore,
    state: EditorState.create({
      doc: testo,
      extensions: [
        basicSetup,
        cpp(),
        keymap.of([indentWithTab]),
        righeErrate,
        rigaCorrente,
        temaCorrente,
        EditorView.contentAttributes.of(descrizione ? { 'aria-label': etichetta, 'aria-describedby': descrizione } : { 'aria-label': etichetta }),
        EditorView.domEventHandlers({
          paste(evento) {
            const incollato = evento.clipboardData ? evento.clipboardData.getData('text/plain') : '';
            if (incollato.includes('\r')) aCapo();
          },
        }),
      ],
    }),
  });
  return {
    vista,
    testo: () => vista.state.doc.toString(),
    metti(nuovo) {
      vista.dispatch({ changes: { from: 0, to: vista.state.doc.length, insert: nuovo } });
    },
    // Marks the given 1-based line numbers (none: clears).
    segna(righe) {
      const costruttore = new RangeSetBuilder();
      const doc = vista.state.doc;
      for (const n of [...new Set(righe)].filter((n) => n >= 1 && n <= doc.lines).sort((a, b) => a - b)) {
        const riga = doc.line(n);
        costruttore.add(riga.from, riga.from, rigaErrata);
      }
      vista.dispatch({ effects: segnaErrori.of(costruttore.finish()) });
    },
    // Marks line n (1-based) as the one that runs, in sight; 0: none.
    corrente(n) {
      const doc = vista.state.doc;
      if (n < 1 || n > doc.lines) {
        vista.dispatch({ effects: segnaCorrente.of(Decoration.none) });
        return;
      }
      const riga = doc.line(n);
      vista.dispatch({ effects: [segnaCorrente.of(Decoration.set([rigaInCorso.range(riga.from)])),
        EditorView.scrollIntoView(riga.from, { y: 'nearest' })] });
    },
    // Line n's text (1-based), or null past the end.
    riga(n) {
      const doc = vista.state.doc;
      return n >= 1 && n <= doc.lines ? doc.line(n).text : null;
    },
    // The cursor to line n, column c (both 1-based; c in characters).
    vaiA(n, c = 1) {
      const doc = vista.state.doc;
      if (n < 1 || n > doc.lines) return;
      const riga = doc.line(n);
      vista.dispatch({ selection: { anchor: Math.min(riga.to, riga.from + Math.max(0, c - 1)) }, scrollIntoView: true });
      vista.focus();
    },
  };
}
