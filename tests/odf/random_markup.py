#!/usr/bin/python3
"""Writes a random wmwrite markup document from a seed, so that the
OpenDocument checks run over layouts, attributes and specials that no sample
combines: random_markup.py SEED [BLOCKS] > doc.wmt (BLOCKS: paragraphs and
format changes, 5 to 40 by default)"""
import random
import sys

WORDS = ("the letter order invoice paper weight grams box ream stock café "
         "über naïve déjà 12.50 3,75 total works quay mill road Überweisung "
         "A. B. (note) x-ray 1987").split()


def word(rng):
    return rng.choice(WORDS)


def marked(rng):
    """A word under one of the attributes, or a special."""
    w = word(rng)
    kind = rng.randrange(12)
    if kind == 0:
        return "{attr2:%s}" % w
    if kind == 1:
        return "{attr3:%s}" % w
    if kind == 2:
        return "{attr23:%s}" % w
    if kind == 3:
        return "{above:%s}" % w.replace(".", "")
    if kind == 4:
        return "{below:%s}" % w.replace(".", "")
    if kind == 5:
        return "{attr12:%s}" % w
    if kind == 6:
        return "{attr4}%s{/attr4}" % w
    if kind == 7:
        return w + "{byte 7}" + word(rng)  # required space
    if kind == 8:
        return w + "{byte 6}" + word(rng)  # required hyphen
    if kind == 9:
        return w + "{byte 5}" + word(rng)  # soft hyphen
    if kind == 10:
        return "{number %d}" % rng.randrange(-500, 5000)
    return w + "\\ \\ \\ " + word(rng)  # spaces a reader of XML would collapse


def prose(rng):
    parts = []
    if rng.random() < 0.2:
        parts.append("{indent %d}" % rng.randrange(1, 12))
    if rng.random() < 0.15:
        parts.append("{paramode}")
    for _ in range(rng.randrange(1, 40)):
        r = rng.random()
        if r < 0.2:
            parts.append(marked(rng))
        elif r < 0.25:
            parts.append("{tab}")
        elif r < 0.28:
            parts.append("{br}")
        else:
            parts.append(word(rng))
    return " ".join(parts)


def main():
    seed = int(sys.argv[1])
    rng = random.Random(seed)
    out = ["# random document, seed %d" % seed]
    aligned = False
    stops = []
    blocks = int(sys.argv[2]) if len(sys.argv) > 2 else rng.randrange(5, 40)
    for _ in range(blocks):
        if rng.random() < 0.25:
            left = rng.randrange(1, 20)
            right = rng.randrange(left + 20, 90)
            out.append("")
            out.append("@margins %d %d" % (left, right))
            stops = sorted(rng.sample(range(left + 2, right + 10), rng.randrange(1, 6)))
            out.append("@tabs " + " ".join(map(str, stops)))
            aligned = rng.random() < 0.6
            if aligned:
                out.append("@align " + " ".join(rng.choice(".,") for _ in stops))
            if rng.random() < 0.5:
                out.append(rng.choice(["@spacing %d" % rng.randrange(1, 4),
                                       "@half-spacing %d" % rng.randrange(1, 6)]))
            out.append("")
        if aligned and rng.random() < 0.3:
            cells = ["%d%s%02d" % (rng.randrange(0, 999), rng.choice(".,"), rng.randrange(100))
                     for _ in range(rng.randrange(1, len(stops) + 1))]
            out.append(word(rng) + "".join("{dtab}" + c for c in cells) + "{par}")
        else:
            out.append(prose(rng))
            out.append("")
    print("\n".join(out))


main()
