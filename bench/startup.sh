#!/usr/bin/env bash
# Start-up and idle memory of the windows: time from process start until the main window is
# mapped, and the resident memory of the whole process tree (web processes included) at idle
# with the three windows loaded. Runs the webview test host (the program's shell comes later)
# from a Release build on a private Xvfb display with a compositor.
#
#   bench/startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_BUILD_BENCH=ON >/dev/null
cmake --build build/release --target tandrel_webview_host >/dev/null
host=$PWD/build/release/tests/tandrel_webview_host

. bench/private_display.sh
xcompmgr 2>/dev/null &
pids+=($!)
sleep 0.3
export TANDREL_HOST_SHOW=1 TANDREL_HOST_REPORT="$work/report"

. bench/process_probes.sh

times=()
for run in $(seq "$runs"); do
  rm -f "$work/report"
  start=$(date +%s%N)
  "$host" &
  pid=$!
  pids+=($pid)
  wait_for_window "$pid" "host"
  mapped=$(date +%s%N)
  times+=($(((mapped - start) / 1000000)))
  if [ "$run" -eq "$runs" ]; then
    for _ in $(seq 200); do [ "$(grep -c '^loaded' "$work/report" 2>/dev/null)" -ge 3 ] && break; sleep 0.05; done
    sleep 5  # idle
    read -r rss pss count < <(tree_memory "$pid")
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  sleep 0.5  # let the web processes of this run go
done

sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "start to main window mapped (ms), run 1 with an empty data folder: ${times[0]}"
echo "start to main window mapped (ms), all runs: ${times[*]}; median $(echo "$sorted" | sed -n "$(((runs + 1) / 2))p")"
echo "idle with three windows: $count processes, RSS $((rss / 1024)) MiB, PSS $((pss / 1024)) MiB"
