// WordMARC documents in the browser: the filter compiled to WebAssembly,
// read from the bytes of a dropped file.
//
//   import { identify, open } from './viewer.mjs';
//   if (await identify(bytes)) {
//     const viewer = await open(bytes, { name: 'letter.wm' });
//     element.innerHTML = viewer.page(0);   // page 0's paragraphs as HTML
//     viewer.pageCount;                      // null until reading reached the end
//     viewer.render('md');                   // the whole document, as wmview -f md
//   }
//
// Pages are runs of whole paragraphs of about a screen. Each page keeps the
// restart point of its first paragraph, so page(k) reads that page alone
// however far into the document it is; pages are found by reading ahead
// once, without rendering (readAhead does it bit by bit).
import createWmfilterCore from './wmfilter_core.mjs';

let corePromise = null;

// The module, made once. `options` go to emscripten's module factory (node
// hands it the .wasm bytes as { wasmBinary }); only the first call's count.
export function load(options = {}) {
  corePromise ??= createWmfilterCore(options);
  return corePromise;
}

// Calls fn(address, size) with a copy of the bytes in the module's memory,
// freed after the call (one memcpy, however large the document).
function withBytes(core, bytes, fn) {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const address = core._malloc(Math.max(1, view.length));
  if (!address) throw new Error('too large to read here (out of memory)');
  try {
    core.HEAPU8.set(view, address);
    return fn(address, view.length);
  } finally {
    core._free(address);
  }
}

// Whether the bytes are a WordMARC document.
export async function identify(bytes) {
  const core = await load();
  return withBytes(core, bytes, (address, size) => core.identify(address, size));
}

// Everything the filter reports of the bytes (the document-case check
// compares it with the native filter's).
export async function report(bytes) {
  const core = await load();
  return withBytes(core, bytes, (address, size) => core.report(address, size));
}

export class NotWordMarcError extends Error {
  constructor(name) {
    super(`${name}: not a WordMARC document`);
    this.name = 'NotWordMarcError';
  }
}

// A viewer over the document, or a NotWordMarcError.
export async function open(bytes, { name = 'document', linesPerPage = 48 } = {}) {
  const core = await load();
  let native;
  try {
    native = withBytes(core, bytes, (address, size) => new core.Viewer(address, size, linesPerPage));
  } catch (e) {
    throw new Error(`${name}: ${e.message}`);
  }
  if (!native.ok()) {
    const reason = native.error();
    native.delete();
    if (reason === 'not a WordMARC document') throw new NotWordMarcError(name);
    throw new Error(`${name}: ${reason}`);
  }
  return new Viewer(core, native, name);
}

export class Viewer {
  #core;
  #native;
  constructor(core, native, name) {
    this.#core = core;
    this.#native = native;
    this.name = name;
  }

  // The number of pages once reading ahead has reached the end, else null.
  get pageCount() {
    const n = this.#native.pageCount();
    return n < 0 ? null : n;
  }
  // Pages found so far.
  get knownPages() {
    return this.#native.knownPages();
  }
  // Once the end is known: whether the data stops inside a record (the file
  // was cut short). null before.
  get truncated() {
    return this.pageCount === null ? null : this.#native.truncated();
  }
  // Reads ahead at most `paragraphs` paragraphs; true once the end is known.
  readAhead(paragraphs = 4096) {
    return this.#native.readAhead(paragraphs);
  }
  // Whether page k exists (reading ahead as far as needed).
  hasPage(k) {
    return k >= 0 && this.#native.reach(k);
  }

  // Page k (from 0) as HTML: its paragraphs exactly as wmview -f html writes
  // them, to be shown inside the frame of htmlFrame(). "" past the end.
  page(k) {
    return k >= 0 ? this.#native.page(k) : '';
  }
  // Page k's text: paragraphs end in "\n", tabs are spaces.
  pageText(k) {
    return k >= 0 ? this.#native.pageText(k) : '';
  }
  // The chunks page k shows, { first, count }, or null past the end.
  pageChunks(k) {
    return k >= 0 ? this.#native.pageChunks(k) : null;
  }
  // The first page from `from` on (and before `to`) whose text holds
  // `text`, ignoring case; -1 when none does.
  find(text, from = 0, to = Infinity) {
    const needle = text.toLocaleLowerCase();
    if (!needle) return -1;
    for (let k = Math.max(0, from); k < to && this.hasPage(k); ++k) {
      if (this.pageText(k).toLocaleLowerCase().includes(needle)) return k;
    }
    return -1;
  }

  // The whole document as wmview writes it: 'html', 'md', 'text' (or
  // 'txt'), 'json' or 'trace'. A Uint8Array.
  render(format) {
    const result = this.#native.renderAll(format, this.name);
    if (result.error !== undefined) throw new Error(`${this.name}: ${result.error}`);
    return result.bytes;
  }

  // Frees the module's copy of the document.
  close() {
    this.#native?.delete();
    this.#native = null;
  }
}

// The head and foot wmview -f html puts around a document; its <style> is
// the style pages are shown with.
export async function htmlFrame() {
  return (await load()).htmlFrame();
}
