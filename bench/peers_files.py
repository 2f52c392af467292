#!/usr/bin/python3
"""Files for bench/peers.sh: the repeated MIDI notes, a DrumGizmo kit, a Hydrogen kit and song
built from the same samples and notes, and a check that a rendered WAV holds sound.

Run with Debian's /usr/bin/python3 (python3-mido reads and writes the MIDI files).
"""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
from xml.sax.saxutils import escape, quoteattr

import mido

HYDROGEN_KIT = "KarvoBench"
HYDROGEN_TICKS_PER_QUARTER = 48
BEATS_PER_BAR = 4
# Folders every kit of the library has; any other voice uses its own folder when the kit has
# one, else the shared "Perc", as the tool does.
SHARED_FOLDERS = ("Kick", "Snare", "Clap", "Closed Hat", "Open Hat")
# Voices the tool transposes by their note; the peers play every sample as it is.
TUNED_VOICES = ("Low_Tom", "Mid_Tom", "High_Tom", "Conga", "Cowbell", "Timbale", "Cuica", "Log_Drum")
# The tool's closed hat cuts a ringing open hat; both peers get the hats in one choke group.
HAT_FOLDERS = ("Closed Hat", "Open Hat")


def fail(message):
    print(f"peers_files.py: {message}", file=sys.stderr)
    sys.exit(1)


def absolute_events(track):
    tick = 0
    for message in track:
        tick += message.time
        yield tick, message


def write_track(path, ticks_per_beat, events):
    """events: (absolute tick, message) pairs; those at one tick keep their order (the tool writes
    a note-off before a note-on at the same tick, so a repeated note is not cut)."""
    events = sorted(enumerate(events), key=lambda item: (item[1][0], item[0]))
    track = mido.MidiTrack()
    last = 0
    for _, (tick, message) in events:
        track.append(message.copy(time=tick - last))
        last = tick
    out = mido.MidiFile(type=0, ticks_per_beat=ticks_per_beat)
    out.tracks.append(track)
    out.save(path)


def repeat(args):
    source = mido.MidiFile(args.input)
    if source.type != 0 or len(source.tracks) != 1:
        fail(f"{args.input}: expected a format 0 file with one track")

    loop = args.bars * BEATS_PER_BAR * source.ticks_per_beat
    head, notes = [], []
    for tick, message in absolute_events(source.tracks[0]):
        if message.is_meta:
            if message.type != "end_of_track":
                head.append((tick, message))
        else:
            notes.append((tick, message))

    events = list(head)
    for copy in range(args.times):
        events += [(tick + copy * loop, message) for tick, message in notes]
    last_note = max((tick for tick, _ in events), default=0)
    events.append((max(args.times * loop, last_note), mido.MetaMessage("end_of_track")))
    write_track(args.output, source.ticks_per_beat, events)


def first_wav(folder):
    wavs = [name for name in os.listdir(folder) if name.lower().endswith(".wav")]
    if not wavs:
        fail(f"no WAV file in {folder}")
    # The tool numbers a folder's samples in case-blind name order; variation 1 is the first.
    return os.path.join(folder, sorted(wavs, key=str.lower)[0])


def sample_folders(pattern, kit_dir):
    """General MIDI note -> the kit folder whose first sample the voice plays."""
    folders = {}
    for voice in pattern["voices"]:
        own = voice["name"].replace("_", " ")
        if own in SHARED_FOLDERS or os.path.isdir(os.path.join(kit_dir, own)):
            folder = own
        else:
            folder = "Perc"
        for hit in voice["hits"]:
            folders[hit["note"]] = (folder, voice["name"])
    return folders


def file_name(folder):
    return folder.replace(" ", "_")


def xml_file(path, text):
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n' + text)


