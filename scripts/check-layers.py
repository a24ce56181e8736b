#!/usr/bin/env python3
"""Checks that the includes of app/ point down by layer and that no two
folders of one layer include each other in a circle.

    scripts/check-layers.py              check the tree: lists every include that
                                         runs up a layer and every circle between
                                         folders (exit 1 on any)
    scripts/check-layers.py --graph      print the folder-to-folder includes
    scripts/check-layers.py --root DIR   check the tree of another checkout

The layers come from scripts/app-layers.txt. Headers are included by their
bare name (every folder of app/ is on the include path), so a header's place
is found by its name.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if "--root" in sys.argv[1:]:
    ROOT = os.path.abspath(sys.argv[sys.argv.index("--root") + 1])
APP = os.path.join(ROOT, "app")
TABLE = os.path.join(ROOT, "scripts", "app-layers.txt")
SOURCE_ENDINGS = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_table(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2 or not parts[1].isdigit():
                sys.exit(f"{path}:{number}: expected 'place layer', got {line!r}")
            table[parts[0]] = int(parts[1])
    return table


def place_of(relpath, table):
    """The table's entry for a file: its class family's line, else the
    innermost folder's line."""
    folder, name = os.path.split(relpath)
    stem = name.split(".", 1)[0]
    family = f"{folder}/{stem}"
    if family in table:
        return family
    while folder:
        if folder in table:
            return folder
        folder = os.path.dirname(folder)
    return None


def node_of(place):
    """Folders meet as nodes of the circle check; a class family placed on
    another layer than its folder is a node of its own layer within it."""
    return place


def scan(table):
    files = []
    for dirpath, _, names in os.walk(APP):
        for name in names:
            if name.endswith(SOURCE_ENDINGS):
                files.append(os.path.relpath(os.path.join(dirpath, name), APP))
    files.sort()
    headers = {}
    for rel in files:
        if rel.endswith(".h"):
            headers.setdefault(os.path.basename(rel), []).append(rel)
    faults = []
    edges = {}
    for rel in files:
        place = place_of(rel, table)
        if place is None:
            faults.append(f"app/{rel}: its folder has no line in scripts/app-layers.txt")
            continue
        layer = table[place]
        with open(os.path.join(APP, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                targets = headers.get(os.path.basename(m.group(1)))
                if not targets:
                    continue  # Qt, the SDK, the platform layer, generated forms
                target = targets[0]
                target_place = place_of(target, table)
                if target_place is None:
                    continue  # reported for the file itself
                target_layer = table[target_place]
                if target_layer > layer:
                    faults.append(
                        f"app/{rel}:{number}: includes {m.group(1)} of layer "
                        f"{target_layer} ({target_place}) from layer {layer} ({place})")
                a, b = folder_node(rel, place, table), folder_node(target, target_place, table)
                if a != b:
                    edges.setdefault((a, b), []).append(f"app/{rel}:{number} -> {m.group(1)}")
    return faults, edges


def folder_node(rel, place, table):
    """A file's node in the folder graph: its top folder, split by layer where
    a folder holds classes of two layers."""
    top = rel.split("/", 1)[0]
    return f"{top}:{table[place]}"


def circles(edges):
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    # Tarjan's strongly connected components.
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main():
    table = read_table(TABLE)
    faults, edges = scan(table)
    if "--graph" in sys.argv[1:]:
        for (a, b), where in sorted(edges.items()):
            print(f"{a:14s} -> {b:14s} {len(where):3d}")
        return 0
    for component in circles(edges):
        inside = set(component)
        lines = [f"  {a} -> {b}: {where[0]}" for (a, b), where in sorted(edges.items())
                 if a in inside and b in inside]
        faults.append("folders include each other in a circle: " + ", ".join(component) + "\n"
                      + "\n".join(lines))
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print("check-layers: every include of app/ points down by layer, "
          "and no circle is left between folders")
    return 0

if __name__ == "__main__":
    sys.exit(main())
