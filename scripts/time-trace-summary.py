#!/usr/bin/env python3
"""Sums clang's -ftime-trace files of a build folder over all its steps.

Configure a folder with -DCMAKE_CXX_FLAGS="-ftime-trace -ftime-trace-granularity=100" (clang writes
<object>.json beside each object), build it without the compiler cache, then:

  scripts/time-trace-summary.py <build folder> [--top N] [--json out.json]

Prints the compiler's phases summed over the steps, then by header (the time spent parsing it with what it
includes), by instantiated template (with and without its arguments), by family (GoogleTest, the JSON
type, the standard library, Qt, our namespaces) and the optimiser's time by function. A template
instantiated inside another of the same name is counted once (the outer one); "self" is an event's time
less that of the events inside it. "steps" is the number of traces the key appears in.
"""
import argparse
import collections
import functools
import json
import os
import re
import subprocess
import sys

FRONT_KINDS = ("InstantiateFunction", "InstantiateClass")
PHASES = ("ExecuteCompiler", "Frontend", "Backend", "Optimizer", "CodeGenPasses",
          "PerformPendingInstantiations", "Source", "InstantiateFunction", "InstantiateClass",
          "ParseClass", "ParseTemplate", "DebugType", "OptFunction", "OptModule")


@functools.lru_cache(maxsize=None)
def strip_args(name):
    """The name without template arguments or a function's parameter list."""
    name = name.replace("(anonymous namespace)", "{anonymous}")
    out = []
    depth = 0
    i = 0
    while i < len(name):
        c = name[i]
        # operator<, operator<<, operator<=> and operator-> are names, not argument lists.
        m = re.match(r"operator(<=>|<<=|<<|<=|<|>>=|>>|>=|>|->\*|->|\(\)|\[\])", name[i:])
        if m and depth == 0:
            out.append(m.group(0))
            i += len(m.group(0))
            continue
        if c == "<":
            depth += 1
        elif c == ">" and depth:
            depth -= 1
        elif c == "(" and depth == 0:
            break
        elif depth == 0:
            out.append(c)
        i += 1
    # A demangled template function starts with its return type.
    return "".join(out).strip().split(" ")[-1]


@functools.lru_cache(maxsize=None)
def family(name):
    n = name.lstrip(":")
    for prefix, fam in (("nlohmann", "nlohmann-json"), ("testing", "GoogleTest"), ("std", "standard library"),
                        ("__gnu_cxx", "standard library"), ("__cxxabiv1", "standard library"),
                        ("fmt", "fmt"), ("valijson", "valijson"), ("QtPrivate", "Qt"), ("Qt", "Qt"),
                        ("QTest", "Qt"), ("QtMetaContainerPrivate", "Qt"), ("QtPrivate", "Qt")):
        if n == prefix or n.startswith(prefix + "::") or n.startswith(prefix + "<"):
            return fam
    if re.match(r"(Q[A-Z]|q[A-Z]|qt_)", n):
        return "Qt"
    head = re.split(r"::|<|\(| ", n, maxsplit=1)[0]
    if head.startswith(("Dalv", "Ulvo", "ulvo", "vrx", "DalvLib", "BuildPaths")):
        return "ours: " + head
    if head.startswith("{anonymous"):
        return "file-local"
    return "other: " + head


def load_events(path):
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        return None
    if not isinstance(data, dict) or "traceEvents" not in data:
        return None
    evs = [e for e in data["traceEvents"]
           if e.get("ph") == "X" and not e.get("name", "").startswith("Total ")]
    if not evs:
        return None
    main_tid = collections.Counter(e.get("tid") for e in evs).most_common(1)[0][0]
    evs = [e for e in evs if e.get("tid") == main_tid]
    evs.sort(key=lambda e: (e["ts"], -e["dur"]))
    return evs


def walk(evs):
    """Yields (event, self time, ancestor keys) with the nesting of the events in time."""
    stack = []  # [event, child time, key]
    out = []
    for e in evs:
        end = e["ts"] + e["dur"]
        while stack and stack[-1][0]["ts"] + stack[-1][0]["dur"] < end:
            top = stack.pop()
            out.append(top)
        if stack:
            stack[-1][1] += e["dur"]
        key = (e["name"], e.get("args", {}).get("detail", ""))
        stack.append([e, 0, key, [s[2] for s in stack]])
    out.extend(reversed(stack))
    for e, child, key, ancestors in out:
        yield e, e["dur"] - child, key, ancestors


