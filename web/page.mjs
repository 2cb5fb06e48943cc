// The viewer page: a file picker and drop zone, page navigation, search and
// downloads over viewer.mjs. The document is shown in a shadow root with the
// style wmview -f html writes, so the page's own style cannot touch it.
import { load, open, htmlFrame, NotWordMarcError } from './viewer.mjs';

const $ = (id) => document.getElementById(id);
// Fetch the module now: from here on the page needs no network.
const documentStyle = load()
  .then(() => htmlFrame())
  .then((frame) => new DOMParser().parseFromString(frame, 'text/html').querySelector('style').textContent);

const shadow = $('doc').attachShadow({ mode: 'open' });
// wmview's page puts its margin on <body>; here the shadow host has it.
const hostStyle = ':host{display:block;padding:2em;background:#fff;color:#111}';

// ?lines=N sets the lines of a page (48 when not given).
const linesPerPage = Math.max(1, Number(new URLSearchParams(location.search).get('lines')) || 48);

let viewer = null;
let current = 0;
let lastSearch = { text: '', page: -1 };

function say(text, kind = 'error') {
  const m = $('message');
  m.textContent = text;
  m.dataset.kind = kind;
  m.hidden = !text;
}

function setEnabled(on) {
  for (const id of ['goto', 'goto-button', 'find', 'find-button', 'save-html', 'save-md', 'save-txt']) {
    $(id).disabled = !on;
  }
  if (!on) $('prev').disabled = $('next').disabled = true;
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
  if (viewer.truncated) {
    say(
      `${viewer.name} is damaged: the file ends inside a record, so it was cut short. ` +
        'What could be read is shown.',
      'warning',
    );
    document.body.dataset.damaged = 'truncated';
  }
}

async function show(k) {
  if (!viewer || !viewer.hasPage(k)) return false;
  const html = viewer.page(k);
  current = k;
  shadow.innerHTML = `<style>${hostStyle}\n${await documentStyle}</style><div class="page">\n${html}</div>`;
  window.scrollTo({ top: 0 });
  updateStatus();
  return true;
}

// Finds the rest of the pages a bit at a time, so the count appears without
// holding up the page.
function readAheadInTurns(v) {
  const turn = () => {
    if (viewer !== v) return;
    const done = v.readAhead(2048);
    updateStatus();
    if (done) performance.measure('all pages found', 'file given');
    else setTimeout(turn, 0);
  };
  setTimeout(turn, 0);
}

// The user timings 'first page', 'page shown' and 'all pages found' are
// what the benchmark reads.
async function openFile(file) {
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
  shadow.innerHTML = '';
  $('status').textContent = `Reading ${file.name}…`;
  try {
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      throw new Error(`${file.name}: cannot be read (${e.message})`);
    }
    viewer = await open(bytes, { name: file.name, linesPerPage });
  } catch (e) {
    $('status').textContent = 'No document';
    if (e instanceof NotWordMarcError) {
      say(`${file.name} is not a WordMARC document.`);
      document.body.dataset.damaged = 'not-wordmarc';
    } else {
      say(e.message);
    }
    return;
  }
  lastSearch = { text: '', page: -1 };
  setEnabled(true);
  await show(0);
  performance.measure('first page', 'file given');
  readAheadInTurns(viewer);
}

async function goTo(k) {
  if (!viewer || k < 0) return;
  performance.mark('page asked');
  const shownNow = await show(k);
  performance.measure('page shown', 'page asked');
  if (!shownNow) say(`There is no page ${k + 1}: the document has ${viewer.pageCount} pages.`, 'warning');
  else if (!viewer.truncated) say('');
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
  let k = await searchFrom(v, text, from, run);
  if (k === -1 && from > 0) k = await searchFrom(v, text, 0, run);
  if (k === null) return;
  if (k < 0) {
    say(`“${text}” is not in the document.`, 'warning');
    return;
  }
  lastSearch = { text, page: k };
  await show(k);
  if (!viewer.truncated) say('');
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
  let bytes;
  try {
    bytes = viewer.render(format);
  } catch (e) {
    say(e.message);
    return;
  }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([bytes], { type }));
  a.download = `${viewer.name.replace(/\.wm$/i, '')}.${extension}`;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

$('file').addEventListener('change', () => {
  const f = $('file').files[0];
  if (f) openFile(f);
  $('file').value = '';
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
    const f = e.dataTransfer?.files[0];
    if (f) openFile(f);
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
document.addEventListener('keydown', (e) => {
  if (!viewer || e.target.closest?.('input, textarea, select') || e.altKey || e.ctrlKey || e.metaKey) return;
  if (e.key === 'ArrowRight' || e.key === 'PageDown') goTo(current + 1);
  else if (e.key === 'ArrowLeft' || e.key === 'PageUp') goTo(current - 1);
  else return;
  e.preventDefault();
});
documentStyle.then(() => {
  document.body.dataset.ready = 'yes';
});
