#!/usr/bin/env python3
"""Prints, per genre, how much Regenerate changes a groove, through the command-line tool.

For 4 bars at the given vary (the tool's default unless --vary is given), seeds 1..20:
distinct hit sets, the mean Jaccard distance of each seed's hits to seed 1's, the share of the
recipe's certain kick, snare and clap hits kept in the bars without a fill,
and the hit count at density 0.1, 0.5 and 0.9 summed over the seeds. Clap flams are not hits
of their own. Usage: tools/groove-variety.py [--tool build/karvo-groven] [--vary F]
"""
import argparse
import json
import subprocess
import sys


def pattern(tool, genre, seed, extra):
    out = subprocess.run([tool, "pattern", "--genre", str(genre), "--seed", str(seed), "--bars", "4"] + extra,
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def hit_set(p, bars=None):
    return {(v["element"], h["bar"], h["step"]) for v in p["voices"] for h in v["hits"]
            if h["flamIndex"] == 0 and (bars is None or h["bar"] in bars)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default="build/karvo-groven")
    parser.add_argument("--vary")
    parser.add_argument("--seeds", type=int, default=20)
    args = parser.parse_args()
    vary = ["--vary", args.vary] if args.vary is not None else []

    genres = subprocess.run([args.tool, "genres"], check=True, capture_output=True, text=True).stdout.splitlines()
    genres = [g.split("\t")[-1].strip() if "\t" in g else g.strip() for g in genres if g.strip()]

    print("| genre | distinct hit sets | mean Jaccard to seed 1 | backbone kept | hits at density 0.1 / 0.5 / 0.9 |")
    print("|---|---|---|---|---|")
    for index, name in enumerate(genres):
        # The recipe's backbone: what vary 0 keeps on every bar even at density 0.
        recipe = pattern(args.tool, index, 1, ["--vary", "0", "--density", "0"])
        backbone = {(e, s) for (e, b, s) in hit_set(recipe, {0}) if e in (0, 1, 2)}
        sets = [hit_set(pattern(args.tool, index, seed, vary)) for seed in range(1, args.seeds + 1)]
        first = sets[0]
        distances = [1 - len(first & s) / len(first | s) for s in sets[1:]]
        kept = sum(1 for s in sets for bar in range(3) for (e, st) in backbone if (e, bar, st) in s)
        wanted = len(sets) * 3 * len(backbone)
        counts = []
        for density in ("0.1", "0.5", "0.9"):
            counts.append(sum(len(hit_set(pattern(args.tool, index, seed, vary + ["--density", density])))
                              for seed in range(1, args.seeds + 1)))
        print(f"| {name} | {len(set(map(frozenset, sets)))} | {sum(distances) / len(distances):.2f} | "
              f"{(kept / wanted if wanted else 1):.0%} | {counts[0]} / {counts[1]} / {counts[2]} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
