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

# The kind of a process of the tree: the program itself, the engine's web process or its network
# process, or another child.
process_kind() {  # process_kind <pid> <program pid>
  [ "$1" = "$2" ] && { echo program; return; }
  case "$(cat "/proc/$1/comm" 2>/dev/null)" in
    WebKitWebProces*) echo web ;;
    WebKitNetworkPr*) echo network ;;
    *) echo other ;;
  esac
}

tree_ticks() {  # tree_ticks <pid>: "<kind> <user + system ticks>" for each process of the tree
  local p
  for p in $(descendants "$1"); do
    # The fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | awk -v kind="$(process_kind "$p" "$1")" '{print kind, $12 + $13}'
  done
}

# cpu_split <pid> <seconds>: the share of one core that the process tree used over that time,
# "total program web network other" in percent.
cpu_split() {
  local before after
  before=$(tree_ticks "$1")
  sleep "$2"
  after=$(tree_ticks "$1")
  awk -v hz="$(getconf CLK_TCK)" -v s="$2" '
    NR == FNR { start[$1] += $2; next }
    { end[$1] += $2 }
    END {
      split("program web network other", kinds, " ")
      for (i = 1; i <= 4; i++) { k = kinds[i]; pct[k] = 100 * (end[k] - start[k]) / hz / s; total += pct[k] }
      printf "%.3f %.3f %.3f %.3f %.3f\n", total, pct["program"], pct["web"], pct["network"], pct["other"]
    }' <(echo "$before") <(echo "$after")
}

# memory_split <pid>: "pss_total pss_program pss_web pss_network rss_total processes" in MiB.
memory_split() {
  local p
  for p in $(descendants "$1"); do
    [ -r "/proc/$p/smaps_rollup" ] || continue
    awk -v kind="$(process_kind "$p" "$1")" '/^Rss:/ {rss = $2} /^Pss:/ {pss = $2} END {print kind, pss, rss}' \
      "/proc/$p/smaps_rollup"
  done | awk '{pss[$1] += $2; total += $2; rss += $3; n++}
    END {printf "%.0f %.0f %.0f %.0f %.0f %d\n", total / 1024, pss["program"] / 1024, pss["web"] / 1024,
         pss["network"] / 1024, rss / 1024, n}'
}
