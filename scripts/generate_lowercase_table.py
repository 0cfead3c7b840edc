#!/usr/bin/env python3
"""Writes support/lowercase_table.cc, the Unicode data that support/lowercase.cc uses.

The table holds the full lower-case mapping of the Unicode Character Database without
any language's special rules: the simple mappings of UnicodeData.txt, overridden by the
unconditional lower-case entries of SpecialCasing.txt (U+0130 becomes "i" + U+0307),
plus what the one language-independent condition, Final_Sigma, needs: the Cased and
Case_Ignorable properties of DerivedCoreProperties.txt and the final form of U+03A3.
The data comes from Debian's unicode-data package.

Simple mappings are stored as runs of code points that map by the same distance, taking
every code point (A..Z) or every second one (U+0100, U+0102, ...), so about 1 400
mappings fit in a few hundred entries.

Usage: scripts/generate_lowercase_table.py [--data DIR] [--output FILE | --check FILE]
--check compares FILE with what would be written and exits 1 when they differ.
"""

import argparse
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
DEFAULT_DATA = Path("/usr/share/unicode")
DEFAULT_OUTPUT = REPO / "support" / "lowercase_table.cc"
CAPITAL_SIGMA = 0x03A3
MAX_RUN = 0xFFFF  # a run's count is kept in 16 bits
MAX_EXPANSION = 3  # the room of Expansion::lower in support/lowercase_table.h


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", type=Path, default=DEFAULT_DATA,
                        help="folder of UnicodeData.txt, SpecialCasing.txt, DerivedCoreProperties.txt")
    target = parser.add_mutually_exclusive_group()
    target.add_argument("--output", type=Path, default=DEFAULT_OUTPUT, help="the file to write")
    target.add_argument("--check", type=Path, help="the file to compare, written by this script")
    args = parser.parse_args(argv)
    try:
        text = table_source(args.data)
    except (OSError, ValueError) as error:
        print(f"cannot make the lower-case table from {args.data}: {error}", file=sys.stderr)
        return 1
    if args.check is not None:
        try:
            current = args.check.read_text(encoding="utf-8")
        except OSError as error:
            print(f"cannot read {args.check}: {error.strerror or error}", file=sys.stderr)
            return 1
        if current != text:
            print(f"{args.check} differs from what {Path(__file__).name} writes from {args.data}; "
                  f"run scripts/{Path(__file__).name} and commit the result", file=sys.stderr)
            return 1
        print(f"{args.check} matches {args.data}")
        return 0
    args.output.write_text(text, encoding="utf-8")
    print(f"wrote {args.output}")
    return 0


def data_lines(path):
    """The fields of each data line of a UCD file, comments and blanks left out."""
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        line = line.split("#", 1)[0].strip()
        if line:
            yield number, [field.strip() for field in line.split(";")]


def code_points(field):
    return [int(item, 16) for item in field.split()]


def unicode_version(path):
    """The version the first line of a UCD file names ("# DerivedCoreProperties-15.0.0.txt")."""
    first = path.read_text(encoding="utf-8").split("\n", 1)[0]
    return first.rsplit("-", 1)[-1].removesuffix(".txt") if "-" in first else "unknown"


def simple_lower(data):
    """Code point -> simple lower-case code point, from UnicodeData.txt."""
    mapping = {}
    # Ranges given by their first and last lines (CJK, Hangul...) have no mappings.
    for number, fields in data_lines(data / "UnicodeData.txt"):
        if len(fields) < 14:
            raise ValueError(f"UnicodeData.txt:{number}: {len(fields)} fields where 15 belong")
        cp = int(fields[0], 16)
        if fields[13]:
            mapping[cp] = int(fields[13], 16)
    return mapping


def special_lower(data):
    """The unconditional full lower-case mappings that differ from the simple ones, and the
    final form of capital sigma; refuses any other language-independent condition."""
    unconditional = {}
    final_sigma = None
    for number, fields in data_lines(data / "SpecialCasing.txt"):
        cp, lower, conditions = code_points(fields[0])[0], code_points(fields[1]), fields[4]
        if not conditions:
            unconditional[cp] = lower
            continue
        words = conditions.split()
        if any(word.islower() for word in words):
            continue  # a language's rule (tr, az, lt): the root locale keeps none of them
        if words == ["Final_Sigma"] and cp == CAPITAL_SIGMA and len(lower) == 1:
            final_sigma = lower[0]
            continue
        raise ValueError(f"SpecialCasing.txt:{number}: condition {conditions!r} is not supported")
    if final_sigma is None:
        raise ValueError("SpecialCasing.txt holds no Final_Sigma mapping of U+03A3")
    return unconditional, final_sigma


