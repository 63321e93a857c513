#!/usr/bin/env python3
"""Holds every #include of the tree to the layer table of ARCHITECTURE.md.

Every row of the table headed "| Folder | Role | May depend on |" whose first
cell is a folder (or a file) in backquotes is a rule: the C++ files below it,
those of a more specific row excepted, may include the files of their own row
and of the rows that its "May depend on" cell names in backquotes, nothing
else of the tree. Headers outside the tree (the standard library, the system's
libraries) are not the table's business.

Linking each layer only downward cannot see an upward #include, since every
header is reached from the same include roots; this check can.

Usage: check_includes.py [REPOSITORY]   (default: the folder above this script)
Exit status 0 when every include follows the table, 1 otherwise, each broken
rule on a line of its own on standard error.
"""

import os
import re
import sys

TABLE_FILE = "ARCHITECTURE.md"
HEADER = ("Folder", "May depend on")
# The include roots of the build: src/ for every target, the repository's top
# for the instance's libraries ("instance/http/listener.hpp").
INCLUDE_ROOTS = ("src", "")
CXX_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".inc", ".cpp.in", ".hpp.in")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
QUOTED = re.compile(r"`([^`]+)`")


class TableError(Exception):
    pass


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def read_rules(text):
    """The rows of the layer table as {folder: [folders it may include]}."""
    lines = text.splitlines()
    for start, line in enumerate(lines):
        header = cells(line) if line.startswith("|") else []
        if header and header[0] == HEADER[0] and HEADER[1] in header:
            break
    else:
        raise TableError(f'no table headed "| {HEADER[0]} | ... | {HEADER[1]} |"')
    depends_column = header.index(HEADER[1])
    rules = {}
    for line in lines[start + 2 :]:
        if not line.startswith("|"):
            break
        row = cells(line)
        folder = QUOTED.fullmatch(row[0])
        if folder is None or depends_column >= len(row):
            continue
        rules[folder.group(1)] = QUOTED.findall(row[depends_column])
    for folder, allowed in rules.items():
        for name in allowed:
            if name not in rules:
                raise TableError(f"the row of {folder} names `{name}`, which is no row of the table")
    return rules


def row_of(path, rules):
    """The most specific row covering `path` (relative, with / separators)."""
    best = None
    for folder in rules:
        covers = path.startswith(folder) if folder.endswith("/") else path == folder
        if covers and (best is None or len(folder) > len(best)):
            best = folder
    return best


def is_cxx(name):
    return name.endswith(CXX_SUFFIXES)


def source_files(repository, rules):
    """Every C++ file below the top folders that the table's rows lie in."""
    tops = sorted({folder.split("/")[0] for folder in rules})
    for top in tops:
        base = os.path.join(repository, top)
        if os.path.isfile(base):
            yield top
            continue
        for directory, subdirectories, names in os.walk(base):
            subdirectories.sort()
            for name in sorted(names):
                if is_cxx(name):
                    yield os.path.relpath(os.path.join(directory, name), repository).replace(
                        os.sep, "/"
                    )


def resolve(repository, including, delimiter, name):
    """The tree's file that an include reaches, as the compiler finds it, or None."""
    candidates = []
    if delimiter == '"':
        candidates.append(os.path.join(os.path.dirname(including), name))
    candidates += [os.path.join(root, name) for root in INCLUDE_ROOTS]
    for candidate in candidates:
        relative = os.path.normpath(candidate).replace(os.sep, "/")
        if not relative.startswith("../") and os.path.isfile(os.path.join(repository, relative)):
            return relative
    return None


def describe(allowed):
    return "only " + (", ".join(allowed) if allowed else "its own files")


def check_file(repository, path, rules):
    own = row_of(path, rules)
    if own is None:
        return [f"{path}: no row of the table in {TABLE_FILE} covers it"]
    broken = []
    with open(os.path.join(repository, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, start=1):
            match = INCLUDE_LINE.match(line)
            if match is None:
                continue
            delimiter, name = match.groups()
            closing = ">" if delimiter == "<" else '"'
            target = resolve(repository, path, delimiter, name)
            if target is None:
                continue
            reached = row_of(target, rules)
            if reached == own or reached in rules[own]:
                continue
            where = reached if reached is not None else f"{target}, which no row covers"
            broken.append(
                f"{path}:{number}: #include {delimiter}{name}{closing} reaches {where}, "
                f"but {own} may include {describe(rules[own])} ({TABLE_FILE})"
            )
    return broken


def main(arguments):
    repository = arguments[1] if len(arguments) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__))
    )
    try:
        with open(os.path.join(repository, TABLE_FILE), encoding="utf-8") as table:
            rules = read_rules(table.read())
        for folder in rules:
            if not os.path.exists(os.path.join(repository, folder)):
                raise TableError(f"{folder} is a row of the table but not in the tree")
    except (OSError, TableError) as error:
        print(f"check-includes: {TABLE_FILE}: {error}", file=sys.stderr)
        return 1
    broken = []
    files = 0
    for path in source_files(repository, rules):
        files += 1
        broken += check_file(repository, path, rules)
    for line in broken:
        print(line, file=sys.stderr)
    if broken:
        print(f"check-includes: {len(broken)} include(s) break the layer table", file=sys.stderr)
        return 1
    print(f"check-includes: the includes of {files} files follow the layer table")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
