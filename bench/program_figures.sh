#!/usr/bin/env bash
# The whole program's figures (Release, simulator backend, private Xvfb display, a first start: the
# main window shows the onboarding): the time from process start to each start-up stage, and, in
# the last run, the memory of the process tree at idle with the three windows loaded and its idle
# CPU, first with the main window shown, then with every window hidden (needs xdotool). Prints
# "figure <name> <value>" lines that bench/figures.py reads, and a readable summary on stderr.
#
#   bench/program_figures.sh [runs] [idle seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
idle_seconds=${2:-20}

. bench/private_display.sh
mkdir -p "$work/bin" && cp "${TANDREL_PROGRAM:-build/release/tandrel}" "$work/bin/tandrel"
export HOME="$work"
export XDG_CONFIG_HOME="$work/config" TANDREL_BLE=sim TANDREL_LOG="info,tandrel_app_lib=debug" NO_COLOR=1
# The update check stays on loopback (nothing listens there).
export TANDREL_UPDATE_ENDPOINT=https://127.0.0.1:9/latest.json

. bench/process_probes.sh

first_log=() setup=() loaded=() shown=()
for run in $(seq "$runs"); do
  rm -rf "$work/bin/logs"
  start=$(date +%s%N)
  "$work/bin/tandrel" >/dev/null 2>&1 &
  pid=$!
  pids+=($pid)
  wait_for_window "$pid" "the program"
  shown+=($((($(date +%s%N) - start) / 1000000)))
  first_log+=($(ms_since "$start" "$(wait_for_line ' ')"))
  setup+=($(ms_since "$start" "$(wait_for_line 'Bridge orchestrator starting')"))
  loaded+=($(ms_since "$start" "$(wait_for_line 'Window main has loaded its page')"))
  if [ "$run" -eq "$runs" ]; then
    for _ in $(seq 400); do [ "$(log_lines | grep -c 'has loaded its page')" -ge 3 ] && break; sleep 0.05; done
    windows=$(log_lines | grep -c 'has loaded its page' || true)
    sleep 5  # settle
    read -r pss pss_program pss_web pss_network rss count < <(memory_split "$pid")
    read -r shown_cpu shown_program shown_web _ < <(cpu_split "$pid" "$idle_seconds")
    # Then as a rider leaves the program in the background: every window out of sight.
    for window in $(xdotool search --pid "$pid" 2>/dev/null); do xdotool windowunmap "$window" 2>/dev/null || true; done
    sleep 2
    read -r hidden_cpu hidden_program hidden_web _ < <(cpu_split "$pid" "$idle_seconds")
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  sleep 0.5
done

# One line per run; figures.py takes the median.
for i in "${!shown[@]}"; do
  echo "figure startup_first_log_ms ${first_log[$i]}"
  echo "figure startup_setup_ms ${setup[$i]}"
  echo "figure startup_main_loaded_ms ${loaded[$i]}"
  echo "figure startup_main_shown_ms ${shown[$i]}"
done
echo "figure idle_windows_loaded $windows"
echo "figure idle_processes $count"
echo "figure idle_rss_mib $rss"
echo "figure idle_pss_mib $pss"
echo "figure idle_pss_program_mib $pss_program"
echo "figure idle_pss_web_mib $pss_web"
echo "figure idle_pss_network_mib $pss_network"
echo "figure idle_shown_cpu_total_pct $shown_cpu"
echo "figure idle_shown_cpu_program_pct $shown_program"
echo "figure idle_shown_cpu_web_pct $shown_web"
echo "figure idle_hidden_cpu_total_pct $hidden_cpu"
echo "figure idle_hidden_cpu_program_pct $hidden_program"
echo "figure idle_hidden_cpu_web_pct $hidden_web"
{
  echo "start to first log line (ms): ${first_log[*]}"
  echo "start to setup handler's tasks (ms): ${setup[*]}"
  echo "start to main page loaded (ms): ${loaded[*]}"
  echo "start to main window shown (ms): ${shown[*]}"
} >&2