def derived_property(data, name):
    """The sorted code points with the property `name` in DerivedCoreProperties.txt."""
    points = []
    for _, fields in data_lines(data / "DerivedCoreProperties.txt"):
        if len(fields) >= 2 and fields[1] == name:
            first, _, last = fields[0].partition("..")
            points.extend(range(int(first, 16), int(last or first, 16) + 1))
    if not points:
        raise ValueError(f"DerivedCoreProperties.txt holds no {name} code points")
    return sorted(points)


def ranges_of(points):
    """Sorted code points as [first, last] ranges of consecutive ones."""
    ranges = []
    for cp in points:
        if ranges and ranges[-1][1] == cp - 1:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return ranges


def runs_of(mapping):
    """Single code point mappings as (first, count, stride, delta) runs, spans disjoint."""
    runs = []
    for cp in sorted(mapping):
        delta = mapping[cp] - cp
        if runs:
            first, count, stride, run_delta = runs[-1]
            last = first + (count - 1) * stride
            step = cp - last
            if run_delta == delta and count < MAX_RUN and (
                    (count == 1 and step in (1, 2)) or (count > 1 and step == stride)):
                runs[-1] = (first, count + 1, step, delta)
                continue
        runs.append((cp, 1, 1, delta))
    return runs


def table_source(data):
    simple = simple_lower(data)
    unconditional, final_sigma = special_lower(data)
    single = dict(simple)
    multiple = {}
    for cp, lower in unconditional.items():
        if len(lower) == 1:
            single[cp] = lower[0]
        else:
            single.pop(cp, None)
            multiple[cp] = lower
    single = {cp: lower for cp, lower in single.items() if cp != lower}
    longest = max((len(lower) for lower in multiple.values()), default=1)
    runs = runs_of(single)
    cased = ranges_of(derived_property(data, "Cased"))
    ignorable = ranges_of(derived_property(data, "Case_Ignorable"))
    version = unicode_version(data / "DerivedCoreProperties.txt")

    def hex_cp(cp):
        return f"0x{cp:04X}"

    def range_lines(ranges):
        items = [f"{{{hex_cp(a)}, {hex_cp(b)}}}" for a, b in ranges]
        return wrap(items)

    out = [
        "// Written by scripts/generate_lowercase_table.py from the Unicode Character Database",
        f"// {version} (Debian's unicode-data). Do not edit; run the script again instead.",
        "",
        '#include "support/lowercase_table.h"',
        "",
        "namespace spindrel::lowercase_table {",
        "",
        f"// {len(single)} code points that map to one other code point.",
        "const Run kRuns[] = {",
    ]
    out += wrap([f"{{{hex_cp(first)}, {count}, {stride}, {delta}}}"
                 for first, count, stride, delta in runs])
    out += [
        "};",
        f"const std::size_t kRunCount = {len(runs)};",
        "",
        "// Code points whose lower-case form is more than one code point.",
        "const Expansion kExpansions[] = {",
    ]
    if longest > MAX_EXPANSION:
        raise ValueError(f"a lower-case mapping of {longest} code points; the table keeps "
                         f"{MAX_EXPANSION}")
    out += wrap([f"{{{hex_cp(cp)}, {len(lower)}, {{{', '.join(hex_cp(c) for c in lower)}}}}}"
                 for cp, lower in sorted(multiple.items())])
    out += [
        "};",
        f"const std::size_t kExpansionCount = {len(multiple)};",
        "",
        f"const char32_t kCapitalSigma = {hex_cp(CAPITAL_SIGMA)};",
        f"const char32_t kFinalSigma = {hex_cp(final_sigma)};",
        "",
        "// Cased: letters with a case, and those that count as such (Other_Lowercase...).",
        "const Range kCased[] = {",
    ]
    out += range_lines(cased)
    out += [
        "};",
        f"const std::size_t kCasedCount = {len(cased)};",
        "",
        "// Case_Ignorable: marks, format characters, modifiers and word-inner punctuation.",
        "const Range kCaseIgnorable[] = {",
    ]
    out += range_lines(ignorable)
    out += [
        "};",
        f"const std::size_t kCaseIgnorableCount = {len(ignorable)};",
        "",
        "}  // namespace spindrel::lowercase_table",
        "",
    ]
    return "\n".join(out)


def wrap(items, width=96):
    """Items separated by ", " in lines of at most `width` characters, indented by two."""
    lines, line = [], ""
    for item in items:
        piece = item + ","
        if line and len(line) + 1 + len(piece) > width - 2:
            lines.append("  " + line)
            line = piece
        else:
            line = f"{line} {piece}" if line else piece
    if line:
        lines.append("  " + line)
    return lines


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
