#!/usr/bin/env python3
"""Measures the browser window (`spindrel --browser-window`, Debian's Chromium) beside the
WebKitGTK window with the full-size catalog (15 000 games) under Xvfb, runs of the two
taken in turn, and prints the figures; it asserts nothing.

  - process start to the first painted game list, on later runs (the stored game list
    already seeded), with where the time goes;
  - a search keystroke to the repainted grid;
  - the memory of each window's processes: peak resident memory per process and the
    proportional share (PSS) of all of them together, once the list has painted and a
    search has run.

Usage: bench/browser_window_measure.py [BUILD_DIR] [--runs N]   (BUILD_DIR defaults to build/)"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "bench"))
from browser_driver import BrowserDisplay, with_page_server  # noqa: E402
from window_driver import Display, ProgramCopy, processes_running, wait_for  # noqa: E402
from window_measure import catalog_text, measure_search, page_marks, started_at  # noqa: E402


def status_field(pid, field):
    """A "kB" field of /proc/PID/status (or smaps_rollup for Pss) in MiB, 0 when gone."""
    source = "smaps_rollup" if field == "Pss:" else "status"
    try:
        with open(f"/proc/{pid}/{source}") as status:
            for line in status:
                if line.startswith(field):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def descendants(pid):
    """`pid` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def kind(pid):
    """The process's program name, with Chromium's --type= for its helpers."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as command:
            # Chromium's helpers rewrite theirs as one line with blanks between.
            args = command.read().decode(errors="replace").replace("\0", " ").split()
        with open(f"/proc/{pid}/comm") as comm:
            name = comm.read().strip()
    except OSError:
        return "gone"
    for arg in args:
        if arg.startswith("--type="):
            return f"{name} {arg[7:]}"
    return name


def memory(pids):
    """(peak RSS per kind of process in MiB, their PSS together in MiB, process count)."""
    peaks = {}
    for pid in pids:
        label = kind(pid)
        peaks.setdefault(label, []).append(status_field(pid, "VmHWM:"))
    return peaks, sum(status_field(pid, "Pss:") for pid in pids), len(pids)


def start_figures(marks, start_ms):
    return {
        "to page start": marks["origin"] - start_ms,
        "get_games answer": marks["received"] - marks["requested"],
        "render and paint": marks["painted"] - marks["received"],
        "total": marks["origin"] + marks["painted"] - start_ms,
    }


def painted(window):
    return wait_for(lambda: (m := page_marks(window))["painted"] is not None and m, "the first paint")


def webkit_start(display, program):
    window = display.open_window()
    try:
        marks = painted(window)
        return start_figures(marks, started_at(processes_running(program.binary)[0]) * 1000)
    finally:
        window.close()
        wait_for(lambda: not processes_running(program.binary), "the window to end")


def browser_start(display):
    process, window = display.open_window()
    try:
        marks = painted(window)
        return start_figures(marks, started_at(process.pid) * 1000)
    finally:
        window.close_window()
        process.wait()
        for stream in (process.stdout, process.stderr):
            stream.close()
        wait_for(lambda: not display.browser_processes(), "the browser to end")


def webkit_steady(display, program):
    window = display.open_window()
    try:
        painted(window)
        times = measure_search(window)
        return times, memory(descendants(processes_running(program.binary)[0]))
    finally:
        window.close()
        wait_for(lambda: not processes_running(program.binary), "the window to end")


def browser_steady(display):
    process, window = display.open_window()
    try:
        painted(window)
        times = measure_search(window)
        # The launcher, and the browser with everything it started (its zygotes and the
        # page's renderer are not children of the launcher but of the browser).
        return times, memory(descendants(process.pid))
    finally:
        window.close_window()
        process.wait()
        for stream in (process.stdout, process.stderr):
            stream.close()
        wait_for(lambda: not display.browser_processes(), "the browser to end")


def print_starts(label, runs):
    print(f"  {label}:")
    for key in runs[0]:
        values = [run[key] for run in runs]
        print(f"    {key}: median {statistics.median(values):.0f}, min {min(values):.0f}, max {max(values):.0f}")


def print_steady(label, steady):
    times, (peaks, pss, count) = steady
    # Each key: [milliseconds to the next painted frame, milliseconds of page script].
    times = sorted(frame for frame, _ in times)
    print(f"  {label}: search keystroke to repainted grid, {len(times)} keys (ms): "
          f"median {statistics.median(times):.1f}, 90th {times[int(len(times) * 0.9)]:.1f}, max {times[-1]:.1f}")
    print(f"    memory: {count} processes, PSS together {pss:.0f} MiB; peak RSS (MiB):")
    for name, values in sorted(peaks.items()):
        print(f"      {name}: " + ", ".join(f"{v:.0f}" for v in values))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()

    root = tempfile.mkdtemp(prefix="spindrel-measure-browser-")
    webkit_display = browser_display = None
    try:
        text = catalog_text()
        print(f"catalog: {len(text.encode()) / 1e6:.2f} MB")
        binary = os.path.join(options.build_dir, "spindrel")
        webkit_program = ProgramCopy(os.path.join(root, "webkit"), binary,
                                     os.path.join(SOURCE_DIR, "resources", "index.html"), text)
        browser_program = with_page_server(ProgramCopy(os.path.join(root, "browser"), binary,
                                                       os.path.join(SOURCE_DIR, "resources", "index.html"), text),
                                           binary)
        # WebKit with its CPU rasteriser: on Xvfb, without a GPU, its default (GPU
        # rasterisation on software GL) is far slower; see bench/window_measure.py.
        webkit_display = Display(webkit_program, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"})
        browser_display = BrowserDisplay(browser_program)

        # First runs seed each stored game list; they are not counted.
        webkit_start(webkit_display, webkit_program)
        browser_start(browser_display)
        webkit_runs, browser_runs = [], []
        for _ in range(options.runs):
            webkit_runs.append(webkit_start(webkit_display, webkit_program))
            browser_runs.append(browser_start(browser_display))
        print(f"process start to first painted list, {options.runs} runs each, in turn (ms):")
        print_starts("WebKitGTK window (CPU rasteriser)", webkit_runs)
        print_starts("browser window (Chromium)", browser_runs)
        print("with the list painted:")
        print_steady("WebKitGTK window", webkit_steady(webkit_display, webkit_program))
        print_steady("browser window", browser_steady(browser_display))
    finally:
        for display in (webkit_display, browser_display):
            if display is not None:
                display.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
