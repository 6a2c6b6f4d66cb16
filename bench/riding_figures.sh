#!/usr/bin/env bash
# The whole program while a rider rides beside a game (Release, simulator backend, private Xvfb
# display, nothing touched): the controller and the stored trainer connect by themselves and the
# trainer's readings flow. Each run measures the CPU of the process tree with the dashboard shown,
# then with the overlay shown beside it (Ctrl+H), its memory, and the settings window from Ctrl+,
# until it is shown and painted. Prints "figure <name> <value>" lines, one per run, that
# bench/figures.py reads (it takes their median), and a readable summary on stderr.
#
#   bench/riding_figures.sh [runs] [seconds per CPU figure]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
seconds=${2:-60}
settle=${RIDING_SETTLE_SECONDS:-8}

. bench/private_display.sh
mkdir -p "$work/bin" && cp "${TANDREL_PROGRAM:-build/release/tandrel}" "$work/bin/tandrel"
cc -O2 -o "$work/x_probe" bench/x_probe.c -lX11 -lXtst
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share" TANDREL_BLE=sim NO_COLOR=1
# The update check stays on loopback (nothing listens there).
export TANDREL_UPDATE_ENDPOINT=https://127.0.0.1:9/latest.json

. bench/process_probes.sh

# The rider has chosen the simulator's FTMS trainer and finished the onboarding: the trainer is in
# config.json, and the onboarding's mark is in the engine's local storage, which only a page can
# write, so one start under WebDriver writes it.
mkdir -p "$work/config/Tandrel"
cat >"$work/config/Tandrel/config.json" <<'JSON'
{"trainer_address": "BDAddr(F7:35:00:00:00:02)", "trainer_name": "KICKR CORE 0002", "trainer_protocol": "ftms"}
JSON
seed_onboarding() {
  local port base session
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  TANDREL_AUTOMATION=1 /usr/bin/WebKitWebDriver --port="$port" --host=local >/dev/null 2>&1 &
  local driver=$!
  pids+=($driver)
  base="http://127.0.0.1:$port"
  for _ in $(seq 200); do curl -fs "$base/status" >/dev/null 2>&1 && break; sleep 0.05; done
  post() { curl -fs -X POST -H 'Content-Type: application/json' -d "$2" "$base$1"; }
  session=$(post /session "{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$work/bin/tandrel\",\"args\":[]}}}}" |
    jq -r .value.sessionId)
  local done=
  for _ in $(seq 100); do
    for handle in $(curl -fs "$base/session/$session/window/handles" | jq -r '.value[]'); do
      post "/session/$session/window" "{\"handle\":\"$handle\"}" >/dev/null
      path=$(post "/session/$session/execute/sync" '{"script":"return location.pathname;","args":[]}' | jq -r .value)
      if [ "$path" = "/" ]; then
        post "/session/$session/execute/sync" \
          '{"script":"localStorage.setItem(\"tandrel_onboarding_done\", \"1\"); return true;","args":[]}' >/dev/null
        done=1
        break 2
      fi
    done
    sleep 0.1
  done
  [ -n "$done" ] || { echo "no window shows the dashboard" >&2; exit 1; }
  sleep 2  # local storage reaches the disk shortly after it is written
  curl -fs -X DELETE "$base/session/$session" >/dev/null || true
  kill "$driver" 2>/dev/null || true
  wait "$driver" 2>/dev/null || true
}
seed_onboarding

# Waits until the overlay window is shown (or, with "gone", no longer shown).
wait_for_overlay() {
  for _ in $(seq 500); do
    if xwininfo -name 'Tandrel HUD' 2>/dev/null | grep -q IsViewable; then [ "$1" = shown ] && return; else
      [ "$1" = gone ] && return
    fi
    sleep 0.01
  done
  echo "the overlay was not $1" >&2
  exit 1
}

for run in $(seq "$runs"); do
  rm -rf "$work/bin/logs"
  "$work/bin/tandrel" >/dev/null 2>&1 &
  pid=$!
  pids+=($pid)
  wait_for_window "$pid" "the program"
  wait_for_line 'Elite Square connected' >/dev/null
  wait_for_line 'FTMS trainer connected' >/dev/null
  sleep "$settle"  # the connection toasts and the banner go; the readings flow

  read -r total program web network other < <(cpu_split "$pid" "$seconds")
  echo "figure riding_cpu_total_pct $total"
  echo "figure riding_cpu_program_pct $program"
  echo "figure riding_cpu_web_pct $web"
  echo "figure riding_cpu_network_pct $network"
  read -r pss pss_program pss_web pss_network rss count < <(memory_split "$pid")
  echo "figure riding_pss_mib $pss"
  echo "figure riding_pss_program_mib $pss_program"
  echo "figure riding_pss_web_mib $pss_web"
  echo "figure riding_pss_network_mib $pss_network"
  echo "figure riding_rss_mib $rss"
  echo "dashboard: CPU ${total}% (program $program, web $web, network $network); PSS $pss MiB, RSS $rss MiB" >&2

  "$work/x_probe" key Tandrel ctrl+h
  wait_for_overlay shown
  sleep 3
  read -r total program web network other < <(cpu_split "$pid" "$seconds")
  echo "figure riding_overlay_cpu_total_pct $total"
  echo "figure riding_overlay_cpu_program_pct $program"
  echo "figure riding_overlay_cpu_web_pct $web"
  echo "figure riding_overlay_cpu_network_pct $network"
  echo "dashboard and overlay: CPU ${total}% (program $program, web $web, network $network)" >&2

  "$work/x_probe" key Tandrel ctrl+h
  wait_for_overlay gone
  sleep 1
  "$work/x_probe" open Tandrel ctrl+comma 'Settings — Tandrel' | while read -r name value; do
    echo "figure settings_${name} $value"
    echo "settings window: $name $value" >&2
  done

  kill "$pid"
  wait "$pid" 2>/dev/null || true
  sleep 0.5
done
