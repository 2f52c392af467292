#!/usr/bin/python3
"""Soaks the stand-alone: it plays on a dummy JACK server under a private X server while the
pointer and the keys work the editor as a restless user would (every knob, genres, kits, tones, the
morph pad, seeds, bars, slots, steps, mutes, undo and redo, Regenerate, factory presets, user
samples through LOAD's dialog). Every minute it notes the resident memory; every few minutes, and
at the end, it loads a factory preset, plays it from the top and checks the recorded output against
the tool's render of the same preset, sample for sample (every hit where the tool puts it), and the
notes that leave midi_out against the tool's MIDI file of it (every note, at its time and velocity).

  tools/soak-standalone.py [--minutes 60] [--seed 1] [--check-every 10] [--report FILE]
                           [--check "UK Garage,Neurofunk"] [--only ACTIONS] [--keep DIR]

KARVO_BUILD_DIR    the build folder (default: build beside this folder)
KARVO_SOAK_SERVER  the dummy JACK server's name (default kgsoak), for two soaks at once
Needs jackd2, xvfb, xdotool, python3-jack-client, python3-numpy and python3-mido (apt-get installs them).
Exits 1 when the stand-alone dies, an output is not finite, a check fails or memory grows by more
than 5 MB from the first check on. Not part of the test suite: it runs for an hour.
"""
import argparse
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

import jack
import mido
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("KARVO_BUILD_DIR", os.path.join(ROOT, "build"))
APP = os.path.join(BUILD, "KarvoGroven_artefacts/Release/Standalone/KARVO-GROVEN")
TOOL = os.path.join(BUILD, "karvo-groven")
PRESETS = os.path.join(os.path.dirname(APP), "Contents/Resources/KARVO GROVEN DRUMS/Presets")
RATE = 48000
BLOCK = 512
PASSES = 2   # of each check's preset, compared with the tool's render
SERVER = os.environ.get("KARVO_SOAK_SERVER", "kgsoak")   # the dummy JACK server's name

# Where the editor's controls are in the stand-alone's window at its default size (the window's
# own coordinates: the editor sits below the stand-alone's 26-pixel title bar).
KNOBS = [(84, 687), (173, 687), (261, 687), (350, 687), (440, 687), (529, 687)]   # density .. output
COMBOS = {"genre": ((177, 134), 30), "kit": ((91, 200), 13), "tone": ((270, 200), 4), "bars": ((213, 572), 8)}
PAD = (30, 255, 325, 515)
SEED_ARROWS = [(38, 572), (160, 572)]
SLOTS = [(441 + 62 * i, 112) for i in range(8)]
UNDO, REDO = (872, 63), (940, 63)
REGENERATE = (835, 678)
LOAD_PRESET = (1138, 728)
LANES_TOP, LANE_HEIGHT, LANE_COUNT = 192, 41.8, 9
LOAD_X, MUTE_X, STEPS = 483, 370, (590, 1185)
DIALOG_FILE, DIALOG_OPEN, DIALOG_CANCEL = (623, 583), (800, 622), (709, 622)


def log(message):
    print(time.strftime("%H:%M:%S"), message, flush=True)


