#!/usr/bin/env python3
"""The figures of docs/reliability.md (and the README's fuzz sentence), written
from a run of the test command, and the check that they still fit the tree.

    scripts/test.sh                          # or make test: keeps build/test-logs
    python3 scripts/reliability-figures.py   # writes the figures from those logs

    python3 scripts/reliability-figures.py --check [--run build/test-logs]

Each generated part of a document sits between the markers
<!-- figures:NAME --> and <!-- /figures:NAME -->; the figures themselves are
kept, as one line of JSON, in a comment of docs/reliability.md, with the
commit of the run. --check renders every part again from that line and
fails when a document differs from it, or when the figures no longer fit
the tree: the fuzz targets, their executions and seed files, the legs of
scripts/test.sh, the recorded injection points; and with --run (the test
command's last leg) the number of tests of each leg of that run.
"""

import argparse
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RELIABILITY = "docs/reliability.md"
README = "README.md"
DATA_MARK = "<!-- figures-data "
# The leg of scripts/test.sh that checks the documents against the run: not a
# figure of the run itself.
DOCS_LEG = "docs"

WORDS = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
         "eleven", "twelve"]

# Where each leg's gate figures are shown, in the order of the tables.
LEG_LABELS = {"default": "default", "asan": "asan", "tsan": "tsan", "mingw": "Wine",
              "fuzz": "fuzz", "format": "format"}


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def write(path, text):
    with open(os.path.join(ROOT, path), "w", encoding="utf-8") as f:
        f.write(text)


def num(value):
    return f"{value:,}"


def word(n):
    return WORDS[n] if 0 <= n < len(WORDS) else str(n)


# ---------------------------------------------------------------- the tree


def tree_facts():
    """What the tree itself says, without a run."""
    fuzz_cmake = read("tests/fuzz/CMakeLists.txt")
    m = re.search(r"^set\(HACQ_FUZZ_TARGETS ([^)]*)\)", fuzz_cmake, re.M)
    targets = m.group(1).split() if m else []
    runs = {t: int(r) for t, r in re.findall(r"^set\(HACQ_FUZZ_RUNS_(\w+) (\d+)\)", fuzz_cmake,
                                             re.M)}
    sources = sorted(f[:-4] for f in os.listdir(os.path.join(ROOT, "tests/fuzz"))
                     if f.endswith("_fuzz.cpp"))
    seeds = {}
    for t in targets:
        folder = os.path.join(ROOT, "tests/fuzz", "seeds_" + t)
        seeds[t] = len([f for f in os.listdir(folder)
                        if os.path.isfile(os.path.join(folder, f))]) if os.path.isdir(folder) else 0
    legs = [leg for leg in re.findall(r"^\s*leg (\w+) \"", read("scripts/test.sh"), re.M)
            if leg != DOCS_LEG]
    points = dict((k, int(v)) for k, v in
                  re.findall(r"^(\w+) (\d+)$", read("tests/sweep/injection_points.txt"), re.M))
    return {"fuzz_targets": targets, "fuzz_sources": sources, "fuzz_runs": runs, "seeds": seeds,
            "legs": legs, "injection_points": points}


# ---------------------------------------------------------------- the logs


def ctest_blocks(text):
    """CTest's LastTest.log as {test name: (output, seconds, passed)}."""
    blocks = {}
    parts = re.split(r"^\d+/\d+ Test: (\S+)\n", text, flags=re.M)
    for name, body in zip(parts[1::2], parts[2::2]):
        out = body.split("Output:\n", 1)[-1].split("<end of output>", 1)[0]
        t = re.search(r"^Test time = +([\d.]+) sec", body, re.M)
        blocks[name] = (out, float(t.group(1)) if t else 0.0, "\nTest Passed." in body)
    return blocks