def drumgizmo_kit(out_dir, sounds):
    """sounds: folder -> sample file. One instrument per sample, each played on both sides."""
    os.makedirs(os.path.join(out_dir, "instruments"), exist_ok=True)
    os.makedirs(os.path.join(out_dir, "samples"), exist_ok=True)
    instruments = []
    for folder, sample in sounds.items():
        name = file_name(folder)
        shutil.copyfile(sample, os.path.join(out_dir, "samples", name + ".wav"))
        xml_file(os.path.join(out_dir, "instruments", name + ".xml"), f"""\
<instrument version="2.0" name={quoteattr(name)}>
 <samples>
  <sample name={quoteattr(name + "-1")} power="1">
   <audiofile channel="Left" file="../samples/{name}.wav" filechannel="1"/>
   <audiofile channel="Right" file="../samples/{name}.wav" filechannel="1"/>
  </sample>
 </samples>
</instrument>
""")
        group = ' group="hihat"' if folder in HAT_FOLDERS else ""
        instruments.append(f"""\
  <instrument name={quoteattr(name)}{group} file="instruments/{name}.xml">
   <channelmap in="Left" out="Left" main="true"/>
   <channelmap in="Right" out="Right" main="true"/>
  </instrument>""")
    xml_file(os.path.join(out_dir, "drumkit.xml"), f"""\
<drumkit version="2.0" name="{HYDROGEN_KIT}" samplerate="44100">
 <metadata>
  <title>{HYDROGEN_KIT}</title>
  <description>The samples karvo-groven renders, one velocity layer each</description>
 </metadata>
 <channels>
  <channel name="Left"/>
  <channel name="Right"/>
 </channels>
 <instruments>
{chr(10).join(instruments)}
 </instruments>
</drumkit>
""")


def drumgizmo_midimap(path, folders):
    maps = "\n".join(f' <map note="{note}" instr={quoteattr(file_name(folder))}/>'
                     for note, (folder, _) in sorted(folders.items()))
    xml_file(path, f"<midimap>\n{maps}\n</midimap>\n")


def hydrogen_instrument(index, folder, in_song):
    name = file_name(folder)
    # Hats share a mute group, as the DrumGizmo kit puts them in one choke group.
    mute_group = 0 if folder in HAT_FOLDERS else -1
    lookup = f"\n   <drumkit>{HYDROGEN_KIT}</drumkit>\n   <drumkitLookup>1</drumkitLookup>" if in_song else ""
    return f"""\
  <instrument>
   <id>{index}</id>
   <name>{escape(name)}</name>{lookup}
   <volume>1</volume>
   <isMuted>false</isMuted>
   <isSoloed>false</isSoloed>
   <pan>0</pan>
   <pitchOffset>0</pitchOffset>
   <randomPitchFactor>0</randomPitchFactor>
   <gain>1</gain>
   <applyVelocity>true</applyVelocity>
   <filterActive>false</filterActive>
   <filterCutoff>1</filterCutoff>
   <filterResonance>0</filterResonance>
   <Attack>0</Attack>
   <Decay>0</Decay>
   <Sustain>1</Sustain>
   <Release>1000</Release>
   <muteGroup>{mute_group}</muteGroup>
   <midiOutChannel>-1</midiOutChannel>
   <midiOutNote>{36 + index}</midiOutNote>
   <isStopNote>false</isStopNote>
   <sampleSelectionAlgo>VELOCITY</sampleSelectionAlgo>
   <isHihat>-1</isHihat>
   <lower_cc>0</lower_cc>
   <higher_cc>127</higher_cc>
   <FX1Level>0</FX1Level>
   <FX2Level>0</FX2Level>
   <FX3Level>0</FX3Level>
   <FX4Level>0</FX4Level>
   <instrumentComponent>
    <component_id>0</component_id>
    <gain>1</gain>
    <layer>
     <filename>{escape(name)}.wav</filename>
     <min>0</min>
     <max>1</max>
     <gain>1</gain>
     <pitch>0</pitch>
    </layer>
   </instrumentComponent>
  </instrument>"""


COMPONENTS = """\
 <componentList>
  <drumkitComponent>
   <id>0</id>
   <name>Main</name>
   <volume>1</volume>
  </drumkitComponent>
 </componentList>
"""


def hydrogen_kit(out_dir, sounds):
    os.makedirs(out_dir, exist_ok=True)
    for folder, sample in sounds.items():
        shutil.copyfile(sample, os.path.join(out_dir, file_name(folder) + ".wav"))
    instruments = "\n".join(hydrogen_instrument(i, f, False) for i, f in enumerate(sounds))
    xml_file(os.path.join(out_dir, "drumkit.xml"), f"""\
<drumkit_info xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns="http://www.hydrogen-music.org/drumkit">
 <name>{HYDROGEN_KIT}</name>
 <author>karvo-groven</author>
 <info>The samples karvo-groven renders, one layer each</info>
 <license>undefined license</license>
 <image></image>
 <imageLicense>undefined license</imageLicense>
{COMPONENTS} <instrumentList>
{instruments}
 </instrumentList>
</drumkit_info>
""")


