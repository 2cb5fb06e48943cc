#!/usr/bin/python3
"""Checks wmview's OpenDocument output of documents in a folder, each NAME
given as NAME.odt, NAME-flat.fodt, NAME.txt (wmview -f text --color=always:
raised and lowered text unmarked, as OpenDocument holds it), NAME.json
(wmview -f json) and, from LibreOffice, lo/NAME.txt and lo/NAME-flat.txt:

- the package: mimetype first and stored, every part well-formed XML, the
  manifest naming them;
- LibreOffice read both forms: its text has the words of wmview's, in order;
- read back paragraph by paragraph, both forms have the margins, indent,
  line spacing, tab stops and span attributes the JSON model gives.

check_odf.py DIR NAME...   (exit status 1 and one line per fault otherwise)"""
import json
import re
import os
import sys
import zipfile

from lxml import etree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checks"))
import fault_report  # noqa: E402

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "manifest": "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0",
}
MIMETYPE = b"application/vnd.oasis.opendocument.text"


def q(name):
    prefix, local = name.split(":")
    return "{%s}%s" % (NS[prefix], local)


# The mapping docs/presentation.md's table gives, in inches, at 12 pt;
# the document's lengths scale with the face of the page wmview chose.
# Column 0 stands at the paper's left edge, or further right so that the
# leftmost line stands a quarter inch in; a set-off line's bar takes the two
# columns left of its text.
PAPER_EDGE, NARROWEST = 0.25, 0.5
RULE_WIDTH, BAR_COLUMNS = 0.02, 2
VISIBLE_SPECIALS = {3, 6}  # a required space, a required hyphen
ATTRIBUTE_NAMES = {2: "underline", 3: "italic", 4: "bold", 10: "superscript", 11: "subscript",
                   12: "overstrike"}
SPECIAL_CHARS = {1: "\t", 3: "\u00a0", 4: "\n", 6: "\u2011", 7: "\u00ad"}


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def model_paragraphs(model):
    """The model's paragraphs in one shape whichever version wrote them:
    layout (twips, tabs with position, type, alignChar), mode (3 when any
    line is set off), items (text with attribute codes, specials by code)."""
    if model.get("version", 1) == 1:
        for p in model["paragraphs"]:
            yield {"layout": p["layout"], "mode": p["mode"],
                   "items": [i if "text" in i else {"special": i["special"]} for i in p["items"]]}
        return
    # Version 2: layouts and tab lists are given once and then referred to.
    layouts, tab_lists = {}, {}
    for p in model["paragraphs"]:
        if "newTabs" in p:
            tab_lists[p["newTabs"]["id"]] = [
                {"position": t["position"], "type": t["kind"]["code"], "alignChar": t["alignChar"],
                 "leader": t["leader"]} for t in p["newTabs"]["stops"]]
        if "newLayout" in p:
            layouts[p["newLayout"]["id"]] = p["newLayout"]
        l = dict(layouts[p["layout"]])
        l["tabs"] = tab_lists[l["tabs"]]
        items = []
        for seg in p["segments"]:
            for i in seg["items"]:
                if "text" in i:
                    item = {"text": i["text"], "attributes": [a["code"] for a in i["attributes"]]}
                else:
                    item = {"special": i["special"]["code"]}
                item["mode"] = seg["mode"]["code"]
                items.append(item)
        yield from written_paragraphs(l, items)


def written_paragraphs(layout, items):
    """Only set-off lines have the rule: where a line break changes between
    set-off lines and normal ones, the paragraph is written as two; an empty
    line goes with the lines before it."""
    lines, start = [], 0
    for k, item in enumerate(items):
        if item.get("special") == 4:
            lines.append((start, k))
            start = k + 1
    lines.append((start, len(items)))
    set_off = lambda line: any(items[k]["mode"] == 3 for k in range(*line))
    groups = []
    for line in lines:
        empty = line[0] == line[1]
        if groups and (empty or set_off(line) == groups[-1][2]):
            groups[-1][1] = line[1]
        else:
            groups.append([line[0], line[1], set_off(line)])
    for a, b, off in groups:
        yield {"layout": layout, "mode": 3 if off else 1, "items": items[a:b]}


