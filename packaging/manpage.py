#!/usr/bin/python3
"""Writes a program's manual page from its --help text, so that the two never differ.

usage: manpage.py PROGRAM NAME SUMMARY VERSION OUTPUT.gz

The help text becomes the page as it stands (SYNOPSIS: its usage lines, DESCRIPTION: the
rest, kept as formatted), gzip-compressed without a time stamp as Debian wants it."""

import gzip
import subprocess
import sys


def roff(line):
    """One line of text as roff shows it literally."""
    line = line.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + line if line.startswith((".", "'")) else line


def page(name, summary, version, help_text):
    lines = help_text.rstrip("\n").split("\n")
    # The usage line and the lines that go on with it (another form of the command, or more
    # of its options in brackets).
    usage = []
    while lines and (lines[0].startswith("usage:") if not usage else
                     lines[0].startswith(" ") and lines[0].strip().startswith(("[", name))):
        usage.append(lines.pop(0))
    out = ['.TH %s 1 "" "KelvoExplorer %s" "User Commands"' % (name.upper(), version),
           ".SH NAME", "%s \\- %s" % (name, roff(summary)), ".SH SYNOPSIS", ".nf"]
    out += [roff(u[len("usage: "):] if u.startswith("usage: ") else u.strip()) for u in usage]
    out += [".fi", ".SH DESCRIPTION", ".nf"]
    out += [roff(line) for line in lines]
    out += [".fi", ".SH SEE ALSO", "The user guides in /usr/share/kelvoexplorer."]
    return "\n".join(out) + "\n"


def main():
    program, name, summary, version, output = sys.argv[1:6]
    done = subprocess.run([program, "--help"], capture_output=True, text=True, check=True)
    with open(output, "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
            z.write(page(name, summary, version, done.stdout).encode("utf-8"))


if __name__ == "__main__":
    main()
