#!/usr/bin/env python3
"""Every file and folder the guides name is in the tree, and every link of
theirs leads somewhere: a guide that names a file after it moved sends its
reader nowhere.

    doc_paths_check.py [TOP]

The guides are README.md, python/README.md, scripts/stages/README.md and the
Markdown of docs/ and examples/. What is checked:
- a relative link, [text](path) or [text](path#heading): the file exists,
  relative to the guide, and so does the heading, as its anchor is made
  (lower case, punctuation dropped, spaces as hyphens);
- a path in code, `host/session/loader.cpp` or `scripts/test` in a command:
  a word that starts with one of the tree's top folders names something in
  the tree. Words with a placeholder or a pattern in them (<NAME>, *, $VAR,
  {a,b}, ...) are not paths, and neither is build output: what lies under a
  folder .gitignore names (out/, web/dist/)."""
import pathlib
import re
import sys

GUIDES = ["README.md", "python/README.md", "scripts/stages/README.md", "docs/*.md", "examples/**/*.md"]
PLACEHOLDER = re.compile(r"[*<>{}$\[\]]|\.\.\.|X\.Y")
LINK = re.compile(r"\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"`([^`]+)`")


def anchor(heading):
    """The anchor a heading gets on the forges that show these guides."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    found = set()
    fenced = False
    for line in path.read_text(errors="replace").splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and line.startswith("#"):
            found.add(anchor(line.lstrip("#")))
    return found


def guides(top):
    seen = set()
    for pattern in GUIDES:
        for path in sorted(top.glob(pattern)):
            if path.is_file() and path not in seen:
                seen.add(path)
                yield path


def link_faults(top, guide, n, line):
    faults = []
    for target in LINK.findall(line):
        if re.match(r"[a-z][a-z0-9+.-]*:", target):  # https:, mailto:
            continue
        name, _, heading = target.partition("#")
        path = (guide.parent / name).resolve() if name else guide
        where = f"{guide.relative_to(top)}:{n}"
        if not path.exists():
            faults.append(f"{where}: links to {name}, which does not exist")
        elif heading and path.suffix == ".md" and heading not in anchors(path):
            faults.append(f"{where}: links to {target}, but {path.name} has no such heading")
    return faults


def build_output(top):
    """The folders .gitignore names, as (anchored prefixes, names anywhere)."""
    prefixes, names = [], set()
    path = top / ".gitignore"
    for entry in path.read_text().split() if path.is_file() else []:
        if not entry.endswith("/") or re.search(r"[*?\[]", entry):
            continue
        folder = entry.strip("/")
        if "/" in folder or entry.startswith("/"):
            prefixes.append(folder)
        else:
            names.add(folder)
    return prefixes, names


def path_faults(top, roots, ignored, guide, n, text):
    prefixes, names = ignored
    faults = []
    for word in text.split():
        word = word.strip("'\",;:()")
        parts = word.split("/")
        if "/" not in word or parts[0] not in roots or PLACEHOLDER.search(word):
            continue
        if names & set(parts) or any(word == p or word.startswith(p + "/") for p in prefixes):
            continue
        if not (top / word).exists():
            faults.append(f"{guide.relative_to(top)}:{n}: names {word}, which is not in the tree")
    return faults


def faults_in(top):
    ignored = build_output(top)
    roots = {p.name for p in top.iterdir() if p.is_dir() and p.name != ".git" and p.name not in ignored[1]}
    faults = []
    for guide in guides(top):
        fenced = False
        for n, line in enumerate(guide.read_text(errors="replace").splitlines(), 1):
            if line.startswith("```"):
                fenced = not fenced
                continue
            if fenced:  # a command: every word of it
                faults += path_faults(top, roots, ignored, guide, n, line)
                continue
            faults += link_faults(top, guide, n, line)
            for span in CODE_SPAN.findall(line):
                faults += path_faults(top, roots, ignored, guide, n, span)
    return faults


def main():
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = faults_in(top)
    for fault in faults:
        print(fault)
    print(f"doc paths: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
