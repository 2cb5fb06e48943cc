// WordMARC documents in the browser: the filter compiled to WebAssembly,
// read from the bytes of a dropped file.
//
//   import { identify, open } from './viewer.mjs';
//   if (await identify(bytes)) {                 // identification(bytes) says why not
//     const viewer = await open(bytes, { name: 'letter.wm' });
//     element.innerHTML = viewer.page(0);   // page 0's paragraphs as HTML
//     viewer.pageCount;                      // null until reading reached the end
//     viewer.render('md');                   // a Blob: the whole document, as wmview -f md
//   }
//
// Pages are runs of whole paragraphs of about a screen. Each page keeps the
// restart point of its first paragraph, so page(k) reads that page alone
// however far into the document it is; pages are found by reading ahead
// once, without rendering (readAhead does it bit by bit). A paragraph longer
// than a page goes on over pages of its own, so no call builds more than a
// page's worth, however the document is made.
//
// A module that runs out of memory cannot go on: the call throws a
// TooLargeError, the module is dropped, and the next call makes a fresh one.
import createWmfilterCore from './wmfilter_core.mjs';

let coreOptions = null;
let corePromise = null;
let currentCore = null;
// The compiled module, kept: a fresh instance needs no second fetch.
let compiled = null;

// emscripten's hook for making the instance: from the kept module; `fail`
// rejects the module's promise when it cannot be made.
function instantiateFrom(fail) {
  return (imports, receive) => {
    compiled ??= coreOptions.wasmBinary
      ? WebAssembly.compile(coreOptions.wasmBinary)
      : WebAssembly.compileStreaming(fetch(new URL('./wmfilter_core.wasm', import.meta.url)));
    compiled
      .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
      .catch((e) => {
        compiled = null;
        fail(new Error(`the viewer's module cannot be made: ${e.message}`));
      });
    return {};
  };
}

// The module, made once (and again after one failed). `options` go to
// emscripten's module factory (node hands it the .wasm bytes as
// { wasmBinary }); only the first call's count.
export function load(options = {}) {
  coreOptions ??= options;
  if (!corePromise) {
    const health = { aborted: false };
    // The module's own words on stopping ("Aborted()") are a warning: the
    // error the call throws says what happened.
    let fail;
    const failed = new Promise((resolve, reject) => (fail = reject));
    const options = {
      printErr: (text) => console.warn(text),
      instantiateWasm: instantiateFrom(fail),
      ...coreOptions,
      onAbort: () => (health.aborted = true),
    };
    const made = createWmfilterCore(options).then((core) => {
      core.health = health;
      currentCore = core;
      return core;
    });
    corePromise = Promise.race([made, failed]);
    // A module that could not be made is tried again by the next call.
    corePromise.catch(() => (corePromise = null));
  }
  return corePromise;
}

export class TooLargeError extends Error {
  constructor(name) {
    super(`${name}: too large to show here (the viewer ran out of memory)`);
    this.name = 'TooLargeError';
  }
}

// fn(), or, when the module stopped in it, the module dropped and an error
// that says why.
function guarded(core, name, fn) {
  try {
    return fn();
  } catch (e) {
    if (!core.health.aborted) throw e;
    retire(core);
    if (core.outOfMemory) throw new TooLargeError(name);
    throw new Error(`${name}: the viewer failed (${e.message}); it starts afresh for the next document`);
  }
}

// Calls fn(address, size) with a copy of the bytes in the module's memory,
// freed after the call (one memcpy, however large the document).
function withBytes(core, bytes, name, fn) {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const address = core._malloc(Math.max(1, view.length));
  if (!address) throw new TooLargeError(name);
  try {
    core.HEAPU8.set(view, address);
    return guarded(core, name, () => fn(address, view.length));
  } finally {
    if (!core.health.aborted) core._free(address);
  }
}

// What the bytes' structure says of them: { verdict: 'document', 'damaged'
// or 'not_wordmarc', name: the verdict in words, evidence: one line of why,
// offset: where the record chain ends or breaks }.
export async function identification(bytes, name = 'document') {
  const core = await load();
  return withBytes(core, bytes, name, (address, size) => core.identification(address, size));
}

// Whether the bytes are a WordMARC document (whole or damaged).
export async function identify(bytes, name = 'document') {
  return (await identification(bytes, name)).verdict !== 'not_wordmarc';
}

// Everything the filter reports of the bytes (the document-case check
// compares it with the native filter's). The whole trace in one string: for
// tests, not for documents of any size.
export async function report(bytes, name = 'document') {
  const core = await load();
  return withBytes(core, bytes, name, (address, size) => core.report(address, size));
}

// `reason`: why, in one line ("it does not begin with a record: ..."), or ''.
export class NotWordMarcError extends Error {
  constructor(name, reason = '') {
    super(`${name}: not a WordMARC document${reason ? `: ${reason}` : ''}`);
    this.name = 'NotWordMarcError';
    this.reason = reason;
  }
}

const kNotWordMarc = 'not a WordMARC document';

