#!/usr/bin/env bash
# Builds the Bluetooth decoder fuzz target with clang's libFuzzer (plus ASan and UBSan) and runs it.
#   tools/fuzz/run.sh [seconds]      default 60
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"
out=build/fuzz
mkdir -p "$out/corpus"
clang++ -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc tools/fuzz/ble_decoders_fuzz.cpp \
  src/ble/protocol/indoor_bike_data.cpp src/ble/protocol/protobuf.cpp src/ble/protocol/zwift_protocol.cpp \
  -o "$out/ble_decoders_fuzz"
# Seeds: real notifications of both kinds.
printf '\x54\x08\x7e\x07\x9e\x00\xd3\x00\x00\x3d\x00\x28\x00' > "$out/corpus/indoor_bike_data"
printf '\x08\x88\x27\x10\x88\x0e\x18\x9a\x82\x01' > "$out/corpus/riding_data"
printf '\x00\x03\x08\x88\x27\x10\x88\x0e' > "$out/corpus/async_riding_data"
"$out/ble_decoders_fuzz" -max_total_time="$seconds" -max_len=256 "$out/corpus"