def kits(args):
    with open(args.pattern, encoding="utf-8") as source:
        pattern = json.load(source)
    kit_dir = os.path.join(args.library, pattern["kitFamily"])
    if not os.path.isdir(kit_dir):
        fail(f"no kit folder {kit_dir}")

    folders = sample_folders(pattern, kit_dir)
    if not folders:
        fail("the pattern has no notes")
    sounds = {}
    for note, (folder, voice) in sorted(folders.items()):
        sounds.setdefault(folder, first_wav(os.path.join(kit_dir, folder)))
        print(f"  note {note:3d} {voice:<12} -> {os.path.relpath(sounds[folder], args.library)}")

    tuned = sorted({voice for _, voice in folders.values() if voice in TUNED_VOICES})
    if tuned:
        print(f"  ({', '.join(tuned)}: the tool transposes these by their note, the peers do not)")

    drumgizmo_kit(args.drumgizmo, sounds)
    drumgizmo_midimap(os.path.join(args.drumgizmo, "midimap.xml"), folders)
    hydrogen_kit(args.hydrogen, sounds)
    with open(args.map, "w", encoding="utf-8") as out:
        json.dump({"tempo": pattern["tempo"],
                   "instruments": list(sounds),
                   "notes": {str(n): f for n, (f, _) in folders.items()}}, out)


def song(args):
    with open(args.map, encoding="utf-8") as source:
        mapping = json.load(source)
    instruments = mapping["instruments"]
    midi = mido.MidiFile(args.midi)
    ratio = midi.ticks_per_beat / HYDROGEN_TICKS_PER_QUARTER
    bar_ticks = BEATS_PER_BAR * HYDROGEN_TICKS_PER_QUARTER

    bars = [[] for _ in range(args.bars)]
    for tick, message in absolute_events(midi.tracks[0]):
        if message.type != "note_on" or message.velocity == 0:
            continue
        folder = mapping["notes"].get(str(message.note))
        if folder is None:
            fail(f"note {message.note} has no sample")
        # One pattern per bar; a note pushed past the last bar stays on its last tick.
        at = min(round(tick / ratio), args.bars * bar_ticks - 1)
        bar, position = divmod(at, bar_ticks)
        bars[bar].append((position, instruments.index(folder), message.velocity / 127))

    patterns = []
    for number, notes in enumerate(bars, 1):
        body = "".join(f"""
    <note>
     <position>{position}</position>
     <leadlag>0</leadlag>
     <velocity>{velocity:.4f}</velocity>
     <pan>0</pan>
     <pitch>0</pitch>
     <probability>1</probability>
     <key>C0</key>
     <length>-1</length>
     <instrument>{instrument}</instrument>
     <note_off>false</note_off>
    </note>""" for position, instrument, velocity in sorted(notes))
        patterns.append(f"""\
  <pattern>
   <name>Bar {number}</name>
   <category></category>
   <size>{bar_ticks}</size>
   <denominator>4</denominator>
   <info></info>
   <noteList>{body}
   </noteList>
  </pattern>""")
    sequence = "\n".join(f"  <group>\n   <patternID>Bar {n}</patternID>\n  </group>"
                         for n in range(1, args.bars + 1))
    fx = "".join("""
  <fx>
   <name>no plugin</name>
   <filename>-</filename>
   <enabled>false</enabled>
   <volume>0.0</volume>
  </fx>""" for _ in range(4))
    instrument_list = "\n".join(hydrogen_instrument(i, f, True) for i, f in enumerate(instruments))
    xml_file(args.output, f"""\
<song>
 <version>1.2.0</version>
 <bpm>{mapping["tempo"]:g}</bpm>
 <volume>0.7</volume>
 <metronomeVolume>0.5</metronomeVolume>
 <name>karvo-groven {args.bars} bars</name>
 <author>karvo-groven</author>
 <notes></notes>
 <license>undefined license</license>
 <loopEnabled>false</loopEnabled>
 <patternModeMode>true</patternModeMode>
 <playbackTrackFilename></playbackTrackFilename>
 <playbackTrackEnabled>false</playbackTrackEnabled>
 <playbackTrackVolume>0</playbackTrackVolume>
 <action_mode>0</action_mode>
 <mode>song</mode>
 <pan_law_type>RATIO_STRAIGHT_POLYGONAL</pan_law_type>
 <pan_law_k_norm>1.33333</pan_law_k_norm>
 <humanize_time>0</humanize_time>
 <humanize_velocity>0</humanize_velocity>
 <swing_factor>0</swing_factor>
{COMPONENTS} <instrumentList>
{instrument_list}
 </instrumentList>
 <patternList>
{chr(10).join(patterns)}
 </patternList>
 <virtualPatternList/>
 <patternSequence>
{sequence}
 </patternSequence>
 <ladspa>{fx}
 </ladspa>
 <BPMTimeLine/>
 <timeLineTag/>
 <automationPaths>
  <path adjust="velocity"/>
 </automationPaths>
</song>
""")


