#!/usr/bin/env python3
"""The binary interface of libzuzuzizezaz.so against its committed description.

abidw describes the built library from its debug information, counting only
the types of the public headers; abidiff compares that description with the
committed one (libzuzuzizezaz.abi next to this file). Any change fails with
abidiff's report: a virtual function moved, added or removed (each class's
virtual table slots are recorded), a changed signature or data member, an
exported symbol added or removed.

    abi_baseline.py check  --library LIB --source-dir DIR [--output FILE]
    abi_baseline.py update --library LIB --source-dir DIR

update writes the description of LIB over the committed one, to be reviewed
as a diff (scripts/update-abi-baseline.sh builds the library first).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

BASELINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "libzuzuzizezaz.abi")

# Everything that depends on where or how the tree was built stays out: the
# library's path, the build folder, source locations, the libraries it links
# (the simulated TV's middleware or the firmware's). Type ids are hashes of
# the types, so a change shows in the diff where it happened.
ABIDW_OPTIONS = [
    "--drop-private-types",
    "--no-corpus-path",
    "--no-comp-dir-path",
    "--no-show-locs",
    "--no-elf-needed",
    "--drop-undefined-syms",
    "--type-id-style",
    "hash",
]


def describe(abidw, library, source_dir):
    """The library's description, the same for any checkout of the tree."""
    source_dir = os.path.abspath(source_dir)
    result = subprocess.run(
        [abidw, "--headers-dir", os.path.join(source_dir, "include")] + ABIDW_OPTIONS + [library],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        universal_newlines=True,
    )
    if result.returncode != 0:
        sys.exit("%s failed on %s (status %d):\n%s" % (abidw, library, result.returncode, result.stderr))
    text = result.stdout
    for prefix in {source_dir, os.path.realpath(source_dir)}:
        text = text.replace("path='%s/" % prefix, "path='")
    ordered = order_namespaces(text)
    if sorted(ordered.splitlines()) != sorted(text.splitlines()):
        sys.exit("reordering the namespace blocks of %s lost or added lines" % library)
    require_well_formed(ordered, "the description of %s" % library)
    return ordered


TOP_LEVEL = re.compile(r"^    <[^/]")
UNIT_END = "  </abi-instr>"


def order_namespaces(text):
    """Puts each translation unit's namespace blocks after its other
    declarations, in name order.

    abidw orders a unit's declarations by source location, and the path of
    the tree decides whether a block of the project's namespace comes before
    or after one of the system headers'. Which block comes first means
    nothing to the interface; the order within a namespace of one name is
    kept.
    """
    out = []
    unit = None  # top-level elements of the current unit, each a list of lines
    for line in text.splitlines(keepends=True):
        if unit is None:
            out.append(line)
            if line.startswith("  <abi-instr ") and not line.rstrip().endswith("/>"):
                unit = []
            continue
        if line.rstrip("\n") == UNIT_END:
            others = [e for e in unit if not e[0].startswith("    <namespace-decl ")]
            blocks = [e for e in unit if e[0].startswith("    <namespace-decl ")]
            blocks.sort(key=lambda e: e[0])
            for element in others + blocks:
                out.extend(element)
            out.append(line)
            unit = None
        elif TOP_LEVEL.match(line) or not unit:
            unit.append([line])
        else:
            unit[-1].append(line)
    if unit is not None:
        sys.exit("abidw's description ends inside a translation unit")
    return "".join(out)


def require_well_formed(text, name):
    try:
        ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        sys.exit("%s is not well-formed XML: %s" % (name, error))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["check", "update"])
    parser.add_argument("--library", required=True, help="the built libzuzuzizezaz.so")
    parser.add_argument("--source-dir", required=True, help="the source tree (its include/ is the public part)")
    parser.add_argument("--output", help="where to keep this build's description (default: a temporary file)")
    parser.add_argument("--abidw", default="abidw")
    parser.add_argument("--abidiff", default="abidiff")
    args = parser.parse_args()

    description = describe(args.abidw, args.library, args.source_dir)
    if args.mode == "update":
        with open(BASELINE, "w") as f:
            f.write(description)
        print("wrote %s; review it with git diff" % BASELINE)
        return 0

    if not os.path.exists(BASELINE):
        sys.exit("no committed description %s; write it with scripts/update-abi-baseline.sh" % BASELINE)
    # abidiff complains about a description it cannot parse and still finds
    # no difference, so both must be well-formed before they are compared.
    with open(BASELINE) as f:
        require_well_formed(f.read(), BASELINE)
    with tempfile.TemporaryDirectory() as scratch:
        output = args.output or os.path.join(scratch, "libzuzuzizezaz.abi")
        with open(output, "w") as f:
            f.write(description)
        # --harmless: without it abidiff lets pass what it deems harmless,
        # such as a new enumerator, and the baseline would fall behind.
        result = subprocess.run(
            [args.abidiff, "--harmless", "--no-show-locs", BASELINE, output],
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            universal_newlines=True,
        )
    if result.returncode != 0:
        print(result.stdout)
        kept = "; this build's description: %s" % args.output if args.output else ""
        print(
            "The binary interface of %s differs from %s (abidiff status %d, report above%s).\n"
            "A firmware built against the committed interface may no longer fit this library. If the\n"
            "change is deliberate, run scripts/update-abi-baseline.sh and commit the baseline's diff with it."
            % (args.library, BASELINE, result.returncode, kept)
        )
        return 1
    print("the binary interface of %s matches %s" % (args.library, BASELINE))
    return 0


if __name__ == "__main__":
    sys.exit(main())
