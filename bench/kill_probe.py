#!/usr/bin/env python3
"""Kills `spindrel call` processes at random moments while they store the game list, and
prints what that left behind.

    python3 bench/kill_probe.py build [KILLS]

Three kinds of run, each killed with SIGKILL after a random delay within its usual
length: an add_custom_game (which rewrites the stored list) and a get_games over a
shipped catalog that makes every merge rewrite the stored list, in turn; then, for the
last eighth of the kills, first starts that seed the stored list. Four run at once, on
one data folder, so the kills also land while one process waits for another's lock.
After every round the stored list must parse as a JSON array of games. After the adds
and merges one more start runs to its end, and the figures are printed: kills, torn
files, leftovers before and after that start, and added games whose add answered
success but that are missing from the list.
"""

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
PARALLEL = 4


def make_app(root, build):
    """A resource folder with the program and the shipped catalog plus one record that
    classifies as custom, so every merge finds the numbers unequal and rewrites."""
    app = os.path.join(root, "app")
    os.makedirs(app)
    program = os.path.join(app, "spindrel")
    shutil.copy2(os.path.join(build, "spindrel"), program)
    with open(os.path.join(SOURCE_DIR, "resources", "games.json"), "rb") as shipped:
        games = json.load(shipped)
    games.append({"name": "Probe", "exe": "probe_shipped.exe", "color": "#000000"})
    with open(os.path.join(app, "games.json"), "w", encoding="ascii") as catalog:
        json.dump(games, catalog, indent=2)
    return program


class Probe:
    def __init__(self, root, program):
        self.program = program
        self.data = os.path.join(root, "appdata", "Zephlor")
        self.stored = os.path.join(self.data, "games.json")
        self.env = dict(os.environ, APPDATA=os.path.join(root, "appdata"))
        self.confirmed = set()  # exe names whose add answered success
        self.serial = 0
        self.kills = 0
        self.torn = 0
        self.torn_examples = []

    def start(self, args):
        return subprocess.Popen([self.program, "call"] + args, env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def add_args(self):
        self.serial += 1
        exe = "probe_%d.exe" % self.serial
        return exe, ["add_custom_game", json.dumps("Probe %d" % self.serial), json.dumps(exe),
                     json.dumps("#123456")]

    def timed_run(self, args):
        began = time.monotonic()
        process = self.start(args)
        process.communicate()
        return time.monotonic() - began

    def check_stored(self, when):
        if not os.path.exists(self.stored):
            return
        with open(self.stored, "rb") as stored:
            data = stored.read()
        try:
            games = json.loads(data.decode("utf-8"))
            if not isinstance(games, list) or not all(
                    isinstance(game, dict) and isinstance(game.get("exe"), str) for game in games):
                raise ValueError("not a list of games")
        except ValueError as failure:
            self.torn += 1
            if len(self.torn_examples) < 3:
                self.torn_examples.append("%s: %s (%d bytes)" % (when, failure, len(data)))

    def round(self, kind, length):
        """PARALLEL runs of `kind` at once, each killed after a random delay."""
        runs = []
        for _ in range(PARALLEL):
            exe = None
            if kind == "add":
                exe, args = self.add_args()
            else:
                args = ["get_games"]
            runs.append((exe, self.start(args), random.uniform(0, length)))
        began = time.monotonic()
        for exe, process, delay in sorted(runs, key=lambda run: run[2]):
            left = began + delay - time.monotonic()
            if left > 0:
                time.sleep(left)
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
                self.kills += 1
            out, _ = process.communicate()
            if exe and process.returncode == 0 and json.loads(out).get("success"):
                self.confirmed.add(exe)
        self.check_stored(kind)

    def leftovers(self):
        found = []
        for folder, _, files in os.walk(self.data):
            for name in files:
                if name.endswith(".tmp") or ".build-" in name:
                    found.append(os.path.join(folder, name))
        return found

    def lost(self):
        with open(self.stored, "rb") as stored:
            listed = {game.get("exe") for game in json.load(stored)}
        return sorted(self.confirmed - listed)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    random.seed(int(os.environ.get("PROBE_SEED", "1")))
    root = tempfile.mkdtemp(prefix="spindrel-kill-probe-")
    try:
        probe = Probe(root, make_app(root, build))
        seed_length = probe.timed_run(["get_games"])
        add_length = max(probe.timed_run(probe.add_args()[1]) for _ in range(3))
        merge_length = probe.timed_run(["get_games"])
        probe.confirmed.update(
            game["exe"] for game in json.load(open(probe.stored)) if "probe_" in game["exe"])

        # The runs of one round wait for one another's lock, so a round lasts about
        # PARALLEL runs; the kills fall anywhere in it, and some runs end first.
        kinds = [("add", add_length * PARALLEL * 1.5), ("merge", merge_length * PARALLEL * 1.5)]
        seed_kills = total // 8
        while probe.kills < total - seed_kills:
            for kind, length in kinds:
                probe.round(kind, length)

        before = probe.leftovers()
        probe.timed_run(["get_games"])
        after = probe.leftovers()
        probe.check_stored("after the next start")
        lost = probe.lost()
        confirmed = len(probe.confirmed)

        # First starts: the stored list is seeded anew from the shipped catalog each time.
        while probe.kills < total:
            os.remove(probe.stored)
            probe.round("seed", seed_length * PARALLEL * 1.5)
            if not os.path.exists(probe.stored):
                probe.timed_run(["get_games"])
                probe.check_stored("seeded after kills")
        print("runs timed: seed %.0f ms, add %.0f ms, merge %.0f ms" %
              (seed_length * 1e3, add_length * 1e3, merge_length * 1e3))
        print("kills: %d (%d at once)" % (probe.kills, PARALLEL))
        print("torn stored lists: %d" % probe.torn)
        for example in probe.torn_examples:
            print("  " + example)
        print("leftover files before the next start: %d" % len(before))
        print("leftover files after the next start: %d" % len(after))
        for path in after[:5]:
            print("  " + os.path.relpath(path, probe.data))
        print("added games confirmed and still listed: %d of %d" % (confirmed - len(lost), confirmed))
        print("records lost: %d" % len(lost))
        return 1 if probe.torn or lost else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
