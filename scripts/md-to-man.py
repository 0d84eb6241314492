#!/usr/bin/python3
"""Writes a manual page (man(7) roff) from a page of docs/ in the Markdown those pages use, so
that the page a user reads in the terminal is the same text as the one in the docs.

Usage: md-to-man.py SOURCE.md OUTPUT.1

The first line names the page, `# name(section)`. Then `##` headings are the page's sections,
`###` headings its subsections; paragraphs, lists of `- ` items (continued by indented lines),
code blocks between fences, tables of `|` rows, and in running text `code`, **bold** and
[text](link). Anything else (a heading of another level, an unclosed fence or code span, a
character without a roff name) stops with the line it is on, so that the page never comes out
silently wrong."""

import re
import sys

# The characters beyond ASCII that the docs may use, by their roff names.
ROFF_CHARACTERS = {
    "\u2212": r"\-", "\u2013": r"\(en", "\u2014": r"\(em", "\u00b5": r"\(mc",
    "\u00d7": r"\(mu", "\u2264": r"\(<=", "\u2265": r"\(>=", "\u2192": r"\(->",
    "\u2026": "...", "\u00e9": r"\('e", "\u00e4": r"\(:a", "\u00f6": r"\(:o", "\u00fc": r"\(:u",
    "\u00b0": r"\(de", "\u00a0": r"\ ",
}


class SourceError(Exception):
    pass


def escape(text, line):
    """Plain text as roff: a backslash, a hyphen (so that options keep their minus signs
    wherever they stand) and the characters beyond ASCII."""
    out = []
    for char in text:
        if char == "\\":
            out.append(r"\e")
        elif char == "-":
            out.append(r"\-")
        elif ord(char) < 128:
            out.append(char)
        elif char in ROFF_CHARACTERS:
            out.append(ROFF_CHARACTERS[char])
        else:
            raise SourceError(f"line {line}: no roff name for {char!r} (U+{ord(char):04X})")
    return "".join(out)


INLINE = re.compile(r"`([^`]*)`|\*\*(.+?)\*\*|\[([^\]]+)\]\(([^)\s]+)\)", re.S)


def inline(text, line):
    """Running text with its code spans and bold words in bold, and links as their text (with
    the target after it when that is an address of its own)."""
    out, at = [], 0
    for m in INLINE.finditer(text):
        out.append(escape(text[at:m.start()], line))
        if m.group(1) is not None:
            out.append(r"\fB" + escape(m.group(1), line) + r"\fR")
        elif m.group(2) is not None:
            out.append(r"\fB" + inline(m.group(2), line) + r"\fR")
        else:
            label, target = m.group(3), m.group(4)
            out.append(inline(label, line))
            if target.strip("<>") != label.strip("`") and "://" in target:
                out.append(" (" + escape(target, line) + ")")
        at = m.end()
    rest = text[at:]
    if "`" in rest or "**" in rest:
        raise SourceError(f"line {line}: a code span or bold text that does not close")
    out.append(escape(rest, line))
    return "".join(out)


def text_lines(roff):
    """Lines of running text: a line that would start with a control character starts with
    the zero-width \\& instead, and no line is empty (roff reads that as a paragraph break)."""
    lines = []
    for piece in roff.split("\n"):
        piece = piece.strip()
        if not piece:
            continue
        lines.append(r"\&" + piece if piece[0] in ".'" else piece)
    return lines


def table_rows(rows, line):
    """A table as tagged paragraphs: the first cell as the tag, the others, each led by its
    column's heading, as the text."""
    cells = [[cell.strip() for cell in row.strip().strip("|").split("|")] for row in rows]
    if len(cells) < 2 or not all(re.fullmatch(r":?-+:?", cell) for cell in cells[1]):
        raise SourceError(f"line {line}: a table needs a heading row and a rule below it")
    heading, body = cells[0], cells[2:]
    out = []
    for row in body:
        if len(row) != len(heading):
            raise SourceError(f"line {line}: a table row of {len(row)} cells, not {len(heading)}")
        out.append(".TP")
        out += text_lines(inline(row[0], line))
        rest = [inline(f"{name}: {cell}" if len(heading) > 2 else cell, line)
                for name, cell in zip(heading[1:], row[1:])]
        out += text_lines("; ".join(rest))
    return out


def convert(source):
    lines = source.split("\n")
    title = re.fullmatch(r"# (\S+)\((\d)\)", lines[0])
    if not title:
        raise SourceError("line 1: the page starts with '# name(section)'")
    name, section = title.groups()
    out = [f'.\\" {name}({section}), made from {name}.md by md-to-man.py: edit that, not this.',
           f'.TH {name.upper()} {section} "" "VelAPI" "User Commands"']
    i, paragraph_due = 1, False

    def start_block():
        nonlocal paragraph_due
        if paragraph_due:
            out.append(".PP")
        paragraph_due = True

    while i < len(lines):
        line, number = lines[i], i + 1
        if not line.strip():
            i += 1
        elif line.startswith("```"):
            end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith("```")), None)
            if end is None:
                raise SourceError(f"line {number}: a code block that does not close")
            start_block()
            out += [".RS 4", ".nf"]
            for code in lines[i + 1:end]:
                code = escape(code, number)
                out.append(r"\&" + code if code else "")
            out += [".fi", ".RE"]
            i = end + 1
        elif line.startswith("#"):
            heading = re.fullmatch(r"(#{2,3}) (.+)", line)
            if not heading:
                raise SourceError(f"line {number}: only ## and ### headings have a place")
            macro = ".SH" if len(heading.group(1)) == 2 else ".SS"
            out.append(f"{macro} {inline(heading.group(2), number)}")
            paragraph_due = False
            i += 1
        elif line.startswith("|"):
            end = i
            while end < len(lines) and lines[end].startswith("|"):
                end += 1
            start_block()
            out += table_rows(lines[i:end], number)
            out.append(".PP")
            paragraph_due = False
            i = end
        elif line.startswith("- "):
            # Items and the indented lines that continue them, up to a blank line.
            start_block()
            while i < len(lines) and lines[i].startswith("- "):
                item = [lines[i][2:]]
                i += 1
                while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                    item.append(lines[i])
                    i += 1
                out.append(r".IP \(bu 2")
                out += text_lines(inline("\n".join(item), number))
            out.append(".PP")
            paragraph_due = False
        else:
            end = i
            while end < len(lines) and lines[end].strip() and not re.match(r"```|#|\||- ",
                                                                            lines[end]):
                end += 1
            start_block()
            out += text_lines(inline("\n".join(lines[i:end]), number))
            i = end
    # A list or table that closes the page leaves a paragraph break with nothing after it.
    while out[-1] == ".PP":
        out.pop()
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: md-to-man.py SOURCE.md OUTPUT.1")
    source, output = sys.argv[1:]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    try:
        page = convert(text)
    except SourceError as error:
        sys.exit(f"md-to-man.py: {source}, {error}")
    with open(output, "w", encoding="ascii") as f:
        f.write(page)


if __name__ == "__main__":
    main()
