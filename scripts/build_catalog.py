#!/usr/bin/env python3
"""Writes the shipped game catalog, resources/games.json, from resources/catalog/games.tsv.

The source lists one game a line (name, exe, id, and for the later of two games that run
under one exe name, the earlier game's name; see the comment at its top). Every line is
checked first; when any is wrong, all problems are printed with their line
numbers and nothing is written. The catalog is written in the game list file format:
two-space indentation, ASCII only with lower-case \\u escapes, CR LF line breaks and no
line break after the closing bracket, so a stored game list seeded from it already has
the layout the launcher itself writes.

Usage: scripts/build_catalog.py [--source TSV] [--output JSON]
"""

import argparse
import json
import os
import re
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
DEFAULT_SOURCE = REPO / "resources" / "catalog" / "games.tsv"
DEFAULT_OUTPUT = REPO / "resources" / "games.json"

HEADER = ["name", "exe", "id", "shares exe with"]
# Fields every game line has; the last header field is optional.
REQUIRED_FIELDS = 3
SLUG = re.compile(r"[a-z0-9]+(-[a-z0-9]+)*")
# Characters Windows refuses in a file name; an exe name is a bare file name.
NOT_IN_FILE_NAME = set('<>:"/\\|?*')
# C0 controls, DEL and C1 controls: never part of a title or a file name.
CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")


class SourceError(Exception):
    """Every problem found in the source, each naming its file and line."""

    def __init__(self, problems):
        super().__init__("\n".join(problems))
        self.problems = problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, default=DEFAULT_SOURCE, help="the games TSV")
    parser.add_argument("--output", type=Path, default=DEFAULT_OUTPUT, help="the catalog to write")
    args = parser.parse_args(argv)
    try:
        records = read_catalog_source(args.source)
    except SourceError as error:
        for problem in error.problems:
            print(problem, file=sys.stderr)
        print(f"{args.output} not written: {len(error.problems)} problem(s) in {args.source}",
              file=sys.stderr)
        return 1
    try:
        write_atomically(args.output, format_game_list(records).encode("ascii"))
    except OSError as error:
        print(f"cannot write {args.output}: {error.strerror or error}", file=sys.stderr)
        return 1
    print(f"wrote {len(records)} games to {args.output}")
    return 0


