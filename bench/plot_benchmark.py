#!/usr/bin/env python3
"""Runs the sort benchmark and draws its time against the size for every form.

Both axes are logarithmic, so a cost that grows as n^k is a line of slope k:
2 for the exchange sort, a little over 1 for std::sort and std::stable_sort.

usage: plot_benchmark.py BENCHMARK [--output FILE.svg] [--filter REGEX] [--min-time SECONDS]
"""

import argparse
import json
import subprocess
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402  (the back end is chosen first)

NANOSECONDS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def run_benchmark(executable, name_filter, min_time):
    """Returns the benchmark's JSON report."""
    command = [executable, "--benchmark_format=json"]
    if name_filter:
        command.append(f"--benchmark_filter={name_filter}")
    if min_time:
        command.append(f"--benchmark_min_time={min_time}")
    result = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True)
    return json.loads(result.stdout)


def times_by_form(report):
    """Maps each form's name to its (size, nanoseconds) points, smallest first."""
    forms = defaultdict(list)
    for run in report["benchmarks"]:
        # Fitted-growth rows are aggregates; only the timed runs are points.
        if run.get("run_type", "iteration") != "iteration":
            continue
        form, _, size = run["name"].rpartition("/")
        nanoseconds = run["real_time"] * NANOSECONDS[run["time_unit"]]
        forms[form].append((int(size), nanoseconds))
    return {form: sorted(points) for form, points in forms.items()}


def draw(forms, context, output):
    figure, axes = plt.subplots(figsize=(7, 5))
    for form, points in forms.items():
        sizes = [size for size, _ in points]
        times = [time for _, time in points]
        # The standard sorts are dashed, so that they stand apart from the three exchange sorts.
        style = "--" if form.startswith("std::") else "-"
        axes.plot(sizes, times, style, marker="o", label=form)
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel("elements sorted (n)")
    axes.set_ylabel("time per sort (ns)")
    axes.set_title("Exchange sort (slope 2) beside the standard sorts (slope about 1)")
    axes.grid(True, which="major", alpha=0.4)
    axes.legend()
    figure.text(0.01, 0.01, f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
                f"{context.get('library_build_type', '?')} benchmark library", fontsize=7, alpha=0.7)
    figure.tight_layout()
    # No date in the file, so that the same numbers make the same picture.
    figure.savefig(output, format="svg", metadata={"Date": None})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("benchmark", help="the exchange_sort_benchmark program")
    parser.add_argument("--output", default="bench/exchange_sort_growth.svg", help="SVG file to write")
    parser.add_argument("--filter", default="", help="run only the benchmarks that match this regex")
    parser.add_argument("--min-time", default="", help="least time to run each benchmark, in seconds")
    arguments = parser.parse_args()

    plt.rcParams["svg.hashsalt"] = "exchange-sort"
    report = run_benchmark(arguments.benchmark, arguments.filter, arguments.min_time)
    forms = times_by_form(report)
    if not forms:
        sys.exit("plot_benchmark.py: the benchmark reported no runs")
    draw(forms, report.get("context", {}), arguments.output)
    print(f"plot_benchmark.py: wrote {arguments.output}")


if __name__ == "__main__":
    main()
