#!/usr/bin/env python3
"""Every command line of the manual, run as the manual shows it.

Takes each line of the manual's indented code blocks that is a shell command
and runs the tool's lines, in the manual's order, in one scratch folder that
stands for the unpacked archive (bin/kyvant is the built tool): each must
exit 0 without a warning. `kyvant view` lines run until the viewer prints its address, then
get Ctrl-C. A line that cannot run here says so in its comment, visibly:
"(needs HALCON)", "(needs Windows)", "(needs a camera)", "(needs a desktop)"
(or several, joined by "and"); or, for the build, install and unpack lines,
"(run by the test command)" or "(run by NAME)", a test of the suite, whose
name is checked. A Windows prompt's lines carry their mark on the line that
introduces their block. Any other command line of the manual fails the test:
a new one is either run here or marked.

    python3 manual_commands.py SOURCE_DIR TOOL WORK_DIR
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time

# The first words of a shell command line in the manual's code blocks.
SHELL = re.compile(r"^(bin/kyvant|kyvant|cmake|tar|cd|export|set|hdevelop|grep|ldd|objdump|"
                   r"dumpbin|LD_DEBUG=\S+|wine|make|scripts/\S+)(\s|$)")
NEED = r"(?:HALCON|Windows|a camera|a desktop)"
MARK = re.compile(r"\((needs %s(?: and %s)*|run by (the test command|\w+))\)" % (NEED, NEED))
TOOL = re.compile(r"^(bin/kyvant|kyvant)(\s|$)")


def command_lines(manual):
    """(line number, the line, its comment) of every shell line of a code
    block. A block whose introducing line (the text just above it) carries a
    mark gives that mark to each of its lines: a Windows prompt has no
    comments."""
    lines = open(manual, encoding="utf-8").read().split("\n")
    found = []
    fenced = False
    intro = ""
    in_block = False
    for number, line in enumerate(lines, 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        code_line = re.match(r"^( {4,}|\t)(\S.*)$", line)
        if fenced:
            continue
        if not code_line or (not in_block and not lines[number - 2].strip() == ""):
            # Prose, or a list item's continuation: the latest text line is
            # the introduction of the next block.
            if line.strip():
                intro = line
                in_block = False
            continue
        in_block = True
        text = code_line.group(2)
        if not SHELL.match(text):
            continue
        code, _, comment = text.partition(" #")
        if not MARK.search(comment) and MARK.search(intro):
            comment += " " + MARK.search(intro).group(0)
        found.append((number, code.strip(), comment.strip()))
    return found


def defined_tests(source_dir):
    """The names of the suite's tests, as the tree's CMake files define them
    (a leg builds only some)."""
    names = set()
    for folder, _, files in os.walk(os.path.join(source_dir, "tests")):
        if "CMakeLists.txt" in files:
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
                names.update(re.findall(r"add_test\(NAME (\w+)", f.read()))
    return names


def prepare(work, args):
    """What a command names that no earlier line made: a recording cut short,
    as a crash leaves one (the manual's stream repair)."""
    for a in args:
        if a == "cut.vstr" and not os.path.exists(os.path.join(work, a)):
            with open(os.path.join(work, "room.vstr"), "rb") as f:
                data = f.read()
            with open(os.path.join(work, a), "wb") as f:
                f.write(data[:len(data) * 2 // 3])


def run_view(argv, work):
    process = subprocess.Popen(argv, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    first = process.stdout.readline()
    process.send_signal(signal.SIGINT)
    try:
        _, err = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        _, err = process.communicate()
    return first, process.returncode, err


def main():
    source_dir, tool, work = sys.argv[1:4]
    manual = os.path.join(source_dir, "docs/manual.md")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "bin"))
    os.symlink(tool, os.path.join(work, "bin", "kyvant"))
    tests = defined_tests(source_dir)
    problems = []
    ran = 0
    for number, code, comment in command_lines(manual):
        mark = MARK.search(comment)
        if mark:
            named = mark.group(2)
            if named and named != "the test command" and named not in tests:
                problems.append(f"manual:{number}: marked as run by {mark.group(2)}, "
                                "which is no test of the suite")
            continue
        if not TOOL.match(code):
            problems.append(f"manual:{number}: `{code}` is neither run by this test nor "
                            "marked with what it needs")
            continue
        args = shlex.split(code)[1:]
        argv = [os.path.join(work, "bin", "kyvant")] + args
        prepare(work, args)
        started = time.monotonic()
        if args and args[0] == "view":
            first, status, err = run_view(argv, work)
            if not first.startswith("http://127.0.0.1:") or status not in (0, 130):
                problems.append(f"manual:{number}: `{code}` printed {first!r} and exited "
                                f"{status}: {err.strip()}")
        else:
            done = subprocess.run(argv, cwd=work, capture_output=True, text=True, timeout=300,
                                  check=False)
            if done.returncode != 0:
                problems.append(f"manual:{number}: `{code}` exited {done.returncode}: "
                                f"{done.stderr.strip()}")
            elif "warning" in done.stderr:
                # The manual shows these as plain runs: a warning would be
                # a run that went otherwise than the manual says.
                problems.append(f"manual:{number}: `{code}` warns: {done.stderr.strip()}")
        ran += 1
        print(f"manual:{number}: {code} ({time.monotonic() - started:.1f} s)")
    for p in problems:
        print(p)
    print(f"{ran} command lines of the manual run, {len(problems)} problems")
    return 1 if problems or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
