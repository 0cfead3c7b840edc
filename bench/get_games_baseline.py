#!/usr/bin/env python3
"""What one `spindrel call get_games` does, written plainly with Python's json module:
the baseline that bench/call_measure.py times the launcher against.

Start-up creates the data folders and merges the shipped catalog into the stored game
list; the launcher API object's constructor runs get_games (merge, load, exe index); the
call runs get_games once more; the list is printed as compact ASCII-only JSON on one line.

Usage: bench/get_games_baseline.py BASE_DIR   (APPDATA as for spindrel)"""

import json
import os
import shutil
import sys


def read_list(path):
    with open(path, encoding="utf-8") as source:
        text = source.read()
    if text.startswith("\ufeff"):
        raise ValueError(path + " starts with a byte-order mark")
    games = json.loads(text)
    if not isinstance(games, list):
        raise ValueError(path + " does not hold a JSON array of games")
    return games


def is_set(value):
    return value not in (None, False, 0, "", [], {})


def is_custom(record):
    return "color" in record or not is_set(record.get("appId"))


def lower_exe(record):
    exe = record.get("exe", "")
    if not isinstance(exe, str):
        raise ValueError("an \"exe\" that is not text")
    return exe.lower()


def write_list(path, games):
    text = json.dumps(games, indent=2).replace("\n", "\r\n")
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="ascii", newline="") as out:
        out.write(text)
    os.replace(temporary, path)


def merge(src, dest):
    if not os.path.exists(src):
        return
    if not os.path.exists(dest):
        shutil.copy2(src, dest)
        return
    try:
        dest_games = read_list(dest)
        custom_games, non_custom_count = [], 0
        for record in dest_games:
            if not isinstance(record, dict):
                return
            if is_custom(record):
                custom_games.append(record)
            else:
                non_custom_count += 1
        src_games = read_list(src)
        if len(src_games) == non_custom_count:
            return
        src_exes = set()
        for record in src_games:
            if not isinstance(record, dict):
                return
            src_exes.add(lower_exe(record))
        final_games = src_games + [game for game in custom_games if lower_exe(game) not in src_exes]
        write_list(dest, final_games)
    except (OSError, ValueError):
        return


class Launcher:
    def __init__(self, paths):
        self.paths = paths
        self.games = []
        self.exe_map = {}
        self.get_games()

    def get_games(self):
        merge(self.paths["src"], self.paths["dest"])
        if os.path.exists(self.paths["dest"]):
            try:
                games = read_list(self.paths["dest"])
                index = {}
                for record in games:
                    if not isinstance(record, dict) or not isinstance(record.get("exe"), str):
                        raise ValueError("a game without a text \"exe\"")
                    index[record["exe"].lower()] = record
                self.games, self.exe_map = games, index
            except (OSError, ValueError):
                pass
        return self.games


def main():
    base_dir = os.path.abspath(sys.argv[1])
    appdata = os.path.join(os.environ.get("APPDATA", os.path.expanduser("~")), "Zephlor")
    paths = {"src": os.path.join(base_dir, "games.json"), "dest": os.path.join(appdata, "games.json")}
    for folder in (appdata, os.path.join(appdata, "active_games"), os.path.join(appdata, "assets")):
        if not os.path.exists(folder):
            os.makedirs(folder)
    merge(paths["src"], paths["dest"])
    launcher = Launcher(paths)
    sys.stdout.write(json.dumps(launcher.get_games(), separators=(",", ":")) + "\n")


if __name__ == "__main__":
    main()
