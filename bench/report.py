#!/usr/bin/python3
"""Turns one run of the benchmarks into the ratio table against the goals, a JSON summary and
a plot. Input: the Google Benchmark JSON files of the benchmark programs and the
python-can peer's JSON, all in one folder. With --publish, the table and the plot also go into
docs/performance.md (between its results markers) and docs/performance.png."""

import argparse
import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import sys

LISTENERS = (1, 4, 16)
BATCHES = (1, 8, 64, 256)
ARRAYS = (1, 16, 256, 4096)
BEGIN_MARK = "<!-- results:begin -->"
END_MARK = "<!-- results:end -->"
NS_PER_UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load_runs(path):
    """Iteration runs of one Google Benchmark JSON file by name, repetitions in a list."""
    with open(path, encoding="utf-8") as source:
        data = json.load(source)
    runs = {}
    for run in data["benchmarks"]:
        if run.get("run_type", "iteration") != "iteration":
            continue
        name = re.sub(r"/(iterations|min_time|repeats):[^/]+", "", run["run_name"])
        if run.get("error_occurred"):
            raise SystemExit(f"report: {name} failed: {run.get('error_message')}")
        run["real_ns"] = run["real_time"] * NS_PER_UNIT[run["time_unit"]]
        runs.setdefault(name, []).append(run)
    return data.get("context", {}), runs


def median(runs, name, key):
    if name not in runs:
        raise SystemExit(f"report: no result for {name}")
    return statistics.median(run[key] for run in runs[name])


