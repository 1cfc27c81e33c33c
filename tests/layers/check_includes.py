#!/usr/bin/env python3
"""Checks every quoted #include of the layered folders against the table of
README.md's "Layout" section: a file may include files of its own folder and
of the folders its row names, nothing else.

check_includes.py [ROOT]  -> exit 0, or 1 with one line per offending include.
"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
readme = open(os.path.join(root, "README.md"), encoding="utf-8").read()

# The table rows: | `folder/` | what | `a/`, `b/` (or -) |
section = readme.split("\n## Layout", 1)[1].split("\n## ", 1)[0]
row_re = re.compile(r"^\|\s*`([^`]+/)`\s*\|[^|]*\|([^|]*)\|\s*$", re.M)
uses = {}
for folder, allowed in row_re.findall(section):
    uses[folder] = re.findall(r"`([^`]+/)`", allowed)
if not uses:
    sys.exit("check_includes: no layer table in README.md's Layout section")

def folder_of(path):
    """The table's folder holding path (relative to root), the longest match."""
    best = None
    for f in uses:
        if path.startswith(f) and (best is None or len(f) > len(best)):
            best = f
    return best

def allowed(src_folder, target):
    if target.startswith(src_folder):
        return True
    return any(target.startswith(a) for a in uses[src_folder])

inc_re = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
problems = []
checked = 0
for folder in sorted(uses):
    top = os.path.join(root, folder)
    for dirpath, _, names in os.walk(top):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp", ".hpp", ".cc")):
                continue
            path = os.path.relpath(os.path.join(dirpath, name), root)
            src_folder = folder_of(path)
            if src_folder != folder:
                continue  # a deeper row owns it
            text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
            for n, line in enumerate(text.splitlines(), 1):
                m = inc_re.match(line)
                if not m:
                    continue
                inc = m.group(1)
                here = os.path.normpath(os.path.join(os.path.dirname(path), inc))
                target = here if os.path.exists(os.path.join(root, here)) else os.path.normpath(inc)
                if not os.path.exists(os.path.join(root, target)):
                    continue  # generated (moc) or a system header in quotes
                checked += 1
                if folder_of(target) is None and not target.startswith(folder):
                    problems.append(f"{path}:{n}: includes {target}, which is in no folder of the table")
                elif not allowed(src_folder, target):
                    problems.append(f"{path}:{n}: {src_folder} may not include {target} "
                                    f"(it may use: {', '.join(uses[src_folder]) or 'nothing else'})")

for p in problems:
    print(p)
print(f"check_includes: {checked} includes in {len(uses)} folders, {len(problems)} against the table")
sys.exit(1 if problems else 0)
