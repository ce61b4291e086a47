#!/usr/bin/env bash
# Builds and runs everything CI checks: the formatting of every tracked C/C++
# file (first, as it needs no build), the Linux suite (default preset), the
# sanitizer suites (asan, tsan), short bounded fuzz runs (fuzz) and the
# Windows suite under Wine (mingw). Exits non-zero when any leg fails.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
failed=()

leg() {
  local name=$1
  shift
  local start=$SECONDS
  echo "=== $name"
  if "$@"; then
    echo "=== $name passed in $((SECONDS - start)) s"
  else
    echo "=== $name FAILED after $((SECONDS - start)) s"
    failed+=("$name")
  fi
}

linux_preset() {
  local preset=$1
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" &&
    ctest --preset "$preset" -j "$jobs"
}

leg "format (clang-format)" scripts/check-format.sh
leg "linux (default)" linux_preset default
leg "linux (asan)" linux_preset asan
leg "linux (tsan)" linux_preset tsan
leg "fuzz (libFuzzer, bounded)" linux_preset fuzz
if [ -x scripts/test-windows.sh ]; then
  leg "windows (mingw, wine)" scripts/test-windows.sh
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "failed legs: ${failed[*]}"
  exit 1
fi
echo "all legs passed"
