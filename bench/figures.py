#!/usr/bin/env python3
"""Prints each performance figure against its goal, from one run of the benchmarks.

    figures.py <tandrel_bench JSON> <file of "figure <name> <value>" lines>...

A figure named on several lines (one per run) is shown as the median of its runs, with the runs
beside it. A ratio of 1.00 or less meets the goal. The road figures are shown three ways: the whole
road as a sender outside the program sees it, the program's own work (the road started from a
thread already awake on the road's executor), and what waking a sleeping thread costs on its own.
"""
import json
import statistics
import sys


def bench_counters(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    # Runs from before the road had its own thread named the sender's side "from_pool".
    return {b["name"].replace("from_pool", "from_road"): b for b in data.get("benchmarks", []) if "p50_us" in b}


def program_figures(paths):
    figures = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[0] == "figure":
                    figures.setdefault(parts[1], []).append(float(parts[2]))
    return figures


def find(benches, prefix):
    for name, b in benches.items():
        if name.startswith(prefix):
            return b
    return None


def number(value):
    return f"{value:.3g}" if abs(value) < 10 else f"{value:.0f}"


class Table:
    def __init__(self, figures):
        self.figures = figures
        self.rows = []  # (label, measured or None, goal or None, unit, detail)

    def median(self, key):
        values = self.figures.get(key)
        return statistics.median(values) if values else None

    def runs(self, key):
        values = self.figures.get(key, [])
        return "runs " + " ".join(number(v) for v in values) if len(values) > 1 else ""

    def split(self, prefix, suffix, parts):
        """The per-process medians, e.g. "program 1.2, web 3.4"."""
        found = [(name, self.median(f"{prefix}_{part}_{suffix}")) for name, part in parts]
        return ", ".join(f"{name} {number(v)}" for name, v in found if v is not None)

    def add(self, label, measured, goal, unit, detail=""):
        self.rows.append((label, measured, goal, unit, detail))

    def figure(self, label, key, goal, unit, detail=""):
        self.add(label, self.median(key), goal, unit, " · ".join(d for d in (detail, self.runs(key)) if d))

    def print(self):
        print(f"{'figure':52} {'measured':>10} {'goal':>8} {'ratio':>6}")
        for label, measured, goal, unit, detail in self.rows:
            if measured is None:
                print(f"{label:52} {'—':>10} {goal if goal is not None else '':>8}        missing")
                continue
            ratio = f"{measured / goal:6.2f}" if goal else " " * 6
            mark = "" if not goal else (" ok" if measured <= goal else " MISS")
            goal_text = f"{goal:g}" if goal else ""
            print(f"{label:52} {measured:10.3f} {goal_text:>8} {ratio} {unit}{mark}")
            if detail:
                print(f"{'':54}{detail}")


CPU_PARTS = [("program", "program"), ("web", "web"), ("network", "network")]
PSS_PARTS = [("program", "program"), ("web", "web"), ("network", "network")]


def main():
    benches = bench_counters(sys.argv[1])
    table = Table(program_figures(sys.argv[2:]))

    cpu = lambda prefix: "split " + table.split(prefix, "pct", CPU_PARTS)
    pss = lambda prefix: "split " + table.split(prefix, "mib", PSS_PARTS)
    table.figure("CPU riding, dashboard shown (whole tree)", "riding_cpu_total_pct", 3, "% core", cpu("riding_cpu"))
    table.figure("CPU riding, dashboard and overlay shown", "riding_overlay_cpu_total_pct", 4, "% core",
                 cpu("riding_overlay_cpu"))
    table.figure("idle CPU, windows hidden", "idle_hidden_cpu_total_pct", 0.1, "% core", cpu("idle_hidden_cpu"))
    table.figure("idle CPU, main window shown (onboarding)", "idle_shown_cpu_total_pct", 0.2, "% core",
                 cpu("idle_shown_cpu"))
    table.figure("PSS, three windows, idle", "idle_pss_mib", 200, "MiB", pss("idle_pss"))
    table.figure("PSS, three windows, riding", "riding_pss_mib", 200, "MiB", pss("riding_pss"))
    table.figure("RSS, three windows, idle", "idle_rss_mib", None, "MiB")
    table.figure("RSS, three windows, riding", "riding_rss_mib", None, "MiB")
    stages = ", ".join(
        f"{name} {number(v)}"
        for name, v in [
            ("first log line", table.median("startup_first_log_ms")),
            ("setup handler", table.median("startup_setup_ms")),
            ("main page loaded", table.median("startup_main_loaded_ms")),
        ]
        if v is not None
    )
    table.figure("process start → main window shown", "startup_main_shown_ms", 700, "ms", f"stages (ms): {stages}")
    table.figure("settings window: shortcut → shown and painted", "settings_painted_ms", 150, "ms",
                 f"shown at {number(table.median('settings_shown_ms') or 0)} ms")

    def road(label, prefix, p50=None, p99=None):
        b = find(benches, prefix)
        table.add(f"{label} p50", b["p50_us"] if b else None, p50, "µs")
        table.add(f"{label} p99", b["p99_us"] if b else None, p99, "µs")

    road("road, notification → write (whole)", "BM_ControllerNotificationToTrainerWrite/from_road:0", 50, 150)
    road("road, notification → write (own work)", "BM_ControllerNotificationToTrainerWrite/from_road:1", 50, 150)
    road("action → write, 4 workers (own work)", "ActionToTrainerWriteSim/workers:4/from_road:1", 30, 100)
    road("action → write, 4 workers (from outside)", "ActionToTrainerWriteSim/workers:4/from_road:0", 30, 100)
    road("waking a sleeping worker of 4", "BM_WakeSleepingThread/4")

    table.print()
    windows = table.median("idle_windows_loaded")
    if windows is not None:
        print(f"(windows that loaded their page before the idle figures: {int(windows)})")


if __name__ == "__main__":
    main()
