// Reads every document case through the WebAssembly module and compares its
// report with what the native filter wrote for it (export_document_cases),
// byte for byte.
//   node --no-experimental-fetch document_cases.mjs DIST_DIR CASES_DIR
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [dist, casesDir] = process.argv.slice(2);
if (!dist || !casesDir) {
  console.error('usage: document_cases.mjs DIST_DIR CASES_DIR');
  process.exit(2);
}
// The page's own module, handed the .wasm bytes (node has no fetch for it).
const viewer = await import(pathToFileURL(join(dist, 'viewer.mjs')).href);
await viewer.load({ wasmBinary: readFileSync(join(dist, 'wmfilter_core.wasm')) });

const documents = new Map();
const bytesOf = (name) => {
  if (!documents.has(name)) documents.set(name, readFileSync(join(casesDir, `${name}.wm`)));
  return documents.get(name);
};

const expected = readFileSync(join(casesDir, 'expected.txt'), 'latin1');
const cases = readFileSync(join(casesDir, 'cases.txt'), 'latin1').split('\n').filter(Boolean);
let at = 0;
let failures = 0;
for (const c of cases) {
  const [name, length] = c.split(' ');
  const report = `### ${c}\n` + (await viewer.report(bytesOf(name).subarray(0, Number(length))));
  const want = expected.slice(at, at + report.length);
  if (report !== want) {
    let line = 0;
    const got = report.split('\n');
    const exp = want.split('\n');
    while (line < got.length && got[line] === exp[line]) ++line;
    console.error(`FAIL ${c}: line ${line + 1} differs\n  native: ${exp[line]}\n  wasm:   ${got[line]}`);
    if (++failures >= 5) break;
    // Find the next case's header to go on from.
    const next = expected.indexOf('\n### ', at + 4);
    at = next < 0 ? expected.length : next + 1;
    continue;
  }
  at += report.length;
}
if (failures === 0 && at !== expected.length) {
  console.error(`FAIL: the native report holds ${expected.length - at} more bytes than the cases`);
  failures = 1;
}
if (failures) process.exit(1);
console.log(`${cases.length} document cases: the module's reports equal the native filter's`);
