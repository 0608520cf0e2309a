#!/usr/bin/env python3
"""Lists the compile commands of a build folder whose defines hold the source or the build folder.

    scripts/check-folder-defines.py <build folder> [source folder]

Such a define makes the compile differ in every clone, so a fresh clone's build misses the compiler
cache there (and in the unity batch around it). Paths belong in dalv_build_paths (cmake/DalvBuildPaths.cmake).
Exits 1 when it finds one, 2 when the folder has no readable compile_commands.json.
"""
import json
import os
import shlex
import sys


def folder_defines(command, folders):
    """The -D arguments of one command line that hold one of the folders."""
    try:
        words = shlex.split(command)
    except ValueError:
        words = command.split()
    found = []
    for i, word in enumerate(words):
        if word == "-D" and i + 1 < len(words):
            word = "-D" + words[i + 1]
        elif not word.startswith("-D"):
            continue
        if any(folder in word for folder in folders):
            found.append(word)
    return found


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build = os.path.realpath(argv[1])
    folders = [build]
    if len(argv) == 3:
        folders.append(os.path.realpath(argv[2]))
    path = os.path.join(build, "compile_commands.json")
    try:
        with open(path, encoding="utf-8") as f:
            entries = json.load(f)
        if not isinstance(entries, list):
            raise ValueError("not a list")
    except (OSError, ValueError) as e:
        print(f"{path}: {e}", file=sys.stderr)
        return 2
    bad = 0
    for entry in entries:
        if not isinstance(entry, dict):
            continue
        command = entry.get("command")
        if command is None and isinstance(entry.get("arguments"), list):
            command = shlex.join(str(a) for a in entry["arguments"])
        if not isinstance(command, str):
            continue
        found = folder_defines(command, folders)
        if found:
            bad += 1
            print(f"{entry.get('file', '?')}: {' '.join(found)}")
    if bad:
        print(f"{bad} of {len(entries)} compiles carry the folder in a define", file=sys.stderr)
        return 1
    print(f"none of {len(entries)} compiles carries the folder in a define")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
