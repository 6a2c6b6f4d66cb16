# Sourced by the start-up benchmarks: a scratch folder `work`, a list `pids` of processes to end on
# exit, a private Xvfb display (exported as DISPLAY) with a per-run XDG_RUNTIME_DIR, and a private
# session bus.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
mkdir -m 700 "$work/runtime"
export NO_AT_BRIDGE=1 XDG_RUNTIME_DIR="$work/runtime" WEBVIEW2_USER_DATA_FOLDER="$work/data"

# A desktop session has a session bus, which the engine asks for the accessibility bus at start.
# Without one it starts a bus of its own through dbus-launch, which no rider's start pays.
{ read -r bus_address; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
pids+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS="$bus_address"
