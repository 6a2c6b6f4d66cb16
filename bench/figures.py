#!/usr/bin/env python3
"""Prints each performance figure against its goal, from one run of the benchmarks.

    figures.py <tandrel_bench JSON> <file of "figure <name> <value>" lines>

A ratio of 1.00 or less meets the goal. The road figures are shown three ways: the whole road as
a sender outside the program sees it, the program's own work (the road started from a thread
already awake on the road's executor), and what waking a sleeping thread costs on its own.
"""
import json
import sys


def bench_counters(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    # Runs from before the road had its own thread named the sender's side "from_pool".
    return {b["name"].replace("from_pool", "from_road"): b for b in data.get("benchmarks", []) if "p50_us" in b}


def program_figures(path):
    figures = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[0] == "figure":
                figures[parts[1]] = float(parts[2])
    return figures


def find(benches, prefix):
    for name, b in benches.items():
        if name.startswith(prefix):
            return b
    return None


def main():
    benches = bench_counters(sys.argv[1])
    figures = program_figures(sys.argv[2])
    rows = []  # (figure, measured, goal, unit)

    def road(label, prefix):
        b = find(benches, prefix)
        if b is None:
            rows.append((label, None, None, "missing"))
            return
        rows.append((f"{label} p50", b["p50_us"], None, "µs"))
        rows.append((f"{label} p99", b["p99_us"], None, "µs"))

    goals = {}

    def goal(label, p50, p99):
        goals[f"{label} p50"] = p50
        goals[f"{label} p99"] = p99

    road("road, notification → write (whole)", "BM_ControllerNotificationToTrainerWrite/from_road:0")
    goal("road, notification → write (whole)", 50, 150)
    road("road, notification → write (own work)", "BM_ControllerNotificationToTrainerWrite/from_road:1")
    goal("road, notification → write (own work)", 50, 150)
    road("action → write, 4 workers (own work)", "ActionToTrainerWriteSim/workers:4/from_road:1")
    goal("action → write, 4 workers (own work)", 30, 100)
    road("action → write, 4 workers (from outside)", "ActionToTrainerWriteSim/workers:4/from_road:0")
    goal("action → write, 4 workers (from outside)", 30, 100)
    road("waking a sleeping worker of 4", "BM_WakeSleepingThread/4")

    for key, label, goal_value, unit in [
        ("idle_pss_mib", "idle PSS, three windows", 200, "MiB"),
        ("idle_rss_mib", "idle RSS, three windows", 450, "MiB"),
        ("idle_processes", "processes", None, ""),
        ("idle_cpu_total_pct", "idle CPU, whole program", 0.2, "% core"),
        ("idle_cpu_program_pct", "idle CPU, program", None, "% core"),
        ("idle_cpu_web_pct", "idle CPU, web processes", None, "% core"),
        ("startup_first_log_ms", "start → first log line", None, "ms"),
        ("startup_setup_ms", "start → setup handler", None, "ms"),
        ("startup_main_loaded_ms", "start → main page loaded", None, "ms"),
        ("startup_main_shown_ms", "start → main window shown", 700, "ms"),
    ]:
        rows.append((label, figures.get(key), goal_value, unit))
        if goal_value is not None:
            goals[label] = goal_value

    print(f"{'figure':44} {'measured':>10} {'goal':>8} {'ratio':>7}")
    for label, measured, _, unit in rows:
        g = goals.get(label)
        if measured is None:
            print(f"{label:44} {'—':>10}")
            continue
        ratio = f"{measured / g:6.2f}" if g else "      "
        mark = "" if not g else ("  ok" if measured <= g else "  MISS")
        goal_text = f"{g:g}" if g else ""
        print(f"{label:44} {measured:10.2f} {goal_text:>8} {ratio:>7} {unit}{mark}")
    if "idle_windows_loaded" in figures:
        print(f"(windows that loaded their page before the idle figures: {int(figures['idle_windows_loaded'])})")


if __name__ == "__main__":
    main()
