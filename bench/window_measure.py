#!/usr/bin/env python3
"""Measures the launcher window with a full-size catalog (about 2.7 MB, 15 000 games) in
the real window under Xvfb, and prints the figures; it asserts nothing.

  - process start to the first painted game list, on a first run (the stored game list
    is seeded from the catalog) and on later runs, with where the time goes; the later
    runs alternate with WebKit's own MiniBrowser opening a static local page of 16
    coloured cards, the floor that any window on this web engine stands on;
  - a search keystroke to the repainted grid, and scrolling through the whole list: the
    time to the next painted frame and the part of it that the page's own script takes;
  - the CPU the window's processes use over 10 s, idle and while games run with their
    cards in view;
  - the peak memory of the window's processes.

Usage: bench/window_measure.py [BUILD_DIR] [--runs N] [--renderer cpu|gpu|both]
  (BUILD_DIR defaults to build/)"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests"))
from window_driver import Display, ProgramCopy, processes_running, stop_group, wait_for  # noqa: E402

SEARCHES = ["crystal", "harbor", "zz", "e"]
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"  # Debian's libwebkit2gtk-4.1-0
CPU_SECONDS = 10
RUNNING_GAMES = 3
SCROLL_STEPS = 200

# The floor page: 16 coloured cards, painted by a few lines of script, which put the
# wall-clock time of the first painted frame into the window's title.
STATIC_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>cards</title>
<style>
  body { margin: 0; background: #08080c; color: #e8e8f0; font: 14px sans-serif; }
  #grid { display: grid; grid-template-columns: repeat(4, 1fr); gap: 16px; padding: 24px; }
  .card { height: 180px; border-radius: 12px; padding: 12px; }
</style></head>
<body><div id="grid"></div>
<script>
  const grid = document.getElementById("grid");
  for (let i = 0; i < 16; i++) {
    const card = grid.appendChild(document.createElement("div"));
    card.className = "card";
    card.style.background = `hsl(${i * 22} 46% 40%)`;
    card.textContent = "Game " + (i + 1);
  }
  requestAnimationFrame(() => requestAnimationFrame(() => {
    document.title = "painted " + (performance.timeOrigin + performance.now());
  }));
</script></body></html>
"""


