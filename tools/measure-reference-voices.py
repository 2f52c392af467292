#!/usr/bin/env python3
"""Re-measures the recordings the synthesized library is held against.

Finds the real drum samples of Debian's hydrogen-drumkits and lmms-common packages by file name,
decodes each to 44.1 kHz mono with sox, measures it with karvo-voice-features (the library's own
measures) and prints each kind's 10th and 90th percentiles as the rows of the table in
tools/library-builder/VoiceReference.cpp.

    apt-get install hydrogen-drumkits lmms-common sox
    tools/measure-reference-voices.py BUILD/karvo-voice-features [--list]
"""

import os
import re
import subprocess
import sys
import tempfile

ROOTS = ["/usr/share/hydrogen/data/drumkits", "/usr/share/lmms/samples"]
AUDIO = re.compile(r"\.(wav|flac|ogg)$", re.IGNORECASE)

# kind, folder of the library, the measures that define it, and which file names are of it
# (matched against the lower-case file name without its extension).
KINDS = [
    ("rim", "Rim", "centroid ring crest midShare top",
     lambda n: re.search(r"(^|[^a-z])(rim|stick)|side.?stick", n) and not re.search(r"snare|shot|tom", n)),
    ("shaker", "Shaker", "attack flatness centroid", lambda n: "shak" in n),
    ("tambourine", "Tambourine", "flatness ring centroid", lambda n: "tamb" in n),
    ("clap", "Clap", "crest centroid ring", lambda n: "clap" in n),
    ("snare", "Snare", "centroid above4k crest ring", lambda n: "snare" in n and not re.search(r"rim|shot", n)),
    ("crash", "Crash", "ring centroid crest top", lambda n: "crash" in n and not re.search(r"ride|bell|cup", n)),
    ("ride", "Ride", "ring centroid crest top", lambda n: "ride" in n and not re.search(r"bell|cup", n)),
    ("closed hat", "Closed Hat", "centroid ring crest top",
     lambda n: re.search(r"hat|hh", n) and re.search(r"clos|chh|(^|[ _-])cl($|[ _-])", n)),
]
FEATURES = ["centroid", "above4k", "attack", "ring", "flatness", "midShare", "top", "crest"]


def percentile(values, p):
    values = sorted(values)
    at = (len(values) - 1) * p
    lo = int(at)
    hi = min(lo + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (at - lo)


def rate_of(path):
    return float(subprocess.run(["soxi", "-r", path], capture_output=True, text=True, check=True).stdout)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    files = []
    for root in ROOTS:
        for folder, _, names in os.walk(root):
            files += [os.path.join(folder, n) for n in names if AUDIO.search(n)]
    files.sort()

    with tempfile.TemporaryDirectory() as scratch:
        for kind, folder, defining, matches in KINDS:
            chosen = [f for f in files if matches(AUDIO.sub("", os.path.basename(f)).lower())]
            chosen = [f for f in chosen if rate_of(f) >= 44100]
            raw = []
            for i, f in enumerate(chosen):
                out = os.path.join(scratch, "%d.f32" % i)
                subprocess.run(["sox", f, "-t", "f32", "-c", "1", "-r", "44100", out], check=True)
                raw.append(out)
            lines = subprocess.run([tool] + raw, capture_output=True, text=True, check=True).stdout.splitlines()
            rows = [[float(v) for v in line.split("\t")[1:]] for line in lines]
            if "--list" in sys.argv:
                for f, row in zip(chosen, rows):
                    print("%-12s %s  %s" % (kind, " ".join("%9.3f" % v for v in row), f), file=sys.stderr)
            ranges = []
            for k in range(len(FEATURES)):
                column = [r[k] for r in rows]
                ranges.append("{%.4g, %.4g}" % (percentile(column, 0.1), percentile(column, 0.9)))
            flags = ", ".join("F::" + d for d in defining.split())
            print('        {"%s", "%s", {%s}, %d,\n         {{%s}}},' % (kind, folder, flags, len(rows), ", ".join(ranges)))


if __name__ == "__main__":
    main()