def leftmost_column(paragraphs):
    """Where the leftmost line that shows anything starts, its bar included."""
    starts = []
    for p in paragraphs:
        l = p["layout"]
        shown = [i for i in p["items"] if i.get("text", "").strip(" ") or i.get("special") in VISIBLE_SPECIALS]
        if not shown:
            continue
        start = clamp((l["leftMargin"] + l["indent"]) // 144, 0, 512)
        set_off = any(i.get("mode", p["mode"]) == 3 for i in shown)
        starts.append(max(0, start - BAR_COLUMNS) if set_off else start)
    return min(starts) if starts else 0


def expected_paragraph(p, page, origin):
    l = p["layout"]
    page_width, scale, page_left, page_right = page
    inch = 1440 / scale  # twips of the document to the inch
    text_width = page_width - page_left - page_right

    def from_page_margin(twips):
        return origin + twips / inch - page_left

    left = clamp(from_page_margin(l["leftMargin"] + l["indent"]), 0, text_width - NARROWEST)
    right = clamp(text_width - from_page_margin(l["rightMargin"]), 0, text_width)
    if text_width - right - left < NARROWEST:
        right = text_width - left - NARROWEST
    # A set-off paragraph's rule stands against its text, its stops measured from it.
    edge = max(0, left - RULE_WIDTH) if p["mode"] == 3 else left
    tabs = []
    for t in l["tabs"]:
        at = from_page_margin(t["position"])
        if at <= left:
            continue
        c = t["alignChar"]
        if t["type"] != 4:
            kind, char = "left", None
        elif 0x20 <= c <= 0xFF and c != 0x7F:
            kind, char = "char", chr(c)
        else:
            kind, char = "right", None
        tabs.append((round(at - edge, 3), kind, char))
    return {
        "margin-left": round(edge, 3),
        "margin-right": round(right, 3),
        "text-indent": 0.0,
        "line-height": round(clamp(l["lineSpacing"] / 240, 1, 9) * 100, 2),
        "tabs": tabs,
        "set-off": p["mode"] == 3,
    }


def document_char(c):
    o = ord(c)
    if o < 0x20:
        return chr(0x2400 + o)
    return "\u2421" if o == 0x7F else c


def expected_chars(p):
    """(character, attribute names or None where the model gives none)."""
    out = []
    for item in p["items"]:
        if "text" in item:
            names = frozenset(ATTRIBUTE_NAMES[a] for a in item["attributes"] if a in ATTRIBUTE_NAMES)
            out.extend((document_char(c), names) for c in item["text"])
        elif item["special"] in SPECIAL_CHARS:
            out.append((SPECIAL_CHARS[item["special"]], None))
    return out


def inches(v):
    assert v.endswith("in"), v
    return round(float(v[:-2]), 3)


class Styles:
    def __init__(self, *roots):
        self.by_name = {}
        self.roots = roots
        for root in roots:
            for s in root.iter(q("style:style")):
                self.by_name[(s.get(q("style:family")), s.get(q("style:name")))] = s

    def page(self):
        """The paper's width, the face's size over 12 pt, the page's left and right margins."""
        def find(tag, key, value=None):
            return next(e for r in self.roots for e in r.iter(q(tag)) if e.get(q(key)) and e.get(q(key)) == (
                value or e.get(q(key))))
        master = find("style:style", "style:master-page-name").get(q("style:master-page-name"))
        layout = find("style:master-page", "style:name", master).get(q("style:page-layout-name"))
        props = find("style:page-layout", "style:name", layout).find(q("style:page-layout-properties"))
        width = props.get(q("fo:page-width"))
        size = next(t.get(q("fo:font-size")) for r in self.roots for t in r.iter(q("style:text-properties"))
                    if t.get(q("fo:font-size")))
        assert size.endswith("pt"), size
        return (inches(width), float(size[:-2]) / 12, inches(props.get(q("fo:margin-left"))),
                inches(props.get(q("fo:margin-right"))))

    def paragraph(self, name):
        s = self.by_name[("paragraph", name)]
        pp = s.find(q("style:paragraph-properties"))
        get = lambda k: pp.get(q(k))
        tabs = []
        for t in pp.iter(q("style:tab-stop")):
            tabs.append((inches(t.get(q("style:position"))), t.get(q("style:type"), "left"), t.get(q("style:char"))))
        lh = get("fo:line-height")
        return {
            "margin-left": inches(get("fo:margin-left")),
            "margin-right": inches(get("fo:margin-right")),
            "text-indent": inches(get("fo:text-indent")),
            "line-height": round(float(lh[:-1]), 2) if lh and lh.endswith("%") else lh,
            "tabs": tabs,
            "set-off": get("fo:border-left") not in (None, "none"),
        }

    def attributes(self, name):
        if name is None:
            return frozenset()
        tp = self.by_name[("text", name)].find(q("style:text-properties"))
        get = lambda k: tp.get(q(k)) if tp is not None else None
        names = set()
        if get("fo:font-weight") == "bold":
            names.add("bold")
        if get("fo:font-style") == "italic":
            names.add("italic")
        if get("style:text-underline-style") not in (None, "none"):
            names.add("underline")
        if get("style:text-line-through-style") not in (None, "none"):
            names.add("overstrike")
        pos = get("style:text-position") or ""
        if pos.startswith("super"):
            names.add("superscript")
        if pos.startswith("sub"):
            names.add("subscript")
        return frozenset(names)


def read_chars(p, styles):
    out = []

    def walk(el, attrs):
        if el.text:
            out.extend((c, attrs) for c in el.text)
        for child in el:
            if child.tag == q("text:span"):
                walk(child, styles.attributes(child.get(q("text:style-name"))))
            elif child.tag == q("text:s"):
                out.extend((" ", attrs) for _ in range(int(child.get(q("text:c"), "1"))))
            elif child.tag == q("text:tab"):
                out.append(("\t", attrs))
            elif child.tag == q("text:line-break"):
                out.append(("\n", attrs))
            else:
                raise ValueError("unexpected element " + child.tag)
            if child.tail:
                out.extend((c, attrs) for c in child.tail)

    walk(p, frozenset())
    return out


def compare_readback(where, model, body, styles, faults):
    paras = list(body.iter(q("text:p")))
    wanted = list(model_paragraphs(model))
    if len(paras) != len(wanted):
        faults.append("%s: %d paragraphs, the model has %d" % (where, len(paras), len(wanted)))
        return
    page = styles.page()
    cell = 0.1 * page[1]
    leftmost = leftmost_column(wanted)
    origin = max(0, PAPER_EDGE - leftmost * cell)
    if abs(page[2] - (origin + leftmost * cell)) > 0.001:
        faults.append("%s: the page's left margin is %r in, its leftmost line starts at %r" % (
            where, page[2], round(origin + leftmost * cell, 3)))
    for i, (p, m) in enumerate(zip(paras, wanted)):
        got = styles.paragraph(p.get(q("text:style-name")))
        want = expected_paragraph(m, page, origin)
        for key in want:
            if got[key] != want[key]:
                faults.append("%s: paragraph %d: %s is %r, the model gives %r" % (where, i, key, got[key], want[key]))
        got_chars, want_chars = read_chars(p, styles), expected_chars(m)
        if [c for c, _ in got_chars] != [c for c, _ in want_chars]:
            faults.append("%s: paragraph %d: text %r, the model has %r" % (
                where, i, "".join(c for c, _ in got_chars), "".join(c for c, _ in want_chars)))
            continue
        for k, ((c, got_a), (_, want_a)) in enumerate(zip(got_chars, want_chars)):
            if want_a is not None and got_a != want_a:
                faults.append("%s: paragraph %d: character %d (%r) has %s, the model %s" % (
                    where, i, k, c, sorted(got_a), sorted(want_a)))
                break


def words(text, drop_prefix=False):
    text = re.sub("\x1b\\[[0-9;]*m", "", text.lstrip("\ufeff").replace("\u00ad", ""))
    return [w for w in text.split() if not (drop_prefix and w == "\u2502")]


def check(folder, name, faults):
    base = os.path.join(folder, name)
    with open(base + ".json", encoding="utf-8") as f:
        model = json.load(f)

    # The package.
    with open(base + ".odt", "rb") as f:
        head = f.read(38 + len(MIMETYPE))
    if head[30:38] != b"mimetype" or head[38:] != MIMETYPE or head[8:10] != b"\0\0":
        faults.append(name + ".odt: the mimetype is not its first entry, stored")
    with zipfile.ZipFile(base + ".odt") as z:
        if z.testzip() is not None:
            faults.append(name + ".odt: a part fails its check sum")
        parts = {n: etree.fromstring(z.read(n)) for n in z.namelist() if n.endswith(".xml")}
    listed = {e.get(q("manifest:full-path")) for e in parts["META-INF/manifest.xml"].iter(q("manifest:file-entry"))}
    for part in ("content.xml", "styles.xml", "meta.xml"):
        if part not in parts or part not in listed:
            faults.append("%s.odt: %s missing or not in the manifest" % (name, part))
    flat = etree.parse(base + "-flat.fodt").getroot()

    # LibreOffice's text against wmview's.
    with open(base + ".txt", encoding="utf-8") as f:
        want = words(f.read(), drop_prefix=True)
    for lo in ("lo/%s.txt" % name, "lo/%s-flat.txt" % name):
        path = os.path.join(folder, lo)
        if not os.path.exists(path):
            faults.append("%s: LibreOffice did not open it" % lo)
            continue
        with open(path, encoding="utf-8") as f:
            got = words(f.read())
        if got != want:
            at = next((k for k, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            faults.append("%s: word %d is %r, wmview -f text has %r (%d words against %d)" % (
                lo, at, got[at:at + 3], want[at:at + 3], len(got), len(want)))

    compare_readback(name + ".odt", model, parts["content.xml"].find(q("office:body")),
                     Styles(parts["styles.xml"], parts["content.xml"]), faults)
    compare_readback(name + "-flat.fodt", model, flat.find(q("office:body")), Styles(flat), faults)


sys.exit(fault_report.run(check, "all as the model says"))
