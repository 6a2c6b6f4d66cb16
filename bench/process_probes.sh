# Sourced by the start-up benchmarks after private_display.sh: reading the program's log under
# "$work/bin/logs", waiting for the main window, and measuring a process with its children.

log_lines() { cat "$work"/bin/logs/tandrel.log.* 2>/dev/null || true; }

ms_since() {  # ms_since <start ns> <log line>
  local stamp
  stamp=$(echo "$2" | cut -d' ' -f1)
  echo $((($(date -d "$stamp" +%s%N) - $1) / 1000000))
}

wait_for_line() {  # wait_for_line <text>: prints the first log line holding it
  for _ in $(seq 2000); do
    line=$(log_lines | grep -m1 -F "$1" || true)
    [ -n "$line" ] && { echo "$line"; return; }
    sleep 0.005
  done
  echo "timed out waiting for: $1" >&2
  exit 1
}

wait_for_window() {  # wait_for_window <pid> <who>: until the main window is viewable, or <who> ended
  until xwininfo -name Tandrel 2>/dev/null | grep -q 'IsViewable'; do
    kill -0 "$1" 2>/dev/null || { echo "$2 ended early" >&2; exit 1; }
    sleep 0.002
  done
}

descendants() {
  local pid=$1
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid"); do descendants "$child"; done
}

tree_memory() {  # prints "rss_kib pss_kib processes"
  local rss=0 pss=0 count=0
  for pid in $(descendants "$1"); do
    [ -r "/proc/$pid/smaps_rollup" ] || continue
    rss=$((rss + $(awk '/^Rss:/ {print $2}' "/proc/$pid/smaps_rollup")))
    pss=$((pss + $(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")))
    count=$((count + 1))
  done
  echo "$rss $pss $count"
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
