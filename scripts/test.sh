#!/usr/bin/env bash
# Builds and runs everything CI checks: the formatting of every tracked C/C++
# file (first, as it needs no build), the Linux suite (default preset), the
# sanitizer suites (asan, tsan), short bounded fuzz runs (fuzz) and the
# Windows suite under Wine (mingw). Exits non-zero when any leg fails.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
failed=()

# Each leg's output and CTest's full log of its tests are kept in build/test-logs
# (scripts/reliability-figures.py writes docs/reliability.md's figures from
# them), with the commit and the machine they came from.
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
{
  echo "commit $(git rev-parse HEAD 2>/dev/null || echo unknown)"
  echo "changed $(git status --porcelain --untracked-files=no 2>/dev/null | wc -l)"
  echo "date $(date -u +%Y-%m-%d)"
  echo "cores $jobs"
} >"$logs/run.txt"

# leg ID NAME [PRESET] -- COMMAND...: runs COMMAND as the leg NAME.
leg() {
  local id=$1 name=$2 preset=$3
  shift 4
  local start=$SECONDS
  # A log left from an earlier run of the preset is not this leg's.
  [ -z "$preset" ] || rm -f "build/$preset/Testing/Temporary/LastTest.log"
  echo "=== $name"
  "$@" 2>&1 | tee "$logs/$id.log"
  local rc=${PIPESTATUS[0]}
  local took=$((SECONDS - start))
  if [ -n "$preset" ] && [ -f "build/$preset/Testing/Temporary/LastTest.log" ]; then
    cp "build/$preset/Testing/Temporary/LastTest.log" "$logs/$id-tests.log"
  fi
  if [ "$rc" -eq 0 ]; then
    echo "=== $name passed in $took s"
    echo "leg $id passed $took $name" >>"$logs/run.txt"
  else
    echo "=== $name FAILED after $took s"
    echo "leg $id failed $took $name" >>"$logs/run.txt"
    failed+=("$name")
  fi
}

linux_preset() {
  local preset=$1
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" &&
    ctest --preset "$preset" -j "$jobs"
}

leg format "format (clang-format)" "" -- scripts/check-format.sh
leg default "linux (default)" default -- linux_preset default
leg asan "linux (asan)" asan -- linux_preset asan
leg tsan "linux (tsan)" tsan -- linux_preset tsan
leg fuzz "fuzz (libFuzzer, bounded)" fuzz -- linux_preset fuzz
if [ -x scripts/test-windows.sh ]; then
  leg mingw "windows (mingw, wine)" mingw -- scripts/test-windows.sh
fi

# Last, the documents against this run: the figures of docs/reliability.md
# must have as many tests per leg as this run had, or be written again from
# its logs (python3 scripts/reliability-figures.py).
leg docs "documents (figures against this run)" "" -- \
  python3 scripts/reliability-figures.py --check --run "$logs"

if [ ${#failed[@]} -ne 0 ]; then
  echo "failed legs: ${failed[*]}"
  exit 1
fi
echo "all legs passed"
