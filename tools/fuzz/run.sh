#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (plus ASan and UBSan) and runs each in turn.
#   tools/fuzz/run.sh [seconds] [target ...]    default 60 seconds each, every target
# Targets: ble_decoders (trainer notifications), mdns_packet (the mDNS responder's packet reader),
# dircon (the DirCon frame reader and request handling).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(ble_decoders mdns_packet dircon)
out=build/fuzz
# libstdc++ 12 offers std::expected only when the compiler reports C++20 concepts in full. clang 16
# implements them (conditionally trivial special members included) but still reports the older
# value, so the value is set by hand; older clangs lack the feature itself.
cxx=clang++-16
flags=(-std=c++2b -Wno-macro-redefined -D__cpp_concepts=202002L
  -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc)

build_ble_decoders() {
  mkdir -p "$out/corpus"
  "$cxx" "${flags[@]}" tools/fuzz/ble_decoders_fuzz.cpp \
    src/ble/protocol/indoor_bike_data.cpp src/ble/protocol/protobuf.cpp src/ble/protocol/zwift_protocol.cpp \
    -o "$out/ble_decoders_fuzz"
  # Seeds: real notifications of both kinds.
  printf '\x54\x08\x7e\x07\x9e\x00\xd3\x00\x00\x3d\x00\x28\x00' > "$out/corpus/indoor_bike_data"
  printf '\x08\x88\x27\x10\x88\x0e\x18\x9a\x82\x01' > "$out/corpus/riding_data"
  printf '\x00\x03\x08\x88\x27\x10\x88\x0e' > "$out/corpus/async_riding_data"
}

build_mdns_packet() {
  mkdir -p "$out/mdns_corpus"
  "$cxx" "${flags[@]}" tools/fuzz/mdns_packet_fuzz.cpp \
    src/servers/mdns/dns_name.cpp src/servers/mdns/dns_parse.cpp src/servers/mdns/dns_encode.cpp \
    src/servers/mdns/ipv4.cpp src/servers/mdns/service_record.cpp src/servers/mdns/service_answers.cpp \
    src/util/utf8.cpp -lfmt \
    -o "$out/mdns_packet_fuzz"
  # Seeds: a browser's query for the DirCon type with a compressed known answer, and a query for
  # the host's address.
  printf '\x00\x00\x00\x00\x00\x01\x00\x01\x00\x00\x00\x00\x12_wahoo-fitness-tnp\x04_tcp\x05local\x00\x00\x0c\x80\x01\xc0\x0c\x00\x0c\x00\x01\x00\x00\x11\x94\x00\x0a\x07Tandrel\xc0\x0c' \
    > "$out/mdns_corpus/browse_query"
  printf '\x12\x34\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x07Tandrel\x05local\x00\x00\x01\x00\x01' \
    > "$out/mdns_corpus/address_query"
}

build_dircon() {
  mkdir -p "$out/dircon_corpus"
  "$cxx" "${flags[@]}" tools/fuzz/dircon_fuzz.cpp \
    src/servers/dircon/dircon_frame.cpp src/servers/dircon/frame_buffer.cpp src/servers/dircon/dircon_request.cpp \
    src/servers/dircon/dircon_replies.cpp src/servers/gatt/gatt_tables.cpp src/servers/gatt/characteristic_values.cpp \
    -lfmt \
    -o "$out/dircon_fuzz"
  # Seeds: a discovery, a control-point write of target power, a subscription.
  printf '\x05\x01\x01\x01\x00\x00\x00' > "$out/dircon_corpus/discover"
  printf '\x00\x01\x04\x02\x00\x00\x13\x00\x00\x2a\xd9\x00\x00\x10\x00\x80\x00\x00\x80\x5f\x9b\x34\xfb\x05\xc8\x00' \
    > "$out/dircon_corpus/target_power"
  printf '\x10\x01\x05\x03\x00\x00\x10\x00\x00\x2a\xd2\x00\x00\x10\x00\x80\x00\x00\x80\x5f\x9b\x34\xfb' \
    > "$out/dircon_corpus/subscribe"
}

run_ble_decoders() { "$out/ble_decoders_fuzz" -max_total_time="$seconds" -max_len=256 "$out/corpus"; }
run_dircon() { "$out/dircon_fuzz" -max_total_time="$seconds" -max_len=12000 "$out/dircon_corpus"; }
run_mdns_packet() { "$out/mdns_packet_fuzz" -max_total_time="$seconds" -max_len=9000 "$out/mdns_corpus"; }

for target in "${targets[@]}"; do
  "build_$target"
  "run_$target"
done
