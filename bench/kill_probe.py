#!/usr/bin/env python3
"""Kills `spindrel call` processes at random moments while they write the stored game list
(add_custom_game, and the catalog merge) and while they build a game, then prints what
the kills left; it asserts nothing.

  - torn stored lists: a stored list that exists but does not parse, seen after any kill;
  - leftovers: half-written files (".games.json.*.tmp", "*.build-*") right after the
    kills, and after the next start-up, which must remove them all;
  - records lost: custom games whose add answered success but which the final list lacks.

The writes run PARALLEL launchers at once on one data folder, as the window and several
`spindrel call` may, so kills also land while one waits for another's lock; first
starts that seed the stored list are killed the same way at the end.

Usage: bench/kill_probe.py [BUILD_DIR] [--kills N] [--builds N] [--parallel N] [--seeds N]
       (BUILD_DIR: build/)"""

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
KILLS = [0]  # processes killed before they ended, all runs together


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


def killed_runs(calls, environment, limit):
    """Starts every call of `calls` (a program and its arguments) at once and kills each
    at its own random moment up to `limit` seconds; the output of each, or None for one
    that was killed before it finished."""
    children = [subprocess.Popen([program, "call", *args], env=environment,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                for program, args in calls]
    began = time.monotonic()
    outputs = [None] * len(children)
    for index in sorted(range(len(children)), key=lambda _: random.random()):
        left = began + random.uniform(0, limit) - time.monotonic()
        try:
            outputs[index], _ = children[index].communicate(timeout=max(left, 0))
        except subprocess.TimeoutExpired:
            children[index].send_signal(signal.SIGKILL)
            children[index].communicate()
            KILLS[0] += 1
    return outputs


def killed_run(program, environment, limit, *args):
    """Starts one call and kills it after a random moment up to `limit` seconds; the
    output when it finished first."""
    return killed_runs([(program, args)], environment, limit)[0]


def timed(action):
    started = time.monotonic()
    action()
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--kills", type=int, default=300)
    parser.add_argument("--builds", type=int, default=20)
    parser.add_argument("--parallel", type=int, default=4)
    parser.add_argument("--seeds", type=int, default=25)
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

        seed_time = timed(lambda: run(programs[0], environment, "get_games"))
        add_time = timed(lambda: run(programs[0], environment, "add_custom_game", '"Probe"', '"probe.exe"', '"#000"'))
        merge_time = timed(lambda: run(programs[1], environment, "get_games"))
        # Rounds of `parallel` launchers at once on the one data folder, adds and merges in
        # turn, so kills also land while one waits for another's lock. A round lasts about
        # `parallel` runs, as they take turns.
        torn, most_leftovers, added = 0, 0, ["probe.exe"]
        parallel = options.parallel
        for first in range(0, options.kills, parallel):
            round_kills = range(first, min(first + parallel, options.kills))
            if first // parallel % 2 == 0:
                exes = [f"probe{kill}.exe" for kill in round_kills]
                outs = killed_runs([(programs[0], ("add_custom_game", f'"Probe {exe}"', f'"{exe}"', '"#000"'))
                                    for exe in exes], environment, add_time * 1.2 * parallel)
                added += [exe for exe, out in zip(exes, outs) if out and json.loads(out).get("success")]
            else:
                killed_runs([(programs[kill % 2], ("get_games",)) for kill in round_kills],
                            environment, merge_time * 1.2 * parallel)
            torn += stored_list_is_torn(data)
            most_leftovers = max(most_leftovers, len(leftovers(data)))
        left_by_writes = len(leftovers(data))
        write_kills = KILLS[0]

        exe = catalog[0]["exe"]
        build_time = timed(lambda: run(programs[0], environment, "launch_game", json.dumps(exe)))
        run(programs[0], environment, "stop_game", json.dumps(exe))
        for _ in range(options.builds):
            killed_run(programs[0], environment, build_time, "launch_game", json.dumps(exe))
            run(programs[0], environment, "stop_game", json.dumps(exe))
        build_kills = KILLS[0] - write_kills
        left_by_builds = len([name for name in leftovers(data) if ".build-" in name])
        build_bytes = sum(os.path.getsize(os.path.join(data, "active_games", name))
                          for name in os.listdir(os.path.join(data, "active_games")) if ".build-" in name)

        run(programs[0], environment, "get_games")
        left_after_start = leftovers(data)
        stored = {game.get("exe") for game in json.loads(run(programs[0], environment, "get_games").stdout)}
        lost = [exe for exe in added if exe not in stored]

        # First starts at once, killed: the stored list is seeded anew each time.
        for _ in range(options.seeds):
            os.remove(os.path.join(data, "games.json"))
            killed_runs([(programs[0], ("get_games",))] * parallel, environment, seed_time * 1.2 * parallel)
            torn += stored_list_is_torn(data)

    print(f"runs during writes: {options.kills}, {options.parallel} launchers at once, "
          f"{write_kills} killed before their end (add {add_time:.2f} s, merge {merge_time:.2f} s "
          f"a run); then {options.seeds} rounds of first starts, {KILLS[0] - write_kills - build_kills} killed")
    print(f"torn stored lists seen: {torn}")
    print(f"leftover files after the write kills: {left_by_writes} (at most {most_leftovers} at once)")
    print(f"runs during builds: {options.builds}, {build_kills} killed (a build takes {build_time:.2f} s); "
          f"leftover builds: {left_by_builds}, {build_bytes / 1e6:.1f} MB")
    print(f"leftovers after the next start-up: {len(left_after_start)} {left_after_start[:5]}")
    print(f"custom games added with success: {len(added)}, lost: {len(lost)} {lost[:5]}")


if __name__ == "__main__":
    sys.exit(main())
