#!/usr/bin/env bash
# A command's round trip through the window channel of the real program (Release, simulator
# backend, private Xvfb display): the main window's page calls `get_gearbox_state` and
# `get_config` one after the other, and times each call from invoke() to its reply (p50, p99; the
# page's clock ticks in whole milliseconds, so the mean over all calls is printed too).
#
#   bench/command_roundtrip.sh [calls]
set -euo pipefail
cd "$(dirname "$0")/.."
calls=${1:-1000}

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target tandrel >/dev/null

. bench/private_display.sh
mkdir -p "$work/bin" && cp build/release/tandrel "$work/bin/tandrel"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share"
export TANDREL_BLE=sim TANDREL_AUTOMATION=1 TANDREL_LOG=warn NO_COLOR=1
# The update check stays on loopback (nothing listens there).
export TANDREL_UPDATE_ENDPOINT=https://127.0.0.1:9/latest.json

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/WebKitWebDriver --port="$port" --host=local >/dev/null 2>&1 &
pids+=($!)
base="http://127.0.0.1:$port"
for _ in $(seq 200); do curl -fs "$base/status" >/dev/null 2>&1 && break; sleep 0.05; done

post() { curl -fs -X POST -H 'Content-Type: application/json' -d "$2" "$base$1"; }
session=$(post /session "{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$work/bin/tandrel\",\"args\":[]}}}}" | jq -r .value.sessionId)
trap 'curl -fs -X DELETE "$base/session/$session" >/dev/null 2>&1 || true; cleanup' EXIT

# The window showing the dashboard.
found=
for _ in $(seq 100); do
  for handle in $(curl -fs "$base/session/$session/window/handles" | jq -r '.value[]'); do
    post "/session/$session/window" "{\"handle\":\"$handle\"}" >/dev/null
    path=$(post "/session/$session/execute/sync" '{"script":"return location.pathname;","args":[]}' | jq -r .value)
    [ "$path" = "/" ] && { found=1; break 2; }
  done
  sleep 0.1
done
[ -n "$found" ] || { echo "no window shows the dashboard" >&2; exit 1; }

script='const done = arguments[arguments.length - 1];
const [command, calls] = arguments;
(async () => {
  for (let i = 0; i < 50; i++) await window.__TANDREL__.invoke(command, {});
  const times = [];
  const first = performance.now();
  for (let i = 0; i < calls; i++) {
    const start = performance.now();
    await window.__TANDREL__.invoke(command, {});
    times.push(performance.now() - start);
  }
  const mean = (performance.now() - first) / calls;
  times.sort((a, b) => a - b);
  done({ p50: times[Math.floor(calls * 0.5)], p99: times[Math.floor(calls * 0.99)], mean });
})().catch((e) => done({ error: String(e) }));'
for command in get_gearbox_state get_config; do
  body=$(jq -n --arg s "$script" --arg c "$command" --argjson n "$calls" '{script: $s, args: [$c, $n]}')
  post "/session/$session/execute/async" "$body" |
    jq -r --arg c "$command" --argjson n "$calls" \
      '.value | if .error then "\($c): \(.error)" else "\($c) round trip over \($n) calls: p50 \(.p50 * 1000 | round) us, p99 \(.p99 * 1000 | round) us, mean \(.mean * 1000 | round) us" end'
done
