#!/usr/bin/env python3
"""Sums the step times of a build's .ninja_log by folder.

    scripts/ninja-log-summary.py build [--depth N] [--top N]

After a cold build (fresh build folder, CCACHE_DISABLE=1) the sum of the step times is close to the
CPU time the build needs, whatever -j it ran with, as long as the machine had a free core per job.
Folders are the source folders of the outputs (a target's CMakeFiles and autogen folders count to the
folder of its CMakeLists.txt), cut to --depth components.
"""
import argparse
import os
import re
import sys


def read_log(path):
    steps = {}
    with open(path, encoding="utf-8", errors="replace") as log:
        header = log.readline()
        if not header.startswith("# ninja log v"):
            sys.exit(f"{path}: not a ninja log")
        for line in log:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5:
                continue
            start, end, _mtime, output, command_hash = fields
            # A later run of the same output replaces the earlier one.
            steps[output] = (int(start), int(end), command_hash)
    # An edge with several outputs is logged once per output: count it once.
    edges = {}
    for output, (start, end, command_hash) in steps.items():
        key = (start, end, command_hash)
        edges.setdefault(key, []).append(output)
    return [(end - start, sorted(outputs)) for (start, end, _), outputs in edges.items()]


def folder_of(output, depth):
    parts = output.split("/")
    cut = len(parts) - 1
    for index, part in enumerate(parts):
        if part == "CMakeFiles" or part.endswith("_autogen"):
            cut = index
            break
    parts = parts[:cut][:depth]
    return "/".join(parts) if parts else "(top)"


def kind_of(output):
    if output.endswith((".o", ".obj")):
        if "/cmake_pch" in output:
            return "pch"
        return "compile"
    if output.endswith((".gch", ".pch")):
        return "pch"
    if "_autogen" in output or output.endswith(("mocs_compilation.cpp", ".moc")):
        return "moc/uic/rcc"
    if output.endswith((".a", ".so")) or re.search(r"\.so(\.\d+)*$", output) or "." not in os.path.basename(output):
        return "link"
    return "other"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="build folder (or its .ninja_log)")
    parser.add_argument("--depth", type=int, default=2, help="folder components to group by (default 2)")
    parser.add_argument("--top", type=int, default=10, help="longest steps to list (default 10)")
    args = parser.parse_args()
    path = args.build if os.path.isfile(args.build) else os.path.join(args.build, ".ninja_log")
    edges = read_log(path)

    total = sum(ms for ms, _ in edges) / 1000
    by_folder = {}
    by_kind = {}
    for ms, outputs in edges:
        folder = folder_of(outputs[0], args.depth)
        kind = kind_of(outputs[0])
        by_folder[folder] = by_folder.get(folder, 0) + ms / 1000
        by_kind[kind] = by_kind.get(kind, 0) + ms / 1000

    print(f"{len(edges)} steps, {total:.0f} s of step time in all")
    print("\nby kind:")
    for kind, seconds in sorted(by_kind.items(), key=lambda item: -item[1]):
        print(f"  {seconds:8.0f} s {100 * seconds / total:5.1f} %  {kind}")
    print(f"\nby folder (depth {args.depth}):")
    for folder, seconds in sorted(by_folder.items(), key=lambda item: -item[1]):
        print(f"  {seconds:8.0f} s {100 * seconds / total:5.1f} %  {folder}")
    print(f"\nlongest {args.top} steps:")
    for ms, outputs in sorted(edges, key=lambda edge: -edge[0])[: args.top]:
        print(f"  {ms / 1000:8.1f} s  {outputs[0]}")


if __name__ == "__main__":
    main()