def demangle(names):
    names = list(names)
    if not names:
        return {}
    try:
        res = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True)
        lines = res.stdout.split("\n")
        return dict(zip(names, lines))
    except (OSError, subprocess.CalledProcessError):
        return {n: n for n in names}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--top", type=int, default=25)
    ap.add_argument("--json", help="write the sums to this file")
    ap.add_argument("--under", help="only traces whose path (relative to the folder) starts with this")
    args = ap.parse_args()

    phase = collections.Counter()
    header = collections.Counter()
    header_steps = collections.Counter()
    header_self = collections.Counter()
    templ = collections.Counter()
    templ_self = collections.Counter()
    templ_steps = collections.Counter()
    base = collections.Counter()
    base_steps = collections.Counter()
    fam_front = collections.Counter()
    opt = collections.Counter()
    opt_steps = collections.Counter()
    per_step = []
    traces = 0
    for root, _, files in os.walk(args.build):
        for fname in files:
            if not fname.endswith(".json") or fname == "compile_commands.json":
                continue
            path = os.path.join(root, fname)
            rel = os.path.relpath(path, args.build)
            if args.under and not rel.startswith(args.under):
                continue
            evs = load_events(path)
            if evs is None:
                continue
            traces += 1
            seen_h, seen_t, seen_b, seen_o = set(), set(), set(), set()
            total = 0
            for e, self_t, key, ancestors in walk(evs):
                name, detail = key
                if name in PHASES:
                    phase[name] += e["dur"] if name not in ("Source",) + FRONT_KINDS else 0
                if name == "ExecuteCompiler":
                    total += e["dur"]
                if name == "Source":
                    if key not in ancestors:
                        header[detail] += e["dur"]
                        phase["Source"] += e["dur"] if not any(a[0] == "Source" for a in ancestors) else 0
                    header_self[detail] += self_t
                    seen_h.add(detail)
                elif name in FRONT_KINDS:
                    outer = not any(a[0] in FRONT_KINDS for a in ancestors)
                    if outer:
                        phase[name] += e["dur"]
                        fam_front[family(strip_args(detail))] += e["dur"]
                    if key not in ancestors:
                        templ[detail] += e["dur"]
                    templ_self[detail] += self_t
                    seen_t.add(detail)
                    b = strip_args(detail)
                    if not any(a[0] in FRONT_KINDS and strip_args(a[1]) == b for a in ancestors):
                        base[b] += e["dur"]
                    seen_b.add(b)
                elif name == "OptFunction":
                    opt[detail] += e["dur"]
                    seen_o.add(detail)
            for h in seen_h:
                header_steps[h] += 1
            for t in seen_t:
                templ_steps[t] += 1
            for b in seen_b:
                base_steps[b] += 1
            for o in seen_o:
                opt_steps[o] += 1
            per_step.append((total, rel))
    if not traces:
        sys.exit("no -ftime-trace files under " + args.build)

    s = 1e6
    whole = phase["ExecuteCompiler"]
    print(f"{traces} traces, {whole / s:,.1f} s in the compiler")
    for p in PHASES:
        if phase[p]:
            print(f"  {p:30s} {phase[p] / s:10,.1f} s {100 * phase[p] / whole:5.1f} %")

    def table(title, counter, steps=None, selfc=None, n=args.top, label=lambda k: k):
        print(f"\n{title}")
        for k, v in counter.most_common(n):
            extra = f" {steps[k]:4d} steps" if steps else ""
            extra += f" self {selfc[k] / s:8.1f} s" if selfc else ""
            print(f"  {v / s:9.1f} s {100 * v / whole:5.1f} %{extra}  {label(k)[:200]}")

    table("Headers (parse time with their includes)", header, header_steps, header_self)
    table("Templates by name without arguments (front end, outermost of a name)", base, base_steps)
    table("Templates with their arguments", templ, templ_steps, templ_self)
    print("\nFront-end instantiation by family (outermost instantiations)")
    for k, v in fam_front.most_common():
        print(f"  {v / s:9.1f} s {100 * v / whole:5.1f} %  {k}")

    dem = demangle(opt.keys())
    opt_base = collections.Counter()
    opt_base_steps = collections.Counter()
    opt_fam = collections.Counter()
    for k, v in opt.items():
        b = strip_args(dem.get(k, k))
        opt_base[b] += v
        opt_base_steps[b] += opt_steps[k]
        opt_fam[family(b)] += v
    table("Optimiser by function without arguments (steps: sum over its instances)", opt_base, opt_base_steps)
    print("\nOptimiser by family")
    for k, v in opt_fam.most_common(20):
        print(f"  {v / s:9.1f} s {100 * v / whole:5.1f} %  {k}")
    per_step.sort(reverse=True)
    print("\nHeaviest steps")
    for t, rel in per_step[:args.top]:
        print(f"  {t / s:8.1f} s  {rel}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"phases": phase, "headers": header, "header_steps": header_steps,
                       "templates": base, "template_steps": base_steps, "front_families": fam_front,
                       "optimiser": opt_base, "optimiser_families": opt_fam,
                       "steps": per_step}, f, indent=1)


if __name__ == "__main__":
    main()
