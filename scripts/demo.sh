#!/usr/bin/env bash
# The main job: the module loaded by the acquisition host, against a
# simulated camera.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/default/bin
out=build/demo
mkdir -p "$out"
"$bin/kyvant" init
"$bin/kyvant" info
"$bin/kyvant" params
"$bin/kyvant" grab --frames 20 --out "$out" --data
"$bin/kyvant" grab device_type=1 udp_data_ip_addr=192.168.0.10 frame_mode=11 \
  --frames 5 --out "$out"
"$bin/kyvant" record --out "$out/recording.vstr" --frames 30 --mode 5
"$bin/kyvant" grab device_type=15 "velstream_filename=$out/recording.vstr" \
  --frames 10 --out "$out/playback" --data
echo "images written to $out"
