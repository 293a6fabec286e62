#!/usr/bin/env python3
"""The PC side's include graph by folder: files, folders, arrows between
folders, the layers they form, arrows that run upward and circles.

    include_graph.py ROOT [--layers FILE]

ROOT is tools/pc. Each source file belongs to the folder it sits in; an
include names a file by its base name (the folders' libraries export their
folders), resolved to the one file of that name under ROOT. With --layers,
FILE lists the folders lowest first, one a line ('#' starts a comment): an
arrow from a folder to one listed after it runs upward and is an error."""
import os, re, sys
from collections import defaultdict

def main(argv):
    root = argv[1]
    layers = None
    if len(argv) > 3 and argv[2] == "--layers":
        with open(argv[3]) as f:
            layers = [l.split("#")[0].strip() for l in f if l.split("#")[0].strip()]
    files = {}
    for d, _, names in os.walk(root):
        for n in names:
            if n.endswith((".cpp", ".h")):
                files.setdefault(n, []).append(os.path.relpath(os.path.join(d, n), root))
    folder = {}
    for n, paths in files.items():
        for p in paths:
            folder[p] = os.path.dirname(p) or "."
    inc = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    arrows = defaultdict(set)
    file_arrows = 0
    for p, fo in folder.items():
        with open(os.path.join(root, p), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in inc.findall(text):
            base = os.path.basename(name)
            if base not in files:
                continue
            file_arrows += 1
            to = folder[files[base][0]]
            if to != fo:
                arrows[fo].add(to)
    folders = sorted(set(folder.values()))
    # longest path from the bottom gives each folder its floor
    floor = {}
    visiting = set()
    circles = []
    def depth(f, stack):
        if f in floor:
            return floor[f]
        if f in visiting:
            circles.append(stack[stack.index(f):])  # the stack ends with f again
            return 0
        visiting.add(f)
        d = 1 + max((depth(t, stack + [t]) for t in sorted(arrows[f])), default=0)
        visiting.discard(f)
        floor[f] = d
        return d
    for f in folders:
        depth(f, [f])
    n_arrows = sum(len(v) for v in arrows.values())
    print(f"files: {len(folder)}; folders: {len(folders)}; include arrows: {file_arrows} "
          f"({n_arrows} between folders); floors: {max(floor.values(), default=0)}")
    for f in sorted(folders, key=lambda f: (floor[f], f)):
        print(f"  floor {floor[f]:2}  {f:22} -> {' '.join(sorted(arrows[f])) or '-'}")
    bad = 0
    for c in circles:
        print("circle: " + " -> ".join(c)); bad += 1
    if layers is not None:
        rank = {l: i for i, l in enumerate(layers)}
        for f in folders:
            if f not in rank:
                print(f"folder {f} is in no layer"); bad += 1
        for f, tos in arrows.items():
            for t in tos:
                if f in rank and t in rank and rank[t] > rank[f]:
                    print(f"upward: {f} -> {t}"); bad += 1
    print(f"upward arrows or circles: {bad}")
    return 1 if bad else 0

sys.exit(main(sys.argv))