def read_wav(path):
    """(rate, channels, frames, sample reader) for PCM 16/24/32-bit or 32-bit float WAVs."""
    with open(path, "rb") as source:
        data = source.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a WAV file")
    offset, fmt, samples = 12, None, None
    while offset + 8 <= len(data):
        chunk, size = data[offset:offset + 4], struct.unpack_from("<I", data, offset + 4)[0]
        body = offset + 8
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, body)
            if fmt[0] == 0xFFFE:  # extensible: the sub-format's first two bytes say PCM or float
                fmt = (struct.unpack_from("<H", data, body + 24)[0],) + fmt[1:]
        elif chunk == b"data":
            samples = data[body:body + size]
        offset = body + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("no fmt or data chunk")
    kind, channels, rate, _, _, bits = fmt
    width = bits // 8
    if (kind, bits) == (3, 32):
        def value(i):
            return struct.unpack_from("<f", samples, i * 4)[0]
    elif kind == 1 and bits in (16, 24, 32):
        scale = float(1 << (bits - 1))

        def value(i):
            return int.from_bytes(samples[i * width:(i + 1) * width], "little", signed=True) / scale
    else:
        raise ValueError(f"unsupported format {kind}, {bits} bits")
    return rate, channels, len(samples) // (width * channels), value


def peak(value, first, last, stride):
    return max((abs(value(i)) for i in range(first, last, stride)), default=0.0)


