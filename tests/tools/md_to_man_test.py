#!/usr/bin/python3
"""The manual page maker: what it renders, and what it refuses with the line it is on rather
than let the page come out wrong. Usage: md_to_man_test.py PATH/TO/md-to-man.py"""

import os
import subprocess
import sys
import tempfile

MAKER = sys.argv[1]


def make(markdown):
    """(status, page, message) of the maker on a page of this text."""
    with tempfile.TemporaryDirectory() as folder:
        source, output = os.path.join(folder, "t.md"), os.path.join(folder, "t.1")
        with open(source, "w", encoding="utf-8") as f:
            f.write(markdown)
        result = subprocess.run([sys.executable, MAKER, source, output], capture_output=True,
                                text=True, timeout=30)
        page = open(output).read() if os.path.exists(output) else ""
        return result.returncode, page, result.stderr


def main():
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    status, page, err = make(
        "# tool(1)\n\n## NAME\n\ntool - does it\n\n## OPTIONS\n\n"
        "- `--dry-run`: **nothing** is\n  done; see [velcan.md](velcan.md).\n"
        "- `-q`: quiet.\n\n.leading dot and a back\\slash\n\n```\n.code -x\n```\n\n"
        "| A | B |\n|---|---|\n| `a1` | b1 |\n")
    expect(status == 0, f"a good page: {err}")
    for roff in (".TH TOOL 1 ", ".SH NAME", "tool \\- does it", ".SH OPTIONS", ".IP \\(bu 2",
                 "\\fB\\-\\-dry\\-run\\fR: \\fBnothing\\fR is", "done; see velcan.md.",
                 "\\&.leading dot and a back\\eslash", ".nf\n\\&.code \\-x\n.fi",
                 ".TP\n\\fBa1\\fR\nb1"):
        expect(roff in page, f"the page lacks {roff!r}:\n{page}")

    for markdown, why in (("tool(1)\n", "starts with '# name(section)'"),
                          ("# tool(1)\n\n#### deep\n", "line 3: only ## and ### headings"),
                          ("# tool(1)\n\n```\nopen\n", "line 3: a code block that does not close"),
                          ("# tool(1)\n\ntext `open\n", "line 3: a code span or bold text"),
                          ("# tool(1)\n\n\u263a\n", "line 3: no roff name for"),
                          ("# tool(1)\n\n| a | b |\n| c | d |\n", "a heading row and a rule"),
                          ("# tool(1)\n\n| a | b |\n|---|---|\n| c |\n", "a table row of 1 cells")):
        status, page, err = make(markdown)
        expect(status != 0 and why in err, f"{markdown!r}: status {status}, said {err!r}")
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
