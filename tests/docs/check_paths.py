#!/usr/bin/env python3
"""Every repository path a document names exists, and every function of the
device stand-in's control interface is named once in its README.

Reads every Markdown file of the tree (git's list of tracked and new files)
and the comments of the example programs, takes each path in backquotes, each
relative link and each path in an indented code line that starts with one of
the tree's top folders, and fails for those the tree does not hold. A path
with a placeholder (<preset>, NAME, ...) or a wildcard must match something.
Paths below build/ are a build's, not the tree's, and are left out; so are
those of an unpacked archive, which the archive's own test reads.

    python3 check_paths.py SOURCE_DIR
"""

import fnmatch
import os
import re
import subprocess
import sys

# Folders and files at the top of the tree (taken from the tree itself): a
# path starting with one of them is a path of this repository. Folders that
# appear only in documents, such as a moved one, are the ones named here.
TOP_ALWAYS = ("bench", "cmake", "docs", "examples", "include", "package", "platform", "scripts",
              "src", "standin", "tests", "tools", ".ci")
# Documents that describe an unpacked archive or an installed tree, whose
# folders (doc/, lib/, bin/) share no name with the tree's top folders but
# "include/" and "standin/"; their paths are the archive's.
ARCHIVE_DOCUMENTS = ("package/README.md", "standin/kyvant/README-simulator.md")

# Paths of an unpacked archive that begin with a folder name of the tree: the
# Windows archive's folder of the stand-ins and the tool.
ARCHIVE_PATHS = ("standin/kyvant.exe",)

def path_pattern(files):
    folders = sorted(set(TOP_ALWAYS) | {f.split("/")[0] for f in files if "/" in f})
    tops = sorted({f for f in files if "/" not in f})
    return re.compile(r"^\.?/?((?:%s)(?:/[^\s`'\"()\[\]{},;:]*)?|%s)$"
                      % ("|".join(re.escape(t) for t in folders),
                         "|".join(re.escape(f) for f in tops)))
PLACEHOLDER = re.compile(r"<[^>]*>|\b[A-Z][A-Z_]{2,}\b|\.\.\.|…")


def tracked(root):
    """The tree's files: git's list, or without git every file but a build's."""
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others",
                                 "--exclude-standard"], capture_output=True, text=True, check=True)
        return sorted(set(listed.stdout.split()))
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if d not in ("build", "node_modules", ".git")]
            files += [os.path.relpath(os.path.join(folder, n), root) for n in names]
        return sorted(files)


def candidates(text):
    """(line number, token) of every path-like token of a document's text."""
    found = []
    for number, line in enumerate(text.split("\n"), 1):
        tokens = re.findall(r"`([^`\n]+)`", line)
        tokens += re.findall(r"\]\(([^)\s#]+)(?:#[^)]*)?\)", line)
        if line.startswith("    ") or line.startswith("\t"):
            tokens += line.split()
        for token in tokens:
            for word in token.split():
                found.append((number, word.rstrip(".,:;")))
    return found


def exists(root, files, path, here=""):
    """Whether the tree holds the path, from the top or from the document's
    own folder."""
    path = path.rstrip("/")
    for base in ([here] if here else []) + [""]:
        full = os.path.join(base, path) if base else path
        if os.path.exists(os.path.join(root, full)):
            return True
        if PLACEHOLDER.search(path) or any(c in path for c in "*?["):
            pattern = PLACEHOLDER.sub("*", full)
            if any(fnmatch.fnmatch(f, pattern) or fnmatch.fnmatch(f, pattern + "/*")
                   for f in files):
                return True
    return False


def comment_text(path, text):
    """The comments of an example program: HDevelop '*' lines, C++ '//' lines."""
    if path.endswith(".hdev"):
        lines = re.findall(r"<c>\*(.*)</c>", text) or re.findall(r"^\s*\*(.*)$", text, re.M)
        return "\n".join(lines)
    return "\n".join(re.findall(r"//(.*)$", text, re.M))


def control_names(root):
    """The stand-in's README names every function of its control interface,
    each once in its table of knobs and read-outs."""
    problems = []
    header = open(os.path.join(root, "standin/kyvant/include/kyvant_control.h"),
                  encoding="utf-8").read()
    declared = sorted(set(re.findall(r"^KYV_API [^(;]*?\b(kyv\w+)\(", header, re.M)))
    readme = open(os.path.join(root, "standin/kyvant/README.md"), encoding="utf-8").read()
    knobs = readme.split("## Control knobs", 1)[-1].split("\n## ", 1)[0]
    table = "\n".join(line.split(" | ")[0] for line in knobs.split("\n") if line.startswith("|"))
    listed = re.findall(r"`(kyv\w+)", table) + re.findall(
        r"`(kyv\w+)`", knobs.split("Read-outs:", 1)[-1].split("\n\n", 1)[0])
    for name in declared:
        if listed.count(name) != 1:
            problems.append(f"standin/kyvant/README.md: {name} listed {listed.count(name)} times "
                            "among the control knobs and read-outs, not once")
    for name in sorted(set(listed) - set(declared)):
        problems.append(f"standin/kyvant/README.md: {name} is no function of kyvant_control.h")
    if not declared:
        problems.append("kyvant_control.h: no function found")
    return problems


def main():
    root = sys.argv[1]
    files = tracked(root)
    path_token = path_pattern(files)
    problems = []
    checked = 0
    documents = [f for f in files if f.endswith(".md") and not f.startswith("tools/view/node_")]
    examples = [f for f in files if f.startswith("examples/")]
    for doc in documents + examples:
        if doc in ARCHIVE_DOCUMENTS:
            continue
        with open(os.path.join(root, doc), encoding="utf-8", errors="replace") as f:
            text = f.read()
        if doc in examples:
            text = comment_text(doc, text)
        here = os.path.dirname(doc)
        for number, token in candidates(text):
            if token.startswith(("http:", "https:", "mailto:", "build/", "/")):
                continue
            m = path_token.match(token)
            checked += 1 if m else 0
            if m and m.group(1) in ARCHIVE_PATHS:
                continue
            if m and not exists(root, files, m.group(1), here):
                problems.append(f"{doc}:{number}: names {m.group(1)}, which the tree does not hold")
            elif not m and "/" in token and doc.endswith(".md") and re.match(
                    r"^[\w.-]+(/[\w.-]+)+\.(md|png|hdev|cpp|h|json|txt|cmake|py|sh)$", token):
                # A name relative to the document's folder (the stand-in's
                # README naming its sources) or to the example programs'.
                if not (exists(root, files, token, here) or exists(root, files, token, "examples")):
                    problems.append(f"{doc}:{number}: names {token}, which the tree does not hold")
        for link in re.findall(r"\]\(([^)\s#:]+)(?:#[^)]*)?\)", text):
            if doc.endswith(".md") and not os.path.exists(os.path.join(root, here, link)):
                problems.append(f"{doc}: links to {link}, which is not beside it")
    problems += control_names(root)
    for p in problems:
        print(p)
    print(f"{len(documents)} documents and {len(examples)} example files read, "
          f"{checked} paths named, {len(problems)} missing")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