def check(args):
    """Fails unless each file is about as long as the notes (plus a ringing tail) and has sound
    near its start and near its end, so a peer that drops notes or stops early is noticed."""
    bad = False
    for path in args.wav:
        try:
            rate, channels, frames, value = read_wav(path)
        except (OSError, ValueError) as error:
            print(f"  {path}: {error}")
            bad = True
            continue
        seconds = frames / rate
        expected = args.seconds
        samples = frames * channels
        stride = max(1, samples // 200000) | 1
        window = int(min(expected * 0.1, 2.0) * rate) * channels
        start = peak(value, 0, min(window, samples), max(1, window // 20000))
        end_at = int(expected * rate) * channels
        end = peak(value, max(0, end_at - window), min(end_at, samples), max(1, window // 20000))
        whole = peak(value, 0, samples, stride)
        problems = []
        if not expected - 0.5 <= seconds <= expected + args.tail:
            problems.append(f"length {seconds:.2f} s, expected {expected:.2f} s to {expected + args.tail:.2f} s")
        if min(start, end, whole) < 1e-3:
            problems.append(f"silent (peak {whole:.4f}, first {start:.4f}, last {end:.4f})")
        print(f"  {os.path.basename(path)}: {seconds:.2f} s, {rate} Hz, {channels} ch, peak {whole:.3f}"
              + (" -- " + "; ".join(problems) if problems else ""))
        bad |= bool(problems)
    sys.exit(1 if bad else 0)


def onset(path):
    rate, channels, frames, value = read_wav(path)
    for frame in range(frames):
        if abs(value(frame * channels)) > 1e-3:
            return frame / rate
    raise ValueError(f"{path} is silent")


def drumgizmo_speed(args):
    """Prints the midifile engine's speed= that puts notes at their time. Debian's 0.9.20 places
    them at twice their time (and a few ms early), so the factor is measured, not assumed: two
    one-note files, a note at 1 s and at 3 s, and the distance between their onsets."""
    with open(os.path.join(args.kit, "midimap.xml"), encoding="utf-8") as source:
        note = int(source.read().split('note="', 1)[1].split('"', 1)[0])
    os.makedirs(args.work, exist_ok=True)
    times = []
    for seconds in (1, 3):
        probe = os.path.join(args.work, f"probe-{seconds}.mid")
        at = seconds * 960  # 480 ticks per quarter at 120 BPM
        write_track(probe, 480, [(0, mido.MetaMessage("set_tempo", tempo=500000)),
                                 (at, mido.Message("note_on", channel=9, note=note, velocity=100)),
                                 (at + 90, mido.Message("note_off", channel=9, note=note, velocity=0)),
                                 (at + 90, mido.MetaMessage("end_of_track"))])
        prefix = os.path.join(args.work, f"probe-{seconds}-")
        command = ["drumgizmo", "-i", "midifile", "-I",
                   f"file={probe},midimap={os.path.join(args.kit, 'midimap.xml')},speed=1",
                   "-o", "wavfile", "-O", f"file={prefix},srate=44100",
                   os.path.join(args.kit, "drumkit.xml")]
        run = subprocess.run(command, capture_output=True, text=True, timeout=60)
        outputs = sorted(f for f in os.listdir(args.work) if f.startswith(os.path.basename(prefix)))
        if run.returncode != 0 or not outputs:
            fail(f"drumgizmo could not render a probe note:\n{run.stdout}{run.stderr}")
        try:
            times.append(onset(os.path.join(args.work, outputs[0])))
        except (OSError, ValueError) as error:
            fail(f"drumgizmo probe: {error}")
    factor = (times[1] - times[0]) / 2.0
    if not 0.1 < factor < 10:
        fail(f"drumgizmo put notes 2 s apart {times[1] - times[0]:.3f} s apart")
    print(f"{round(factor, 2):g}")


def table(args):
    """The mean times of each length's hyperfine run, each peer's ratio to ours and the verdict."""
    rows, lengths = [], []
    for run in args.runs:
        bars, _, path = run.partition(":")
        with open(path, encoding="utf-8") as source:
            rows.append({r["command"]: r for r in json.load(source)["results"]})
        lengths.append(bars)
    names = list(rows[0])
    ours, peers = names[0], names[1:]

    def cell(result, base=None):
        text = f"{result['mean']:.3f} s ± {result['stddev'] or 0:.3f}"
        return text + (f" ({result['mean'] / base:.1f}x)" if base else "")

    header = ["bars", ours] + [f"{p} (x ours)" for p in peers] + ["faster than the fastest peer?"]
    lines = []
    for bars, results in zip(lengths, rows):
        base = results[ours]["mean"]
        fastest = min(peers, key=lambda p: results[p]["mean"])
        ratio = results[fastest]["mean"] / base
        verdict = (f"yes, {ratio:.1f}x faster than {fastest}" if ratio > 1
                   else f"no, {fastest} takes {ratio:.2f}x our time")
        lines.append([bars, cell(results[ours])] + [cell(results[p], base) for p in peers] + [verdict])
    widths = [max(len(row[i]) for row in [header] + lines) for i in range(len(header))]
    for row in [header, ["-" * w for w in widths]] + lines:
        print("  ".join(text.ljust(width) for text, width in zip(row, widths)).rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    commands = parser.add_subparsers(dest="command", required=True)

    p = commands.add_parser("repeat", help="write the notes of a MIDI file several times in a row")
    p.add_argument("--input", required=True)
    p.add_argument("--output", required=True)
    p.add_argument("--bars", type=int, required=True, help="bars in the input")
    p.add_argument("--times", type=int, required=True)
    p.set_defaults(run=repeat)

    p = commands.add_parser("kits", help="the DrumGizmo and Hydrogen kits for a pattern")
    p.add_argument("--pattern", required=True, help="karvo-groven pattern JSON")
    p.add_argument("--library", required=True)
    p.add_argument("--drumgizmo", required=True, help="folder for the DrumGizmo kit")
    p.add_argument("--hydrogen", required=True, help="folder for the Hydrogen kit")
    p.add_argument("--map", required=True, help="where to note the note -> instrument map")
    p.set_defaults(run=kits)

    p = commands.add_parser("song", help="a Hydrogen song with a MIDI file's notes")
    p.add_argument("--midi", required=True)
    p.add_argument("--map", required=True)
    p.add_argument("--bars", type=int, required=True)
    p.add_argument("--output", required=True)
    p.set_defaults(run=song)

    p = commands.add_parser("check", help="fail unless the WAVs are about right and not silent")
    p.add_argument("--seconds", type=float, required=True, help="length of the notes")
    p.add_argument("--tail", type=float, default=8.0, help="longest ringing tail allowed")
    p.add_argument("wav", nargs="+")
    p.set_defaults(run=check)

    p = commands.add_parser("drumgizmo-speed", help="the speed= that puts DrumGizmo's notes on time")
    p.add_argument("--kit", required=True, help="folder with drumkit.xml and midimap.xml")
    p.add_argument("--work", required=True, help="folder for the probe files")
    p.set_defaults(run=drumgizmo_speed)

    p = commands.add_parser("table", help="hyperfine JSON exports as one table")
    p.add_argument("runs", nargs="+", metavar="BARS:JSON", help="each length's export, ours first in it")
    p.set_defaults(run=table)

    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
