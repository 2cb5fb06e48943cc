// The viewer page: a file picker and drop zone (several files make a list to
// choose from), page navigation, search, downloads and printing over
// viewer.mjs. The document is shown in a shadow root with the style wmview
// -f html writes, so the page's own style cannot touch it.
import { load, open, htmlFrame, NotWordMarcError, TooLargeError } from './viewer.mjs';

const $ = (id) => document.getElementById(id);
// Fetch the module now: from here on the page needs no network.
const documentStyle = load()
  .then(() => htmlFrame())
  .then((frame) => new DOMParser().parseFromString(frame, 'text/html').querySelector('style').textContent);

const shadow = $('doc').attachShadow({ mode: 'open' });
// wmview's page puts its margin on <body>; here the shadow host has it. Dark
// on a dark screen; printed, always dark on white.
const hostStyle =
  ':host{display:block;padding:2em;background:#fff;color:#111}\n' +
  '@media (prefers-color-scheme: dark){:host{background:#111;color:#ddd}mark{background:#775;color:#fff}}\n' +
  '@media print{:host{padding:0;background:#fff;color:#000}}';

// ?lines=N sets the lines of a page (48 when not given).
const linesPerPage = Math.max(1, Number(new URLSearchParams(location.search).get('lines')) || 48);
const kTitle = 'WordMARC viewer';
// Printing puts every page in the page at once; past this many pages, or
// this much HTML, it prints the page shown and says how to print the rest.
const kMostPagesPrinted = 1000;
const kMostHtmlPrinted = 32 << 20;

let viewer = null;
let current = 0;
let lastSearch = { text: '', page: -1 };
// The files given at once, to choose from.
let fileList = [];

function say(text, kind = 'error') {
  const m = $('message');
  m.textContent = text;
  m.dataset.kind = kind;
  m.hidden = !text;
}

function setEnabled(on) {
  for (const id of ['goto', 'goto-button', 'find', 'find-button', 'save-html', 'save-md', 'save-txt', 'save-json', 'print']) {
    $(id).disabled = !on;
  }
  if (!on) $('prev').disabled = $('next').disabled = true;
}

function setName(name) {
  $('doc-name').textContent = name;
  document.title = name ? `${name} – ${kTitle}` : kTitle;
}

// No page shown: the page box goes too, so that a refusal stands alone.
function clearDocument() {
  shadow.innerHTML = '';
  $('doc').hidden = true;
}

// A call of the viewer failed: the module stopped (too large a document) or
// the document cannot be read on. Nothing more is asked of it.
function failed(e) {
  viewer?.close();
  viewer = null;
  setEnabled(false);
  clearDocument();
  $('status').textContent = 'No document';
  say(e.message);
  document.body.dataset.damaged = e instanceof TooLargeError ? 'too-large' : 'failed';
}

function updateStatus() {
  if (!viewer) return;
  const count = viewer.pageCount;
  $('status').textContent = `Page ${current + 1} of ${count ?? `${viewer.knownPages}+`}`;
  $('prev').disabled = current === 0;
  $('next').disabled = count !== null && current + 1 >= count;
  document.body.dataset.page = String(current);
  if (count !== null) {
    document.body.dataset.pageCount = String(count);
    $('goto').max = String(count);
  }
  if (viewer.truncated && !document.body.dataset.damaged) {
    say(
      `${viewer.name} is damaged: the file ends inside a record, so it was cut short. ` +
        'What could be read is shown.',
      'warning',
    );
    document.body.dataset.damaged = 'truncated';
  }
}

// Page k's paragraphs; a paragraph that goes on from the page before or
// over the next says so on the page's element.
function pageElement(k) {
  const chunks = viewer.pageChunks(k);
  const attributes = (chunks.skip > 0 ? ' data-continued' : '') + (chunks.cut !== null ? ' data-continues' : '');
  return `<div class="page"${attributes}>\n${viewer.page(k)}</div>`;
}

