// wmview's HTML in a real browser: for each document, the page's own layout
// (headless chromium through puppeteer-core) against what wmview -f json
// says of the document.
//   node browser_layout.mjs --modules DIR --chromium PATH --wmview PATH DOC.wm...
// - the text after a tab starts at its stop's column, and at an aligned stop
//   the alignment character stands on the stop (within 1 px), so the columns
//   of every row line up;
// - only the set-off lines carry the rule, their text stays in its columns,
//   and they hold the set-off words and no others;
// - innerText holds a tab character for every tab, so copy and paste keeps
//   the columns.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';

const args = { docs: [] };
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i];
  if (a.startsWith('--')) args[a.slice(2)] = process.argv[++i];
  else args.docs.push(a);
}
for (const required of ['modules', 'chromium', 'wmview']) {
  if (!args[required]) {
    console.error(`browser_layout.mjs: --${required} is missing`);
    process.exit(2);
  }
}
const puppeteer = createRequire(join(args.modules, 'x.js'))('puppeteer-core');
const wmview = (...argv) => execFileSync(args.wmview, ['--no-pager', ...argv], { maxBuffer: 1 << 28 }).toString('utf8');

// The words of the set-off lines, from the model: a line is set off where
// any of its items is.
function setOffWords(model) {
  const words = [];
  for (const p of model.paragraphs) {
    let line = [];
    let setOff = false;
    const endLine = () => {
      if (setOff) words.push(...line.join('').split(/\s+/).filter(Boolean));
      line = [];
      setOff = false;
    };
    for (const segment of p.segments) {
      for (const item of segment.items) {
        if (item.special?.name === 'line break') {
          endLine();
          continue;
        }
        setOff ||= segment.mode.code === 3;
        line.push(item.text ?? ' ');
      }
    }
    endLine();
  }
  return words;
}

