"""What a document is made of, as wmfilter.Document.paragraphs() gives it.

Lengths are in twips (1/1440 inch). Names of attributes, special
characters and paragraph modes are those of wmview's JSON and docs/presentation.md.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Union

from . import _core


@dataclass(frozen=True, slots=True)
class TabStop:
    """A tab stop of the layout."""

    position: int
    """From the left edge, in twips."""
    aligned: bool
    """True for a stop that aligns on a character (a decimal tab)."""
    align_char: str
    """The character an aligned stop lines up on; "" for a plain stop."""
    leader: int


@dataclass(frozen=True, slots=True)
class Layout:
    """The layout in force for a paragraph."""

    left_margin: int
    right_margin: int
    """From the left edge, in twips."""
    indent: int
    line_spacing: int
    tabs: tuple[TabStop, ...]


@dataclass(frozen=True, slots=True)
class Run:
    """Text with the same attributes throughout."""

    text: str
    """The document's bytes, one character each (Latin-1)."""
    attributes: frozenset[str]
    """Names such as "bold", "underline", "superscript"."""
    mode: str = "normal"
    """The paragraph mode in force: "normal" or "set off"."""


@dataclass(frozen=True, slots=True)
class Special:
    """A special character: "tab", "required space", "line break", ..."""

    name: str
    code: int
    mode: str = "normal"

    @property
    def text(self) -> str:
        """What it stands for in plain text ("\\t" for a tab)."""
        return _SPECIAL_TEXT.get(self.code, "")


Item = Union[Run, Special]


@dataclass(frozen=True, slots=True)
class Paragraph:
    """One paragraph (or one piece of a paragraph too long to hold at once)."""

    index: int
    """0 for the document's first."""
    items: tuple[Item, ...]
    layout: Layout
    break_type: str
    """"paragraph", "end of data" (the data ended it), or "continues"
    (a piece that the next paragraph continues)."""

    @property
    def runs(self) -> tuple[Run, ...]:
        """The text runs, without the special characters."""
        return tuple(i for i in self.items if isinstance(i, Run))

    @property
    def text(self) -> str:
        """The plain text: the runs, with each special character as its text."""
        return "".join(i.text for i in self.items)

    @property
    def mode(self) -> str:
        """"set off" when any of its lines is set off, else "normal"."""
        return "set off" if any(i.mode == "set off" for i in self.items) else "normal"


@dataclass(frozen=True, slots=True)
class Chunk:
    """One chunk of a chunked read (one VwStreamRead), with its restart point."""

    index: int
    point: bytes
    """The 156 bytes a viewer keeps to read this chunk again."""
    position: int
    """The stream position held in the point."""
    end_of_data: bool
    characters: int
    preview: str


_SPECIAL_TEXT = {code: text for code, (_, text) in _core.SPECIALS.items()}
_BREAKS = {
    _core.BREAK_PARAGRAPH: "paragraph",
    _core.BREAK_END: "end of data",
    _core.BREAK_CONTINUES: "continues",
}


class ModelBuilder:
    """Turns the core's tuples into the model, sharing what repeats."""

    def __init__(self) -> None:
        self._attributes: dict[int, frozenset[str]] = {}
        self._last_layout: tuple | None = None
        self._layout: Layout | None = None

    def _names(self, bits: int) -> frozenset[str]:
        names = self._attributes.get(bits)
        if names is None:
            names = frozenset(name for code, name in _core.ATTRIBUTES.items() if bits >> code & 1)
            self._attributes[bits] = names
        return names

    def _layout_of(self, raw: tuple) -> Layout:
        if raw != self._last_layout:
            left, right, indent, spacing, tabs = raw
            self._layout = Layout(
                left, right, indent, spacing,
                tuple(TabStop(pos, kind == _core.TAB_ALIGNED, chr(char) if char else "", leader)
                      for pos, kind, char, leader in tabs))
            self._last_layout = raw
        assert self._layout is not None
        return self._layout

    def paragraph(self, raw: tuple) -> Paragraph:
        index, break_type, layout, raw_items = raw
        modes = _core.MODES
        items: list[Item] = []
        for item in raw_items:
            if len(item) == 3:
                text, bits, mode = item
                items.append(Run(text, self._names(bits), modes.get(mode, "normal")))
            else:
                code, mode = item
                name = _core.SPECIALS.get(code, ("unknown", ""))[0]
                items.append(Special(name, code, modes.get(mode, "normal")))
        return Paragraph(index, tuple(items), self._layout_of(layout), _BREAKS.get(break_type, "paragraph"))
