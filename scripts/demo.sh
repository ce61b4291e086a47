#!/usr/bin/env bash
# The main job: the module loaded by the acquisition host, against a
# simulated camera: what the module registers and answers, then three grabs,
# each into a folder of its own, and a recording played back.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/default/bin
out=build/demo
# Each demo run starts afresh; the tool itself refuses to write into an
# existing folder.
rm -rf "$out"
mkdir -p "$out"
"$bin/kyvant" init
"$bin/kyvant" info
"$bin/kyvant" params
echo
echo "--- distance and amplitude, 20 frames"
"$bin/kyvant" grab --frames 20 --out "$out/distance"
echo
echo "--- X, Y, Z and colour, 5 frames, with a point cloud per frame"
"$bin/kyvant" grab frame_mode=11 --frames 5 --out "$out/points"
echo
echo "--- a recording through the module, played back as device type 15 at its recorded rate"
"$bin/kyvant" record frame_mode=5 --frames 30 --out "$out/recording.vstr"
"$bin/kyvant" grab device_type=15 "velstream_filename=$out/recording.vstr" \
  --frames 10 --out "$out/playback"
echo
echo "files written to:"
echo "  $out/distance   colourised distance views (frame*_distance_view.png) and raw 16-bit PNG"
echo "  $out/points     point clouds (frame*_points.ply) and their previews (frame*_points_view.png)"
echo "  $out/playback   the recording played back: distance, amplitude and colour"