def read_catalog_source(path):
    """The catalog records of the TSV at `path`, in its order; raises SourceError."""
    try:
        text = path.read_bytes().decode("utf-8")
    except OSError as error:
        raise SourceError([f"{path}: cannot read: {error.strerror or error}"])
    except UnicodeDecodeError as error:
        line = error.object[:error.start].count(b"\n") + 1
        raise SourceError([f"{path}:{line}: not UTF-8 text ({error.reason})"])
    if text.startswith("\ufeff"):
        raise SourceError([f"{path}:1: starts with a byte-order mark; save it as plain UTF-8"])

    checker = SourceChecker(path)
    records = []
    header_seen = False
    for number, line in enumerate(text.splitlines(), start=1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if not header_seen:
            header_seen = True
            if fields != HEADER:
                checker.problem(number, "the first line that is not a comment must be the header "
                                        + "<tab>".join(HEADER))
            continue
        record = checker.check_game(number, fields)
        if record is not None:
            records.append(record)
    if not header_seen:
        checker.problem(1, "no header line and no games")
    if checker.problems:
        raise SourceError(checker.problems)
    return records


class ExeUse:
    """The first game line that uses an exe name, and the line that declared sharing it."""

    def __init__(self, line, exe, name):
        self.line = line
        self.exe = exe
        self.name = name
        self.shared_by = None


class SourceChecker:
    """Checks game lines one by one and remembers what earlier lines used."""

    def __init__(self, path):
        self.path = path
        self.problems = []
        self.first_with_exe = {}  # lower-cased exe name -> ExeUse of the first line with it
        self.line_of_id = {}    # id -> line
        self.previous = None    # (line, name) of the last game line

    def problem(self, number, message):
        self.problems.append(f"{self.path}:{number}: {message}")

    def check_game(self, number, fields):
        """The catalog record for one game line, or None after noting its problems."""
        if not REQUIRED_FIELDS <= len(fields) <= len(HEADER):
            self.problem(number, f"expected {REQUIRED_FIELDS} tab-separated fields (name, exe, id) "
                                 f"and an optional fourth ({HEADER[-1]}), found {len(fields)}")
            return None
        count_before = len(self.problems)
        for label, value in zip(HEADER, fields):
            self.check_field_text(number, label, value)
        if len(self.problems) > count_before:
            return None
        name, exe, game_id = fields[:REQUIRED_FIELDS]
        shares_with = fields[REQUIRED_FIELDS] if len(fields) > REQUIRED_FIELDS else None
        self.check_order(number, name)
        self.check_exe(number, name, exe, shares_with)
        steam_id = self.check_id(number, game_id)
        if len(self.problems) > count_before:
            return None
        # Key order matters: the launcher keeps records' keys in file order.
        return {"name": name, "exe": exe, "appId": game_id, "steamId": steam_id, "icon": None}

    def check_field_text(self, number, label, value):
        if not value:
            self.problem(number, f"the {label} field is empty")
        elif value != value.strip():
            self.problem(number, f"the {label} field {value!r} starts or ends with white space")
        elif CONTROL.search(value):
            self.problem(number, f"the {label} field {value!r} holds a control character")

    def check_order(self, number, name):
        if self.previous is not None:
            previous_line, previous_name = self.previous
            if name.casefold() == previous_name.casefold():
                self.problem(number, f'"{name}" is already listed on line {previous_line}')
            elif name.casefold() < previous_name.casefold():
                self.problem(number, f'"{name}" is out of order: it sorts before '
                                     f'"{previous_name}" on line {previous_line}')
        self.previous = (number, name)

    def check_exe(self, number, name, exe, shares_with):
        if not exe.lower().endswith(".exe") or len(exe) == len(".exe"):
            self.problem(number, f'exe "{exe}" is not a file name ending in ".exe"')
            return
        if NOT_IN_FILE_NAME & set(exe):
            self.problem(number, f'exe "{exe}" is not a bare file name '
                                 f'(none of {"".join(sorted(NOT_IN_FILE_NAME))} may appear)')
            return
        key = exe.lower()
        earlier = self.first_with_exe.get(key)
        if earlier is None:
            self.first_with_exe[key] = ExeUse(number, exe, name)
            if shares_with is not None:
                self.problem(number, f'declares that it shares its exe name with "{shares_with}", '
                                     f'but no earlier line uses exe "{exe}"')
        elif shares_with is None:
            self.problem(number, f'exe "{exe}" is already listed on line {earlier.line} as '
                                 f'"{earlier.exe}" (exe names are compared ignoring letter case); '
                                 f'if both games really run under this name, name "{earlier.name}" '
                                 f'in the {HEADER[-1]} field')
        elif earlier.shared_by is not None:
            self.problem(number, f'exe "{exe}" is already shared by "{earlier.name}" (line '
                                 f'{earlier.line}) and the game on line {earlier.shared_by}; '
                                 f'at most two games share one exe name')
        elif shares_with != earlier.name:
            self.problem(number, f'declares that it shares its exe name with "{shares_with}", but '
                                 f'exe "{exe}" is first listed on line {earlier.line} by '
                                 f'"{earlier.name}"')
        else:
            earlier.shared_by = number

    def check_id(self, number, game_id):
        """The Steam app id as an integer, or None for a slug."""
        if game_id in self.line_of_id:
            self.problem(number, f'id "{game_id}" is already used on line {self.line_of_id[game_id]}')
        self.line_of_id.setdefault(game_id, number)
        if game_id.isascii() and game_id.isdigit():
            if game_id.startswith("0"):
                self.problem(number, f'Steam app id "{game_id}" must be a positive number '
                                     f'without leading zeros')
                return None
            return int(game_id)
        if not SLUG.fullmatch(game_id):
            self.problem(number, f'id "{game_id}" is neither a Steam app id (digits) nor a slug '
                                 f'(lower-case letters, digits and single hyphens)')
        return None


def format_game_list(records):
    """`records` in the game list file format."""
    text = json.dumps(records, indent=2, ensure_ascii=True)
    # json.dumps leaves DEL as it is; the format escapes everything outside space..tilde.
    # Raw line feeds occur only between members: inside text they are escaped as \n.
    return text.replace("\x7f", "\\u007f").replace("\n", "\r\n")


def write_atomically(path, data):
    """Writes `data` to a new file beside `path`, then puts it in `path`'s place, so an
    interrupted run never leaves a cut catalog behind."""
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.with_name(path.name + ".tmp")
    try:
        with open(temporary, "wb") as file:
            file.write(data)
        os.replace(temporary, path)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