def parse_run(logs):
    run = {"legs": []}
    for line in open(os.path.join(logs, "run.txt"), encoding="utf-8"):
        key, _, rest = line.rstrip("\n").partition(" ")
        if key == "leg":
            leg_id, status, seconds, name = rest.split(" ", 3)
            run["legs"].append({"id": leg_id, "name": name, "status": status,
                                "seconds": int(seconds)})
        elif key in ("changed", "cores"):
            run[key] = int(rest)
        else:
            run[key] = rest
    return run


def leg_figures(logs, leg):
    """The figures one leg's logs give."""
    found = {}
    path = os.path.join(logs, leg["id"] + ".log")
    text = open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""
    counts = re.findall(r"tests passed, (\d+) tests failed out of (\d+)", text)
    if counts:
        found["failed"], found["tests"] = int(counts[-1][0]), int(counts[-1][1])
    listed = text.rsplit("The following tests FAILED:", 1)
    if len(listed) == 2:
        found["failed_tests"] = re.findall(r"^\s+\d+ - (\S+) \(", listed[1], re.M)
    times = re.findall(r"Total Test time \(real\) = +([\d.]+) sec", text)
    if times:
        found["test_seconds"] = float(times[-1])
    path = os.path.join(logs, leg["id"] + "-tests.log")
    if not os.path.exists(path):
        return found, {}
    return found, ctest_blocks(open(path, encoding="utf-8", errors="replace").read())


def gate_figures(blocks):
    gates = {}
    out = blocks.get("gate_soak_test", ("",))[0]
    m = re.search(r"soak: (\d+) open/grab/close cycles, (\d+) grabs, (\d+) instances open at once,"
                  r" ([\d.]+) s", out)
    if m:
        gates["soak"] = {"cycles": int(m[1]), "grabs": int(m[2]), "open": int(m[3]),
                         "seconds": float(m[4])}
    out, _, race_passed = blocks.get("gate_race_test", ("", 0, False))
    m = re.search(r"race: (\d+) grabs \((\d+) more failed without a frame\), (\d+) gets, (\d+) sets,"
                  r" (\d+) opens and closes beside; (\d+) live events, (\d+) other events,"
                  r" (\d+) failure lines, longest line (\d+); ([\d.]+) s", out)
    if m:
        keys = ["grabs", "failed", "gets", "sets", "opens", "live", "other", "lines", "longest"]
        gates["race"] = dict(zip(keys, (int(v) for v in m.groups()[:9])))
        gates["race"]["seconds"] = float(m[10])
        gates["race"]["passed"] = race_passed
    for test, key in (("sweep_module_test", "loaded"), ("sweep_linked_test", "linked")):
        out = blocks.get(test, ("",))[0]
        m = re.search(r"(\d+) injection points reached \(recorded: (\d+)\)", out)
        if m:
            gates.setdefault("sweep", {})[key] = {"reached": int(m[1]), "recorded": int(m[2])}
    out = blocks.get("unload_gate_test", ("",))[0]
    m = re.search(r"(\d+) unload cycles, (\d+) info events, the last (\d+) cycles measured:\n"
                  r"((?: +[a-z ]+ +\d+ -> +\d+ \([+-]\d+\)\n)+)", out)
    if m:
        rows = re.findall(r"^ +([a-z ]+?) +(\d+) -> +(\d+)", m[4], re.M)
        gates["unload"] = {"cycles": int(m[1]), "events": int(m[2]), "measured": int(m[3]),
                           "rows": [[name, int(a), int(b)] for name, a, b in rows]}
    replays = {}
    for name, (out, _, _) in blocks.items():
        m = re.search(r"replayed (\d+) inputs", out)
        if name.endswith("_replay") and m:
            replays[name[:-len("_replay")]] = int(m[1])
    if replays:
        gates["replays"] = replays
    out = blocks.get("foundation_exports_test", ("",))[0]
    m = re.search(r"-- hardening: ([^\n]+)", out)
    if m:
        gates["hardening"] = m[1]
    m = re.search(r"-- x86 feature property of the library: ([^\n]+)", out)
    if m:
        gates["x86_property"] = m[1]
    out = blocks.get("windows_module_pe_test", ("",))[0]
    m = re.search(r"DllCharacteristics \[([^\]]*)\]", out)
    if m:
        gates["dll_characteristics"] = m[1].split(";") if m[1] else []
    m = re.search(r"(\d+) stack canary checks", out)
    if m:
        gates["dll_canary_checks"] = int(m[1])
    fuzz = []
    for name, (out, seconds, passed) in blocks.items():
        m = re.search(r"Done (\d+) runs in (\d+) second", out)
        if name.endswith("_fuzz") and m:
            fuzz.append({"target": name, "runs": int(m[1]), "seconds": seconds,
                         "passed": passed})
    if fuzz:
        gates["fuzz"] = sorted(fuzz, key=lambda t: FUZZ_ORDER.index(t["target"])
                               if t["target"] in FUZZ_ORDER else len(FUZZ_ORDER))
    return gates


