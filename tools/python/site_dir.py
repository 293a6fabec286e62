"""Prints the folder, relative to PREFIX, that this interpreter imports
installed packages from when they are installed under PREFIX.

    python3 site_dir.py PREFIX

The candidates are the interpreter's own site folders: the platlib folder of
each of its installation schemes (sysconfig) for its own base prefix, and
those site.getsitepackages() names, kept only where sys.path holds them. Of
those under PREFIX, the one with the shortest path below it wins (Debian's
interpreter: /usr/local gives lib/python3.X/dist-packages, /usr gives
lib/python3/dist-packages). A prefix the interpreter does not search gets the
standard scheme's folder (lib/python3.X/site-packages), to be put on
PYTHONPATH.
"""
import os
import site
import sys
import sysconfig


def searched_site_dirs():
    base = {"base": sys.base_prefix, "platbase": sys.base_prefix}
    found = []
    for scheme in sysconfig.get_scheme_names():
        if scheme.startswith(("nt", "osx")) or "user" in scheme or "venv" in scheme:
            continue
        found.append(sysconfig.get_path("platlib", scheme, vars=base))
    found += site.getsitepackages()
    on_path = {os.path.normpath(p) for p in sys.path if p}
    ordered = []
    for path in map(os.path.normpath, found):
        if path in on_path and path not in ordered:
            ordered.append(path)
    return ordered


def site_dir_for(prefix):
    prefix = os.path.normpath(prefix)
    below = []
    for path in searched_site_dirs():
        rel = os.path.relpath(path, prefix)
        if not rel.startswith(".."):
            below.append(rel)
    if below:
        return min(below, key=lambda rel: len(rel.split(os.sep)))
    standard = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    return os.path.relpath(standard, prefix)


if __name__ == "__main__":
    if len(sys.argv) != 2 or not os.path.isabs(sys.argv[1]):
        sys.exit("usage: site_dir.py /ABSOLUTE/PREFIX")
    print(site_dir_for(sys.argv[1]))
