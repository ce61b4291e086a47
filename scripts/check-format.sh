#!/usr/bin/env bash
# Fails when any tracked C or C++ file differs from what clang-format makes
# of it with the repository's .clang-format, naming the lines. Run first by
# scripts/test.sh, so a misformatted change stops the run before any build.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
  mapfile -t files < <(find include src standin tests tools bench \
    \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) | sort)
fi

if [ ${#files[@]} -eq 0 ]; then
  echo "no C or C++ files found" >&2
  exit 1
fi
clang-format --dry-run -Werror "${files[@]}"
echo "${#files[@]} files formatted as .clang-format asks"
