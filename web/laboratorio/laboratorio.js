// The Laboratorio, loaded by its hook (web/pagina/laboratorio.js) at the first «Modifica»,
// which it opens at once: «Modifica» turns the source into an editor, «Esegui»
// compiles the student's text in the page (laboratorio/compilatore.js, a C++
// compiler in WebAssembly fetched at the first «Modifica») and runs it in the
// terminal in a worker of its own (laboratorio/esecuzione.js), in place of
// what ran; «Ferma» ends it, «Ripristina» puts the lesson back in the editor.
// «Condividi» gives a link that opens the page with the editor's text in it:
// the text travels compressed in the address's fragment (#condiviso=...),
// which the browser never sends to a server.
// The run itself is the page's run controller (web/pagina/avvio.js): the
// student's program takes the lesson's place through avviaProgramma, with
// what is the Laboratorio's own (its texts at the end, «Ferma», the marks in
// the editor, the time to the first output).
import { spiega, spiegaAvviso, trappola, TROPPI } from './messaggi.js';
import { inclusi, misura, nomeAllOffset, RIGA_LUNGA, TESTO_LUNGO } from './analisi.js';
import { rigaDellaPila } from '../lavoro/tabella.js';

/* global VELMORAST_ESEMPI */
// The examples shipped with the page (web/esempi/, put here by the build):
// [{ file, nome, testo }].
const ESEMPI = typeof VELMORAST_ESEMPI === 'undefined' ? [] : VELMORAST_ESEMPI;

