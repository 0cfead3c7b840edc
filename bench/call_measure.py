#!/usr/bin/env python3
"""Times `spindrel call get_games` against bench/get_games_baseline.py, the same work
written with Python's json module, on one catalog, alternately in one run, and prints
the figures; it asserts nothing.

Each run is a whole process, start-up included, with its output sent to a pipe that is
read to the end. The stored game list is the seeded catalog plus ten custom games, as
after some use. Peak memory is the process's maximum resident set, taken by GNU time in
runs of their own.

Usage: bench/call_measure.py [BUILD_DIR] [--runs N] [--records N] [--also OTHER_BUILD_DIR]
  (BUILD_DIR defaults to build/; --records sizes the generated catalog, default 17 800
   games, about 3.3 MB; --also times another build's spindrel in the same rounds, for
   figures before and after a change)"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASELINE = os.path.join(SOURCE_DIR, "bench", "get_games_baseline.py")


def run_once(command, environment):
    """(wall seconds, output) of one run of `command`."""
    start = time.perf_counter()
    process = subprocess.run(command, env=environment, stdout=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed with status {process.returncode}")
    return elapsed, process.stdout


def peak_memory(command, environment):
    """Peak resident MiB of one run of `command`, through GNU time: a child's peak as this
    process's wait would give it also counts the pages it shared with this large Python
    process between fork and exec."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, env=environment,
                       stdout=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1]) / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", nargs="?", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--records", type=int, default=17800)
    parser.add_argument("--also", help="another build folder whose spindrel is timed too")
    options = parser.parse_args()

    root = tempfile.mkdtemp(prefix="spindrel-call-measure-")
    try:
        app = os.path.join(root, "app")
        os.makedirs(app)
        binary = os.path.join(app, "spindrel")
        shutil.copy2(os.path.join(options.build_dir, "spindrel"), binary)
        catalog = os.path.join(app, "games.json")
        subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "bench", "generate_catalog.py"),
                        "--records", str(options.records), catalog], check=True)
        environment = dict(os.environ, APPDATA=os.path.join(root, "appdata"))
        for i in range(10):
            subprocess.run([binary, "call", "add_custom_game", f'"Custom {i}"', f'"custom{i}.exe"',
                            '"#ff8800"'], env=environment, check=True, stdout=subprocess.DEVNULL)
        # A file modified within the last two seconds is read again by every call, as its
        # file system's clock may not yet tell a later write apart; lists are older.
        time.sleep(2.5)
        print(f"catalog: {os.path.getsize(catalog) / 1e6:.2f} MB, {options.records} games; "
              f"stored list {os.path.getsize(os.path.join(root, 'appdata', 'Zephlor', 'games.json')) / 1e6:.2f} MB")

        commands = {"spindrel": [binary, "call", "get_games"],
                    "python": [sys.executable, BASELINE, app]}
        if options.also:
            # Beside the first, so that both find the same resource folder.
            other = os.path.join(app, "spindrel-other")
            shutil.copy2(os.path.join(options.also, "spindrel"), other)
            commands["other"] = [other, "call", "get_games"]
        outputs = {name: run_once(command, environment)[1] for name, command in commands.items()}
        for name in commands:
            if name != "python":
                print(f"same output ({name} and python): " + ("yes" if outputs[name] == outputs["python"] else "NO"))
        if options.also:
            print(f"other: {options.also}")
        times = {name: [] for name in commands}
        for _ in range(options.runs):
            for name, command in commands.items():
                times[name].append(run_once(command, environment)[0] * 1000)
        for name, command in commands.items():
            memory = (f"{max(peak_memory(command, environment) for _ in range(3)):.1f} MiB"
                      if os.path.exists("/usr/bin/time") else "not measured (no /usr/bin/time)")
            print(f"{name:8}: median {statistics.median(times[name]):7.1f} ms, min {min(times[name]):7.1f} ms, "
                  f"peak memory {memory}")
        for name in commands:
            if name != "python":
                print(f"python / {name}: {statistics.median(times['python']) / statistics.median(times[name]):.1f}x "
                      f"(medians), {min(times['python']) / min(times[name]):.1f}x (minimums)")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