class Soak:
    def __init__(self, args):
        self.args = args
        self.random = random.Random(args.seed)
        self.home = tempfile.mkdtemp(prefix="karvo-soak-")
        self.processes = []
        self.actions = {}
        self.failures = []
        self.memory = []   # (minute, rss, anon, file, shmem) in MB
        self.checks = []
        self.recording = None
        self.notes = None   # while a check records: (frame, note, velocity) of each note-on heard
        self.block_frames = []   # while a check records: the server's frame at each recorded cycle
        self.xrun_frames = []    # the server's frame at each xrun it reported
        self.lock = threading.Lock()
        self.non_finite = 0
        self.xruns = 0
        self.blocks = 0
        self.presets = sorted(f for f in os.listdir(PRESETS) if f.endswith(".kgpreset"))   # as the menu lists them
        self.checked = [i for i, f in enumerate(self.presets)
                        if not args.check or any(f.startswith(name) for name in args.check.split(","))]
        if not self.checked:
            sys.exit("soak-standalone: no factory preset is named like %s" % args.check)
        self.env = dict(os.environ, HOME=self.home, JACK_DEFAULT_SERVER=SERVER, JACK_NO_START_SERVER="1",
                        DISPLAY=":%d" % (100 + os.getpid() % 100))

    # -- the rig ---------------------------------------------------------------------------------
    def start(self):
        self.write_samples()
        self.spawn(["jackd", "-n", SERVER, "-d", "dummy", "-r", str(RATE), "-p", str(BLOCK)])
        time.sleep(2)
        self.spawn(["Xvfb", self.env["DISPLAY"], "-screen", "0", "1280x820x24"])
        time.sleep(1)
        self.app = self.spawn([APP])
        os.environ["JACK_DEFAULT_SERVER"] = SERVER
        os.environ["JACK_NO_START_SERVER"] = "1"
        for _ in range(40):
            time.sleep(0.5)
            found = subprocess.run(["xdotool", "search", "--name", "KARVO GROVEN"], env=self.env, capture_output=True, text=True)
            if found.stdout.split():
                self.window = found.stdout.split()[0]
                break
        else:
            raise RuntimeError("the stand-alone's window did not appear")
        time.sleep(3)
        self.listen()
        self.key("space")   # plays from here on; nothing below stops it except the checks
        time.sleep(1)

    def spawn(self, command):
        process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def stop(self):
        if getattr(self, "client", None) is not None:
            self.client.deactivate()
            self.client.close()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(self.home, ignore_errors=True)

    def listen(self):
        self.client = jack.Client("soak-listener", servername=SERVER, no_start_server=True)
        inputs = [self.client.inports.register("in_%d" % (c + 1)) for c in range(2)]
        midi = self.client.midi_inports.register("midi_in")

        @self.client.set_process_callback
        def process(frames):
            left, right = (np.frombuffer(p.get_buffer(), dtype=np.float32) for p in inputs)
            self.blocks += 1
            if not (np.isfinite(left).all() and np.isfinite(right).all()):
                self.non_finite += 1
            start = self.client.last_frame_time
            with self.lock:
                if self.recording is not None:
                    self.recording.append(np.stack([left, right]).copy())
                    self.block_frames.append(start)
                if self.notes is not None:
                    for offset, data in midi.incoming_midi_events():
                        data = bytes(data)
                        if len(data) == 3 and data[0] & 0xF0 == 0x90 and data[2] > 0:
                            self.notes.append((start + offset, data[1], data[2]))

        @self.client.set_xrun_callback
        def xrun(delay):
            self.xruns += 1
            self.xrun_frames.append(self.client.frame_time)

        self.client.activate()
        for c in range(2):
            self.client.connect("KARVO GROVEN:out_%d" % (c + 1), inputs[c])
        self.client.connect("KARVO GROVEN:midi_out", midi)

    def write_samples(self):
        # Mono and stereo, short and long, 44.1, 48 and 96 kHz: what users drop in.
        folder = os.path.join(self.home, "samples")
        os.makedirs(folder)
        noise = random.Random(7)
        self.samples = []
        for name, rate, channels, seconds in (("short.wav", 44100, 1, 0.2), ("stereo96.wav", 96000, 2, 1.0),
                                              ("long48.wav", 48000, 1, 6.0), ("loop44.wav", 44100, 2, 3.0)):
            path = os.path.join(folder, name)
            frames = int(rate * seconds)
            with wave.open(path, "wb") as out:
                out.setnchannels(channels)
                out.setsampwidth(2)
                out.setframerate(rate)
                decay = [int(12000 * (1 - i / frames) * (noise.random() * 2 - 1)) for i in range(frames)]
                out.writeframes(b"".join(struct.pack("<" + "h" * channels, *([v] * channels)) for v in decay))
            self.samples.append(path)

    def alive(self):
        return self.app.poll() is None

    # -- the pointer and the keys ----------------------------------------------------------------
    def xdo(self, *words):
        subprocess.run(["xdotool", *words], env=self.env, check=False, capture_output=True)

    def click(self, x, y, button=1):
        self.xdo("mousemove", "--window", self.window, str(int(x)), str(int(y)), "click", str(button))
        time.sleep(0.15)

    def drag(self, x, y, dx, dy):
        self.xdo("mousemove", "--window", self.window, str(int(x)), str(int(y)), "mousedown", "1")
        for _ in range(5):
            self.xdo("mousemove_relative", "--", str(dx // 5), str(dy // 5))
            time.sleep(0.02)
        self.xdo("mouseup", "1")
        time.sleep(0.1)

    def key(self, *keys):
        self.xdo("key", "--window", self.window, *keys)
        time.sleep(0.15)

    def menu_pick(self, downs):
        # An open popup menu takes the keys: Down moves through the items, Return chooses.
        for _ in range(downs):
            self.xdo("key", "Down")
        self.xdo("key", "Return")
        time.sleep(0.3)

    def lane_y(self, lane):
        return LANES_TOP + LANE_HEIGHT * lane

    # -- what a restless user does ---------------------------------------------------------------
    def act(self):
        r = self.random
        kinds = ["knob"] * 6 + ["combo"] * 3 + ["pad"] * 2 + ["seed"] * 2 + ["slot", "undo", "redo", "regenerate",
                 "step"] * 2 + ["mute", "preset", "sample", "wheel"]
        if self.args.only:
            kinds = [k for k in kinds if k in self.args.only.split(",")]
        kind = r.choice(kinds)
        self.actions[kind] = self.actions.get(kind, 0) + 1
        if kind == "knob":
            x, y = r.choice(KNOBS)
            if self.args.verbose:
                log("knob %d" % KNOBS.index((x, y)))
            self.drag(x, y, 0, r.choice([-1, 1]) * r.randint(5, 120))
        elif kind == "combo":
            name = r.choice(list(COMBOS))
            (x, y), count = COMBOS[name]
            self.click(x, y)
            self.menu_pick(r.randint(1, count))
        elif kind == "pad":
            self.click(r.randint(PAD[0], PAD[2]), r.randint(PAD[1], PAD[3]))
            if r.random() < 0.3:   # back to the genre
                self.click(r.randint(PAD[0], PAD[2]), r.randint(PAD[1], PAD[3]), button=3)
        elif kind == "seed":
            self.click(*r.choice(SEED_ARROWS))
        elif kind == "slot":
            self.click(*r.choice(SLOTS))
        elif kind == "undo":
            self.click(*UNDO)
        elif kind == "redo":
            self.click(*REDO)
        elif kind == "regenerate":
            self.click(*REGENERATE)
        elif kind == "step":
            self.click(r.randint(*STEPS), self.lane_y(r.randrange(LANE_COUNT)))
        elif kind == "mute":
            self.click(MUTE_X, self.lane_y(r.randrange(LANE_COUNT)))
        elif kind == "wheel":
            self.xdo("mousemove", "--window", self.window, str(r.randint(*STEPS)), str(int(self.lane_y(4))))
            self.xdo("keydown", "ctrl", "click", r.choice(["4", "5"]), "keyup", "ctrl")
        elif kind == "preset":
            self.load_preset(r.randrange(len(self.presets)))
        elif kind == "sample":
            self.click(LOAD_X, self.lane_y(r.randrange(LANE_COUNT)))
            time.sleep(0.5)
            self.click(*DIALOG_FILE)
            self.xdo("type", "--delay", "2", r.choice(self.samples))
            self.key("Return")
            time.sleep(0.3)
            self.click(*DIALOG_OPEN)
        # Whatever is still open (a menu, a dialog that did not take the file) goes.
        self.key("Escape")

    def load_preset(self, index):
        self.click(*LOAD_PRESET)
        time.sleep(0.3)
        self.menu_pick(index + 2)   # past "Your presets..." and the section's header

    # -- measures --------------------------------------------------------------------------------
    def note_memory(self, minute):
        fields = {}
        with open("/proc/%d/status" % self.app.pid) as status:
            for line in status:
                name, _, value = line.partition(":")
                if name in ("VmRSS", "RssAnon", "RssFile", "RssShmem"):
                    fields[name] = int(value.split()[0]) / 1024.0
        self.memory.append((minute, fields["VmRSS"], fields["RssAnon"], fields["RssFile"], fields["RssShmem"]))
        log("minute %3d: resident %.1f MB (own %.1f MB: heap %.1f, files %.1f; JACK's shared memory %.1f)"
            % (minute, fields["VmRSS"], fields["RssAnon"] + fields["RssFile"], fields["RssAnon"], fields["RssFile"], fields["RssShmem"]))

    def check(self, index):
        """Loads a factory preset, plays it from the top and compares two passes with the tool."""
        preset = self.presets[index]
        # Nothing left open may take the clicks: a menu goes with Escape, LOAD's dialog with Cancel
        # (where no dialog is, that spot is an empty strip between the grid and the buttons).
        self.key("Escape")
        self.key("Escape")
        self.click(*DIALOG_CANCEL)
        self.load_preset(index)
        self.key("Escape")
        self.key("space")   # stop
        time.sleep(4.0)     # every tail rings out
        reference_path = os.path.join(self.home, "reference.wav")
        subprocess.run([TOOL, "render", "--preset", os.path.join(PRESETS, preset), "--rate", str(RATE), "--loops", str(PASSES + 1),
                        "-o", reference_path], check=True, env=self.env, capture_output=True)
        reference = read_wav(reference_path)
        midi_path = os.path.join(self.home, "reference.mid")
        subprocess.run([TOOL, "midi", "--preset", os.path.join(PRESETS, preset), "-o", midi_path], check=True, env=self.env, capture_output=True)
        with self.lock:
            self.recording = []
            self.notes = []
            self.block_frames = []
        self.key("space")   # plays from the top
        time.sleep(reference.shape[1] / RATE)
        with self.lock:
            recorded = np.concatenate(self.recording, axis=1) if self.recording else np.zeros((2, 0), np.float32)
            notes = self.notes
            block_frames = self.block_frames
            self.recording = self.notes = None
        # A cycle within a few of an xrun may hold what the server had from another (JACK's
        # asynchronous mode hands on a late client's stale buffer): those are counted apart.
        xruns = np.array(self.xrun_frames, dtype=np.float64)
        near_xrun = lambda frame: xruns.size > 0 and float(np.min(np.abs(xruns - frame))) <= 4 * BLOCK

        # The recording starts before Play took effect: where the reference's first sound lines up.
        pattern = json.loads(subprocess.run([TOOL, "pattern", "--preset", os.path.join(PRESETS, preset)], check=True, env=self.env,
                                            capture_output=True, text=True).stdout)
        pattern_loop = pattern["bars"] * 4 * 60.0 / pattern["tempo"] * RATE
        result = compare(recorded, reference, PASSES, lambda index: near_xrun(block_frames[min(index // BLOCK, len(block_frames) - 1)]))
        if self.args.keep:
            os.makedirs(self.args.keep, exist_ok=True)
            subprocess.run(["import", "-window", self.window, os.path.join(self.args.keep, "check-%d.png" % len(self.checks))], env=self.env)
            np.save(os.path.join(self.args.keep, "recorded-%d.npy" % len(self.checks)), recorded)
            np.save(os.path.join(self.args.keep, "reference-%d.npy" % len(self.checks)), reference)
            shutil.copy(midi_path, os.path.join(self.args.keep, "reference-%d.mid" % len(self.checks)))
            with open(os.path.join(self.args.keep, "notes-%d.json" % len(self.checks)), "w") as out:
                json.dump({"notes": notes, "xruns": self.xrun_frames, "loop": pattern_loop}, out)
        result["preset"] = preset
        result["midi"] = compare_notes(notes, midi_path, pattern_loop, PASSES, near_xrun)
        self.checks.append(result)
        verdict = "same" if result["ok"] else "DIFFERENT"
        log("check %s: %s (largest difference %.2g over %d frames, %d passes; %d cycles lost to xruns, %d more beside one)"
            % (preset, verdict, result["difference"], result["frames"], PASSES, result["dropped"], result["beside_xrun"]))
        m = result["midi"]
        log("check %s, MIDI out: %d of %d notes of the tool's file heard at their time and velocity, %d missed, %d other notes"
            " (%d beside an xrun)" % (preset, m["matched"], m["expected"], m["missed"], m["extra"], m["beside_xrun"]))
        if not result["ok"]:
            self.failures.append("check %s: the stand-alone's output differs from the tool's render" % preset)
        if m["missed"] or m["extra"] or not m["expected"]:
            self.failures.append("check %s: the stand-alone's MIDI output differs from the tool's MIDI file" % preset)

    def run(self):
        self.start()
        end = time.time() + 60 * self.args.minutes
        next_minute, minute = time.time(), 0
        next_check = time.time() + 60 * self.args.check_every
        try:
            while time.time() < end:
                if not self.alive():
                    self.failures.append("the stand-alone died (exit %s) at minute %d" % (self.app.returncode, minute))
                    break
                if time.time() >= next_minute:
                    self.note_memory(minute)
                    minute += 1
                    next_minute += 60
                if time.time() >= next_check:
                    self.check(self.random.choice(self.checked))
                    next_check += 60 * self.args.check_every
                self.act()
                time.sleep(self.random.uniform(0.2, 1.5))
            if self.alive():
                self.check(self.random.choice(self.checked))
                self.note_memory(minute)
        finally:
            alive = self.alive()
            self.stop()
        if self.non_finite:
            self.failures.append("%d blocks of the output held values that are not finite" % self.non_finite)
        return alive

    def report(self):
        lines = ["soak of the stand-alone: %d minutes, seed %d" % (self.args.minutes, self.args.seed),
                 "actions: " + ", ".join("%s %d" % kv for kv in sorted(self.actions.items())) + " (%d in all)" % sum(self.actions.values()),
                 "output blocks heard: %d, not finite: %d; the server's xruns: %d" % (self.blocks, self.non_finite, self.xruns)]
        if self.memory:
            own = [m[2] + m[3] for m in self.memory]
            heap = [m[2] for m in self.memory]
            settled = heap[min(5, len(heap) - 1):]
            growth = settled[-1] - settled[0]
            lines.append("resident: %.1f .. %.1f MB in all; own (heap and files) %.1f .. %.1f MB, at most %.1f MB; JACK's shared memory %.1f MB"
                         % (min(m[1] for m in self.memory), max(m[1] for m in self.memory), min(own), max(own), max(own), self.memory[-1][4]))
            lines.append("heap from minute %d to the end: %.1f -> %.1f MB (%+.1f MB)" % (min(5, len(heap) - 1), settled[0], settled[-1], growth))
            if growth > 5.0:
                self.failures.append("the heap grew by %.1f MB" % growth)
        lines.append("checks: %d of %d the same as the tool's render" % (sum(c["ok"] for c in self.checks), len(self.checks)))
        lines.append("MIDI out: %d of %d notes heard at their time and velocity, %d missed, %d other notes"
                     % tuple(sum(c["midi"][k] for c in self.checks) for k in ("matched", "expected", "missed", "extra")))
        lines += ["FAILED: " + f for f in self.failures] or ["no failure"]
        text = "\n".join(lines)
        print(text)
        if self.args.report:
            with open(self.args.report, "w") as out:
                out.write(text + "\n")
        return not self.failures


def read_wav(path):
    with wave.open(path, "rb") as source:
        frames = source.readframes(source.getnframes())
        channels, width = source.getnchannels(), source.getsampwidth()
    raw = np.frombuffer(frames, dtype=np.uint8).reshape(-1, width)
    values = (raw[:, 0].astype(np.int32) | (raw[:, 1].astype(np.int32) << 8) | (raw[:, 2].astype(np.int32) << 16))
    values = np.where(values >= 1 << 23, values - (1 << 24), values).astype(np.float32) / float(1 << 23)
    return values.reshape(-1, channels).T


def compare(recorded, reference, passes, beside_xrun=lambda index: False):
    """Finds where the reference starts in the recording by its first sound, then compares the
    first passes frame by frame (the reference holds one pass more, so the hits that the feel
    pulls ahead of a pass's start are in both). The reference is 24-bit: within a step of that.
    A cycle lost to an xrun (the dummy server's clock running ahead of a busy machine), by the
    recorder or by the stand-alone, is counted apart and the comparison goes on past it; so is one
    that differs beside an xrun the server reported (beside_xrun of its index in the recording)."""
    threshold, tolerance = 1.0e-3, 2.0e-4
    result = {"ok": False, "offset": None, "difference": float("inf"), "frames": 0, "dropped": 0, "beside_xrun": 0}
    ref_start = int(np.argmax(np.abs(reference[0]) > threshold))
    rec_sounding = np.nonzero(np.abs(recorded[0]) > threshold)[0]
    if rec_sounding.size == 0 or not (np.abs(reference[0]) > threshold).any():
        return result
    shift = int(rec_sounding[0]) - ref_start   # recorded frame = reference frame + shift
    length = (reference.shape[1] - RATE) * passes // (passes + 1)
    if shift < 0 or length <= 0:
        return result

    # Cycle by cycle, each at the shift it matches: a cycle lost on either side (the recorder's
    # callback or the stand-alone's skipped, or filled with silence by the server) moves the rest
    # of the recording by a block; the one cycle the loss cuts through is left out when the next
    # matches at a new shift (or the cut cycle was silence). Every other cycle must match exactly.
    largest, moves, pending, forgiven = 0.0, 0, [], 0
    start = 0

    def real(pending):
        nonlocal forgiven
        kept = [worst for worst, at in pending if not beside_xrun(at)]
        forgiven += len(pending) - len(kept)
        return max(kept, default=0.0)
    while start < length:
        end = min(length, start + BLOCK - (start + shift) % BLOCK)   # up to the recorded cycle's end
        best = None
        for candidate in sorted(range(shift - 8 * BLOCK, shift + 9 * BLOCK, BLOCK), key=lambda c: abs(c - shift)):
            if candidate + start < 0 or candidate + end > recorded.shape[1]:
                continue
            worst = float(np.max(np.abs(recorded[:, start + candidate:end + candidate] - reference[:, start:end])))
            if best is None or worst < best[0]:
                best = (worst, candidate)
            if worst <= tolerance:
                break
        if best is None:
            result.update(offset=shift, difference=float("inf"), frames=start, dropped=moves)
            return result
        worst, candidate = best
        if worst > tolerance:
            pending.append((worst, start + shift))   # cycles a loss cuts through, if a later one moves
            if len(pending) > 4:
                largest = max(largest, real(pending))
                pending = []
        else:
            if pending and candidate == shift:
                largest = max(largest, real(pending))   # it did not move: the difference was real
            moves += bool(pending) or candidate != shift
            pending = []
            shift = candidate
        start = end
    if pending:
        largest = max(largest, real(pending))
    result.update(offset=shift, difference=largest, frames=length, dropped=moves, beside_xrun=forgiven, ok=largest <= tolerance)
    return result


def compare_notes(heard, midi_path, loop, passes, beside_xrun=lambda frame: False):
    """The note-ons heard from midi_out against the tool's MIDI file of the same preset, repeated
    pass after pass (loop frames each): the same note and velocity within a tick of its time (the
    file's resolution), once the two are lined up. As in the audio check, the file is repeated
    once more than the passes compared, notes within 20 ms of the compared stretch's ends are left
    out (a hit the feel pulls ahead of a pass's start may or may not be there), a cycle lost to an
    xrun moves the rest by a block, and a note missed or added beside an xrun is counted apart."""
    result = {"expected": 0, "matched": 0, "missed": 0, "extra": 0, "beside_xrun": 0}
    song = mido.MidiFile(midi_path)
    tick, now, expected = 0.0, 0.0, []
    for message in song:   # in seconds, the file's tempo applied
        now += message.time
        if message.type == "set_tempo":
            tick = message.tempo / 1.0e6 / song.ticks_per_beat
        if message.type == "note_on" and message.velocity > 0:
            expected.append((now * RATE, message.note, message.velocity))
    tiled = sorted((frame + k * loop, note, velocity) for k in range(passes + 1) for frame, note, velocity in expected)
    slack, margin, end = tick * RATE + 2, 0.02 * RATE, passes * loop - 0.02 * RATE
    early = 0.02 * RATE + slack
    inside = [t for t in tiled if margin <= t[0] <= end]
    result["expected"] = len(inside)

    by_kind = {}
    for index, (frame, note, velocity) in enumerate(heard):
        by_kind.setdefault((note, velocity), []).append((frame, index))

    def walk(shift, used):
        """Matches in time order from a first shift, taking a new one (by whole blocks) where the
        notes move: returns the notes missed, with the shift each was looked for at."""
        missed = []
        for want, note, velocity in inside:
            # The file cannot hold a note before its start: one the feel pulls ahead of the
            # pattern's first beat is written on it, and plays up to 20 ms earlier in a loop.
            at_start = abs(want - loop * round(want / loop)) < 1.0
            found = None
            for move in sorted(range(-8, 9), key=abs):
                candidate = shift + move * BLOCK
                found = next((index for frame, index in by_kind.get((note, velocity), ())
                              if index not in used and -(early if at_start else slack) <= frame - candidate - want <= slack), None)
                if found is not None:
                    shift = candidate
                    break
            if found is None:
                missed.append(want + shift)
            else:
                used.add(found)
        return missed

    shifts = {frame - want for frame, note, velocity in heard[:16] for want, n, v in inside[:16] if (n, v) == (note, velocity)}
    best = None
    for shift in shifts:
        used = set()
        missed = walk(shift, used)
        if best is None or len(missed) < len(best[0]):
            best = (missed, used, shift)
    if best is None:
        result["missed"] = len(inside)
        return result
    missed, used, shift = best
    extra = [frame for index, (frame, _, _) in enumerate(heard) if index not in used and margin + slack < frame - shift < end - slack]
    forgiven = sum(1 for frame in missed + extra if beside_xrun(frame))
    result.update(matched=len(inside) - len(missed), missed=sum(1 for f in missed if not beside_xrun(f)),
                  extra=sum(1 for f in extra if not beside_xrun(f)), beside_xrun=forgiven)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=60)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--check-every", type=float, default=10)
    parser.add_argument("--report")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--only", help="only these kinds of action, separated by commas (knob, combo, pad, seed, slot, undo, redo, "
                                       "regenerate, step, mute, preset, sample, wheel)")
    parser.add_argument("--keep", help="a folder where each check's recording and reference are kept")
    parser.add_argument("--check", help="check only the factory presets whose names start with these, separated by commas")
    args = parser.parse_args()
    for program in (APP, TOOL):
        if not os.path.exists(program):
            sys.exit("soak-standalone: %s is missing; build first (scripts/build.sh)" % program)
    soak = Soak(args)
    soak.run()
    sys.exit(0 if soak.report() else 1)


if __name__ == "__main__":
    main()
