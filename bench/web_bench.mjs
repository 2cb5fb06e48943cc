// Times the browser viewer in headless chromium on one document: from the
// file given to the first page shown, to page N shown (reached directly,
// before the pages up to it were known), to every page found, and page N
// again once all are known (from its restart point alone). On each of the
// --floods documents (one paragraph each): the first page, the next page
// and the module's memory then. Prints JSON.
//   node web_bench.mjs --url URL --document FILE --modules NODE_MODULES_DIR [--page N] [--runs R]
//                      [--floods FILE,FILE...]
import { createRequire } from 'node:module';
import { basename, join } from 'node:path';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const puppeteer = createRequire(join(args.modules, 'index.js'))('puppeteer-core');
const runs = Number(args.runs ?? 3);
const wanted = Number(args.page ?? 10000);
const kWait = 300000;

const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const measure = (page, name) =>
  page.evaluate((n) => performance.getEntriesByName(n, 'measure').at(-1)?.duration ?? null, name);
const best = {};
const keep = (name, ms) => {
  if (ms !== null && (best[name] === undefined || ms < best[name])) best[name] = ms;
};
try {
  const page = await browser.newPage();
  await page.goto(args.url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: kWait });
  let pageN = wanted;
  for (let r = 0; r < runs; ++r) {
    await page.evaluate(() => {
      for (const k of ['page', 'pageCount', 'damaged']) delete document.body.dataset[k];
    });
    await (await page.$('#file')).uploadFile(args.document);
    await page.waitForFunction(() => document.body.dataset.page === '0', { timeout: kWait, polling: 5 });
    keep('first_page_ms', await measure(page, 'first page'));
    // Straight on to page N, while the pages before it are still being found.
    await page.$eval('#goto', (e, v) => { e.value = v; }, String(pageN + 1));
    await page.click('#goto-button');
    await page.waitForFunction((n) => document.body.dataset.page === String(n) || document.body.dataset.pageCount, { timeout: kWait, polling: 5 }, pageN);
    if ((await page.evaluate(() => document.body.dataset.page)) !== String(pageN)) {
      // The document is shorter: take its middle page next time.
      pageN = Math.floor(Number(await page.evaluate(() => document.body.dataset.pageCount)) / 2);
      --r;
      continue;
    }
    keep('page_n_first_visit_ms', await measure(page, 'page shown'));
    await page.waitForFunction(() => document.body.dataset.pageCount, { timeout: kWait, polling: 20 });
    keep('all_pages_found_ms', await measure(page, 'all pages found'));
    await page.click('#prev');
    await page.waitForFunction((n) => document.body.dataset.page === String(n - 1), { timeout: kWait, polling: 5 }, pageN);
    await page.$eval('#goto', (e, v) => { e.value = v; }, String(pageN + 1));
    await page.click('#goto-button');
    await page.waitForFunction((n) => document.body.dataset.page === String(n), { timeout: kWait, polling: 5 }, pageN);
    keep('page_n_again_ms', await measure(page, 'page shown'));
    best.pages = Number(await page.evaluate(() => document.body.dataset.pageCount));
  }
  best.page_n = pageN + 1;
  best.runs = runs;
  // One run each: a page of such a paragraph reads the paragraph from its start.
  best.floods = {};
  for (const file of (args.floods ?? '').split(',').filter(Boolean)) {
    await page.evaluate(() => {
      for (const k of ['page', 'pageCount', 'damaged']) delete document.body.dataset[k];
    });
    await (await page.$('#file')).uploadFile(file);
    await page.waitForFunction(() => document.body.dataset.page === '0' || document.body.dataset.damaged, { timeout: kWait, polling: 5 });
    const first = await measure(page, 'first page');
    await page.click('#next');
    await page.waitForFunction(() => document.body.dataset.page === '1' || document.body.dataset.damaged, { timeout: kWait, polling: 5 });
    best.floods[basename(file, '.wm')] = {
      first_page_ms: first,
      next_page_ms: await measure(page, 'page shown'),
      heap_mib: await page.evaluate(async () => (await (await import('./viewer.mjs')).load()).HEAPU8.length / 2 ** 20),
      failed: await page.evaluate(() => document.body.dataset.damaged ?? null),
    };
  }
  console.log(JSON.stringify(best));
} finally {
  await browser.close();
}
