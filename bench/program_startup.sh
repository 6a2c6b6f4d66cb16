#!/usr/bin/env bash
# Start-up time of the real program (Release, simulator backend) on a private Xvfb display:
# from process start to the setup handler's tasks ("Bridge orchestrator starting"), to the main
# window's page loaded, and to the main window shown (the interface shows it once it has started).
#
#   bench/program_startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target tandrel >/dev/null

. bench/private_display.sh
mkdir -p "$work/bin" && cp build/release/tandrel "$work/bin/tandrel"
export HOME="$work"
export XDG_CONFIG_HOME="$work/config" TANDREL_BLE=sim TANDREL_LOG="info,tandrel_app_lib=debug" NO_COLOR=1
# The update check stays on loopback (nothing listens there).
export TANDREL_UPDATE_ENDPOINT=https://127.0.0.1:9/latest.json

. bench/process_probes.sh

setup=() loaded=() shown=()
for run in $(seq "$runs"); do
  rm -rf "$work/bin/logs"
  start=$(date +%s%N)
  "$work/bin/tandrel" >/dev/null 2>&1 &
  pid=$!
  pids+=($pid)
  setup+=($(ms_since "$start" "$(wait_for_line 'Bridge orchestrator starting')"))
  loaded+=($(ms_since "$start" "$(wait_for_line 'Window main has loaded its page')"))
  wait_for_window "$pid" "the program"
  shown+=($((($(date +%s%N) - start) / 1000000)))
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  sleep 0.5
done

echo "start to setup handler's tasks (ms): ${setup[*]}; median $(median "${setup[@]}")"
echo "start to main page loaded (ms): ${loaded[*]}; median $(median "${loaded[@]}")"
echo "start to main window shown (ms): ${shown[*]}; median $(median "${shown[@]}")"
