"""wmview's Markdown and JSON against real readers, for every document given:

  check_renderings.py WMVIEW SCHEMA TABLE_NAME DOC.wm...

- pandoc reads both Markdown flavours (-f markdown for -f md, -f gfm for
  -f gfm) as paragraphs, block quotes and tables of plain inline text: no
  heading, list, code, rule, title block, math, citation or link that the
  document never had; and -t plain gives the words of wmview -f text, in
  order;
- no `\\.` or `\\-` where nothing could be read as markup;
- the table sample (TABLE_NAME) is a Table in pandoc's AST, in both flavours;
- wmview -f json validates against the schema;
- pandoc -f json reads wmview -f pandoc without a warning, its -t plain has
  the words of wmview -f text, its Word file holds underline, raised or
  lowered text, strike-through and a table where the document has them,
  and it writes an EPUB without a warning (the model has a title).
Prints each fault and exits 1 if there was any.
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
import zipfile

import jsonschema

BLOCKS = {"Para", "Plain", "BlockQuote", "Table"}
INLINES = {"Str", "Space", "SoftBreak", "LineBreak", "Emph", "Strong", "Underline", "Superscript",
           "Subscript", "Strikeout", "Quoted"}
# What each flavour may use besides: pandoc's Markdown marks underline with a
# span; CommonMark has no underline, superscript or subscript but HTML.
EXTRA = {"markdown": {"Span"}, "gfm": {"RawInline"}}
WORD = re.compile(r"[^\W_]+")


def words(text):
    return WORD.findall(unicodedata.normalize("NFKC", text))


def run(*argv, data=None, quiet=False):
    r = subprocess.run(argv, input=data, capture_output=True, timeout=60)
    if r.returncode != 0 or (quiet and r.stderr):
        raise RuntimeError("%s: %s" % (" ".join(argv[:3]), r.stderr.decode(errors="replace")[:300]))
    return r.stdout


# What the Word file must hold for each feature the model has: the
# attribute's element, and a table for a table.
DOCX_MARKS = {"Underline": "<w:u ", "Superscript": "<w:vertAlign", "Subscript": "<w:vertAlign",
              "Strikeout": "<w:strike", "Table": "<w:tbl>"}


def node_types(node, found):
    if isinstance(node, dict):
        if "t" in node:
            found.add(node["t"])
        for v in node.values():
            node_types(v, found)
    elif isinstance(node, list):
        for v in node:
            node_types(v, found)
    return found


def check_pandoc(wmview, name, doc, want, table_name):
    """wmview -f pandoc through pandoc: read without a word of complaint, the
    same words as the text output, and a Word file with the features."""
    faults = []
    model = run(wmview, "--no-pager", "-f", "pandoc", doc)
    ast = json.loads(run("pandoc", "-f", "json", "-t", "json", data=model, quiet=True))
    plain = run("pandoc", "-f", "json", "-t", "plain", "--wrap=none", "--columns=100000", data=model, quiet=True)
    got = words(plain.decode("utf-8").replace("\u00ad", ""))
    if got != want:
        at = next((k for k, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        faults.append("%s -f pandoc: pandoc -t plain has %r at word %d, wmview -f text %r" % (
            name, got[at:at + 4], at, want[at:at + 4]))
    with tempfile.TemporaryDirectory() as tmp:
        docx = os.path.join(tmp, name + ".docx")
        run("pandoc", "-f", "json", "-o", docx, data=model, quiet=True)
        with zipfile.ZipFile(docx) as z:
            body = z.read("word/document.xml").decode("utf-8")
        # An EPUB needs a title: the model gives it one, so pandoc warns of nothing.
        run("pandoc", "-f", "json", "-t", "epub", "-o", os.path.join(tmp, name + ".epub"), data=model, quiet=True)
    types = node_types(ast["blocks"], set())
    if name == table_name and "Table" not in types:
        faults.append("%s -f pandoc: no Table" % name)
    for t in sorted(types & DOCX_MARKS.keys()):
        if DOCX_MARKS[t] not in body:
            faults.append("%s -f pandoc: the model has %s, the Word file no %s" % (name, t, DOCX_MARKS[t]))
    return faults


def unexpected_nodes(node, allowed, found):
    """Element types of pandoc's AST outside `allowed`, with those inside."""
    if isinstance(node, dict):
        t = node.get("t")
        if t is not None and t not in allowed:
            found.add(t)
        for v in node.values():
            unexpected_nodes(v, allowed, found)
    elif isinstance(node, list):
        for v in node:
            unexpected_nodes(v, allowed, found)