def release_fuzz(logs_root):
    """scripts/fuzz-release.sh's last run, if there is one."""
    folder = os.path.join(ROOT, "build/fuzz/release")
    info = os.path.join(folder, "run.txt")
    if not os.path.exists(info):
        return None
    run = dict(line.rstrip("\n").split(" ", 1) for line in open(info, encoding="utf-8"))
    targets = []
    for t in tree_facts()["fuzz_targets"]:
        log = os.path.join(folder, t, "log")
        if not os.path.exists(log):
            continue
        m = re.search(r"stat::number_of_executed_units: *(\d+)", open(log, errors="replace").read())
        if m:
            targets.append({"target": t, "runs": int(m[1])})
    return {"commit": run.get("commit", "unknown"), "seconds": int(run.get("seconds", 0)),
            "date": run.get("date", ""), "result": run.get("result", "unfinished"),
            "targets": targets} if targets else None


FUZZ_ORDER = []


def figures_from_logs(logs):
    run = parse_run(logs)
    FUZZ_ORDER[:] = tree_facts()["fuzz_targets"]
    figures = {"commit": run.get("commit", "unknown"), "changed": run.get("changed", 0),
               "date": run.get("date", ""), "cores": run.get("cores", 0), "legs": [],
               "gates": {}}
    for leg in run["legs"]:
        if leg["id"] == DOCS_LEG:
            continue
        found, blocks = leg_figures(logs, leg)
        figures["legs"].append({**leg, **found})
        gates = gate_figures(blocks)
        if gates:
            figures["gates"][leg["id"]] = gates
    facts = tree_facts()
    figures["fuzz_runs"] = [[t, facts["fuzz_runs"].get(t, 0)] for t in facts["fuzz_targets"]]
    figures["seeds"] = [[t, facts["seeds"][t]] for t in facts["fuzz_targets"]]
    rel = release_fuzz(logs)
    if rel:
        figures["release_fuzz"] = rel
    return figures


# ---------------------------------------------------------------- rendering


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def seconds_text(s):
    return f"{s:.1f} s" if s < 10 else f"{round(s):,} s"


def gate_legs(figures, key):
    order = ["default", "asan", "tsan", "mingw"]
    return [(leg, figures["gates"][leg][key]) for leg in order
            if key in figures["gates"].get(leg, {})]


