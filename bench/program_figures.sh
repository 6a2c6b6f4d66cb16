#!/usr/bin/env bash
# The whole program's figures (Release, simulator backend, private Xvfb display): the time from
# process start to each start-up stage, the memory of the whole process tree at idle with the
# three windows loaded, and the idle CPU of the program and of its web processes once its windows
# are hidden (needs xdotool). Prints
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

. bench/process_probes.sh

cpu_ticks() {  # cpu_ticks <pid>: user + system ticks of the process
  awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0
}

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
    read -r rss pss count < <(tree_memory "$pid")
    # Idle CPU with the windows hidden, as a rider leaves the program in the background.
    for window in $(xdotool search --pid "$pid" 2>/dev/null); do xdotool windowunmap "$window" 2>/dev/null || true; done
    sleep 2
    tree=$(descendants "$pid")
    own0=$(cpu_ticks "$pid") all0=0
    for p in $tree; do all0=$((all0 + $(cpu_ticks "$p"))); done
    sleep "$idle_seconds"
    own1=$(cpu_ticks "$pid") all1=0
    for p in $tree; do all1=$((all1 + $(cpu_ticks "$p"))); done
    hz=$(getconf CLK_TCK)
    own_pct=$(awk -v t=$((own1 - own0)) -v hz="$hz" -v s="$idle_seconds" 'BEGIN {printf "%.3f", 100 * t / hz / s}')
    web_pct=$(awk -v t=$((all1 - all0 - own1 + own0)) -v hz="$hz" -v s="$idle_seconds" 'BEGIN {printf "%.3f", 100 * t / hz / s}')
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  sleep 0.5
done

echo "figure startup_first_log_ms $(median "${first_log[@]}")"
echo "figure startup_setup_ms $(median "${setup[@]}")"
echo "figure startup_main_loaded_ms $(median "${loaded[@]}")"
echo "figure startup_main_shown_ms $(median "${shown[@]}")"
echo "figure idle_windows_loaded $windows"
echo "figure idle_processes $count"
echo "figure idle_rss_mib $((rss / 1024))"
echo "figure idle_pss_mib $((pss / 1024))"
echo "figure idle_cpu_program_pct $own_pct"
echo "figure idle_cpu_web_pct $web_pct"
echo "figure idle_cpu_total_pct $(awk -v a="$own_pct" -v b="$web_pct" 'BEGIN {printf "%.3f", a + b}')"
{
  echo "start to first log line (ms): ${first_log[*]}"
  echo "start to setup handler's tasks (ms): ${setup[*]}"
  echo "start to main page loaded (ms): ${loaded[*]}"
  echo "start to main window shown (ms): ${shown[*]}"
} >&2