def catalog_text():
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "bench", "generate_catalog.py"), out.name],
                       check=True)
        with open(out.name, encoding="utf-8") as written:
            return written.read()


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (field 3 onwards)."""
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()


def started_at(pid):
    """The wall-clock time at which process `pid` started, in seconds."""
    since_boot = int(stat_fields(pid)[19]) / os.sysconf("SC_CLK_TCK")
    boot = time.time() - time.clock_gettime(time.CLOCK_BOOTTIME)
    return boot + since_boot


def descendants(pid):
    """`pid` and every process below it, each with its name."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                children.setdefault(int(stat_fields(entry)[1]), []).append(int(entry))
            except (OSError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    named = {}
    for process in found:
        try:
            with open(f"/proc/{process}/comm") as comm:
                named[process] = comm.read().strip()
        except OSError:
            pass
    return named


def cpu_ticks(pid):
    try:
        fields = stat_fields(pid)
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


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
        figures = {"to page start": marks["origin"] - start_ms}
        if marks["requested"] is not None and marks["received"] is not None:
            figures["get_games answer"] = marks["received"] - marks["requested"]
            figures["render and paint"] = marks["painted"] - marks["received"]
        figures["total"] = marks["origin"] + marks["painted"] - start_ms
        return figures
    finally:
        window.close()
        wait_for(lambda: not processes_running(program.binary), "the window to end")


class Floor:
    """WebKit's MiniBrowser on the static page, on the same display and renderer."""

    def __init__(self, folder, display, settings):
        os.makedirs(folder)
        self.page = os.path.join(folder, "cards.html")
        with open(self.page, "w", encoding="utf-8") as out:
            out.write(STATIC_PAGE)
        # MiniBrowser keeps its data and cache under these; they stay in the run's folder.
        homes = {name: os.path.join(folder, name.lower()) for name in
                 ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME")}
        self.environment = dict(display.environment(), **(settings or {}), **homes)

    def painted_title(self):
        found = subprocess.run(["xdotool", "search", "--name", "^painted "], env=self.environment,
                               capture_output=True, text=True).stdout.split()
        if not found:
            return None
        return subprocess.run(["xdotool", "getwindowname", found[0]], env=self.environment,
                              capture_output=True, text=True).stdout.strip()

    def measure(self):
        """Milliseconds from the process's start to the first painted frame of the page.
        A browser that shows nothing within 20 s (seen once on a loaded machine) is
        stopped and started again."""
        for attempt in range(3):
            browser = subprocess.Popen([MINIBROWSER, "file://" + self.page], env=self.environment,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
            try:
                title = wait_for(self.painted_title, "MiniBrowser to paint", deadline=20)
                return float(title.split()[1]) - started_at(browser.pid) * 1000
            except AssertionError:
                if attempt == 2:
                    raise
                print("  (MiniBrowser showed nothing within 20 s; started again)")
            finally:
                stop_group(browser)


# A frame is painted once two animation frames have passed; the page's own script is
# what a synchronously dispatched event takes before the dispatch returns.
FRAME_SCRIPT = (
    "const frame = () => new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));"
)


def measure_search(window):
    """[milliseconds to the next painted frame, milliseconds of page script] per key."""
    return window.run_async(
        "const [searches, done] = arguments;" + FRAME_SCRIPT +
        "const search = document.querySelector('#search');"
        "(async () => {"
        "  const times = [];"
        "  for (const text of searches) {"
        "    for (let i = 1; i <= text.length + 1; i++) {"
        "      search.value = i <= text.length ? text.slice(0, i) : '';"
        "      const start = performance.now();"
        "      search.dispatchEvent(new Event('input'));"
        "      const script = performance.now() - start;"
        "      await frame();"
        "      times.push([performance.now() - start, script]);"
        "    }"
        "  }"
        "  done(times);"
        "})();", SEARCHES)


def measure_scroll(window):
    """[milliseconds to the next painted frame, milliseconds of page script] per step of a
    walk from the top of the list to its end, each step a fresh part of the list."""
    return window.run_async(
        "const [steps, done] = arguments;" + FRAME_SCRIPT +
        "const scroller = document.querySelector('#scroller');"
        "(async () => {"
        "  const times = [];"
        "  const end = scroller.scrollHeight - scroller.clientHeight;"
        "  for (let i = 1; i <= steps; i++) {"
        "    const start = performance.now();"
        "    scroller.scrollTop = Math.round(end * i / steps);"
        "    scroller.dispatchEvent(new Event('scroll'));"
        "    const script = performance.now() - start;"
        "    await frame();"
        "    times.push([performance.now() - start, script]);"
        "  }"
        "  scroller.scrollTop = 0;"
        "  done(times);"
        "})();", SCROLL_STEPS)


def describe_frames(label, samples):
    frames = sorted(sample[0] for sample in samples)
    scripts = sorted(sample[1] for sample in samples)
    ninetieth = int(len(samples) * 0.9)
    print(f"{label}, {len(samples)} frames (ms): to repaint median {statistics.median(frames):.1f}, "
          f"90th {frames[ninetieth]:.1f}, max {frames[-1]:.1f}; page script median "
          f"{statistics.median(scripts):.2f}, 90th {scripts[ninetieth]:.2f}, max {scripts[-1]:.2f}")


def cpu_use(window_pid, seconds):
    """Per cent of one core that the window's processes used over `seconds`, by process."""
    before = {pid: (name, cpu_ticks(pid)) for pid, name in descendants(window_pid).items()}
    time.sleep(seconds)
    after = {pid: (name, cpu_ticks(pid)) for pid, name in descendants(window_pid).items()}
    ticks = os.sysconf("SC_CLK_TCK")
    use = {}
    for pid, (name, ticks_after) in after.items():
        spent = ticks_after - before.get(pid, (name, 0))[1]
        use[f"{name} ({pid})"] = 100.0 * spent / ticks / seconds
    return use


def describe_cpu(label, use):
    parts = ", ".join(f"{process} {percent:.1f}" for process, percent in use.items() if percent > 0)
    print(f"  {label}: {sum(use.values()):.1f}% of a core ({parts or 'nothing measurable'})")


def start_stand_ins(root, exe_names):
    """Processes named by `exe_names`, as running games are seen: copies of sleep."""
    folder = os.path.join(root, "stand-ins")
    os.makedirs(folder, exist_ok=True)
    started = []
    for exe in exe_names:
        path = os.path.join(folder, exe)
        shutil.copy2(shutil.which("sleep"), path)
        started.append(subprocess.Popen([path, "600"], start_new_session=True))
    return started


def measure_cpu(window, program, root):
    window_pid = processes_running(program.binary)[0]
    print(f"CPU over {CPU_SECONDS} s:")
    time.sleep(2)  # the first paint's after-work settles
    describe_cpu("idle window", cpu_use(window_pid, CPU_SECONDS))
    positions = window.run("return [...document.querySelectorAll('.card')]"
                           ".map((card) => Number(card.dataset.position)).sort((a, b) => a - b)")
    games = window.page_call("get_games")[1]
    exes = [games[position]["exe"] for position in (positions or [0, 1, 2])[:RUNNING_GAMES]]
    stand_ins = start_stand_ins(root, exes)
    try:
        wait_for(lambda: len(window.page_call("get_status")[1]) >= len(exes), "the games to run")
        time.sleep(5)  # the page's next status round shows them
        describe_cpu(f"{len(exes)} games running, cards in view", cpu_use(window_pid, CPU_SECONDS))
    finally:
        for process in stand_ins:
            process.send_signal(signal.SIGKILL)
            process.wait()


def peak_memory(program):
    """Peak resident memory (MiB) of the window process and of the processes it started."""
    def peak(pid):
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    window_pid = processes_running(program.binary)[0]
    figures = {}
    for pid, name in descendants(window_pid).items():
        try:
            figures[f"{name} ({pid})"] = peak(pid)
        except OSError:
            pass
    return figures


def measure(program, root, label, settings, runs):
    print(f"== {label}")
    display = Display(program, settings)
    try:
        floor = Floor(os.path.join(root, "floor-" + ("cpu" if settings else "gpu")), display, settings)
        print("process start to first painted list (ms):")
        program.reset_data()
        first = measure_start(display, program)
        print("  first run  " + ", ".join(f"{k} {v:.0f}" for k, v in first.items()))
        later, floors = [], []
        for _ in range(runs):
            later.append(measure_start(display, program))
            floors.append(floor.measure())
        for key in later[0]:
            values = [run[key] for run in later]
            print(f"  later runs {key}: median {statistics.median(values):.0f}, "
                  f"min {min(values):.0f}, max {max(values):.0f}")
        print(f"  MiniBrowser, static page of 16 cards: median {statistics.median(floors):.0f}, "
              f"min {min(floors):.0f}, max {max(floors):.0f}")
        totals = [run["total"] for run in later]
        print(f"  launcher / MiniBrowser: {statistics.median(totals) / statistics.median(floors):.2f}x (medians), "
              f"{min(totals) / min(floors):.2f}x (minimums)")

        window = display.open_window()
        try:
            # Hundreds of frames on software GL outlast WebDriver's usual 30 s for a script.
            window.call("POST", "/timeouts", {"script": 600000})
            describe_frames("search keystroke to repainted grid over 15 000 games", measure_search(window))
            describe_frames("scrolling through 15 000 games", measure_scroll(window))
            measure_cpu(window, program, root)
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
    parser.add_argument("--renderer", choices=("cpu", "gpu", "both"), default="both")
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
        if options.renderer in ("cpu", "both"):
            measure(program, root, "WebKit's CPU rasteriser (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1)",
                    {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}, options.runs)
        if options.renderer in ("gpu", "both"):
            measure(program, root, "WebKit's default GPU rasteriser, here on software GL", {}, options.runs)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