// Shows page k, at its head (or its foot: `atEnd`).
async function show(k, { atEnd = false } = {}) {
  if (!viewer) return false;
  try {
    if (!viewer.hasPage(k)) return false;
    const html = pageElement(k);
    current = k;
    shadow.innerHTML = `<style>${hostStyle}\n${await documentStyle}</style>${html}`;
    $('doc').hidden = false;
    window.scrollTo({ top: atEnd ? document.documentElement.scrollHeight : 0, behavior: 'instant' });
    updateStatus();
    return true;
  } catch (e) {
    failed(e);
    return false;
  }
}

// Finds the rest of the pages a bit at a time, so the count appears without
// holding up the page.
function readAheadInTurns(v) {
  const turn = () => {
    if (viewer !== v) return;
    let done;
    try {
      done = v.readAhead(2048);
    } catch (e) {
      failed(e);
      return;
    }
    updateStatus();
    if (done) performance.measure('all pages found', 'file given');
    else setTimeout(turn, 0);
  };
  setTimeout(turn, 0);
}

// The user timings 'first page', 'page shown' and 'all pages found' are
// what the benchmark reads.
// The file last given, which "Read it anyway" reads again.
let lastFile = null;

// `force`: read bytes that are not a WordMARC document through the filter.
async function openFile(file, { force = false } = {}) {
  lastFile = file;
  $('force-line').hidden = true;
  performance.clearMarks();
  performance.clearMeasures();
  performance.mark('file given');
  say('');
  delete document.body.dataset.damaged;
  delete document.body.dataset.pageCount;
  delete document.body.dataset.page;
  viewer?.close();
  viewer = null;
  setEnabled(false);
  clearDocument();
  // What was asked of the document before is not asked of this one.
  $('goto').value = '';
  $('find').value = '';
  lastSearch = { text: '', page: -1 };
  setName(file.name);
  $('status').textContent = `Reading ${file.name}…`;
  try {
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      throw new Error(`${file.name}: cannot be read (${e.message})`);
    }
    viewer = await open(bytes, { name: file.name, linesPerPage, force });
  } catch (e) {
    $('status').textContent = 'No document';
    if (e instanceof NotWordMarcError) {
      say(`${file.name} is not a WordMARC document${e.reason ? `: ${e.reason}` : ''}.`);
      document.body.dataset.damaged = 'not-wordmarc';
      $('force-line').hidden = force || !e.reason;
    } else {
      say(e.message);
      document.body.dataset.damaged = e instanceof TooLargeError ? 'too-large' : 'failed';
    }
    return;
  }
  setEnabled(true);
  // The structure tells where a document is damaged before reading reaches it.
  const found = viewer.identification;
  if (found.verdict === 'not_wordmarc') {
    say(`${file.name} is not a WordMARC document (${found.evidence}): it is read anyway, as far as the filter reads it.`, 'warning');
    document.body.dataset.damaged = 'forced';
  } else if (found.verdict === 'damaged') {
    say(`${file.name} is damaged: ${found.evidence}. What could be read is shown.`, 'warning');
    document.body.dataset.damaged = found.evidence.startsWith('cut short') ? 'truncated' : 'damaged';
  }
  await show(0);
  performance.measure('first page', 'file given');
  if (viewer) readAheadInTurns(viewer);
}

// Several files given at once: a list to choose from, the first shown.
function openFiles(files) {
  fileList = [...files];
  if (fileList.length === 0) return;
  const select = $('files');
  select.replaceChildren(...fileList.map((f, i) => new Option(f.name, String(i))));
  $('files-label').hidden = fileList.length < 2;
  openFile(fileList[0]);
}

async function goTo(k, options) {
  if (!viewer || k < 0) return;
  performance.mark('page asked');
  const shownNow = await show(k, options);
  performance.measure('page shown', 'page asked');
  if (!viewer) return;
  if (!shownNow) say(`There is no page ${k + 1}: the document has ${viewer.pageCount} pages.`, 'warning');
  else if (!document.body.dataset.damaged) say('');
}

