#!/usr/bin/env bash
# The Windows leg: cross-builds everything for Windows x64 with mingw-w64
# (preset "mingw", into build/mingw) and runs the suite under Wine. Exits
# non-zero when the configure, the build or any test fails.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
start=$SECONDS

if ! cmake --preset mingw >/dev/null; then
  echo "windows: configure failed" >&2
  exit 1
fi
if ! cmake --build --preset mingw -j "$jobs"; then
  echo "windows: build failed" >&2
  exit 1
fi
built=$SECONDS

ctest --preset mingw -j "$jobs"
rc=$?
echo "windows: configure and build $((built - start)) s, tests under Wine $((SECONDS - built)) s"
exit $rc