def has_table(ast):
    return any(b.get("t") == "Table" for b in ast["blocks"])


def needless_escapes(markdown):
    """Lines with a `\\.` anywhere but after a line's leading number or
    letters (a list marker), or a `\\-` anywhere but at a line's start."""
    bad = []
    for line in markdown.split("\n"):
        body = line[2:] if line.startswith("> ") else line
        i = 0
        while i < len(body) - 1:
            if body[i] != "\\":
                i += 1
                continue
            c = body[i + 1]
            if (c == "." and not re.fullmatch(r"[0-9A-Za-z]+", body[:i])) or (c == "-" and i != 0):
                bad.append("\\" + c + " in " + repr(line[:80]))
                break
            i += 2
    return bad


def check(wmview, schema, table_name, doc):
    faults = []
    name = os.path.basename(doc)[:-3]
    out = {f: run(wmview, "--no-pager", "-f", f, "--color=never", doc).decode("utf-8")
           for f in ("text", "md", "gfm", "json")}
    want = words(out["text"])
    for fmt, reader in (("md", "markdown"), ("gfm", "gfm")):
        source = out[fmt].encode("utf-8")
        ast = json.loads(run("pandoc", "-f", reader, "-t", "json", data=source))
        found = set()
        if ast.get("meta"):
            found.add("title block")
        unexpected_nodes(ast["blocks"], BLOCKS | INLINES | EXTRA[reader] | {"AlignRight", "AlignLeft",
                         "AlignDefault", "AlignCenter", "ColWidthDefault", "ColWidth", "DoubleQuote",
                         "SingleQuote"}, found)
        if found:
            faults.append("%s -f %s: pandoc -f %s reads %s" % (name, fmt, reader, ", ".join(sorted(found))))
        plain = run("pandoc", "-f", reader, "-t", "plain", "--wrap=none", "--columns=100000", data=source)
        got = words(plain.decode("utf-8"))
        if got != want:
            at = next((k for k, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            faults.append("%s -f %s: pandoc -f %s -t plain has %r at word %d, wmview -f text %r" % (
                name, fmt, reader, got[at:at + 4], at, want[at:at + 4]))
        if name == table_name and not has_table(ast):
            faults.append("%s -f %s: pandoc reads no Table" % (name, fmt))
        for bad in needless_escapes(out[fmt])[:3]:
            faults.append("%s -f %s: a needless %s" % (name, fmt, bad))
    try:
        faults.extend(check_pandoc(wmview, name, doc, want, table_name))
    except RuntimeError as e:
        faults.append("%s -f pandoc: %s" % (name, e))
    try:
        jsonschema.validate(json.loads(out["json"]), schema, cls=jsonschema.Draft202012Validator)
    except jsonschema.ValidationError as e:
        faults.append("%s -f json: %s at %s" % (name, e.message[:200], "/".join(map(str, e.absolute_path))))
    return faults


def main():
    wmview, schema_path, table_name, docs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    faults = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for result in pool.map(lambda d: check(wmview, schema, table_name, d), docs):
            faults.extend(result)
    for f in faults:
        print(f)
    print("checked %d documents in md, gfm, pandoc and json: %d faults" % (len(docs), len(faults)))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