def load_python_can(folder):
    """The peer's repetitions from the halves run before and after the simulator, merged."""
    halves = []
    for name in ("python_can_before.json", "python_can_after.json"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as source:
                halves.append(json.load(source))
    if not halves:
        raise SystemExit(f"report: no python-can results in {folder}")
    merged = {}
    for half in halves:
        for result in half["results"]:
            key = (result["listeners"], result["batch"])
            merged.setdefault(key, []).extend(result["repetitions"])
    return {
        "python_can_version": halves[0]["python_can_version"],
        "python": halves[0]["python"],
        "results": [{"listeners": listeners, "batch": batch,
                     "frames_per_second": statistics.median(rates), "repetitions": rates}
                    for (listeners, batch), rates in merged.items()],
    }


def load_python_can_vel(folder):
    """python-can on vel against its virtual interface."""
    path = os.path.join(folder, "python_can_vel.json")
    if not os.path.exists(path):
        raise SystemExit(f"report: no python-can vel results in {folder}")
    with open(path, encoding="utf-8") as source:
        return json.load(source)


def python_can_vel_rows(table, results):
    ours = results["results"]["vel"]["frames_per_second"]
    theirs = results["results"]["virtual"]["frames_per_second"]
    table.at_least("python-can vel / virtual, single frames", ours / theirs, 1.5,
                   f"{ours:,.0f} / {theirs:,.0f} frames/s")


def machine():
    """The machine as lscpu describes it, and the kernel."""
    fields = {}
    try:
        output = subprocess.run(["lscpu"], capture_output=True, text=True, check=True).stdout
        for line in output.splitlines():
            key, _, value = line.partition(":")
            fields[key.strip()] = value.strip()
    except (OSError, subprocess.CalledProcessError):
        pass
    sockets = int(fields.get("Socket(s)", "1") or 1)
    cores = int(fields.get("Core(s) per socket", "0") or 0) * sockets
    return {
        "cpu": fields.get("Model name", "?"),
        "cpus": int(fields.get("CPU(s)", "0") or 0) or os.cpu_count(),
        "cores": cores or os.cpu_count(),
        "threads_per_core": int(fields.get("Thread(s) per core", "1") or 1),
        "hypervisor": fields.get("Hypervisor vendor", ""),
        "usable_cpus": len(os.sched_getaffinity(0)),
        "kernel": platform.release(),
        "date": datetime.date.today().isoformat(),
    }


def describe(facts):
    text = (f"{facts['cpu']}, {facts['cores']} cores, {facts['cpus']} CPUs "
            f"({facts['threads_per_core']} thread(s) per core)")
    if facts["hypervisor"]:
        text += f", virtual machine on {facts['hypervisor']}"
    return text + f", Linux {facts['kernel']}"


class Table:
    """Rows of the ratio table: each a case, its measured value and, if it has one, its goal."""

    def __init__(self):
        self.rows = []

    def add(self, case, value, goal=None, met=None, unit="x", detail=""):
        self.rows.append({"case": case, "value": value, "unit": unit, "goal": goal, "met": met,
                          "detail": detail})

    def at_most(self, case, value, limit, detail=""):
        self.add(case, value, f"<= {limit:g}x", value <= limit, detail=detail)

    def at_least(self, case, value, limit, detail=""):
        self.add(case, value, f">= {limit:g}x", value >= limit, detail=detail)

    def within(self, case, value, spread, detail=""):
        self.add(case, value, f"1 +/- {spread:g}", abs(value - 1.0) <= spread, detail=detail)

    @staticmethod
    def shown(row):
        if row["unit"] == "x":
            return f"{row['value']:.2f}x"
        return f"{row['value']:,.0f} {row['unit']}"

    def markdown(self):
        lines = ["| Case | Measured | Goal | Met | From |", "|---|---:|---|---|---|"]
        for row in self.rows:
            met = "" if row["met"] is None else ("yes" if row["met"] else "**no**")
            lines.append(f"| {row['case']} | {self.shown(row)} | {row['goal'] or ''} | {met} | "
                         f"{row['detail']} |")
        return "\n".join(lines)

    def text(self):
        width = max(len(row["case"]) for row in self.rows)
        lines = []
        for row in self.rows:
            met = "" if row["met"] is None else ("met" if row["met"] else "FALLS SHORT")
            lines.append(f"  {row['case']:<{width}}  {self.shown(row):>16}  "
                         f"{row['goal'] or '':<11} {met:<12} {row['detail']}")
        return "\n".join(lines)


def nanoseconds(value):
    return f"{value:,.1f} ns" if value < 100 else f"{value:,.0f} ns"


def overhead_rows(table, runs, noplt_runs):
    def pair(name, n=None):
        suffix = "" if n is None else f"/{n}"
        library = median(runs, f"{name}/library{suffix}", "real_ns")
        direct = median(runs, f"{name}/direct{suffix}", "real_ns")
        return library / direct, f"{nanoseconds(library)} / {nanoseconds(direct)} per call"

    for operation in ("CanSend", "CanRead"):
        value, detail = pair(f"overhead/{operation}/single")
        table.at_most(f"library / hand-written, {operation} single", value, 1.5, detail)
    for operation in ("CanSend", "CanRead"):
        for n in ARRAYS:
            value, detail = pair(f"overhead/{operation}/array", n)
            case = f"library / hand-written, {operation} array of {n}"
            if n >= 256:
                table.at_most(case, value, 1.2, detail)
            else:
                table.add(case, value, detail=detail)
    # Not a goal: the same single calls from a program built with -fno-plt.
    for operation in ("CanSend", "CanRead"):
        name = f"overhead/{operation}/single"
        library = median(noplt_runs, f"{name}/library", "real_ns")
        direct = median(noplt_runs, f"{name}/direct", "real_ns")
        table.add(f"library / hand-written, {operation} single, caller built with -fno-plt",
                  library / direct,
                  detail=f"{nanoseconds(library)} / {nanoseconds(direct)} per call")


def simulator_rates(runs):
    rates = {}
    for listeners in LISTENERS:
        name = f"simulator/single/{listeners}"
        rates[("single", listeners)] = {
            "frames_per_second": median(runs, name, "items_per_second"),
            "send_ns_per_frame": median(runs, name, "send_ns_per_frame")}
        for batch in BATCHES:
            name = f"simulator/batch/{batch}/{listeners}"
            rates[(batch, listeners)] = {
                "frames_per_second": median(runs, name, "items_per_second"),
                "send_ns_per_frame": median(runs, name, "send_ns_per_frame")}
    return rates


def simulator_rows(table, rates, python_can):
    peer = {(("single" if r["batch"] == 0 else r["batch"]), r["listeners"]): r["frames_per_second"]
            for r in python_can["results"]}
    for listeners in LISTENERS:
        for batch, goal in (("single", 30), (64, 100)):
            ours = rates[(batch, listeners)]["frames_per_second"]
            value = ours / peer[(batch, listeners)]
            what = "single frames" if batch == "single" else f"batches of {batch}"
            case = f"simulator / python-can, {what}, {listeners} listener(s)"
            detail = f"{ours:,.0f} / {peer[(batch, listeners)]:,.0f} frames/s"
            if listeners == 1:
                table.at_least(case, value, goal, detail)
            else:
                table.add(case, value, detail=detail)
    for batch in ("single",) + BATCHES:
        many = rates[(batch, 16)]["send_ns_per_frame"]
        one = rates[(batch, 1)]["send_ns_per_frame"]
        what = "single frames" if batch == "single" else f"batches of {batch}"
        table.within(f"sender cost 16 / 1 listeners, {what}", many / one, 0.2,
                     f"{nanoseconds(many)} / {nanoseconds(one)} per frame")
    return peer


def cross_process_rows(table, runs):
    can = "crossprocess/can_round_trip"
    pipe = "crossprocess/pipe_round_trip"
    values = {key: median(runs, name, counter)
              for key, name, counter in (("can_p50", can, "rtt_p50_ns"),
                                         ("can_p99", can, "rtt_p99_ns"),
                                         ("pipe_p50", pipe, "rtt_p50_ns"),
                                         ("pipe_p99", pipe, "rtt_p99_ns"))}
    table.at_most("cross-process round trip / pipe round trip, median",
                  values["can_p50"] / values["pipe_p50"], 3,
                  f"{nanoseconds(values['can_p50'])} / {nanoseconds(values['pipe_p50'])}")
    table.add("cross-process round trip / pipe round trip, 99th percentile",
              values["can_p99"] / values["pipe_p99"],
              detail=f"{nanoseconds(values['can_p99'])} / {nanoseconds(values['pipe_p99'])}")
    table.add("CanSend to waiting CanRead, median (half the round trip)",
              values["can_p50"] / 2, unit="ns")
    table.add("CanSend to waiting CanRead, 99th percentile (half the round trip)",
              values["can_p99"] / 2, unit="ns")
    table.add("pipe one way, median (half the round trip)", values["pipe_p50"] / 2, unit="ns")
    for batch in (1, 64):
        values[f"throughput_{batch}"] = median(runs, f"crossprocess/throughput/{batch}",
                                               "items_per_second")
        table.add(f"cross-process sustained throughput, {batch} frame(s) per CanSend",
                  values[f"throughput_{batch}"], unit="frames/s")
    return values


def network_rows(table, runs):
    serve = "network/serve_round_trip"
    echo = "network/tcp_echo_round_trip"
    values = {key: median(runs, name, counter)
              for key, name, counter in (("serve_p50", serve, "rtt_p50_ns"),
                                         ("serve_p99", serve, "rtt_p99_ns"),
                                         ("echo_p50", echo, "rtt_p50_ns"),
                                         ("echo_p99", echo, "rtt_p99_ns"))}
    size = int(median(runs, echo, "message_bytes"))
    table.at_most("velcan serve round trip / TCP echo round trip, median",
                  values["serve_p50"] / values["echo_p50"], 3,
                  f"{nanoseconds(values['serve_p50'])} / {nanoseconds(values['echo_p50'])}, "
                  f"{size} bytes")
    table.add("velcan serve round trip / TCP echo round trip, 99th percentile",
              values["serve_p99"] / values["echo_p99"],
              detail=f"{nanoseconds(values['serve_p99'])} / {nanoseconds(values['echo_p99'])}")
    return values


def plot(path, rates, peer):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    categories = ["single"] + [str(b) for b in BATCHES]
    keys = ["single"] + list(BATCHES)
    figure, (left, right) = plt.subplots(1, 2, figsize=(12, 4.8))
    colors = {1: "tab:blue", 4: "tab:orange", 16: "tab:green"}
    for listeners in LISTENERS:
        left.plot(categories, [rates[(k, listeners)]["frames_per_second"] for k in keys],
                  marker="o", color=colors[listeners], label=f"simulator, {listeners} listener(s)")
        # Measured for single frames and batches of 64 only: markers, no line between them.
        left.plot(["single", "64"], [peer[("single", listeners)], peer[(64, listeners)]],
                  marker="x", markersize=9, linestyle="none", color=colors[listeners],
                  label=f"python-can virtual, {listeners} listener(s)")
    left.set_yscale("log")
    # Room above the curves for the legend.
    highest = max(values["frames_per_second"] for values in rates.values())
    left.set_ylim(top=highest * 30)
    left.set_xlabel("frames per CanSend")
    left.set_ylabel("frames per second reaching every listener")
    left.set_title("In one process")
    left.grid(True, which="both", alpha=0.3)
    left.legend(fontsize=7, loc="upper center", ncol=2)
    for key, category in zip(keys, categories):
        right.plot(LISTENERS, [rates[(key, listeners)]["send_ns_per_frame"]
                               for listeners in LISTENERS],
                   marker="o", label=category if key == "single" else f"batch {category}")
    right.set_xscale("log", base=2)
    right.set_xticks(LISTENERS, [str(n) for n in LISTENERS])
    right.set_ylim(bottom=0)
    right.set_xlabel("listening channels")
    right.set_ylabel("sender ns per frame")
    right.set_title("The sender's cost against listeners")
    right.grid(True, alpha=0.3)
    right.legend(fontsize=7)
    figure.tight_layout()
    figure.savefig(path, dpi=110)


def publish(docs, table, facts):
    page = os.path.join(docs, "performance.md")
    with open(page, encoding="utf-8") as source:
        text = source.read()
    if BEGIN_MARK not in text or END_MARK not in text:
        raise SystemExit(f"report: {page} has no results markers")
    head, rest = text.split(BEGIN_MARK, 1)
    _, tail = rest.split(END_MARK, 1)
    body = "\n".join([
        BEGIN_MARK,
        f"Run of {facts['date']} on {describe(facts)}.",
        "",
        table.markdown(),
        END_MARK])
    with open(page, "w", encoding="utf-8") as out:
        out.write(head + body + tail)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("results", help="folder with the benchmark JSON files")
    parser.add_argument("--publish", metavar="DOCS", help="update DOCS/performance.md and .png")
    args = parser.parse_args()

    folder = args.results
    _, overhead = load_runs(os.path.join(folder, "overhead.json"))
    _, overhead_noplt = load_runs(os.path.join(folder, "overhead_noplt.json"))
    _, simulator = load_runs(os.path.join(folder, "simulator.json"))
    _, cross = load_runs(os.path.join(folder, "cross_process.json"))
    _, network = load_runs(os.path.join(folder, "network.json"))
    python_can = load_python_can(folder)

    table = Table()
    overhead_rows(table, overhead, overhead_noplt)
    rates = simulator_rates(simulator)
    peer = simulator_rows(table, rates, python_can)
    cross_values = cross_process_rows(table, cross)
    network_values = network_rows(table, network)
    python_can_vel = load_python_can_vel(folder)
    python_can_vel_rows(table, python_can_vel)
    facts = machine()

    plot(os.path.join(folder, "performance.png"), rates, peer)
    summary = {
        "machine": facts,
        "ratios": table.rows,
        "simulator": [{"batch": batch, "listeners": listeners, **values}
                      for (batch, listeners), values in rates.items()],
        "python_can": python_can,
        "cross_process": cross_values,
        "network": network_values,
        "python_can_vel": python_can_vel,
    }
    with open(os.path.join(folder, "results.json"), "w", encoding="utf-8") as out:
        json.dump(summary, out, indent=2)

    print(f"Machine: {describe(facts)}")
    print(table.text())
    short = [row["case"] for row in table.rows if row["met"] is False]
    print(f"{len(short)} goal(s) fall short" if short else "every goal met")
    print(f"results: {os.path.join(folder, 'results.json')}, "
          f"plot: {os.path.join(folder, 'performance.png')}")
    if args.publish:
        publish(args.publish, table, facts)
        import shutil
        shutil.copyfile(os.path.join(folder, "performance.png"),
                        os.path.join(args.publish, "performance.png"))
        print(f"published to {args.publish}/performance.md and performance.png")


if __name__ == "__main__":
    sys.exit(main())
