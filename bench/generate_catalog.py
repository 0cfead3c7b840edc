#!/usr/bin/env python3
"""Writes a shipped-catalog-like game list (about 2.7 MB, some 15 000 records) to the
path given as the argument, in the game list file format. The content is fixed by
the seed, so every run writes the same bytes and benchmark figures stay comparable."""

import argparse
import json
import random

SEED = 20240611
RECORDS = 15000

WORDS = (
    "Star Iron Shadow Crystal Last Dark Lost Deep Silent Broken Frozen Golden Hollow "
    "Crimson Ancient Wild Hidden Burning Eternal Rising Fallen Little Grand Final Quiet "
    "Legend Quest Tales Empire Kingdom Knights Dungeon Odyssey Frontier Horizon Harbor "
    "Galaxy Orbit Circuit Garden Forge Tower Valley Raiders Runner Hunter Pilot Drifter "
    "Tactics Simulator Arena Chronicles Saga Protocol Outpost Colony Station Signal"
).split()
FOREIGN = ["Café", "Übermacht", "Señor", "Ωmega", "Ряд", "ポケット", "龍の", "Zoë", "Ærø", "Ça"]
PUBLISHERS = ["Northwind", "Bluefin Interactive", "Quarry Games", "Lantern Studio", "Moth & Co"]
SUFFIXES = ["", "", "", " 2", " 3", " II", ": Remastered", " Online", " VR", " - Deluxe Edition"]


def game_name(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(1, 4))]
    if rng.random() < 0.06:
        words.insert(rng.randrange(len(words) + 1), rng.choice(FOREIGN))
    return " ".join(words) + rng.choice(SUFFIXES)


def exe_name(rng, name):
    stem = "".join(c for c in name.lower() if c.isascii() and c.isalnum()) or "game"
    if rng.random() < 0.15:
        stem = stem.title().replace(" ", "") + "-Win64-Shipping"
    elif rng.random() < 0.1:
        stem += "_x64"
    return stem[:40] + ".exe"


def record(rng):
    name = game_name(rng)
    game = {
        "name": name,
        "exe": exe_name(rng, name),
        "appId": str(rng.randrange(10**17, 10**19)),
        "steamId": rng.randrange(10, 3_000_000) if rng.random() < 0.7 else None,
        "icon": None,
    }
    if rng.random() < 0.06:
        game["aliases"] = [game_name(rng) for _ in range(rng.randint(1, 3))]
    if rng.random() < 0.2:
        game["publisher"] = rng.choice(PUBLISHERS)
    if rng.random() < 0.05:
        game["themes"] = rng.sample(["rpg", "action", "puzzle", "space", "racing", "horror"], 2)
    return game


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output")
    parser.add_argument("--records", type=int, default=RECORDS, help=f"number of games (default {RECORDS})")
    options = parser.parse_args()
    rng = random.Random(SEED)
    games = [record(rng) for _ in range(options.records)]
    text = json.dumps(games, indent=2).replace("\n", "\r\n")
    with open(options.output, "w", encoding="utf-8", newline="") as out:
        out.write(text)


if __name__ == "__main__":
    main()
