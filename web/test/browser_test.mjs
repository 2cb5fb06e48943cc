// The viewer page in a real browser (chromium, headless, through
// puppeteer-core), against the page served on 127.0.0.1 and wmview.
//   node browser_test.mjs --url URL --wmview PATH --wmwrite PATH --samples DIR --work DIR
//                         --modules NODE_MODULES_DIR [--screenshots DIR]
// puppeteer-core is taken from NODE_MODULES_DIR (an npm install of it).
// Prints one line per check; exits 1 when any fails.
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const required of ['url', 'wmview', 'wmwrite', 'samples', 'work', 'modules']) {
  if (!args[required]) {
    console.error(`browser_test: --${required} is missing`);
    process.exit(2);
  }
}
const puppeteer = createRequire(join(args.modules, 'index.js'))('puppeteer-core');
const kWait = 20000;  // ms for anything the page does
// Small pages, so that every sample has several.
const kLines = 6;

let failures = 0;
function check(what, ok, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${ok || !detail ? '' : `\n     ${detail}`}`);
  if (!ok) ++failures;
}
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
// The first place two lists differ, for a failure's message.
function firstDifference(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) ++i;
  return `item ${i}: page ${JSON.stringify(a[i])} / wmview ${JSON.stringify(b[i])}`;
}

const wmview = (...argv) => execFileSync(args.wmview, ['--no-pager', ...argv], { maxBuffer: 1 << 28 });

const work = args.work;
rmSync(work, { recursive: true, force: true });
const downloads = join(work, 'downloads');
mkdirSync(downloads, { recursive: true });

// Inputs beyond the samples: a document of many pages with one word on its
// last page only, a file that is not WordMARC, and a sample cut short.
function writeLong(name, paragraphs) {
  const markup = [];
  for (let i = 1; i <= paragraphs; ++i) markup.push(`Paragraph ${i} of a long document, with words enough to fill a line.\n`);
  markup.push('The last paragraph names Zanzibar, which no other does.\n');
  writeFileSync(join(work, `${name}.wmt`), markup.join('\n'));
  execFileSync(args.wmwrite, ['-o', join(work, `${name}.wm`), join(work, `${name}.wmt`)]);
  return join(work, `${name}.wm`);
}
const longDoc = writeLong('long', 120);
// Long enough that a search looks through it in several slices.
const longerDoc = writeLong('longer', 1500);
const notWordMarc = join(work, 'notes.txt');
writeFileSync(notWordMarc, 'Only plain text here.\n');
const letterBytes = readFileSync(join(args.samples, 'letter.wm'));
const pdfLike = join(work, 'report.pdf');
writeFileSync(pdfLike, Buffer.concat([Buffer.from('%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nstream\n', 'latin1'), letterBytes, Buffer.from('\nendstream\n%%EOF\n')]));
const truncated = join(work, 'letter-cut.wm');
writeFileSync(truncated, letterBytes.subarray(0, Math.floor(letterBytes.length / 2)));

// Markup made into a document here.
function written(name, markup) {
  writeFileSync(join(work, `${name}.wmt`), markup);
  execFileSync(args.wmwrite, ['-o', join(work, `${name}.wm`), join(work, `${name}.wmt`)]);
  return join(work, `${name}.wm`);
}
// Control characters in the text, which show as their pictures.
const controls = written('controls', 'Controls: a{byte 1}b{byte 12}c{byte 10}d{byte 31}e{byte 127}f\n');
// One paragraph of 4 Mi tabs, and one of 4 Mi required spaces: each page
// of them is bounded, as it would be at any size.
const kHuge = 4 << 20;
const tabs = written('tabs', `@margins 1 64\n\nstart${'{tab}'.repeat(kHuge)}\n\nafter\n`);
const spaces = written('spaces', `x${'{byte 7}'.repeat(kHuge)}\n`);
// A paragraph of words a browser could end a line inside (after a hyphen
// or a question mark, before an acute accent, across a change of
// attribute), some of which fall on the right margin.
const gluedWords = ['the', 'well-known', 'firm', 'asked', 'who?me', 'and', 'pre-{attr2:printed}', 'forms,', 'x-{attr4}ray{/attr4}',
  'ab\u00b4cd', 'twenty-five', 'of', 'them'];
const hyphens = written('hyphens', `${Array.from({ length: 120 }, (_, i) => gluedWords[(i * 7) % gluedWords.length]).join(' ')}\n`);

const samples = readdirSync(args.samples)
  .filter((f) => f.endsWith('.wm'))
  .sort()
  .map((f) => join(args.samples, f));

const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
});
const timer = setTimeout(() => {
  console.error('FAIL browser_test: timed out');
  process.exit(1);
}, 240000);

try {
  const page = await browser.newPage();
  await page.setViewport({ width: 860, height: 720 });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // Refused content (the page's own policy) and failed loads show here.
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  const lateRequests = [];
  let loaded = false;
  page.on('request', (r) => {
    if (loaded && !/^(blob|data):/.test(r.url())) lateRequests.push(r.url());
  });

  async function load(lines = kLines) {
    loaded = false;
    await page.goto(`${args.url}?lines=${lines}`, { waitUntil: 'load' });
    await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: kWait });
    loaded = true;
  }
  async function openFile(file) {
    await page.evaluate(() => {
      for (const k of ['page', 'pageCount', 'damaged']) delete document.body.dataset[k];
    });
    const input = await page.$('#file');
    await input.uploadFile(file);
    await page.waitForFunction(() => document.body.dataset.page === '0' || document.body.dataset.damaged, {
      timeout: kWait,
    });
  }
  const pageCount = async () => {
    await page.waitForFunction(() => document.body.dataset.pageCount, { timeout: kWait });
    return Number(await page.evaluate(() => document.body.dataset.pageCount));
  };
  const shown = () =>
    page.evaluate(() => [...document.querySelector('#doc').shadowRoot.querySelector('.page').children].map((e) => e.outerHTML));
  const shownText = () =>
    page.evaluate(() => [...document.querySelector('#doc').shadowRoot.querySelector('.page').children].map((e) => e.textContent));
  // The shown page's paragraph texts, and whether its last goes on over the
  // next page.
  const shownParts = () =>
    page.evaluate(() => {
      const p = document.querySelector('#doc').shadowRoot.querySelector('.page');
      return { texts: [...p.children].map((e) => e.textContent), continues: p.hasAttribute('data-continues') };
    });
  // Adds a page's paragraph texts to `all`, joining a paragraph that went
  // on from the page before; answers whether this page's last goes on.
  const addParts = (all, parts, continuing) => {
    const texts = [...parts.texts];
    if (continuing && texts.length > 0) all[all.length - 1] += texts.shift();
    all.push(...texts);
    return parts.continues;
  };
  const waitForPage = (k) =>
    page.waitForFunction((n) => document.body.dataset.page === String(n), { timeout: kWait }, k);
  // An HTML document's paragraphs as this browser parses them: outerHTML or text.
  const paragraphsOf = (html, what) =>
    page.evaluate(
      (h, w) => [...new DOMParser().parseFromString(h, 'text/html').querySelector('.page').children].map((e) => (w === 'text' ? e.textContent : e.outerHTML)),
      html,
      what,
    );
  // What the viewer module says of a document's pages: [{first, count}].
  const chunksOfPages = (bytes, lines) =>
    page.evaluate(
      async (b64, n) => {
        const { open } = await import('./viewer.mjs');
        const v = await open(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), { linesPerPage: n });
        v.readAhead(1e9);
        const pages = [];
        for (let k = 0; k < v.pageCount; ++k) pages.push(v.pageChunks(k));
        v.close();
        return pages;
      },
      Buffer.from(bytes).toString('base64'),
      lines,
    );
  async function goTo(k) {
    await page.$eval('#goto', (e, v) => { e.value = v; }, String(k + 1));
    await page.click('#goto-button');
    await waitForPage(k);
  }

  await load();
  for (const file of [...samples, longDoc]) {
    const name = basename(file);
    await openFile(file);
    const count = await pageCount();
    // Paging through, from the first page with the arrow key.
    const paged = [];
    const pagedText = [];
    let continuing = false;
    for (let k = 0; k < count; ++k) {
      if (k > 0) {
        await page.keyboard.press('ArrowRight');
        await waitForPage(k);
      }
      paged.push(await shown());
      continuing = addParts(pagedText, await shownParts(), continuing);
    }
    const whole = await paragraphsOf(wmview('-f', 'html', file).toString('utf8'), 'text');
    check(`${name}: the text of its ${count} pages is wmview -f html's`, same(pagedText, whole), firstDifference(pagedText, whole));

    // Each page holds what wmview --chunk shows for the page's chunks.
    const chunks = await chunksOfPages(readFileSync(file), kLines);
    let chunkMismatch = chunks.length === count ? '' : `the module has ${chunks.length} pages, the page ${count}`;
    let split = 0;
    for (let k = 0; k < chunks.length && !chunkMismatch; ++k) {
      // A chunk shown in part (a paragraph longer than a page) is the text
      // check's; the chunks shown whole are wmview --chunk's.
      const { first, count: n, skip, cut } = chunks[k];
      const from = first + (skip > 0 ? 1 : 0);
      const to = first + n - (cut !== null && (n > 1 || skip === 0) ? 1 : 0);
      if (skip > 0 || cut !== null) ++split;
      const want = [];
      for (let c = from; c < to; ++c)
        want.push(...(await paragraphsOf(wmview('-f', 'html', '--chunk', String(c), file).toString('utf8'), 'html')));
      const got = paged[k].slice(skip > 0 ? 1 : 0, paged[k].length - (to < first + n ? 1 : 0));
      if (!same(got, want)) chunkMismatch = `page ${k + 1}: ${firstDifference(got, want)}`;
    }
    check(`${name}: page K shows wmview --chunk for the page's chunks (${split} pages show a paragraph in part)`, !chunkMismatch, chunkMismatch);

    // Reached directly from a freshly opened document, backwards, and with
    // the previous button: the same as by paging.
    await openFile(file);
    let direct = '';
    for (const k of [count - 1, Math.floor(count / 2), 0]) {
      await goTo(k);
      if (!same(await shown(), paged[k])) direct ||= `page ${k + 1} differs`;
    }
    if (count > 1) {
      await goTo(count - 1);
      await page.keyboard.press('ArrowLeft');
      await waitForPage(count - 2);
      if (!same(await shown(), paged[count - 2])) direct ||= 'left arrow';
      await goTo(1);
      await page.click('#prev');
      await waitForPage(0);
      if (!same(await shown(), paged[0])) direct ||= 'previous button';
    }
    check(`${name}: page K reached directly is page K reached by paging`, !direct, direct);
  }

  // A file dropped on the drop zone opens as a picked one does.
  await page.evaluate(() => {
    for (const k of ['page', 'pageCount', 'damaged']) delete document.body.dataset[k];
  });
  await page.evaluate(async (b64) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'dropped.wm'));
    document.querySelector('#drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, letterBytes.toString('base64'));
  await waitForPage(0);
  const droppedText = [];
  for (let k = 0, n = await pageCount(); k < n; ++k) {
    if (k > 0) {
      await page.click('#next');
      await waitForPage(k);
    }
    droppedText.push(...(await shownText()));
  }
  const letterText = await paragraphsOf(wmview('-f', 'html', join(args.samples, 'letter.wm')).toString('utf8'), 'text');
  check('a dropped file is shown, and the next button pages through it', same(droppedText, letterText), firstDifference(droppedText, letterText));

  // Search: from the first page to the only page that holds the word.
  await openFile(longerDoc);
  const longCount = await pageCount();
  await page.type('#find', 'zanzibar');
  await page.click('#find-button');
  await waitForPage(longCount - 1);
  const found = await page.evaluate(() => {
    const root = document.querySelector('#doc').shadowRoot;
    return { text: root.querySelector('.page').textContent, mark: root.querySelector('mark')?.textContent };
  });
  check(`search jumps to the later page (of ${longCount}) that holds the word, and marks it`, found.text.includes('Zanzibar') && found.mark === 'Zanzibar' && longCount > 400, JSON.stringify(found.mark));
  // The same text again goes on to its next page, then around to the first.
  await openFile(longerDoc);
  await page.$eval('#find', (e) => { e.value = 'paragraph 150'; });
  const visited = [];
  for (let i = 0; i < 3; ++i) {
    const before = await page.evaluate(() => document.body.dataset.page);
    await page.click('#find-button');
    await page.waitForFunction((b) => document.body.dataset.page !== b, { timeout: kWait }, before);
    visited.push(await page.evaluate(() => document.querySelector('#doc').shadowRoot.querySelector('mark')?.parentElement.textContent.slice(0, 14)));
  }
  check('the same search again goes to the next page holding it, then around to the first', same(visited, ['Paragraph 150 ', 'Paragraph 1500', 'Paragraph 150 ']), JSON.stringify(visited));
  await page.$eval('#find', (e) => { e.value = ''; });
  await page.type('#find', 'no such words');
  const pageBefore = await page.evaluate(() => document.body.dataset.page);
  await page.click('#find-button');
  await page.waitForFunction(() => document.querySelector('#message').textContent.includes('not in the document'), { timeout: kWait });
  check('search for absent text says so and stays on the page', (await page.evaluate(() => document.body.dataset.page)) === pageBefore);

  // Messages for what cannot be shown whole.
  const messageOf = async (file, kind) => {
    await openFile(file);
    await page.waitForFunction((k) => document.body.dataset.damaged === k, { timeout: kWait }, kind);
    return page.evaluate(() => document.querySelector('#message').textContent);
  };
  const notWmMessage = await messageOf(notWordMarc, 'not-wordmarc');
  check('a file that is not WordMARC says so, and why', notWmMessage.startsWith('notes.txt is not a WordMARC document: it does not begin with a record'), notWmMessage);
  // A PDF that happens to hold a document's bytes: the filter would read
  // it, the structure refuses it.
  const pdfMessage = await messageOf(pdfLike, 'not-wordmarc');
  check('a PDF holding a WordMARC document\'s bytes is not one', /^report\.pdf is not a WordMARC document: .+\.$/.test(pdfMessage), pdfMessage);
  // Read anyway, it is shown as far as the filter reads it, and says so.
  await page.click('#force');
  await page.waitForFunction(() => document.body.dataset.damaged === 'forced' && document.body.dataset.page === '0', { timeout: kWait });
  const forced = { message: await page.evaluate(() => document.querySelector('#message').textContent), text: (await shownText()).join('') };
  check('"Read it anyway" reads it through the filter and says what it is',
    forced.message.startsWith('report.pdf is not a WordMARC document (it does not begin with a record') && forced.text.includes('for your order'),
    JSON.stringify({ message: forced.message, text: forced.text.slice(0, 80) }));
  const cutMessage = await messageOf(truncated, 'truncated');
  const wmviewWarning = spawnSync(args.wmview, ['--no-pager', '-f', 'text', truncated]).stderr.toString();
  check('a truncated document says it is damaged and where, as wmview warns, and shows what it holds',
    /^letter-cut\.wm is damaged: cut short: it ends inside the record at offset \d+\. What could be read is shown\.$/.test(cutMessage) && wmviewWarning.includes('ends inside a record') && (await shownText()).join('').length > 0,
    `${cutMessage} / wmview: ${wmviewWarning}`);
  await openFile(join(args.samples, 'letter.wm'));
  check('a whole document shows no message', (await page.evaluate(() => document.querySelector('#message').hidden)) === true);

  // Downloads: the bytes of wmview -f html / md / text.
  for (const [button, ext, format] of [['#save-html', 'html', 'html'], ['#save-md', 'md', 'md'], ['#save-txt', 'txt', 'text'], ['#save-json', 'json', 'json']]) {
    const target = join(downloads, `letter.${ext}`);
    await page.click(button);
    const start = Date.now();
    while (!existsSync(target) && Date.now() - start < kWait) await new Promise((r) => setTimeout(r, 50));
    const got = existsSync(target) ? readFileSync(target) : Buffer.alloc(0);
    check(`the .${ext} download is wmview -f ${format}'s bytes`, got.equals(wmview('-f', format, join(args.samples, 'letter.wm'))), `${got.length} bytes`);
  }

  // The document's name in the title and the toolbar; the page and search
  // boxes emptied when another document opens.
  await page.type('#goto', '3');
  await page.type('#find', 'words');
  await openFile(join(args.samples, 'table.wm'));
  const named = await page.evaluate(() => ({
    title: document.title,
    name: document.querySelector('#doc-name').textContent,
    boxes: [document.querySelector('#goto').value, document.querySelector('#find').value],
  }));
  check('the document is named in the title and the toolbar, and the page and search boxes are emptied',
    named.title === 'table.wm – WordMARC viewer' && named.name === 'table.wm' && same(named.boxes, ['', '']), JSON.stringify(named));

  // Several files at once: a list to choose from, the first shown.
  await page.evaluate(() => delete document.body.dataset.page);
  await (await page.$('#file')).uploadFile(join(args.samples, 'letter.wm'), join(args.samples, 'table.wm'), longDoc);
  await waitForPage(0);
  const listed = await page.evaluate(() => ({
    names: [...document.querySelector('#files').options].map((o) => o.textContent),
    hidden: document.querySelector('#files-label').hidden,
    shown: document.querySelector('#doc-name').textContent,
  }));
  await page.evaluate(() => delete document.body.dataset.page);
  await page.select('#files', '2');
  await waitForPage(0);
  const chosen = await page.evaluate(() => document.querySelector('#doc-name').textContent);
  const chosenText = (await shownText()).join('\n');
  check('several files open as a list to choose from, the first shown, another when chosen',
    same(listed, { names: ['letter.wm', 'table.wm', 'long.wm'], hidden: false, shown: 'letter.wm' }) && chosen === 'long.wm' && chosenText.startsWith('Paragraph 1 of'),
    JSON.stringify({ listed, chosen }));

  // Keys: End, Home; Page Down down the page and then on; Page Up back.
  await load(48);
  await page.setViewport({ width: 860, height: 400 });
  await openFile(longDoc);
  const longPages = await pageCount();
  await page.keyboard.press('End');
  await waitForPage(longPages - 1);
  await page.keyboard.press('Home');
  await waitForPage(0);
  const scrollY = () => page.evaluate(() => window.scrollY);
  await page.keyboard.press('PageDown');
  await page.waitForFunction(() => window.scrollY > 0, { timeout: kWait });
  const down = { page: await page.evaluate(() => document.body.dataset.page), y: await scrollY() };
  let presses = 1;
  while ((await page.evaluate(() => document.body.dataset.page)) === '0' && presses < 50) {
    await page.keyboard.press('PageDown');
    ++presses;
  }
  await waitForPage(1);
  const onNext = await scrollY();
  await page.keyboard.press('PageUp');
  await waitForPage(0);
  const backY = await scrollY();
  check(`End and Home go to the last page (${longPages}) and the first; Page Down scrolls the page, then goes on at its foot; Page Up goes back to the foot of the page before`,
    down.page === '0' && down.y > 0 && presses > 2 && onNext === 0 && backY > 0, JSON.stringify({ down, presses, onNext, backY }));

  // Space on a focused button presses it rather than scroll.
  await page.focus('#next');
  await page.keyboard.press(' ');
  await waitForPage(1);
  check('Space on a focused button presses it', (await scrollY()) === 0);

  // The keys' help.
  await page.keyboard.press('?');
  const help = await page.evaluate(() => ({ open: document.querySelector('#help').open, text: document.querySelector('#help').textContent }));
  await page.keyboard.press('Escape');
  const helpClosed = await page.evaluate(() => !document.querySelector('#help').open);
  check('? shows the keys, Escape closes them', help.open && help.text.includes('Page Down') && help.text.includes('Home') && helpClosed, JSON.stringify(help.open));

  // Dark on a dark screen.
  const colours = () =>
    page.evaluate(() => {
      const doc = document.querySelector('#doc');
      const p = doc.shadowRoot.querySelector('p');
      return { body: getComputedStyle(document.body).backgroundColor, doc: getComputedStyle(doc).backgroundColor, text: getComputedStyle(p).color };
    });
  const lightness = (rgb) => rgb.match(/\d+/g).slice(0, 3).reduce((a, b) => a + Number(b), 0) / 3;
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  const dark = await colours();
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  const light = await colours();
  check('dark on a dark screen, light on a light one',
    lightness(dark.body) < 64 && lightness(dark.doc) < 64 && lightness(dark.text) > 160 && lightness(light.doc) > 200 && lightness(light.text) < 64,
    JSON.stringify({ dark, light }));

  // Printed: the whole document, no controls, dark on white even on a dark screen.
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  await page.emulateMediaType('print');
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  const printed = await page.evaluate(() => {
    const doc = document.querySelector('#doc');
    return {
      header: getComputedStyle(document.querySelector('header')).display,
      texts: [...doc.shadowRoot.querySelectorAll('.page > *')].map((e) => e.textContent),
      doc: getComputedStyle(doc).backgroundColor,
      text: doc.shadowRoot.querySelector('p') ? getComputedStyle(doc.shadowRoot.querySelector('p')).color : document.querySelector('#message').textContent + doc.shadowRoot.innerHTML.slice(0, 300),
    };
  });
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  await page.emulateMediaType('screen');
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  const afterPrint = await page.evaluate(() => document.querySelector('#doc').shadowRoot.querySelectorAll('.page').length);
  const longText = await paragraphsOf(wmview('-f', 'html', longDoc).toString('utf8'), 'text');
  check('printed, the page is the whole document without the toolbar, dark on white; afterwards the page shown before',
    printed.header === 'none' && same(printed.texts, longText) && lightness(printed.doc) > 200 && lightness(printed.text) < 64 && afterPrint === 1,
    JSON.stringify({ header: printed.header, paragraphs: printed.texts.length, want: longText.length, doc: printed.doc, afterPrint }));
  await page.setViewport({ width: 860, height: 720 });

  // Printed, a wide document is on the paper of wmview's PDF (the report's
  // table takes Letter on its side), its first line where the PDF has it;
  // afterwards the print style is gone from the page.
  const report = join(args.samples, 'report.wm');
  await openFile(report);
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  const printedPdf = join(work, 'report.printed.pdf');
  await page.pdf({ path: printedPdf, preferCSSPageSize: true });
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  const printStyleLeft = await page.evaluate(() => document.querySelectorAll('style[media="print"]').length);
  const wmviewPdf = join(work, 'report.wmview.pdf');
  wmview('-f', 'pdf', '-o', wmviewPdf, report);
  const paper = (pdf) => /Page size:\s*([\d.]+) x ([\d.]+)/.exec(execFileSync('pdfinfo', [pdf]).toString()).slice(1).map((n) => Math.round(Number(n)));
  const firstWord = (pdf) => {
    const m = /<word xMin="([\d.]+)"[^>]*>([^<]*)</.exec(execFileSync('pdftotext', ['-f', '1', '-l', '1', '-bbox', pdf, '-']).toString());
    return m ? { x: Number(m[1]), word: m[2] } : null;
  };
  const printedFirst = firstWord(printedPdf);
  const pdfFirst = firstWord(wmviewPdf);
  check('printed, a wide document is on the paper of wmview -f pdf, its first word where the PDF has it',
    same(paper(printedPdf), paper(wmviewPdf)) && same(paper(wmviewPdf), [792, 612]) && printedFirst?.word === pdfFirst?.word &&
      Math.abs(printedFirst.x - pdfFirst.x) < 3.6 && printStyleLeft === 0,
    JSON.stringify({ printed: paper(printedPdf), pdf: paper(wmviewPdf), printedFirst, pdfFirst, printStyleLeft }));

  // Control characters as their pictures, as the text output shows them.
  await openFile(controls);
  const controlText = (await shownText()).join('');
  const controlLine = wmview('-f', 'text', controls).toString('utf8').trim();
  check('control characters show as their pictures, as in the text output',
    controlText.includes('a\u2401b\u240cc\u240ad\u241fe\u2421f') && controlLine.includes('a\u2401b\u240cc\u240ad\u241fe\u2421f'),
    JSON.stringify({ controlText, controlLine }));

  // A paragraph far longer than a page: shown over pages of its own, each
  // page bounded; the module keeps a small heap.
  for (const [file, last] of [[tabs, 'after'], [spaces, null]]) {
    await openFile(file);
    const n = await pageCount();
    await page.keyboard.press('End');
    await waitForPage(n - 1);
    const lastText = (await shownText()).join('\n');
    const bounds = await page.evaluate(() => {
      const html = document.querySelector('#doc').shadowRoot.querySelector('.page').innerHTML;
      return { html: html.length, continued: document.querySelector('#doc').shadowRoot.querySelector('.page').hasAttribute('data-continued') };
    });
    await page.keyboard.press('Home');
    await waitForPage(0);
    if (last !== null) {
      // Search reads the paragraph once for many of its pages.
      await page.type('#find', last);
      await page.click('#find-button');
      await waitForPage(n - 1);
      await page.$eval('#find', (e) => { e.value = ''; });
      await page.keyboard.press('Home');
      await waitForPage(0);
    }
    const firstHtml = await page.evaluate(() => document.querySelector('#doc').shadowRoot.querySelector('.page').innerHTML.length);
    const cells = 48 * 64;
    const wantPages = 1 + Math.ceil((kHuge + 5) / cells);
    check(`${basename(file)}: a paragraph of ${kHuge} cells goes on over ${n} pages, each under 64 bytes of HTML a cell${last ? ', and search finds its last page' : ''}`,
      n >= wantPages - 2 && n <= wantPages + 1 && firstHtml < cells * 64 && bounds.html < cells * 64 && bounds.continued && (last === null || lastText.endsWith(last)),
      JSON.stringify({ n, wantPages, firstHtml, bounds, lastText: lastText.slice(-20) }));
  }
  // Too long to print whole: the page shown is printed, and the page says so.
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  const tooLong = await page.evaluate(() => ({
    message: document.querySelector('#message').textContent,
    pages: document.querySelector('#doc').shadowRoot.querySelectorAll('.page').length,
  }));
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  check('a document too long to print whole prints the page shown and says so',
    tooLong.message.startsWith('spaces.wm is too long to print here (1366 pages)') && tooLong.pages === 1, JSON.stringify(tooLong));

  // A module whose memory grew large is replaced once its document closes
  // (its memory never shrinks): here it grows by what the test takes.
  await openFile(longDoc);
  const grown = await page.evaluate(async () => {
    const core = await (await import('./viewer.mjs')).load();
    for (let i = 0; i < 5; ++i) core._malloc(64 << 20);
    window.grownCore = core;
    return core.HEAPU8.length;
  });
  await openFile(join(args.samples, 'letter.wm'));
  const fresh = await page.evaluate(async () => {
    const core = await (await import('./viewer.mjs')).load();
    return { replaced: core !== window.grownCore, memory: core.HEAPU8.length };
  });
  check('a module grown past 256 MiB is replaced when its document closes',
    grown > 256 * 2 ** 20 && fresh.replaced && fresh.memory < 64 * 2 ** 20, JSON.stringify({ grown, fresh }));

  // A module that runs out of memory says so and is replaced: the memory
  // filled from here, the next page cannot be made.
  await openFile(longDoc);
  await page.evaluate(async () => {
    const core = await (await import('./viewer.mjs')).load();
    for (let size = 1 << 26; size >= 64; ) if (!core._malloc(size)) size >>= 1;
  });
  await page.click('#next');
  await page.waitForFunction(() => document.body.dataset.damaged === 'too-large', { timeout: kWait });
  const oomMessage = await page.evaluate(() => document.querySelector('#message').textContent);
  await openFile(join(args.samples, 'letter.wm'));
  const afterOom = await shownText();
  const letterFirst = letterText.slice(0, afterOom.length);
  check('out of memory, the viewer says the document is too large to show here, and the next document opens in a fresh module',
    oomMessage === 'long.wm: too large to show here (the viewer ran out of memory)' && same(afterOom, letterFirst),
    JSON.stringify({ oomMessage, afterOom: afterOom.slice(0, 2) }));

  // Nothing to show, no page box: before any file, and under a refusal.
  const pageBox = () =>
    page.evaluate(() => ({
      box: getComputedStyle(document.querySelector('#doc')).display,
      message: document.querySelector('#message').hidden ? null : document.querySelector('#message').textContent,
    }));
  await load();
  const beforeAny = await pageBox();
  await messageOf(notWordMarc, 'not-wordmarc');
  const refused = await pageBox();
  await openFile(join(args.samples, 'letter.wm'));
  const shownAgain = await pageBox();
  check('no page box before any file or under a refusal, and one for a document',
    beforeAny.box === 'none' && refused.box === 'none' && refused.message.startsWith('notes.txt is not') && shownAgain.box === 'block',
    JSON.stringify({ beforeAny, refused, shownAgain }));

  // The toolbar wraps in groups: no row holds a control alone, and from
  // 1100 px up it is one row.
  const toolbarRows = () =>
    page.evaluate(() => {
      // A control on the row of the one before when their heights overlap.
      const rows = [];
      let bottom = -Infinity;
      for (const e of document.querySelectorAll('nav button, nav input, nav #status')) {
        const r = e.getBoundingClientRect();
        if (r.top >= bottom) {
          rows.push([]);
          bottom = r.bottom;
        }
        bottom = Math.max(bottom, r.bottom);
        rows[rows.length - 1].push(e.id);
      }
      return rows;
    });
  const lonely = [];
  for (const width of [1400, 1100, 1024, 900, 820, 700, 600, 480, 400]) {
    await page.setViewport({ width, height: 720 });
    const rows = await toolbarRows();
    if (rows.some((r) => r.length < 2) || (width >= 1100 && rows.length > 1)) lonely.push({ width, rows });
  }
  await page.setViewport({ width: 1100, height: 720 });
  check('the toolbar leaves no control alone on a row, and is one row at 1100 px', lonely.length === 0, JSON.stringify(lonely));

  // On screen the lines break where the typed lines do (wmview -f text),
  // not after a hyphen inside a word.
  await load(48);
  await openFile(hyphens);
  const screenLines = await page.evaluate(() => {
    const p = document.querySelector('#doc').shadowRoot.querySelector('.page p');
    const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    const lines = [];
    let top = null;
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      for (let i = 0; i < n.length; ++i) {
        range.setStart(n, i);
        range.setEnd(n, i + 1);
        const rect = range.getClientRects()[0];
        if (!rect) continue;
        if (top === null || Math.abs(rect.top - top) > 2) {
          lines.push('');
          top = rect.top;
        }
        lines[lines.length - 1] += n.data[i];
      }
    }
    return lines.map((l) => l.trim());
  });
  const typedLines = wmview('-f', 'text', '--color=never', hyphens).toString('utf8').trimEnd().split('\n').map((l) => l.trim());
  // The case is real: some typed line ends before a word that a break after
  // its hyphen would have let start on it.
  const width = 64;
  const straddling = typedLines.slice(0, -1).filter((line, i) => {
    const next = typedLines[i + 1].split(' ')[0];
    const inside = next.search(/[-?](?=.)/);
    return inside >= 0 && line.length + 1 + inside + 1 <= width;
  }).length;
  check(`on screen the lines break where the typed lines do, not inside a word (${straddling} typed lines end before a hyphenated word)`,
    straddling > 0 && same(screenLines, typedLines), firstDifference(screenLines, typedLines));

  check('the page fetched nothing after it loaded', lateRequests.length === 0, lateRequests.join(' '));
  check('no script errors or refused content', errors.length === 0, errors.join(' | '));

  if (args.screenshots) {
    mkdirSync(args.screenshots, { recursive: true });
    await page.setViewport({ width: 820, height: 560 });
    await load(48);
    for (const sample of ['letter', 'table']) {
      await openFile(join(args.samples, `${sample}.wm`));
      await pageCount();
      await page.screenshot({ path: join(args.screenshots, `${sample}.png`) });
    }
    console.log(`screenshots in ${args.screenshots}`);
  }
} finally {
  clearTimeout(timer);
  await browser.close();
}
if (failures) {
  console.log(`${failures} browser checks failed`);
  process.exit(1);
}
console.log('browser checks passed');
