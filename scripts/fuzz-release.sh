#!/usr/bin/env bash
# Before a release: every fuzz target runs for an hour (FUZZ_SECONDS to
# change that), all at once, each on its own core, from its seeds and
# dictionary and a corpus kept in build/fuzz/release/<target> between runs.
# Exits non-zero when any target finds a fault; the input that broke it is
# left in that folder as crash-*, leak-* or timeout-*, and the replay test
# (asan preset) runs it once it is copied into tests/fuzz/seeds_<target>.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-3600}
targets=(generic_fuzz channel_fuzz param_fuzz stream_fuzz)
max_len() {
  case $1 in
    param_fuzz) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$(nproc)" || exit 1

# What the run was made from, for scripts/reliability-figures.py.
mkdir -p build/fuzz/release
{
  echo "commit $(git rev-parse HEAD 2>/dev/null || echo unknown)"
  echo "seconds $seconds"
  echo "date $(date -u +%Y-%m-%d)"
} >build/fuzz/release/run.txt

pids=()
for target in "${targets[@]}"; do
  dir=build/fuzz/release/$target
  mkdir -p "$dir/corpus"
  ./build/fuzz/bin/$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$target")" -dict="tests/fuzz/$target.dict" -print_final_stats=1 \
    -artifact_prefix="$dir/" "$dir/corpus" "tests/fuzz/seeds_$target" >"$dir/log" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/release/$target/log")
    echo "$target: ${runs:-?} executions in $seconds s, nothing found"
  else
    echo "$target: FAULT, see build/fuzz/release/$target/log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "result failed ${failed[*]}" >>build/fuzz/release/run.txt
  echo "faults found by: ${failed[*]}"
  exit 1
fi
echo "result passed" >>build/fuzz/release/run.txt