// Runs in the page: every fault of its layout.
function layoutFaults() {
  const faults = [];
  const page = document.querySelector('.page');
  const probe = document.createElement('span');
  probe.textContent = '0'.repeat(100);
  page.appendChild(probe);
  const ch = probe.getBoundingClientRect().width / 100;
  probe.remove();
  const left = page.getBoundingClientRect().left;
  const charRect = (node, offset) => {
    const r = document.createRange();
    r.setStart(node, offset);
    r.setEnd(node, offset + 1);
    return r.getBoundingClientRect();
  };
  // The characters after a tab, up to the next tab or line break: [node, offset] pairs.
  const after = (tab) => {
    const chars = [];
    const walker = document.createTreeWalker(tab.closest('p'), NodeFilter.SHOW_ALL);
    walker.currentNode = tab;
    let node = walker.nextNode();
    while (node && tab.contains(node)) node = walker.nextNode();
    for (; node; node = walker.nextNode()) {
      if (node.nodeType === Node.ELEMENT_NODE && (node.matches('span.tab') || node.matches('br'))) break;
      if (node.nodeType === Node.TEXT_NODE) for (let k = 0; k < node.data.length; ++k) chars.push([node, k]);
    }
    return chars;
  };
  const columns = new Map();  // stop column -> x positions found
  for (const tab of page.querySelectorAll('span.tab[data-stop]')) {
    const stop = Number(tab.dataset.stop);
    const want = left + stop * ch;
    const chars = after(tab);
    if (chars.length === 0) continue;
    let x;
    let what;
    const align = tab.dataset.align;
    if (align !== undefined) {
      const at = chars.find(([n, k]) => n.data[k] === align);
      if (at) {
        x = charRect(...at).left;
        what = `'${align}'`;
      } else {
        x = charRect(...chars[chars.length - 1]).right;
        what = 'the end of its text';
      }
    } else {
      x = charRect(...chars[0]).left;
      what = 'its text';
    }
    const text = chars.map(([n, k]) => n.data[k]).join('');
    if (Math.abs(x - want) > 1) faults.push(`after a tab to column ${stop}, ${what} ("${text}") is at ${(x - left) / ch} columns`);
    if (!columns.has(stop)) columns.set(stop, []);
    columns.get(stop).push(x);
  }
  for (const [stop, xs] of columns) {
    if (Math.max(...xs) - Math.min(...xs) > 1) faults.push(`the rows of column ${stop} spread over ${Math.max(...xs) - Math.min(...xs)} px`);
  }
  // The rule: on set-off blocks alone, their text where normal text would be.
  for (const e of page.querySelectorAll('*')) {
    const s = getComputedStyle(e);
    const ruled = s.borderLeftStyle !== 'none' && parseFloat(s.borderLeftWidth) > 0;
    if (ruled !== e.classList.contains('set-off')) faults.push(`${e.tagName} "${e.textContent.slice(0, 40)}" ${ruled ? 'carries' : 'lacks'} the rule`);
    if (e.classList.contains('set-off')) {
      const p = e.closest('p');
      const textLeft = p.getBoundingClientRect().left + parseFloat(getComputedStyle(p).paddingLeft);
      const first = document.createTreeWalker(e, NodeFilter.SHOW_TEXT).nextNode();
      if (first && Math.abs(charRect(first, 0).left - textLeft) > 1) faults.push(`the set-off text "${e.textContent.slice(0, 40)}" moved from its column`);
    }
  }
  const setOffText = [...page.querySelectorAll('.set-off')].map((e) => e.innerText).join('\n');
  // innerText: a tab character for every tab.
  for (const p of page.querySelectorAll('p')) {
    const tabs = p.querySelectorAll('span.tab').length;
    const inText = (p.innerText.match(/\t/g) || []).length;
    if (tabs !== inText) faults.push(`"${p.innerText.slice(0, 40)}": ${tabs} tabs, ${inText} in its innerText`);
  }
  // A raised or lowered run leaves its line as high as the others: the
  // paragraph is a whole number of lines high.
  for (const p of page.querySelectorAll('p')) {
    if (!p.querySelector('sup, sub')) continue;
    const lineHeight = parseFloat(getComputedStyle(p).lineHeight);
    const height = p.getBoundingClientRect().height;
    const lines = Math.round(height / lineHeight);
    if (Math.abs(height - lines * lineHeight) > 0.5) faults.push(`"${p.innerText.slice(0, 40)}" is ${height} px high, not ${lines} lines of ${lineHeight} px: its raised or lowered text moved a line`);
  }
  const checked = [...columns.values()].reduce((n, xs) => n + xs.length, 0);
  return { faults, setOffText, innerText: page.innerText, checked };
}

const work = mkdtempSync(join(tmpdir(), 'wmview-layout-'));
const browser = await puppeteer.launch({
  executablePath: args.chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--allow-file-access-from-files'],
});
let faults = 0;
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1600, height: 1000 });
  for (const doc of args.docs) {
    const name = basename(doc, '.wm');
    const file = join(work, `${name}.html`);
    writeFileSync(file, wmview('-f', 'html', doc));
    await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
    const result = await page.evaluate(layoutFaults);
    const want = setOffWords(JSON.parse(wmview('-f', 'json', doc)));
    const got = result.setOffText.split(/\s+/).filter(Boolean);
    if (got.join(' ') !== want.join(' ')) result.faults.push(`set off in the page: "${got.join(' ')}"; in the model: "${want.join(' ')}"`);
    // The table as the page's text: cells between tabs.
    if (name === 'table' && !result.innerText.includes('Letterheads, 80 g\t0.045\t500\t22.50'))
      result.faults.push(`the table's innerText lost its tabs: ${JSON.stringify(result.innerText.slice(0, 120))}`);
    for (const f of result.faults) console.log(`${name}: ${f}`);
    console.log(`${name}: ${result.checked} tab positions, ${want.length} set-off words: ${result.faults.length === 0 ? 'laid out as the model says' : `${result.faults.length} faults`}`);
    faults += result.faults.length;
  }
} finally {
  await browser.close();
}
process.exit(faults === 0 ? 0 : 1);