// Reads ahead to the end, a bit at a time; false when the document changed
// (or failed) meanwhile.
async function readToEnd(v) {
  try {
    while (!v.readAhead(4096)) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (viewer !== v) return false;
    }
  } catch (e) {
    failed(e);
    return false;
  }
  return viewer === v;
}

async function goToLast() {
  const v = viewer;
  if (v && (await readToEnd(v))) await goTo(v.pageCount - 1);
}

// Page Down: a screen further down the page, and at its foot the next page;
// Page Up likewise upwards, to the foot of the page before.
function pageDown() {
  const root = document.documentElement;
  const step = window.innerHeight - $('doc').offsetTop;
  if (window.scrollY + window.innerHeight >= root.scrollHeight - 2) goTo(current + 1);
  else window.scrollBy({ top: Math.max(step, 40), behavior: 'instant' });
}
function pageUp() {
  const step = window.innerHeight - $('doc').offsetTop;
  if (window.scrollY <= 0) {
    if (current > 0) goTo(current - 1, { atEnd: true });
  } else {
    window.scrollBy({ top: -Math.max(step, 40), behavior: 'instant' });
  }
}

let searchRun = 0;

// The first page from `from` on holding `text`, or -1; looks a few pages at
// a time, so that a long search leaves the page responsive, and gives up
// (null) when another search or another document starts.
async function searchFrom(v, text, from, run) {
  const kPagesAtOnce = 200;
  for (let k = from; v.hasPage(k); k += kPagesAtOnce) {
    const found = v.find(text, k, k + kPagesAtOnce);
    if (found >= 0) return found;
    say(`Looking for “${text}”… (page ${k + kPagesAtOnce})`, 'info');
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (run !== searchRun || viewer !== v) return null;
  }
  return -1;
}

async function find(text) {
  if (!viewer || !text) return;
  const v = viewer;
  const run = ++searchRun;
  // The same text again goes on to its next page, and around to the start.
  const from = lastSearch.text === text ? lastSearch.page + 1 : current;
  let k;
  try {
    k = await searchFrom(v, text, from, run);
    if (k === -1 && from > 0) k = await searchFrom(v, text, 0, run);
  } catch (e) {
    failed(e);
    return;
  }
  if (k === null) return;
  if (k < 0) {
    say(`“${text}” is not in the document.`, 'warning');
    return;
  }
  lastSearch = { text, page: k };
  if (!(await show(k))) return;
  if (!document.body.dataset.damaged) say('');
  markMatches(text);
}

// Marks each occurrence of `text` on the shown page (within one text node).
function markMatches(text) {
  const needle = text.toLocaleLowerCase();
  const walker = document.createTreeWalker(shadow, NodeFilter.SHOW_TEXT);
  const hits = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.parentElement?.tagName !== 'STYLE' && n.data.toLocaleLowerCase().includes(needle)) hits.push(n);
  }
  let first = null;
  for (const node of hits) {
    let rest = node;
    for (let at = rest.data.toLocaleLowerCase().indexOf(needle); at >= 0; ) {
      const match = rest.splitText(at);
      rest = match.splitText(needle.length);
      const mark = document.createElement('mark');
      match.replaceWith(mark);
      mark.append(match);
      first ??= mark;
      at = rest.data.toLocaleLowerCase().indexOf(needle);
    }
  }
  first?.scrollIntoView({ block: 'center' });
}