// pagina: { terminale, sorgente, esecuzione: { corsa, avviaProgramma, concludi } } (web/pagina/pagina.js).
export function apri(pagina) {
  const { terminale, sorgente } = pagina;
  const { corsa, avviaProgramma, concludi } = pagina.esecuzione;
  const sezione = document.getElementById('sorgente');
  const modifica = document.getElementById('modifica');
  const lezione = sezione.querySelector('pre');
  const testoLezione = lezione.textContent;  // the lesson's file as it is
  // What a test or a measurement reads: from «Esegui» to the first output.
  // conPch: whether each compile had the precompiled header.
  const misure = { esegui: null, primaUscita: [], compilazione: [], conPch: [] };

  const stile = document.createElement('style');
  stile.textContent = `
    #laboratorio[hidden], #laboratorio [hidden] { display: none; }
    #laboratorio-comandi { display: flex; flex-wrap: wrap; gap: 0.6rem; margin: 0 0 0.5rem; }
    #laboratorio-comandi button, #modifica { font: inherit; padding: 0.3rem 0.9rem; }
    #laboratorio-comandi label { align-self: center; }
    #laboratorio-comandi select { font: inherit; max-width: 100%; }
    #modifica { margin: 0 0 0.5rem; }
    #modifica[aria-pressed="true"] { background: #1d4f91; color: #fff; border-color: #1d4f91; }
    #laboratorio button[aria-disabled="true"] { opacity: 0.5; }
    #laboratorio-scarico { display: flex; flex-wrap: wrap; align-items: center; gap: 0.3rem 0.6rem; margin: 0 0 0.5rem; }
    #laboratorio-scarico progress { width: 14rem; }
    #laboratorio-stato { margin: 0 0 0.5rem; font-weight: 600; }
    #laboratorio-stato:empty { display: none; }
    #laboratorio-editor .cm-editor { background: #fff; border: 1px solid #ccc; border-radius: 4px; max-height: 80vh; font-size: 13px; }
    #laboratorio-editor .cm-editor.cm-focused { outline: 3px solid #0b63ce; outline-offset: 2px; }
    #laboratorio-editor .cm-scroller { font-family: "DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace; }
    #laboratorio-editor .cm-gutters { color: #555; }
    #laboratorio-editor .cm-riga-errata { background: #fde2e1; box-shadow: inset 3px 0 #b3261e; }
    #laboratorio-errori { margin: 0.5rem 0 0; padding: 0.5rem 0.7rem; background: #fff6f5; border: 1px solid #d9a09b; border-radius: 4px; }
    #laboratorio-errori h3 { font-size: 1rem; margin: 0 0 0.4rem; color: #8c1d18; }
    #laboratorio-errori ul { margin: 0; padding-left: 1.2rem; }
    #laboratorio-errori li { margin: 0 0 0.4rem; }
    #laboratorio-errori button { font: inherit; padding: 0 0.4rem; }
    #laboratorio-errori code { white-space: pre-wrap; overflow-wrap: anywhere; }
    #laboratorio-errori .spiegazione, #laboratorio-avvisi .spiegazione { margin: 0.1rem 0 0; color: #3b3b3b; }
    #laboratorio-avvisi { margin: 0.5rem 0 0; padding: 0.5rem 0.7rem; background: #fffbea; border: 1px solid #c9a227; border-radius: 4px; }
    #laboratorio-avvisi h3 { font-size: 1rem; margin: 0 0 0.4rem; color: #5c4400; }
    #laboratorio-avvisi ul { margin: 0; padding-left: 1.2rem; }
    #laboratorio-avvisi li { margin: 0 0 0.4rem; }
    #laboratorio-avvisi button { font: inherit; padding: 0 0.4rem; }
    #laboratorio-avvisi code { white-space: pre-wrap; overflow-wrap: anywhere; }
    #laboratorio-tasti { margin: 0 0 0.3rem; font-size: 0.9rem; color: #3b3b3b; }
    #laboratorio-sola-lettura { white-space: pre; overflow: auto; max-height: 70vh; background: #fff; border: 1px solid #ccc; border-radius: 4px; padding: 0.4rem; font-size: 13px; }
    #laboratorio-condivisione { display: flex; flex-wrap: wrap; align-items: center; gap: 0.3rem 0.6rem; margin: 0 0 0.5rem; }
    #laboratorio-condivisione input { flex: 1 1 20rem; min-width: 0; font: inherit; font-size: 0.85rem; padding: 0.2rem 0.4rem; }
  `;
  document.head.append(stile);

  const crea = (tag, attributi = {}, testo = '') => {
    const e = document.createElement(tag);
    for (const [nome, valore] of Object.entries(attributi)) e.setAttribute(nome, valore);
    if (testo) e.textContent = testo;
    return e;
  };
  const pannello = crea('div', { id: 'laboratorio', hidden: '' });
  const comandi = crea('div', { id: 'laboratorio-comandi', role: 'group', 'aria-label': 'Laboratorio' });
  const esegui = crea('button', { type: 'button', id: 'esegui', 'aria-disabled': 'true' }, 'Esegui');
  const ferma = crea('button', { type: 'button', id: 'ferma', 'aria-disabled': 'true' }, 'Ferma');
  const ripristina = crea('button', { type: 'button', id: 'ripristina' }, 'Ripristina');
  const condividi = crea('button', { type: 'button', id: 'condividi' }, 'Condividi');
  comandi.append(esegui, ferma, ripristina, condividi);
  // «Esempi»: one of them into the editor.
  const sceltaEsempi = crea('select', { id: 'laboratorio-esempi' });
  sceltaEsempi.append(crea('option', { value: '' }, 'Scegli un esempio…'));
  ESEMPI.forEach((e, k) => sceltaEsempi.append(crea('option', { value: String(k) }, e.nome)));
  const etichettaEsempi = crea('label', { for: 'laboratorio-esempi' }, 'Esempi');
  if (ESEMPI.length > 0) comandi.append(etichettaEsempi, sceltaEsempi);
  const scarico = crea('div', { id: 'laboratorio-scarico' });
  const barra = crea('progress', { max: '100', value: '0', 'aria-label': 'Scaricamento del compilatore' });
  const quanto = crea('span', { id: 'laboratorio-quanto' });
  scarico.append(crea('span', {}, 'Scaricamento del compilatore:'), barra, quanto);
  const avviso = crea('p', { id: 'laboratorio-stato', role: 'status', 'aria-live': 'polite' });
  const contenitore = crea('div', { id: 'laboratorio-editor' });
  const regioneErrori = crea('section', { id: 'laboratorio-errori', role: 'region', 'aria-label': 'Errori di compilazione', hidden: '' });
  const elencoErrori = crea('ul');
  regioneErrori.append(crea('h3', {}, 'Errori di compilazione'), elencoErrori);
  const regioneAvvisi = crea('section', { id: 'laboratorio-avvisi', role: 'region', 'aria-label': 'Avvisi del compilatore', hidden: '' });
  const elencoAvvisi = crea('ul');
  regioneAvvisi.append(crea('h3', {}, 'Avvisi del compilatore'), elencoAvvisi);
  // How the keyboard leaves the editor, where Tab indents.
  const tasti = crea('p', { id: 'laboratorio-tasti' }, 'Nell\'editor Tab fa rientrare la riga: per uscirne premi Esc e poi Tab.');
  const condivisione = crea('div', { id: 'laboratorio-condivisione', hidden: '' });
  const collegamento = crea('input', { id: 'laboratorio-collegamento', type: 'text', readonly: '', spellcheck: 'false' });
  condivisione.append(crea('label', { for: 'laboratorio-collegamento' }, 'Collegamento da condividere:'), collegamento);
  // The errors and warnings before the editor, so that Tab reaches them
  // before the editor that keeps it.
  pannello.append(comandi, scarico, avviso, condivisione, regioneErrori, regioneAvvisi, tasti, contenitore);
  lezione.after(pannello);

  let editor = null;
  let compilatore = null;
  let compilatorePronto = false;
  let richiesta = 0;     // the compile whose answer counts
  let mioProgramma = null;  // the student's running worker
  let righeDelProgramma = null;  // its line table, from its debug information
  let postiDelProgramma = null;  // its functions, from its debug information
  let nomiDelProgramma = null;   // the functions that tell a trap's cause (analisi.js)
  let compilando = false;        // a compile is under way
  let riavviato = false;         // the compiler was made anew to stop one

  const abilita = (bottone, si) => bottone.setAttribute('aria-disabled', si ? 'false' : 'true');
  const abilitato = (bottone) => bottone.getAttribute('aria-disabled') !== 'true';
  const mb = (byte) => (byte / 1e6).toLocaleString('it-IT', { minimumFractionDigits: 1, maximumFractionDigits: 1 });

  // What the browser needs: a promise-based wait for keys inside WebAssembly.
  const puoEseguire = () => typeof WebAssembly === 'object' &&
    typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';

  // A shared link: the text as UTF-8, compressed with deflate (whose checksum
  // tells a link cut short or changed from a good one), in base64url.
  const PREFISSO = '#condiviso=';
  // Characters of a whole link: far inside what browsers take (Firefox 1 MB),
  // and short enough to paste into a mail or a chat.
  const COLLEGAMENTO_MASSIMO = 32000;
  const TESTO_MASSIMO = 512 * 1024;    // bytes of the text, either way
  const numero = (n) => n.toLocaleString('it-IT');
  const kb = (byte) => numero(Math.ceil(byte / 1024));

  async function comprimi(byte) {
    const flusso = new Blob([byte]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(flusso).arrayBuffer());
  }

  function inBase64(byte) {
    let binario = '';
    for (let i = 0; i < byte.length; i += 0x8000) binario += String.fromCharCode(...byte.subarray(i, i + 0x8000));
    return btoa(binario).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  // Why a link's text cannot be read (said in the Laboratorio's status line).
  class CollegamentoGuasto extends Error {}

  // The fragment's text; stops reading past TESTO_MASSIMO, so a small link
  // that unpacks to gigabytes costs no more than that.
  async function decomprimi(frammento) {
    if (!/^[A-Za-z0-9_-]+$/.test(frammento) || frammento.length % 4 === 1) throw new CollegamentoGuasto('rovinato');
    const binario = atob(frammento.replace(/-/g, '+').replace(/_/g, '/'));
    const byte = Uint8Array.from(binario, (c) => c.charCodeAt(0));
    const lettore = new Blob([byte]).stream().pipeThrough(new DecompressionStream('deflate')).getReader();
    const pezzi = [];
    let quanti = 0;
    try {
      for (;;) {
        const { done, value } = await lettore.read();
        if (done) break;
        quanti += value.length;
        if (quanti > TESTO_MASSIMO) {
          lettore.cancel().catch(() => {});
          throw new CollegamentoGuasto('lungo');
        }
        pezzi.push(value);
      }
    } catch (errore) {
      if (errore instanceof CollegamentoGuasto) throw errore;
      throw new CollegamentoGuasto('rovinato');  // cut short, changed, or not ours
    }
    try {
      return new TextDecoder('utf-8', { fatal: true }).decode(await new Blob(pezzi).arrayBuffer());
    } catch {
      throw new CollegamentoGuasto('rovinato');
    }
  }

  // What the address brings: null (no shared text), { testo } or { nota }
  // (why the link could not be read, in Italian, then what the editor holds).
  async function leggiCondiviso(resta) {
    const frammento = location.hash;
    if (!frammento.startsWith(PREFISSO)) return null;
    const dati = frammento.slice(PREFISSO.length);
    if (dati.length > COLLEGAMENTO_MASSIMO) {
      return { nota: `Il collegamento condiviso è troppo lungo (${numero(dati.length)} caratteri, e «Condividi» ne fa al più ${numero(COLLEGAMENTO_MASSIMO)}): ${resta}` };
    }
    try {
      return { testo: await decomprimi(dati) };
    } catch (errore) {
      if (!(errore instanceof CollegamentoGuasto)) console.error(errore);
      return errore instanceof CollegamentoGuasto && errore.message === 'lungo'
        ? { nota: `Il collegamento condiviso porta un testo troppo lungo (più di ${kb(TESTO_MASSIMO)} KB): ${resta}` }
        : { nota: `Il collegamento condiviso è rovinato o incompleto (forse si è spezzato mentre lo si copiava): ${resta}` };
    }
  }
  const A_CAPO = 'Il testo aveva a capo di Windows (CR LF) o soli CR: nell\'editor sono diventati a capo semplici (LF), che il compilatore legge allo stesso modo.';
  const NOTA_CONDIVISO = 'Nell\'editor c\'è il programma del collegamento condiviso: premi «Esegui» per eseguirlo, «Ripristina» per tornare alla lezione.';
  const condivisoAllInizio = leggiCondiviso('nell\'editor c\'è il programma della lezione.');
  let notaCondivisa = '';  // said again when the compiler is ready
  // What the status line says while the compiler comes: replaced when it is
  // ready. Anything said after it (a failed «Condividi»...) stays, and the
  // compiler being ready is added to it.
  let avvisoDiAttesa = '';

  // The editor's module, beside this one; after a failed fetch each try has
  // an address of its own (a module is not asked for again under the same).
  let editorPronto = null;
  let tentativiEditor = 0;
  function caricaEditor() {
    if (editorPronto === null) {
      const dove = tentativiEditor === 0 ? './editor.js' : `./editor.js?tentativo=${tentativiEditor}`;
      tentativiEditor++;
      editorPronto = import(dove).catch(() => {
        editorPronto = null;
        throw new Error("l'editor non si è potuto scaricare");
      });
    }
    return editorPronto;
  }

  const dalCompilatore = {
    avanzamento(m) {
      const percento = m.totale > 0 ? Math.floor((100 * m.fatti) / m.totale) : 0;
      barra.value = percento;
      quanto.textContent = `${mb(m.fatti)} MB di ${mb(m.totale)} MB (${percento} %)`;
    },
    pronto() {
      if (riavviato) {
        // A compiler made anew after a stopped compile: nothing to say.
        riavviato = false;
        return;
      }
      compilatorePronto = true;
      scarico.hidden = true;
      abilita(esegui, true);
      if (avviso.textContent !== '' && avviso.textContent !== avvisoDiAttesa) {
        avviso.textContent = `${avviso.textContent} Il compilatore è pronto.`;
      } else {
        avviso.textContent = notaCondivisa ? `Il compilatore è pronto. ${notaCondivisa}` : 'Il compilatore è pronto: modifica il programma e premi «Esegui».';
      }
      notaCondivisa = '';
    },
    mancato(m) {
      console.error(m.messaggio);
      compilatore.terminate();
      compilatore = null;
      avviso.textContent = 'Il compilatore non si è potuto scaricare. Controlla la connessione e premi di nuovo «Modifica».';
    },
    compilato(m) {
      if (m.id !== richiesta) return;
      compilando = false;
      righeDelProgramma = m.righe || null;
      postiDelProgramma = m.posti || null;
      nomiDelProgramma = m.nomi || null;
      misure.compilazione.push(m.ms);
      misure.conPch.push(m.conPch);
      mostraErrori([]);
      mostraAvvisi(m.avvisi || []);
      avviso.textContent = '';
      eseguiProgramma(m.wasm, m.righe || null, m.posti || null, m.avvisi || [], m.senzaDebug);
    },
    errori(m) {
      if (m.id !== richiesta) return;
      compilando = false;
      misure.compilazione.push(m.ms);
      misure.conPch.push(m.conPch);
      abilita(esegui, true);
      abilita(ferma, false);
      mostraErrori(m.errori);
      mostraAvvisi(m.avvisi || []);
      // The compiler's «too many errors» line is not one of them.
      const veri = m.errori.filter((e) => !TROPPI.test(e.messaggio)).length;
      const primo = m.errori.find((e) => e.riga > 0);
      avviso.textContent = (veri < m.errori.length
        ? `Il programma non è stato eseguito: ci sono più di ${veri} errori di compilazione (il compilatore si è fermato ai primi ${veri}).`
        : veri === 1
          ? 'Il programma non è stato eseguito: c\'è un errore di compilazione.'
          : `Il programma non è stato eseguito: ci sono ${veri} errori di compilazione.`) +
        (primo ? ` Il primo è alla riga ${primo.riga}.` : '');
      // Where the student goes next: the first error's line.
      const bottone = elencoErrori.querySelector('button');
      if (bottone !== null) bottone.focus();
    },
  };

  function avviaCompilatore() {
    if (compilatore !== null) return;
    scarico.hidden = compilatorePronto;
    if (!compilatorePronto) avviso.textContent = '';
    compilatore = new Worker('laboratorio/compilatore.js', { type: 'module' });
    compilatore.onmessage = (evento) => {
      const tipo = evento.data && evento.data.tipo;
      if (!Object.prototype.hasOwnProperty.call(dalCompilatore, tipo)) throw new Error(`page: unknown compiler message ${JSON.stringify(tipo)}`);
      dalCompilatore[tipo](evento.data);
    };
    compilatore.onerror = (evento) => {
      console.error(evento.message);
      dalCompilatore.mancato({ messaggio: evento.message });
    };
    compilatore.postMessage({ tipo: 'carica' });
  }

  async function apriEditor() {
    if (!puoEseguire()) {
      avviso.textContent = 'Questo browser non può compilare ed eseguire il programma nella pagina ' +
        '(gli manca WebAssembly JSPI: serve un Chromium o un Firefox recente). L\'esercizio qui a fianco funziona comunque.';
      pannello.hidden = false;
      comandi.hidden = true;
      scarico.hidden = true;
      tasti.hidden = true;
      // A shared link's text all the same, to read.
      const arrivo = await condivisoAllInizio;
      if (arrivo !== null && arrivo.testo !== undefined && document.getElementById('laboratorio-sola-lettura') === null) {
        contenitore.append(crea('pre', { id: 'laboratorio-sola-lettura', tabindex: '0', role: 'region',
          'aria-label': 'Il programma del collegamento condiviso (solo lettura)' }, arrivo.testo));
        avviso.textContent += ' Il programma del collegamento condiviso è qui sotto, da leggere.';
      }
      return;
    }
    modifica.setAttribute('aria-pressed', 'true');
    lezione.hidden = true;
    pannello.hidden = false;
    avviaCompilatore();
    if (editor === null) {
      let arrivo;
      let moduloEditor;
      try {
        [moduloEditor, arrivo] = await Promise.all([caricaEditor(), condivisoAllInizio]);
      } catch (errore) {
        avviso.textContent = `Il Laboratorio non è potuto partire: ${errore.message}. Controlla la connessione e premi di nuovo «Modifica».`;
        modifica.setAttribute('aria-pressed', 'false');
        return;
      }
      if (editor === null) {
        const testo = arrivo !== null && arrivo.testo !== undefined ? arrivo.testo : testoLezione;
        editor = moduloEditor.crea(contenitore, testo, 'Sorgente da modificare: Velmorast.cpp', {
          descrizione: tasti.id,
          aCapo: () => { avviso.textContent = A_CAPO; },
        });
        if (arrivo !== null) diCondiviso((arrivo.nota || NOTA_CONDIVISO) + (/\r/.test(testo) ? ` ${A_CAPO}` : ''));
      }
    }
    if (!compilatorePronto && compilatore !== null && avviso.textContent === '') {
      avviso.textContent = 'Si può già modificare il programma; «Esegui» funziona quando il compilatore è scaricato.';
      avvisoDiAttesa = avviso.textContent;
    }
    editor.vista.focus();
  }

  // What a shared link brought, in the status line now and again when the
  // compiler is ready.
  function diCondiviso(nota) {
    notaCondivisa = compilatorePronto ? '' : nota;
    avviso.textContent = compilatorePronto ? `Il compilatore è pronto. ${nota}` : nota;
    if (!compilatorePronto) avvisoDiAttesa = nota;
  }

  // «Condividi»: the link in a field the student can select, and in the
  // clipboard where the browser allows it.
  async function condividiTesto() {
    const byte = new TextEncoder().encode(editor.testo());
    condivisione.hidden = true;
    collegamento.value = '';
    if (byte.length > TESTO_MASSIMO) {
      avviso.textContent = `Il programma è troppo lungo per un collegamento (${kb(byte.length)} KB, e un collegamento ne porta al più ${kb(TESTO_MASSIMO)}): accorcialo e premi di nuovo «Condividi».`;
      return;
    }
    const indirizzo = location.href.replace(/#.*$/s, '') + PREFISSO + inBase64(await comprimi(byte));
    if (indirizzo.length > COLLEGAMENTO_MASSIMO) {
      avviso.textContent = `Il programma è troppo lungo per un collegamento: anche compresso ne verrebbe uno di ${numero(indirizzo.length)} caratteri, ` +
        `e un collegamento ne può avere al più ${numero(COLLEGAMENTO_MASSIMO)}. Accorcialo e premi di nuovo «Condividi».`;
      return;
    }
    collegamento.value = indirizzo;
    condivisione.hidden = false;
    collegamento.focus();
    collegamento.select();
    let copiato = false;
    try {
      if (navigator.clipboard) {
        await navigator.clipboard.writeText(indirizzo);
        copiato = true;
      }
    } catch (errore) {
      console.info(`clipboard: ${errore && errore.message}`);
    }
    if (!copiato) {
      // Where the clipboard's API is not allowed, the field's selection.
      try {
        copiato = document.execCommand('copy');
      } catch {
        copiato = false;
      }
    }
    avviso.textContent = copiato
      ? 'Il collegamento al tuo programma è stato copiato negli appunti: incollalo dove vuoi condividerlo. È anche nel campo qui sotto.'
      : 'Il browser non ha lasciato copiare il collegamento negli appunti: è nel campo qui sotto, già selezionato; copialo con Ctrl+C.';
  }

  function chiudi() {
    modifica.setAttribute('aria-pressed', 'false');
    pannello.hidden = true;
    lezione.hidden = false;
  }

  // The compiler's errors or warnings in their list: line and column (a
  // button to that line), the compiler's words, an Italian line.
  function elenca(elenco, regione, voci, spiegazione) {
    elenco.replaceChildren();
    regione.hidden = voci.length === 0;
    for (const e of voci) {
      const voce = crea('li');
      if (e.riga > 0) {
        const vai = crea('button', { type: 'button', title: 'Porta il cursore su questa riga' }, `Riga ${e.riga}, colonna ${e.colonna}`);
        vai.addEventListener('click', () => editor.vaiA(e.riga, e.colonna));
        voce.append(vai, ': ');
      }
      voce.append(crea('code', { lang: 'en' }, e.messaggio));
      const perche = spiegazione(e.messaggio);
      if (perche) voce.append(crea('p', { class: 'spiegazione' }, perche));
      elenco.append(voce);
    }
  }

  function mostraErrori(errori) {
    if (editor !== null) editor.segna(errori.map((e) => e.riga));
    elenca(elencoErrori, regioneErrori, errori, spiega);
  }

  const mostraAvvisi = (avvisi) => elenca(elencoAvvisi, regioneAvvisi, avvisi, spiegaAvviso);

  // Ends the compile under way: its worker ends, and another takes its
  // place (its files come from the browser's cache).
  function fermaCompilazione() {
    if (!compilando || compilatore === null) return;
    compilando = false;
    richiesta++;
    compilatore.terminate();
    compilatore = null;
    riavviato = true;
    avviaCompilatore();
  }

  // The first sentence of a trap: the innermost function repeating down
  // its stack, among the student's functions (their code in posti).
  function ricorsione(pila) {
    const funzioni = postiDelProgramma && postiDelProgramma.funzioni || [];
    const di = (offset) => funzioni.findIndex((f) => (f.codice || []).some(([da, a]) => offset >= da && offset < a));
    const quali = (pila || []).map(di).filter((k) => k >= 0);
    return quali.length >= 4 && quali.every((k) => k === quali[0]);
  }

  function riprendiBottoni() {
    const corre = mioProgramma !== null && corsa.programma === mioProgramma;
    abilita(ferma, corre || compilando);
    if (!corre) mioProgramma = null;
  }

  // The running line of the student's program: marked in the editor and
  // said to a screen reader as the lesson's is.
  function segnaNellEditor(riga) {
    if (editor === null) return;
    editor.corrente(riga);
    if (riga > 0) sorgente.annuncia(riga, (n) => editor.riga(n));
  }

  // righe, posti: the program's line table and variables (null: not known);
  // avvisi: the compiler's warnings; senzaDebug: compiled without -g.
  function eseguiProgramma(wasm, righe, posti, avvisi = [], senzaDebug = false) {
    const nota = (avvisi.length === 1 ? ' Il compilatore ha dato un avviso: è sopra l\'editor.'
      : avvisi.length > 1 ? ` Il compilatore ha dato ${avvisi.length} avvisi: sono sopra l'editor.` : '') +
      (senzaDebug ? ` Righe di più di ${numero(RIGA_LUNGA)} caratteri: compilato senza informazioni di debug, il pannello non segna le righe.` : '');
    let prima = true;
    const finito = () => {
      abilita(esegui, compilatorePronto);
      riprendiBottoni();
    };
    mioProgramma = avviaProgramma(() => new Worker('laboratorio/esecuzione.js'), {
      avvia: [{ tipo: 'avvia', wasm, righe, posti }, [wasm]],
      // The panel for the student's blocks; its marks go to the editor's
      // lines, never to the lesson's text.
      pannello: { laboratorio: true, segno: { segna: segnaNellEditor } },
      conferma: true,
      uscita() {
        if (prima && misure.esegui !== null) misure.primaUscita.push(performance.now() - misure.esegui);
        prima = false;
      },
      fine(m) {
        if (m.errore === undefined) {
          return m.codice === 0
            ? 'Il tuo programma è terminato. Premi «Esegui» per eseguirlo di nuovo, «Ricomincia» per la lezione.'
            : `Il tuo programma è terminato con il codice ${m.codice}. Premi «Esegui» per eseguirlo di nuovo.`;
        }
        // The line of the student's file the trap happened on (its line table, from dwarf.js).
        const riga = righeDelProgramma === null ? 0 : rigaDellaPila(righeDelProgramma, m.pila);
        const dove = riga > 0 ? ` alla riga ${riga}` : '';
        const nomi = nomiDelProgramma === null ? [] : (m.pila || []).map((o) => nomeAllOffset(nomiDelProgramma, o));
        const perche = trappola(m.errore, { nomi, ricorsione: ricorsione(m.pila) });
        return `Il tuo programma si è fermato per un errore${dove}: ${perche}. Premi «Esegui» per riprovare.`;
      },
      interrotto: 'Il tuo programma è stato interrotto con Ctrl-C. Premi «Esegui» per eseguirlo di nuovo.',
      errore: 'Il tuo programma si è interrotto per un errore nel browser. Premi «Esegui» per riprovare.',
      // Firefox reports a worker ended by «Ferma» while it runs as an error of its own.
      alErrore: (evento) => evento.preventDefault(),
      finito,
      inCorso: `Il tuo programma è in esecuzione: scrivi nel terminale. «Ferma» lo interrompe.${nota}`,
    });
    abilita(esegui, true);
    riprendiBottoni();
    terminale.focus();
    // Its output in view: where the editor and the terminal do not stand
    // side by side, the terminal is above the editor, out of sight. Its
    // first row is where the output starts: a terminal taller than the
    // window, its top scrolled away, comes to the window's top.
    const schermo = document.getElementById('terminale');
    if (schermo !== null) {
      const r = schermo.getBoundingClientRect();
      if (r.top < 0 || r.top >= window.innerHeight) schermo.scrollIntoView({ block: 'start' });
    }
  }

  modifica.addEventListener('click', () => {
    if (modifica.getAttribute('aria-pressed') === 'true') chiudi();
    else apriEditor();
  });
  esegui.addEventListener('click', () => {
    if (!abilitato(esegui) || editor === null) return;
    // A second «Esegui» while compiling compiles the text as it is now.
    fermaCompilazione();
    misure.esegui = performance.now();
    richiesta++;
    const testo = editor.testo();
    const { byte, rigaPiuLunga } = misura(testo);
    const lungo = byte > TESTO_LUNGO || rigaPiuLunga > RIGA_LUNGA
      ? ` Il programma è lungo (${kb(byte)} KB${rigaPiuLunga > RIGA_LUNGA ? `, righe fino a ${numero(rigaPiuLunga)} caratteri` : ''}): ` +
        'la compilazione può durare a lungo, «Ferma» la interrompe.'
      : '';
    // <regex>'s templates make code the compiler takes long over.
    const lenta = inclusi(testo).includes('regex')
      ? ' <regex> si compila lentamente nel browser (anche un minuto): «Ferma» interrompe la compilazione.' : '';
    avviso.textContent = `Compilazione in corso…${lungo}${lenta}`;
    compilando = true;
    abilita(ferma, true);
    compilatore.postMessage({ tipo: 'compila', id: richiesta, testo });
  });
  ferma.addEventListener('click', () => {
    if (!abilitato(ferma)) return;
    if (compilando) {
      fermaCompilazione();
      avviso.textContent = 'La compilazione è stata fermata. Premi «Esegui» per compilare di nuovo.';
    } else if (mioProgramma !== null && corsa.programma === mioProgramma) {
      concludi('Il tuo programma è stato fermato. Premi «Esegui» per eseguirlo di nuovo, «Ricomincia» per la lezione.');
    }
    riprendiBottoni();
    // «Ferma» is now disabled: the focus goes where the student goes next.
    esegui.focus();
  });
  condividi.addEventListener('click', () => {
    if (editor === null) return;
    condividiTesto().catch((errore) => {
      console.error(errore);
      avviso.textContent = 'Il collegamento non si è potuto preparare in questo browser.';
    });
  });
  // A shared link opened in this tab after the first: its text in the editor.
  window.addEventListener('hashchange', async () => {
    if (!location.hash.startsWith(PREFISSO)) return;
    if (modifica.getAttribute('aria-pressed') !== 'true') await apriEditor();
    const arrivo = await leggiCondiviso('nell\'editor resta il testo di prima.');
    if (editor === null || arrivo === null) return;
    if (arrivo.testo !== undefined) {
      editor.metti(arrivo.testo);
      mostraErrori([]);
      mostraAvvisi([]);
    }
    diCondiviso((arrivo.nota || NOTA_CONDIVISO) + (arrivo.testo !== undefined && /\r/.test(arrivo.testo) ? ` ${A_CAPO}` : ''));
  });
  sceltaEsempi.addEventListener('change', () => {
    const esempio = ESEMPI[Number(sceltaEsempi.value)];
    if (editor === null || sceltaEsempi.value === '' || esempio === undefined) return;
    editor.metti(esempio.testo);
    mostraErrori([]);
    mostraAvvisi([]);
    avviso.textContent = `Nell'editor c'è l'esempio «${esempio.nome}»: le prime righe dicono che cosa guardare. Premi «Esegui».`;
    sceltaEsempi.value = '';
  });
  ripristina.addEventListener('click', () => {
    if (editor === null) return;
    editor.metti(testoLezione);
    mostraErrori([]);
    mostraAvvisi([]);
    avviso.textContent = 'Nell\'editor c\'è di nuovo il programma della lezione.';
  });
  // «Ricomincia» runs the lesson in place of the student's program.
  document.getElementById('ricomincia').addEventListener('click', () => setTimeout(riprendiBottoni));

  apriEditor();
  // For the tests and the measurements (the page's handle): the timings and the editor.
  window.velmorast.laboratorio = { misure, editor: () => editor };
}