// A viewer over the document, or a NotWordMarcError saying why it is not
// one. `force` reads bytes that are not a WordMARC document through the
// filter all the same.
export async function open(bytes, { name = 'document', linesPerPage = 48, force = false } = {}) {
  const core = await load();
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  // Written once into the module's memory, where the viewer keeps them.
  const native = guarded(core, name, () => {
    const address = core.documentRoom(view.length);  // may grow the memory: HEAPU8 after it
    core.HEAPU8.set(view, address);
    return new core.Viewer(linesPerPage, force);
  });
  if (!native.ok()) {
    const reason = native.error();
    native.delete();
    if (reason.startsWith(kNotWordMarc)) throw new NotWordMarcError(name, reason.slice(kNotWordMarc.length + 2));
    throw new Error(`${name}: ${reason}`);
  }
  core.viewers = (core.viewers ?? 0) + 1;
  return new Viewer(core, native, name);
}

// A module's memory never shrinks: once the last viewer of a module that
// grew past this is closed, the next call makes a fresh one.
const kLargestKeptMemory = 256 << 20;

function retire(core) {
  if (currentCore !== core) return;
  corePromise = null;
  currentCore = null;
}

export class Viewer {
  #core;
  #native;
  constructor(core, native, name) {
    this.#core = core;
    this.#native = native;
    this.name = name;
  }

  // A call of the module's viewer; after the module has failed, the viewer
  // is closed and every call throws.
  #call(fn) {
    if (!this.#native) throw new Error(`${this.name}: the document is closed`);
    try {
      return guarded(this.#core, this.name, () => fn(this.#native));
    } catch (e) {
      if (this.#core.health.aborted) this.#native = null;
      throw e;
    }
  }

  // The number of pages once reading ahead has reached the end, else null.
  get pageCount() {
    const n = this.#call((v) => v.pageCount());
    return n < 0 ? null : n;
  }
  // Pages found so far.
  get knownPages() {
    return this.#call((v) => v.knownPages());
  }
  // What the bytes' structure says of them, as identification() gives it;
  // for a damaged document, `evidence` says where and why.
  get identification() {
    return this.#call((v) => v.identification());
  }
  // Once the end is known: whether the data stops inside a record (the file
  // was cut short). null before.
  get truncated() {
    return this.pageCount === null ? null : this.#call((v) => v.truncated());
  }
  // Reads ahead at most `paragraphs` paragraphs; true once the end is known.
  readAhead(paragraphs = 4096) {
    return this.#call((v) => v.readAhead(paragraphs));
  }
  // Whether page k exists (reading ahead as far as needed).
  hasPage(k) {
    return k >= 0 && this.#call((v) => v.reach(k));
  }

  // Page k (from 0) as HTML: its paragraphs exactly as wmview -f html writes
  // them, to be shown inside the frame of htmlFrame(); a paragraph that goes
  // on over pages shows its part of the page. "" past the end.
  page(k) {
    return k >= 0 ? this.#call((v) => v.page(k)) : '';
  }
  // Page k's text: paragraphs end in "\n", tabs are spaces.
  pageText(k) {
    return k >= 0 ? this.#call((v) => v.pageText(k)) : '';
  }
  // The chunks page k shows, { first, count, skip, cut }, or null past the
  // end: `skip` cells of the first are on the pages before, and of the last
  // the page shows `cut` cells (null: all the rest).
  pageChunks(k) {
    return k >= 0 ? this.#call((v) => v.pageChunks(k)) : null;
  }
  // The first page from `from` on (and before `to`) whose text holds
  // `text`, ignoring case; -1 when none does.
  // Pages are read kPagesAtOnce at a time (the module gives at most 256 at
  // once), in one pass each: a paragraph over many pages is read once for
  // them all.
  find(text, from = 0, to = Infinity) {
    const kPagesAtOnce = 200;
    const needle = text.toLocaleLowerCase();
    if (!needle) return -1;
    for (let k = Math.max(0, from); k < to && this.hasPage(k); k += kPagesAtOnce) {
      const texts = this.#call((v) => v.pageTexts(k, Math.min(kPagesAtOnce, to - k)));
      const i = texts.findIndex((t) => t.toLocaleLowerCase().includes(needle));
      if (i >= 0) return k + i;
    }
    return -1;
  }

  // The whole document as wmview writes it: 'html', 'md', 'text' (or
  // 'txt'), 'json' or 'trace'. A Blob, made of parts of at most 1 MiB that
  // the module hands over as it renders.
  render(format, type = 'application/octet-stream') {
    return new Blob(this.renderParts(format), { type });
  }
  // The same as the parts (Uint8Arrays) the module handed over; null when
  // they come to more than `limit` bytes (those past it are not kept).
  renderParts(format, limit = Infinity) {
    const parts = [];
    let size = 0;
    const error = this.#call((v) =>
      v.renderAll(format, this.name, (part) => {
        size += part.length;
        if (size <= limit) parts.push(part);
      }),
    );
    if (error) throw new Error(`${this.name}: ${error}`);
    return size <= limit ? parts : null;
  }

  // Frees the module's copy of the document.
  close() {
    if (!this.#native) return;
    const core = this.#core;
    if (!core.health.aborted) this.#native.delete();
    this.#native = null;
    if (--core.viewers === 0 && core.HEAPU8.length > kLargestKeptMemory) retire(core);
  }
}

// The head and foot wmview -f html puts around a document; its <style> is
// the style pages are shown with.
export async function htmlFrame() {
  return (await load()).htmlFrame();
}
