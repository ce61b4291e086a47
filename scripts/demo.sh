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
echo "images written to $out"
