#!/usr/bin/env python3
"""Kills `spindrel call` processes at random moments while they write the stored game list
(add_custom_game, and the catalog merge) and while they build a game, then prints what
the kills left; it asserts nothing.

  - torn stored lists: a stored list that exists but does not parse, seen after any kill;
  - leftovers: half-written files (".games.json.*.tmp", "*.build-*") right after the
    kills, and after the next start-up, which must remove them all;
  - records lost: custom games whose add answered success but which the final list lacks.

Usage: bench/kill_probe.py [BUILD_DIR] [--kills N] [--builds N]   (BUILD_DIR: build/)"""

import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def leftovers(data):
    found = []
    for folder in (data, os.path.join(data, "active_games"), os.path.join(data, "assets")):
        if os.path.isdir(folder):
            found += [name for name in os.listdir(folder)
                      if (name.startswith(".") and name.endswith(".tmp")) or ".build-" in name]
    return found


def stored_list_is_torn(data):
    path = os.path.join(data, "games.json")
    if not os.path.exists(path):
        return False
    try:
        with open(path, encoding="utf-8") as stored:
            json.load(stored)
        return False
    except ValueError:
        return True


def run(program, environment, *args):
    return subprocess.run([program, "call", *args], env=environment, capture_output=True, text=True)


def killed_run(program, environment, limit, *args):
    """Starts one call and kills it after a random moment up to `limit` seconds; the
    output when it finished first."""
    child = subprocess.Popen([program, "call", *args], env=environment,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        out, _ = child.communicate(timeout=random.uniform(0, limit))
        return out
    except subprocess.TimeoutExpired:
        child.send_signal(signal.SIGKILL)
        child.communicate()
        return None


def timed(action):
    started = time.monotonic()
    action()
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--kills", type=int, default=300)
    parser.add_argument("--builds", type=int, default=20)
    options = parser.parse_args()
    build = os.path.abspath(options.build)

    with tempfile.TemporaryDirectory(prefix="spindrel-kill-probe-") as root:
        # Two copies of the program whose shipped catalogs differ by one game, so that
        # every start of the other one makes the merge rewrite the stored list.
        # The catalog is the benchmarks' full-size one (2.7 MB), so a write takes long
        # enough for kills to land inside it.
        programs = []
        generated = os.path.join(root, "catalog.json")
        subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "bench", "generate_catalog.py"), generated],
                       check=True)
        with open(generated, encoding="utf-8") as shipped:
            catalog = json.load(shipped)
        for name, games in (("full", catalog), ("short", catalog[:-1])):
            folder = os.path.join(root, name)
            os.makedirs(folder)
            for resource in ("spindrel", "spindrel_http.so", "index.html", "GenericGame.cs"):
                if os.path.exists(os.path.join(build, resource)):
                    shutil.copy2(os.path.join(build, resource), folder)
            with open(os.path.join(folder, "games.json"), "w", encoding="utf-8") as out:
                json.dump(games, out)
            programs.append(os.path.join(folder, "spindrel"))
        environment = dict(os.environ, APPDATA=os.path.join(root, "appdata"))
        data = os.path.join(root, "appdata", "Zephlor")

        run(programs[0], environment, "get_games")
        add_time = timed(lambda: run(programs[0], environment, "add_custom_game", '"Probe"', '"probe.exe"', '"#000"'))
        merge_time = timed(lambda: run(programs[1], environment, "get_games"))
        torn, most_leftovers, added = 0, 0, ["probe.exe"]
        for kill in range(options.kills):
            if kill % 2 == 0:
                exe = f"probe{kill}.exe"
                out = killed_run(programs[0], environment, add_time * 1.2,
                                 "add_custom_game", f'"Probe {kill}"', f'"{exe}"', '"#000"')
                if out and json.loads(out).get("success"):
                    added.append(exe)
            else:
                killed_run(programs[kill // 2 % 2], environment, merge_time * 1.2, "get_games")
            torn += stored_list_is_torn(data)
            most_leftovers = max(most_leftovers, len(leftovers(data)))
        left_by_writes = len(leftovers(data))

        exe = catalog[0]["exe"]
        build_time = timed(lambda: run(programs[0], environment, "launch_game", json.dumps(exe)))
        run(programs[0], environment, "stop_game", json.dumps(exe))
        for _ in range(options.builds):
            killed_run(programs[0], environment, build_time, "launch_game", json.dumps(exe))
            run(programs[0], environment, "stop_game", json.dumps(exe))
        left_by_builds = len([name for name in leftovers(data) if ".build-" in name])
        build_bytes = sum(os.path.getsize(os.path.join(data, "active_games", name))
                          for name in os.listdir(os.path.join(data, "active_games")) if ".build-" in name)

        run(programs[0], environment, "get_games")
        left_after_start = leftovers(data)
        stored = {game.get("exe") for game in json.loads(run(programs[0], environment, "get_games").stdout)}
        lost = [exe for exe in added if exe not in stored]

    print(f"kills during writes: {options.kills} (add {add_time:.2f} s, merge {merge_time:.2f} s a run)")
    print(f"torn stored lists seen: {torn}")
    print(f"leftover files after the write kills: {left_by_writes} (at most {most_leftovers} at once)")
    print(f"kills during builds: {options.builds} (a build takes {build_time:.2f} s); "
          f"leftover builds: {left_by_builds}, {build_bytes / 1e6:.1f} MB")
    print(f"leftovers after the next start-up: {len(left_after_start)} {left_after_start[:5]}")
    print(f"custom games added with success: {len(added)}, lost: {len(lost)} {lost[:5]}")


if __name__ == "__main__":
    sys.exit(main())
