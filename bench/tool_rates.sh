#!/usr/bin/env bash
# The kyvant tool against the simulated camera, as a user runs it: per frame
# mode (1 DistAmp, 5 DistAmpColor, 11 XYZColor) and camera rate (40 and 160
# frames/s), the rate a grab reaches with its files and without them, the
# frames the camera dropped meanwhile, the slowest grabs, and the rate and
# drops of a recording to a stream file.
#
#   bench/tool_rates.sh [--frames N] [--modes "1 5 11"] [--rates "40 160"]
#                       [--smoke] KYVANT [-- EXTRA GRAB ARGUMENTS]
#
# --smoke runs every row with a few frames, for the test command: the script
# then fails only when a row fails (the tool exits non-zero or its summary
# lacks a figure), never on a figure. Exit status 1 when any row failed.
set -uo pipefail

frames=200
modes="1 5 11"
rates="40 160"
smoke=0
while [ $# -gt 0 ]; do
  case $1 in
    --frames) frames=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --rates) rates=$2; shift 2 ;;
    --smoke) smoke=1; frames=4; shift ;;
    --) break ;;
    -*) echo "tool_rates: unknown option $1" >&2; exit 2 ;;
    *) kyvant=$1; shift ;;
  esac
done
[ "${1:-}" = "--" ] && shift
extra=("$@")
if [ -z "${kyvant:-}" ] || [ ! -x "$kyvant" ]; then
  echo "usage: tool_rates.sh [--frames N] [--modes LIST] [--rates LIST] [--smoke] KYVANT" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The figure after a text in the summary, or nothing.
figure() {
  sed -n "s/.*$1 *\([0-9][0-9.]*\).*/\1/p" "$2" | head -n 1
}

# One run of the tool; its summary in $work/out. False when it failed.
run() {
  "$kyvant" "$@" >"$work/out" 2>"$work/err"
}

printf '%-5s %-6s %10s %6s %10s %6s %9s %10s %6s\n' mode camera "files" drops "no files" drops "p99 ms" record drops
for mode in $modes; do
  for rate in $rates; do
    row="mode $mode at $rate frames/s"
    cells=()
    ok=1
    rm -rf "$work/files"
    for what in files nofiles; do
      args=(grab "frame_mode=$mode" --set "frame_rate=$rate" -n "$frames")
      if [ "$what" = files ]; then args+=(-o "$work/files"); else args+=(--no-files); fi
      if run "${args[@]}" "${extra[@]}"; then
        reached=$(figure "reached" "$work/out")
        drops=$(figure "frames dropped by the camera:" "$work/out")
        p99=$(figure "p99" "$work/out")
      else
        reached="" drops="" p99=""
      fi
      if [ -z "$reached" ] || [ -z "$drops" ] || [ -z "$p99" ]; then
        ok=0
        echo "tool_rates: $row, $what: the tool failed or its summary lacks a figure" >&2
        cat "$work/err" "$work/out" >&2
      fi
      cells+=("${reached:-FAILED}" "${drops:--}")
    done
    cells+=("${p99:--}")
    rm -rf "$work/files"
    if run record -o "$work/room.vstr" --mode "$mode" --rate "$rate" -n "$frames"; then
      recorded=$(sed -n 's/.*(\([0-9][0-9.]*\) frames\/s).*/\1/p' "$work/out" | head -n 1)
      recordDrops=$(figure "frames dropped by the camera:" "$work/out")
    else
      recorded="" recordDrops=""
    fi
    if [ -z "$recorded" ] || [ -z "$recordDrops" ]; then
      ok=0
      echo "tool_rates: $row, record: the tool failed or its summary lacks a figure" >&2
      cat "$work/err" "$work/out" >&2
    fi
    rm -f "$work/room.vstr"
    cells+=("${recorded:-FAILED}" "${recordDrops:--}")
    printf '%-5s %-6s %10s %6s %10s %6s %9s %10s %6s\n' "$mode" "$rate" "${cells[@]}"
    [ $ok -eq 1 ] || failed=1
  done
done
echo "frames/s reached from the first frame to the last, $frames frames a run;" \
  "p99: the 99th percentile of single grabs without files"
[ $smoke -eq 1 ] && echo "(smoke run: a few frames a row, the figures mean nothing)"
exit $failed
