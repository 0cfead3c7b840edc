#!/usr/bin/env python3
"""Measures the launcher window with a full-size catalog (about 2.7 MB, 15 000 games) in
the real window under Xvfb, and prints the figures; it asserts nothing.

  - process start to the first painted game list, on a first run (the stored game list
    is seeded from the catalog) and on later runs, with where the time goes;
  - a search keystroke to the repainted grid;
  - the peak memory of the window's processes.

Usage: bench/window_measure.py [BUILD_DIR] [--runs N]   (BUILD_DIR defaults to build/)"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import shutil
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests"))
from window_driver import Display, ProgramCopy, processes_running, wait_for  # noqa: E402

SEARCHES = ["crystal", "harbor", "zz", "e"]


def catalog_text():
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "bench", "generate_catalog.py"), out.name],
                       check=True)
        with open(out.name, encoding="utf-8") as written:
            return written.read()


def started_at(pid):
    """The wall-clock time at which process `pid` started, in seconds."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    since_boot = int(fields[19]) / os.sysconf("SC_CLK_TCK")
    boot = time.time() - time.clock_gettime(time.CLOCK_BOOTTIME)
    return boot + since_boot


def page_marks(window):
    """timeOrigin (wall clock, ms) and the page's first marks (ms after it)."""
    return window.run(
        "const first = (name) => (performance.getEntriesByName(name)[0] || {}).startTime;"
        "return {origin: performance.timeOrigin, requested: first('games-requested'),"
        " received: first('games-received'), painted: first('list-painted')};")


def measure_start(display, program):
    window = display.open_window()
    try:
        marks = wait_for(lambda: (m := page_marks(window))["painted"] is not None and m, "the first paint")
        pid = processes_running(program.binary)[0]
        start_ms = started_at(pid) * 1000
        return {
            "to page start": marks["origin"] - start_ms,
            "get_games answer": marks["received"] - marks["requested"],
            "render and paint": marks["painted"] - marks["received"],
            "total": marks["origin"] + marks["painted"] - start_ms,
        }
    finally:
        window.close()
        wait_for(lambda: not processes_running(program.binary), "the window to end")


def measure_search(window):
    """Milliseconds from a keystroke's input event to the next painted frame, per key."""
    return window.run_async(
        "const [searches, done] = arguments;"
        "const search = document.querySelector('#search');"
        "const frame = () => new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));"
        "(async () => {"
        "  const times = [];"
        "  for (const text of searches) {"
        "    for (let i = 1; i <= text.length + 1; i++) {"
        "      search.value = i <= text.length ? text.slice(0, i) : '';"
        "      const start = performance.now();"
        "      search.dispatchEvent(new Event('input'));"
        "      await frame();"
        "      times.push(performance.now() - start);"
        "    }"
        "  }"
        "  done(times);"
        "})();", SEARCHES)


def peak_memory(program):
    """Peak resident memory (MiB) of the window process and of the processes it started."""
    def peak(pid):
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def name(pid):
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()

    window_pid = processes_running(program.binary)[0]
    figures = {"spindrel (window)": peak(window_pid)}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            if parent == window_pid:
                figures[name(entry) + f" ({entry})"] = peak(entry)
        except OSError:
            pass
    return figures


def measure(program, label, settings, runs):
    print(f"== {label}")
    display = Display(program, settings)
    try:
        print("process start to first painted list (ms):")
        program.reset_data()
        first = measure_start(display, program)
        print("  first run  " + ", ".join(f"{k} {v:.0f}" for k, v in first.items()))
        later = [measure_start(display, program) for _ in range(runs)]
        for key in later[0]:
            values = [run[key] for run in later]
            print(f"  later runs {key}: median {statistics.median(values):.0f}, "
                  f"min {min(values):.0f}, max {max(values):.0f}")

        window = display.open_window()
        try:
            times = sorted(measure_search(window))
            print(f"search keystroke to repainted grid, {len(times)} keys over 15 000 games (ms): "
                  f"median {statistics.median(times):.1f}, 90th {times[int(len(times) * 0.9)]:.1f}, "
                  f"max {times[-1]:.1f}")
            print("peak memory (MiB):")
            for process, mib in peak_memory(program).items():
                print(f"  {process}: {mib:.0f}")
        finally:
            window.close()
    finally:
        display.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()

    root = tempfile.mkdtemp(prefix="spindrel-measure-")
    try:
        text = catalog_text()
        print(f"catalog: {len(text.encode()) / 1e6:.2f} MB")
        program = ProgramCopy(root, os.path.join(options.build_dir, "spindrel"),
                              os.path.join(SOURCE_DIR, "resources", "index.html"), text)
        # Xvfb has no GPU: WebKit's default GPU rasterisation then runs on Mesa's software
        # GL, far slower than its CPU rasteriser. Both are measured; a desktop with a GPU
        # is nearer the first.
        measure(program, "WebKit's CPU rasteriser (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1)",
                {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}, options.runs)
        measure(program, "WebKit's default GPU rasteriser, here on software GL", {}, options.runs)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
