// wmfilter-server through two npm clients of the Tika server, tika-js and
// @futpib/tika-server-client, each call as their users make it, on loopback:
//
//   node check_clients.mjs SERVER WMVIEW DOC.wm NODE_MODULES SCRATCH
//
// The text is wmview's, the XHTML is XML (xmllint reads it), the metadata
// and the listings have the shapes the clients' users read; a fileUrl
// header never makes the server fetch anything.
import { spawn, execFileSync } from "node:child_process";
import { createReadStream, createWriteStream, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { createRequire } from "node:module";
import path from "node:path";

const [binary, wmviewBin, docPath, modules, scratch] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(modules), "index.js"));
const { TikaClient } = require("tika-js");
const TikaServerClient = require("@futpib/tika-server-client");

const faults = [];
const fault = (msg) => {
  faults.push(msg);
  console.log("FAULT:", msg);
};
const name = path.basename(docPath);
const text = execFileSync(wmviewBin, ["--no-pager", "-f", "text", docPath]).toString();

function wellFormed(what, page) {
  const file = path.join(scratch, `page${Math.random().toString(36).slice(2)}.xhtml`);
  writeFileSync(file, page);
  try {
    execFileSync("xmllint", ["--noout", file], { stdio: "pipe", timeout: 60000 });
  } catch (e) {
    fault(`${what}: xmllint refuses it: ${String(e.stderr).slice(0, 200)}`);
  }
}

function startServer() {
  return new Promise((resolve, reject) => {
    const proc = spawn(binary, ["--listen", "127.0.0.1:0", "--threads", "4"], {
      stdio: ["ignore", "ignore", "pipe"],
      env: { ...process.env, TMPDIR: scratch },
    });
    let log = "";
    proc.stderr.on("data", (d) => {
      log += d;
      const m = /listening on \S+:(\d+)/.exec(log);
      if (m) resolve({ proc, port: Number(m[1]) });
    });
    proc.on("exit", (code) => reject(new Error(`the server exited ${code}: ${log}`)));
  });
}

// A listener that counts who connects to it: the server must never.
function decoy() {
  return new Promise((resolve) => {
    const seen = { connections: 0 };
    const server = createServer((socket) => {
      seen.connections += 1;
      socket.destroy();
    });
    server.listen(0, "127.0.0.1", () => resolve({ server, seen, url: `http://127.0.0.1:${server.address().port}/x.wm` }));
  });
}

const treeNames = (node) => [node.name, ...(node.children || []).flatMap(treeNames)];

function checkListings(who, listings) {
  const [mimeTypes, detectors, parsers, details] = listings;
  if (mimeTypes["application/x-wordmarc"]?.parser !== "wmfilter") fault(`${who}: mime-types lacks the WordMARC type`);
  for (const [what, tree] of [["detectors", detectors], ["parsers", parsers], ["parsers/details", details]])
    if (!treeNames(tree).includes("wmfilter")) fault(`${who}: ${what} does not hold wmfilter`);
  const leaf = (details.children || []).find((c) => c.name === "wmfilter");
  if (!leaf || !(leaf.supportedTypes || []).includes("application/x-wordmarc"))
    fault(`${who}: parsers/details does not list the WordMARC type`);
}

async function tikaJs(host) {
  const client = new TikaClient({ host });
  const version = await client.getVersion();
  if (!version.startsWith("wmfilter-server")) fault(`tika-js: version ${version}`);
  const plain = await client.getContent(createReadStream(docPath), "text/plain", name);
  if (plain !== text) fault("tika-js: getContent as text/plain is not the text");
  for (const type of ["text/xml", "text/html", "application/xhtml+xml"]) {
    const page = await client.getContent(createReadStream(docPath), type, name);
    if (!page.includes('<html xmlns="http://www.w3.org/1999/xhtml"')) fault(`tika-js: ${type} is not XHTML`);
    else wellFormed(`tika-js ${type}`, page);
  }
  const json = await client.getContent(createReadStream(docPath), "application/json", name);
  if (json.resourceName !== name || !json["X-TIKA:content"]?.includes("<html")) fault("tika-js: JSON content");
  else wellFormed("tika-js JSON's X-TIKA:content", json["X-TIKA:content"]);
  const meta = await client.getMetadata(createReadStream(docPath));
  if (meta["Content-Type"] !== "application/x-wordmarc" || !Array.isArray(meta["X-TIKA:Parsed-By"]))
    fault(`tika-js: getMetadata ${JSON.stringify(meta)}`);
  const piped = path.join(scratch, "piped.txt");
  await client.pipe(createReadStream(docPath), createWriteStream(piped), "text/plain", name);
  if (readFileSync(piped, "utf8") !== text) fault("tika-js: pipe wrote another text");
  checkListings("tika-js", [
    await client.getMimeTypes(),
    await client.getDetectors(),
    await client.getParsers(),
    await client.getDetailedParsers(),
  ]);
}

async function futpib(host) {
  const tika = new TikaServerClient(host);
  const version = await tika.version();
  if (!version.startsWith("wmfilter-server")) fault(`tika-server-client: version ${version}`);
  if ((await tika.tikaFromFile(docPath)) !== text) fault("tika-server-client: tikaFromFile is not the text");
  if ((await tika.tikaFromStream(createReadStream(docPath))) !== text)
    fault("tika-server-client: tikaFromStream is not the text");
  const meta = await tika.metaFromFile(docPath);
  if (meta.resourceName !== name || meta["Content-Length"] !== String(readFileSync(docPath).length))
    fault(`tika-server-client: metaFromFile ${JSON.stringify(meta)}`);
  const streamed = await tika.metaFromStream(createReadStream(docPath));
  if (streamed["Content-Type"] !== "application/x-wordmarc") fault("tika-server-client: metaFromStream");
  checkListings("tika-server-client", [
    await tika.mimeTypes(),
    await tika.detectors(),
    await tika.parsers(),
    await tika.detailedParsers(),
  ]);
  // The client asks the server to fetch a URL itself: it fetches nothing,
  // and the empty body is no document.
  const { server, seen, url } = await decoy();
  for (const call of [() => tika.metaFromUrl(url), () => tika.tikaFromUrl(url)]) {
    try {
      await call();
      fault("tika-server-client: a fileUrl request was answered as a document");
    } catch (e) {
      if (e.statusCode !== 422) fault(`tika-server-client: a fileUrl request got ${e.statusCode}, not 422`);
    }
  }
  server.close();
  if (seen.connections !== 0) fault(`a fileUrl header made the server connect ${seen.connections} times`);
}

const { proc, port } = await startServer();
const host = `http://127.0.0.1:${port}`;
for (const [who, run] of [["tika-js", tikaJs], ["tika-server-client", futpib]]) {
  try {
    await run(host);
  } catch (e) {
    fault(`${who}: a call failed: ${e.stack || e}`);
  }
}
proc.kill("SIGTERM");
console.log(`clients: ${faults.length} faults`);
process.exitCode = faults.length === 0 ? 0 : 1;
