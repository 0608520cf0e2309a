#!/usr/bin/env python3
"""Checks a configured build folder's unity batches against cmake/UnityApart.txt and cmake/UnityLast.txt.

    scripts/unity-check.py build [--suggest]

Fails when a batch holds both sources of an apart pair or has a source after one of UnityLast.txt.
--suggest also lists, for each target, pairs of its sources that both define a file-local name (unnamed
namespace, file-scope static, macro, using-declaration of another entity) and are not yet apart, and
sources with a using-directive that reaches past their end not yet in UnityLast.txt. The name scan is
rough (no preprocessor); a compile of the batches is the last word.
"""
import argparse
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

KEYWORDS = set("""if for while switch return sizeof alignof decltype static_assert catch operator new delete
case default else do const constexpr static inline auto void int bool char double float unsigned signed long
short struct class enum using namespace typename template noexcept override final public private protected
explicit std size_t uint8_t uint16_t uint32_t uint64_t int32_t int64_t TEST TEST_F TEST_P
INSTANTIATE_TEST_SUITE_P""".split())


def read_list(name):
    with open(os.path.join(TOP, "cmake", name), encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def targets(build):
    """target -> {"batches": {file: [sources]}, "alone": [sources]}, sources relative to the top folder."""
    found = {}
    rule = re.compile(r"build (\S+\.o): (?:C|CXX)_COMPILER__(\S+?)_\w+ (\S+)")
    with open(os.path.join(build, "build.ninja"), encoding="utf-8") as f:
        for line in f:
            m = rule.match(line)
            if not m:
                continue
            target, source = m.group(2), m.group(3)
            if not os.path.isabs(source):
                source = os.path.join(build, source)
            entry = found.setdefault(target, {"batches": {}, "alone": []})
            if "/Unity/" in source:
                with open(source, encoding="utf-8") as batch:
                    entry["batches"][source] = [os.path.relpath(i, TOP) for i in
                                                re.findall(r'^#include "(.*)"', batch.read(), re.M)]
            else:
                entry["alone"].append(os.path.relpath(source, TOP))
    return found


def strip(text):
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r'R"(\w*)\((.*?)\)\1"', '""', text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(\\.|[^'\\\n])*'", "''", text)
    return text


def local_names(path):
    """name -> set of what it is: "def", "macro" or the entity a using-declaration or alias names."""
    raw = open(path, encoding="utf-8", errors="replace").read()
    names = {}
    for m in re.finditer(r"^\s*#\s*define\s+(\w+)", raw, re.M):
        names.setdefault(m.group(1), set()).add("macro")
    text = re.sub(r"^\s*#[^\n]*", "", strip(raw), flags=re.M)
    stack, last, leaks = [], 0, False
    for token in re.finditer(r"namespace\s*\{|namespace\s+[\w:]+\s*\{|\{|\}|;", text):
        statement = text[last:token.start()].strip()
        mark = token.group(0)
        scope = stack[-1] if stack else "file"
        if "block" not in stack and re.match(r"using\s+namespace\s+[\w:]+$", statement):
            leaks = True
        local = "anon" in stack and "block" not in stack
        if scope in ("anon", "ns", "file") and (local or re.match(r"static\b", statement)) and statement:
            alias = re.match(r"namespace\s+(\w+)\s*=\s*([\w:]+)", statement)
            used = re.match(r"using\s+(?:typename\s+)?([\w:]+::(\w+))$", statement)
            kind = re.match(r"(?:template\s*<[^{;]*?>\s*)?(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)", statement)
            typedef = re.match(r"using\s+(\w+)\s*=", statement)
            if alias:
                names.setdefault(alias.group(1), set()).add(alias.group(2).lstrip(":"))
            elif used:
                names.setdefault(used.group(2), set()).add(used.group(1).lstrip(":"))
            elif kind:
                names.setdefault(kind.group(1), set()).add("def")
            elif typedef:
                names.setdefault(typedef.group(1), set()).add("def")
            elif not statement.startswith(("using", "namespace")):
                head = statement
                if mark != "{" or "(" in statement or "=" in statement:
                    head = re.split(r"[(=\[{]", statement, maxsplit=1)[0]
                ids = [i for i in re.findall(r"[A-Za-z_]\w*", head) if i not in KEYWORDS]
                if ids:
                    names.setdefault(ids[-1], set()).add("def")
        if mark.startswith("namespace"):
            stack.append("anon" if re.match(r"namespace\s*\{", mark) else "ns")
        elif mark == "{":
            stack.append("block")
        elif mark == "}" and stack:
            stack.pop()
        last = token.end()
    return names, set(re.findall(r"\w+", raw)), leaks


def clashes(a, b):
    names_a, words_a, _ = a
    names_b, words_b, _ = b
    found = set()
    for name, what in names_a.items():
        if "macro" in what and name in words_b:
            found.add(name)
        elif name in names_b:
            other = names_b[name]
            if "def" in what or "def" in other or "macro" in other or what != other:
                found.add(name)
    for name, what in names_b.items():
        if "macro" in what and name in words_a:
            found.add(name)
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--suggest", action="store_true")
    args = parser.parse_args()
    apart = set()
    for line in read_list("UnityApart.txt"):
        ends = line.split()
        apart.add(frozenset(ends))
    last = set(read_list("UnityLast.txt"))
    found = targets(args.build)
    faults = 0
    for target, entry in sorted(found.items()):
        for batch, sources in entry["batches"].items():
            for i, source in enumerate(sources):
                for other in sources[i + 1:]:
                    if frozenset((source, other)) in apart:
                        faults += 1
                        print(f"{target}: {os.path.basename(batch)} holds the apart pair {source} {other}")
                if source in last and i != len(sources) - 1:
                    faults += 1
                    print(f"{target}: {os.path.basename(batch)} has sources after {source}")
    if args.suggest:
        cache = {}

        def scan(path):
            if path not in cache:
                cache[path] = local_names(os.path.join(TOP, path))
            return cache[path]
        suggested = set()
        for target, entry in sorted(found.items()):
            sources = [s for b in entry["batches"].values() for s in b]
            for i, source in enumerate(sources):
                if scan(source)[2] and source not in last and source not in suggested:
                    suggested.add(source)
                    print(f"last: {source}")
                for other in sources[i + 1:]:
                    pair = frozenset((source, other))
                    if pair in apart or pair in suggested:
                        continue
                    names = clashes(scan(source), scan(other))
                    if names:
                        suggested.add(pair)
                        print(f"apart: {source} {other}  # {' '.join(names)}")
    print(f"{faults} faults in {sum(len(e['batches']) for e in found.values())} batches", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