def render_figures(f):
    out = []
    commit = f["commit"][:7]
    state = "" if not f["changed"] else f", with {f['changed']} changed files not yet committed"
    failed = [leg["name"] + (f" ({', '.join(leg['failed_tests'])})" if leg.get("failed_tests")
                             else "") for leg in f["legs"] if leg["status"] != "passed"]
    out.append(f"Written by `scripts/reliability-figures.py` from one run of the test command "
               f"(`scripts/test.sh`) at commit {commit}{state}, on {f['date']}, with "
               f"{f['cores']} jobs on a machine shared with other builds, so the times are noisy. "
               + (f"Legs that failed: {'; '.join(failed)}." if failed
                  else "Every leg passed and every gate reported zero findings."))
    out.append("### The legs")
    rows = []
    for leg in f["legs"]:
        tests = f"{leg['tests']}" if "tests" in leg else "–"
        if leg.get("failed"):
            tests += f" ({leg['failed']} failed)"
        run_time = seconds_text(leg["test_seconds"]) if "test_seconds" in leg else "–"
        rows.append([f"{leg['name']}", leg["status"], tests, run_time,
                     seconds_text(leg["seconds"])])
    out.append(table(["leg", "result", "tests", "tests' time", "leg's time with its build"],
                     rows))
    fuzz = f["gates"].get("fuzz", {}).get("fuzz")
    if fuzz:
        out.append("### Fuzz")
        total = sum(t["runs"] for t in fuzz)
        out.append(f"The fuzz leg, {word(len(fuzz))} targets, {num(total)} executions in all:")
        out.append(table(["target", "executions", "time", "per second"],
                         [[f"`{t['target']}`", num(t["runs"]), seconds_text(t["seconds"]),
                           num(round(t["runs"] / t["seconds"])) if t["seconds"] else "–"]
                          for t in fuzz]))
    rel = f.get("release_fuzz")
    if rel:
        outcome = {"passed": "found nothing"}.get(rel["result"].split(" ")[0],
                                                  f"did not pass ({rel['result']})")
        out.append(f"`scripts/fuzz-release.sh` at {num(rel['seconds'])} s per target, at commit "
                   f"{rel['commit'][:7]} ({rel['date']}), {outcome}:")
        out.append(table(["target", "executions"],
                         [[f"`{t['target']}`", num(t["runs"])] for t in rel["targets"]]))
    replays = gate_legs(f, "replays")
    if replays:
        seeds = dict(f["seeds"])
        out.append("Seed files replayed, once each, by the `_replay` tests:")
        names = [t for t, _ in f["seeds"]]
        out.append(table(["leg"] + [f"`{t}`" for t in names],
                         [[LEG_LABELS[leg]] + [num(r.get(t, 0)) for t in names]
                          for leg, r in replays]
                         + [["seed files in the tree"] + [num(seeds[t]) for t in names]]))
    sweeps = gate_legs(f, "sweep")
    if sweeps:
        out.append("### Fault sweep")
        out.append(table(["leg", "loaded module: reached", "recorded", "module linked in: reached",
                          "recorded"],
                         [[LEG_LABELS[leg], s["loaded"]["reached"], s["loaded"]["recorded"],
                           s["linked"]["reached"], s["linked"]["recorded"]]
                          for leg, s in sweeps if "loaded" in s and "linked" in s]))
    soaks = gate_legs(f, "soak")
    if soaks:
        out.append("### Soak")
        s0 = soaks[0][1]
        out.append(f"Each run made {num(s0['cycles'])} open/grab/close cycles and "
                   f"{num(s0['grabs'])} grabs, with {s0['open']} instances open at once:")
        out.append(table(["leg", "cycles", "grabs", "time"],
                         [[LEG_LABELS[leg] + (" (leak detection on)" if leg == "asan" else ""),
                           num(s["cycles"]), num(s["grabs"]), seconds_text(s["seconds"])]
                          for leg, s in soaks]))
    races = gate_legs(f, "race")
    if races:
        out.append("### Race")
        failed = [LEG_LABELS[leg] for leg, r in races if not r.get("passed")]
        out.append("Every run passed its checks: no torn line, no event after its close, "
                   "no TSan report in the tsan leg." if not failed else
                   f"The race test failed in: {', '.join(failed)}.")
        out.append(table(["leg", "grabs (failed without a frame)", "gets", "sets",
                          "opens and closes", "live events", "other events", "failure lines",
                          "longest line", "time"],
                         [[LEG_LABELS[leg], f"{num(r['grabs'])} ({num(r['failed'])})",
                           num(r["gets"]), num(r["sets"]), num(r["opens"]), num(r["live"]),
                           num(r["other"]), num(r["lines"]), num(r["longest"]),
                           seconds_text(r["seconds"])] for leg, r in races]))
    unloads = gate_legs(f, "unload")
    if unloads:
        out.append("### Unload")
        u0 = unloads[0][1]
        out.append(f"Each run made {u0['cycles']} load/unload cycles with {num(u0['events'])} "
                   f"info events; the last {u0['measured']} cycles were measured (first → last):")
        names = [row[0] for row in u0["rows"]]
        cols = [dict((row[0], row) for row in u["rows"]) for _, u in unloads]
        rows = []
        for name in names:
            cells = [name]
            for c in cols:
                r = c.get(name)
                cells.append(f"{num(r[1])} → {num(r[2])} ({r[2] - r[1]:+,})" if r else "–")
            rows.append(cells)
        out.append(table(["figure"] + [LEG_LABELS[leg] for leg, _ in unloads], rows))
    hard = f["gates"].get("default", {})
    if "hardening" in hard or any("dll_characteristics" in g for g in f["gates"].values()):
        out.append("### Build hardening")
        lines = []
        if "hardening" in hard:
            lines.append(f"- `libhAcqKyvant.so` (default leg, `foundation_exports_test`): "
                         f"{hard['hardening']}; x86 feature property of the library: "
                         f"{hard.get('x86_property', 'not read')}.")
        win = f["gates"].get("mingw", {}).get("dll_characteristics")
        canaries = f["gates"].get("mingw", {}).get("dll_canary_checks")
        if win is not None:
            lines.append(f"- `hAcqKyvant.dll` (`windows_module_pe_test`): DllCharacteristics "
                         f"{', '.join(win) if win else 'none'}"
                         + (f"; {num(canaries)} calls of `__stack_chk_fail`" if canaries else "")
                         + ".")
        out.append("\n".join(lines))
    data = json.dumps(f, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    out.append(DATA_MARK + data + " -->")
    return "\n\n".join(out)


def render_fuzz_runs(f):
    runs = [r for _, r in f["fuzz_runs"]]
    return (f"That gives {' + '.join(num(r) for r in runs)} executions, "
            f"{num(sum(runs))} in all, the same on every machine.")


def render_readme_fuzz(f):
    runs = [r for _, r in f["fuzz_runs"]]
    millions = sum(runs) / 1e6
    return (f"The fuzz leg runs each of the {word(len(runs))} targets in `tests/fuzz` for a fixed "
            f"number of executions ({millions:g} million in all)")


PARTS = {RELIABILITY: {"figures": render_figures, "fuzz-runs": render_fuzz_runs},
         README: {"fuzz": render_readme_fuzz}}


def region(name):
    return re.compile(r"(<!-- figures:%s -->\n?)(.*?)(\n?<!-- /figures:%s -->)"
                      % (re.escape(name), re.escape(name)), re.S)


def fill(text, name, body, path):
    pattern = region(name)
    if not pattern.search(text):
        raise SystemExit(f"{path}: no <!-- figures:{name} --> part")
    block = body.startswith("Written") or "\n" in body
    sep = "\n" if block else ""
    return pattern.sub(lambda m: f"<!-- figures:{name} -->{sep}{body}{sep}<!-- /figures:{name} -->",
                       text, count=1)


def figures_in(text):
    start = text.find(DATA_MARK)
    if start < 0:
        raise SystemExit(f"{RELIABILITY}: no figures-data comment; run the script on a run's logs")
    end = text.index(" -->", start)
    return json.loads(text[start + len(DATA_MARK):end])


# ---------------------------------------------------------------- the check


def check(args):
    problems = []
    figures = figures_in(read(RELIABILITY))
    for path, parts in PARTS.items():
        text = read(path)
        for name, render in parts.items():
            if fill(text, name, render(figures), path) != text:
                problems.append(f"{path}: the part '{name}' is not what its figures give "
                                "(edited by hand, or the figures changed): run the script")
    facts = tree_facts()
    if sorted(facts["fuzz_targets"]) != facts["fuzz_sources"]:
        problems.append(f"tests/fuzz: targets {facts['fuzz_targets']} in CMakeLists.txt, "
                        f"sources {facts['fuzz_sources']}")
    want_runs = [[t, facts["fuzz_runs"].get(t, 0)] for t in facts["fuzz_targets"]]
    if figures["fuzz_runs"] != want_runs:
        problems.append(f"fuzz executions: the documents say {figures['fuzz_runs']}, "
                        f"tests/fuzz/CMakeLists.txt {want_runs}")
    ran = [t["target"] for t in figures["gates"].get("fuzz", {}).get("fuzz", [])]
    if ran and ran != facts["fuzz_targets"]:
        problems.append(f"fuzz leg: the figures ran {ran}, the tree has {facts['fuzz_targets']}")
    for t, runs in figures["fuzz_runs"]:
        got = [r["runs"] for r in figures["gates"].get("fuzz", {}).get("fuzz", [])
               if r["target"] == t]
        if got and got[0] != runs:
            problems.append(f"{t}: the run made {got[0]} executions, the tree asks for {runs}")
    want_seeds = [[t, facts["seeds"][t]] for t in facts["fuzz_targets"]]
    if figures["seeds"] != want_seeds:
        problems.append(f"seed files: the documents say {figures['seeds']}, the tree has "
                        f"{want_seeds}")
    for leg, gates in figures["gates"].items():
        for t, n in gates.get("replays", {}).items():
            if n != facts["seeds"].get(t):
                problems.append(f"{leg}: {t}_replay replayed {n} inputs, the tree has "
                                f"{facts['seeds'].get(t)} seed files")
        for key, recorded in gates.get("sweep", {}).items():
            if recorded["recorded"] != facts["injection_points"].get(key):
                problems.append(f"{leg}: the figures' recorded {key} injection points "
                                f"{recorded['recorded']}, tests/sweep/injection_points.txt "
                                f"{facts['injection_points'].get(key)}")
    legs = [leg["id"] for leg in figures["legs"]]
    if legs != facts["legs"]:
        problems.append(f"legs: the figures have {legs}, scripts/test.sh {facts['legs']}")
    if args.run:
        problems += check_run(figures, args.run)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        return 1
    print(f"figures of commit {figures['commit'][:7]} fit the tree")
    return 0


def check_run(figures, logs):
    """The documents against a run's own logs: each leg's number of tests."""
    problems = []
    run = parse_run(logs)
    stated = {leg["id"]: leg for leg in figures["legs"]}
    for leg in run["legs"]:
        if leg["id"] not in stated:
            continue
        found, _ = leg_figures(logs, leg)
        if "tests" in found and found["tests"] != stated[leg["id"]].get("tests"):
            problems.append(f"{leg['name']}: this run has {found['tests']} tests, the documents "
                            f"say {stated[leg['id']].get('tests')} (from commit "
                            f"{figures['commit'][:7]}): write the figures again from this run, "
                            "python3 scripts/reliability-figures.py")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--logs", default=os.path.join(ROOT, "build/test-logs"),
                        help="the logs scripts/test.sh kept (default build/test-logs)")
    parser.add_argument("--check", action="store_true",
                        help="check the documents against their figures and the tree")
    parser.add_argument("--run", help="with --check: also hold the documents to the number of "
                        "tests of each leg of this run's logs (scripts/test.sh's last leg)")
    args = parser.parse_args()
    if args.check:
        return check(args)
    if not os.path.exists(os.path.join(args.logs, "run.txt")):
        raise SystemExit(f"no run in {args.logs}: run scripts/test.sh (or make test) first")
    figures = figures_from_logs(args.logs)
    for path, parts in PARTS.items():
        text = read(path)
        for name, render in parts.items():
            text = fill(text, name, render(figures), path)
        write(path, text)
    print(f"{RELIABILITY} and {README}: figures of commit {figures['commit'][:7]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
