#!/usr/bin/env python3
"""Measures the launcher page's own work in the real window under Xvfb with a full-size
catalog (bench/generate_catalog.py, 15 000 games), and prints the figures; it asserts
nothing.

  - where the time to the first painted list goes inside the page (the get_games
    answer, the first screen painted, the whole list prepared);
  - the page's script per scrolled frame, scrolling through the whole list, in the grid
    and in the compact list;
  - a search keystroke: the page's script, and the keystroke to the repainted grid;
  - CPU of the window's processes over 10 s: idle, and with a game running whose card
    is in view (a process of a listed game's name, started here).

Usage: bench/page_measure.py [BUILD_DIR]   (BUILD_DIR defaults to build/)"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "bench"))
from window_driver import Display, ProgramCopy, processes_running, wait_for  # noqa: E402
from window_measure import catalog_text  # noqa: E402

CPU_SECONDS = 10.0

# Scrolls the list from top to bottom in steps of a screen's third, one step a frame, and
# gives the milliseconds that the page's own scroll handling took in each frame: from a
# listener that runs before the page's (capturing, on the document) to one after it.
SCROLL_SCRIPT = """
const done = arguments[0];
const scroller = document.querySelector('#scroller');
const times = [];
let start = 0;
const before = () => { start = performance.now(); };
const after = () => { times.push(performance.now() - start); };
document.addEventListener('scroll', before, true);
scroller.addEventListener('scroll', after);
scroller.scrollTop = 0;
const step = Math.round(scroller.clientHeight / 3);
const frame = () => {
  if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1 || times.length >= 300) {
    document.removeEventListener('scroll', before, true);
    scroller.removeEventListener('scroll', after);
    return done(times);
  }
  scroller.scrollTop += step;
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
"""

# Per keystroke: the page's script for the input event, and the time to the frame after.
SEARCH_SCRIPT = """
const [searches, done] = arguments;
const search = document.querySelector('#search');
const frame = () => new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));
(async () => {
  const script = [], painted = [];
  for (const text of searches) {
    for (let i = 1; i <= text.length + 1; i++) {
      search.value = i <= text.length ? text.slice(0, i) : '';
      const start = performance.now();
      search.dispatchEvent(new Event('input'));
      script.push(performance.now() - start);
      await frame();
      painted.push(performance.now() - start);
    }
  }
  done([script, painted]);
})();
"""
SEARCHES = ["crystal", "harbor", "zz", "e"]


def figures(values):
    values = sorted(values)
    return (f"median {statistics.median(values):.2f}, 90th {values[int(len(values) * 0.9)]:.2f}, "
            f"max {values[-1]:.2f} ({len(values)} samples)")


def window_processes(program):
    window = processes_running(program.binary)[0]
    found = [window]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[1]) == window:
                        found.append(int(entry))
            except OSError:
                pass
    return found


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def cpu_share(program):
    """Percent of one core used by the window's processes over CPU_SECONDS."""
    pids = window_processes(program)
    before, start = cpu_ticks(pids), time.monotonic()
    time.sleep(CPU_SECONDS)
    used = (cpu_ticks(pids) - before) / os.sysconf("SC_CLK_TCK")
    return 100 * used / (time.monotonic() - start)


def first_paint(window):
    return window.run(
        "const at = (name) => (performance.getEntriesByName(name)[0] || {}).startTime;"
        "return [at('games-requested'), at('games-received'), at('list-painted'), at('list-prepared')];")


def measure(program, label, settings, root):
    print(f"== {label}")
    display = Display(program, settings)
    stand_in = None
    try:
        program.reset_data()
        for run in range(3):
            window = display.open_window()
            marks = wait_for(lambda: None not in (m := first_paint(window)) and m, "the list to be ready")
            requested, received, painted, prepared = marks
            print(f"  page load {run + 1}: get_games asked at {requested:.0f} ms, answered in {received - requested:.0f} ms;"
                  f" then the first screen painted in {painted - received:.0f} ms, the whole list ready"
                  f" {prepared - received:.0f} ms after the answer")
            if run < 2:
                window.close()
                wait_for(lambda: not processes_running(program.binary), "the window to end")

        window.call("POST", "/timeouts", {"script": 300_000})  # scrolling on software GL is slow
        for view in ("grid", "list"):
            window.click("#view-" + view)
            times = window.run_async(SCROLL_SCRIPT)
            print(f"  page script per scrolled frame, {view} (ms): {figures(times)}")
        window.click("#view-grid")
        script, painted = window.run_async(SEARCH_SCRIPT, SEARCHES)
        print(f"  search keystroke, page script (ms): {figures(script)}")
        print(f"  search keystroke to repainted grid (ms): {figures(painted)}")

        window.run("document.querySelector('#scroller').scrollTop = 0")
        print(f"  CPU idle over {CPU_SECONDS:.0f} s: {cpu_share(program):.1f}% of a core")
        first = window.run("return document.querySelector(\".card[data-index='0']\").dataset.position")
        exe = window.page_call("get_games")[1][int(first)]["exe"]
        stand_in = os.path.join(root, "elsewhere", exe)
        os.makedirs(os.path.dirname(stand_in), exist_ok=True)
        shutil.copy2(shutil.which("sleep"), stand_in)
        process = subprocess.Popen([stand_in, "600"])
        try:
            wait_for(lambda: window.run("return document.querySelector(\".card[data-index='0']\")"
                                        ".classList.contains('running')"), "the running card")
            print(f"  CPU with a running game's card in view over {CPU_SECONDS:.0f} s: "
                  f"{cpu_share(program):.1f}% of a core")
        finally:
            process.kill()
            process.wait()
        window.close()
    finally:
        display.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    options = parser.parse_args()
    root = tempfile.mkdtemp(prefix="spindrel-page-measure-")
    try:
        program = ProgramCopy(root, os.path.join(options.build_dir, "spindrel"),
                              os.path.join(SOURCE_DIR, "resources", "index.html"), catalog_text())
        measure(program, "WebKit's CPU rasteriser (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1)",
                {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}, root)
        measure(program, "WebKit's default GPU rasteriser, here on software GL", {}, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
