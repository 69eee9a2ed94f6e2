#!/usr/bin/env python3
"""The include graph of src/: no file includes one of a higher layer, and no files include
each other in a circle. The layers, lowest first: platform, support, then analysis and
libread (which know nothing of each other), objout, driver, and main.cpp at the top. Prints
every include that breaks a rule and exits 1; prints the folder graph and exits 0 when none
does."""
import os
import re
import sys

LAYERS = {"platform": 0, "support": 1, "analysis": 2, "libread": 2, "objout": 3, "driver": 4, "": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    root = os.path.normpath(root)
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith((".h", ".cpp")):
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    files[path] = INCLUDE.findall(f.read())
    faults = []
    arrows = set()
    for path, includes in sorted(files.items()):
        layer = path.split("/")[0] if "/" in path else ""
        for included in includes:
            if included not in files:
                continue  # a header of the build's own (nlohmann/json.hpp) or of the system
            target = included.split("/")[0] if "/" in included else ""
            if layer != target:
                arrows.add((layer or "main", target or "main"))
            if LAYERS.get(target, 99) > LAYERS.get(layer, -1) or (
                    LAYERS.get(target) == LAYERS.get(layer) and target != layer):
                faults.append(f"{path} includes {included}: from a lower layer to a higher one")
    # Circles among the files: a depth-first search that finds an edge back to the path.
    state = {}
    stack = []

    def visit(path):
        state[path] = "open"
        stack.append(path)
        for included in files[path]:
            if included not in files:
                continue
            if state.get(included) == "open":
                circle = stack[stack.index(included):] + [included]
                faults.append("circle: " + " -> ".join(circle))
            elif included not in state:
                visit(included)
        stack.pop()
        state[path] = "done"

    sys.setrecursionlimit(10000)
    for path in sorted(files):
        if path not in state:
            visit(path)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(files)} files, no include upwards, no circle; folders:")
    for source, target in sorted(arrows):
        print(f"  {source} -> {target}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