function save(format, extension, type) {
  if (!viewer) return;
  let blob;
  try {
    blob = viewer.render(format, type);
  } catch (e) {
    if (e instanceof TooLargeError) failed(e);
    else say(e.message);
    return;
  }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = `${viewer.name.replace(/\.wm$/i, '')}.${extension}`;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

// Before printing, the whole document goes into the page, as wmview -f html
// writes it (one pass over the document, however its paragraphs fall on
// pages), with its print style: the paper in the page's own head (@page
// rules work only there), the face and column 0 beside the document in the
// shadow root. After, the page shown before comes back.
let printStyles = [];
function dropPrintStyles() {
  for (const style of printStyles) style.remove();
  printStyles = [];
}
function beforePrint() {
  dropPrintStyles();
  if (!viewer) return;
  try {
    while (!viewer.readAhead(1 << 20));
    const count = viewer.pageCount;
    const parts = count <= kMostPagesPrinted ? viewer.renderParts('html', kMostHtmlPrinted) : null;
    if (!parts) {
      say(
        `${viewer.name} is too long to print here (${count} pages): this page is printed. ` +
          'Save it as .html and print that for the whole document.',
        'warning',
      );
      return;
    }
    const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    parts.reduce((at, p) => (bytes.set(p, at), at + p.length), 0);
    const html = new DOMParser().parseFromString(new TextDecoder().decode(bytes), 'text/html');
    const whole = document.createElement('div');
    whole.className = 'print';
    whole.append(document.adoptNode(html.querySelector('.page')));
    shadow.querySelector('.page')?.remove();
    shadow.append(whole);
    const paper = html.querySelector('style[media="print"]');
    if (paper) printStyles = [document.head.appendChild(paper.cloneNode(true)), shadow.appendChild(paper.cloneNode(true))];
    document.body.dataset.printing = 'whole';
  } catch (e) {
    failed(e);
  }
}
function afterPrint() {
  dropPrintStyles();
  if (!viewer || document.body.dataset.printing !== 'whole') return;
  delete document.body.dataset.printing;
  show(current);
}

$('file').addEventListener('change', () => {
  openFiles($('file').files);
  $('file').value = '';
});
$('files').addEventListener('change', () => {
  const f = fileList[Number($('files').value)];
  if (f) openFile(f);
});
const drop = $('drop');
for (const target of [drop, document.body]) {
  target.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.classList.add('over');
  });
  target.addEventListener('dragleave', () => drop.classList.remove('over'));
  target.addEventListener('drop', (e) => {
    e.preventDefault();
    e.stopPropagation();
    drop.classList.remove('over');
    if (e.dataTransfer?.files.length) openFiles(e.dataTransfer.files);
  });
}
$('prev').addEventListener('click', () => goTo(current - 1));
$('next').addEventListener('click', () => goTo(current + 1));
$('goto-form').addEventListener('submit', (e) => {
  e.preventDefault();
  const n = Number($('goto').value);
  if (Number.isInteger(n) && n >= 1) goTo(n - 1);
});
$('find-form').addEventListener('submit', (e) => {
  e.preventDefault();
  find($('find').value);
});
$('save-html').addEventListener('click', () => save('html', 'html', 'text/html'));
$('save-md').addEventListener('click', () => save('md', 'md', 'text/markdown'));
$('save-txt').addEventListener('click', () => save('text', 'txt', 'text/plain'));
$('save-json').addEventListener('click', () => save('json', 'json', 'application/json'));
$('print').addEventListener('click', () => window.print());
$('force').addEventListener('click', () => lastFile && openFile(lastFile, { force: true }));
$('help-button').addEventListener('click', () => $('help').showModal());
window.addEventListener('beforeprint', beforePrint);
window.addEventListener('afterprint', afterPrint);
document.addEventListener('keydown', (e) => {
  if (e.target.closest?.('input, textarea, select, dialog') || e.altKey || e.ctrlKey || e.metaKey) return;
  // Space on a button presses it.
  if (e.key === ' ' && e.target.closest?.('button, summary, a')) return;
  if (e.key === '?') {
    $('help').showModal();
  } else if (!viewer) {
    return;
  } else if (e.key === 'ArrowRight') {
    goTo(current + 1);
  } else if (e.key === 'ArrowLeft') {
    goTo(current - 1);
  } else if (e.key === 'PageDown' || (e.key === ' ' && !e.shiftKey)) {
    pageDown();
  } else if (e.key === 'PageUp' || (e.key === ' ' && e.shiftKey)) {
    pageUp();
  } else if (e.key === 'Home') {
    goTo(0);
  } else if (e.key === 'End') {
    goToLast();
  } else if (e.key === '/') {
    $('find').focus();
  } else {
    return;
  }
  e.preventDefault();
});
documentStyle.then(() => {
  document.body.dataset.ready = 'yes';
});
