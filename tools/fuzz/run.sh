#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (plus ASan and UBSan) and runs each in turn:
# the Bluetooth decoders, then the DirCon frame reader and request handling.
#   tools/fuzz/run.sh [seconds]      default 60, per target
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

clang++ -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc tools/fuzz/dircon_fuzz.cpp \
  src/servers/dircon/dircon_frame.cpp src/servers/dircon/frame_buffer.cpp src/servers/dircon/dircon_request.cpp \
  src/servers/gatt/gatt_tables.cpp src/servers/gatt/characteristic_values.cpp -lfmt \
  -o "$out/dircon_fuzz"
# Seeds: a discovery, a control-point write of target power, a subscription.
mkdir -p "$out/dircon_corpus"
printf '\x05\x01\x01\x01\x00\x00\x00' > "$out/dircon_corpus/discover"
printf '\x00\x01\x04\x02\x00\x00\x13\x00\x00\x2a\xd9\x00\x00\x10\x00\x80\x00\x00\x80\x5f\x9b\x34\xfb\x05\xc8\x00' \
  > "$out/dircon_corpus/target_power"
printf '\x10\x01\x05\x03\x00\x00\x10\x00\x00\x2a\xd2\x00\x00\x10\x00\x80\x00\x00\x80\x5f\x9b\x34\xfb' \
  > "$out/dircon_corpus/subscribe"
"$out/dircon_fuzz" -max_total_time="$seconds" -max_len=12000 "$out/dircon_corpus"
