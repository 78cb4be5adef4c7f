#!/usr/bin/env python3
"""orvek-render run as a user runs it: MIDI files written by mido, WAV files measured by sox.

Usage: orvek_render_test.py <path to orvek-render>. Exits non-zero on the first failure.
"""
import os
import struct
import subprocess
import sys
import tempfile
import wave

import mido

RENDER = sys.argv[1]
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
STATE_FIXTURE = os.path.join(FIXTURES, "state", "clean.state")


def run(args, root):
    env = dict(os.environ, ORVEK_DATA_ROOT=root)
    return subprocess.run([RENDER] + args, env=env, capture_output=True, text=True)


def soxi(option, path):
    return subprocess.run(["soxi", option, path], capture_output=True, text=True,
                          check=True).stdout.strip()


def sox_stat(path, name, *trim):
    """One figure of sox's stats over the file (or the part trim gives), all channels."""
    stats = subprocess.run(["sox", path, "-n"] + (["trim"] + list(trim) if trim else []) + ["stats"],
                           capture_output=True, text=True, check=True).stderr
    line = [l for l in stats.splitlines() if l.startswith(name)][0]
    return float(line.split()[len(name.split())])


def peak_db(path, *trim):
    return sox_stat(path, "Pk lev dB", *trim)


def check(condition, message):
    if not condition:
        print("FAILED: " + message)
        sys.exit(1)


def main():
    with tempfile.TemporaryDirectory(prefix="orvek-render-test-") as root:
        root += "/"

        # Parameters and buses.
        listed = run(["--list-params"], root)
        check(listed.returncode == 0, "--list-params: " + listed.stderr)
        check('output buses: "Main", "Bus 1",' in listed.stdout and '"Bus 8"' in listed.stdout,
              "bus names: " + listed.stdout)
        check("latency 64 frames, tail infinite" in listed.stdout, listed.stdout)
        lines = listed.stdout.splitlines()
        check(lines[0].startswith("117 host parameters"), lines[0])
        rows = {int(line.split()[0]): line for line in lines[1:118]}
        check(rows[0].split()[1:4] == ["Track", "1", "Amp"] and rows[95].split()[1:4] == ["Track", "8", "Density"],
              "track parameters: " + listed.stdout)
        check(rows[116].split()[1:3] == ["Synth", "Detune"], "last host parameter: " + rows[116])
        # Ranges and defaults as the editor shows them, units included, and the short titles.
        for index, parts in ((0, ["T1 Amp", "-inf dB .. +12 dB", "default +0 dB"]),
                             (1, ["T1 Pan", "100 L .. 100 R"]),
                             (8, ["T1 Freq", "-800 mel .. +800 mel"]),
                             (110, ["S Osc", "int", "Saw .. MinorChord", "default Saw"]),
                             (115, ["S Glide", "0 ms .. 500 ms", "default 0 ms"])):
            for part in parts:
                check(part in rows[index], "%r in %r" % (part, rows[index]))

        # Help: the note map, where files live and how to render the same twice; a bad value says
        # what is wrong and where the help is, without the whole help.
        helped = run(["--help"], root)
        check(helped.returncode == 0, "--help")
        for part in ("ORVEK_DATA_ROOT", "46 (A#) starts it", "36 + n", "--dice SEED, --preset FILE"):
            check(part in helped.stdout, "--help mentions %r" % part)
        bad = run(["--bars", "0"], root)
        check(bad.returncode == 2 and "--bars" in bad.stderr and "--help" in bad.stderr
              and "--save-preset" not in bad.stderr, "--bars 0: " + bad.stderr)

        # A MIDI file with a tempo change: the render lasts the file plus one second.
        midi_path = root + "song.mid"
        song = mido.MidiFile(ticks_per_beat=480)
        track = mido.MidiTrack()
        song.tracks.append(track)
        track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(100), time=0))
        for i in range(8):
            track.append(mido.Message("note_on", note=36 + i % 4, velocity=100, time=0 if i == 0 else 240))
            track.append(mido.Message("note_off", note=36 + i % 4, velocity=0, time=240))
            if i == 3:
                track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(150), time=0))
        track.append(mido.Message("pitchwheel", pitch=-8192, time=0))
        song.save(midi_path)
        wav_path = root + "out/song.wav"
        result = run(["--midi", midi_path, "--rate", "44100", "--block", "100", "-o", wav_path],
                     root)
        check(result.returncode == 0, "MIDI render: " + result.stderr)
        expected_frames = round((song.length + 1.0) * 44100)
        frames = int(soxi("-s", wav_path))
        check(abs(frames - expected_frames) <= 1,
              "MIDI render length %d frames, expected %d" % (frames, expected_frames))
        check(soxi("-c", wav_path) == "2" and soxi("-r", wav_path) == "44100", "format")
        check(soxi("-b", wav_path) == "24", "24-bit by default")
        check("Main" in result.stdout and "peak" in result.stdout and "RMS" in result.stdout,
              "summary: " + result.stdout)
        # The engine does not sound yet: every sample is zero.
        with wave.open(wav_path) as w:
            data = w.readframes(w.getnframes())
        check(data.count(0) == len(data), "silent render")
        # ... and the renderer says why, and how to bring sounds in.
        check("there are no sounds in %sOrvek Sounds/" % root in result.stderr
              and "--import FOLDER" in result.stderr, "no sounds: " + result.stderr)

        # Several buses, float samples, progress on a long render.
        wav_path = root + "buses.wav"
        result = run(["--seconds", "12", "--buses", "3", "--float", "-o", wav_path], root)
        check(result.returncode == 0, "buses render: " + result.stderr)
        check(int(soxi("-s", wav_path)) == 12 * 48000, "--seconds is the length")
        check(soxi("-c", wav_path) == "6", "three stereo buses")
        check(soxi("-e", wav_path) == "Floating Point PCM", soxi("-e", wav_path))
        check("Bus 2" in result.stdout, "summary names every bus: " + result.stdout)
        check("100%" in result.stderr, "progress on a 12 s render: " + result.stderr)
        quiet = run(["--seconds", "12", "--quiet", "-o", root + "q.wav"], root)
        check(quiet.returncode == 0 and "%" not in quiet.stderr, "--quiet")

        # A saved state and a preset written as the format defines them (the state fixtures).
        with open(STATE_FIXTURE, "rb") as f:
            chunk = f.read()
        with open(root + "kit.orvek", "wb") as f:
            f.write(chunk)
        with open(root + "project.state", "wb") as f:
            f.write(chunk + (0).to_bytes(4, "little"))
        for option, path in (("--preset", "kit.orvek"), ("--state", "project.state")):
            result = run([option, root + path, "--seconds", "0.5", "-o", root + "s.wav"], root)
            check(result.returncode == 0, option + ": " + result.stderr)
            check("no sounds" not in result.stderr, "a state brings its sounds: " + result.stderr)

        # Saving after rendering: the host state (with its bypass word) and the state alone as a
        # preset; a saved preset loads and saves again as the same bytes.
        result = run(["--state", root + "project.state", "--seconds", "0.2", "-o", root + "s.wav",
                      "--save-state", root + "saved/again.state",
                      "--save-preset", root + "saved/again.orvek"], root)
        check(result.returncode == 0, "--save-state/--save-preset: " + result.stderr)
        with open(root + "saved/again.state", "rb") as f:
            saved_state = f.read()
        with open(root + "saved/again.orvek", "rb") as f:
            saved_preset = f.read()
        check(saved_state == saved_preset + (0).to_bytes(4, "little"), "state = preset + word")
        check(saved_preset.startswith(b"TambrlState\0" + (0x00020003).to_bytes(4, "little")),
              "saved preset header")
        # Named after its file, as the editor's Save Preset names it (the editor's name box shows it).
        check(saved_preset.endswith(b"again\0"), "saved preset name: %r" % saved_preset[-16:])
        result = run(["--preset", root + "saved/again.orvek", "--seconds", "0.2",
                      "-o", root + "s.wav", "--save-preset", root + "saved/copy/again.orvek"], root)
        check(result.returncode == 0, "reload the saved preset: " + result.stderr)
        with open(root + "saved/copy/again.orvek", "rb") as f:
            check(f.read() == saved_preset, "a saved preset saves again unchanged")
        check("made the folder %ssaved/copy" % root in result.stdout, "new folder said: " + result.stdout)
        with open(root + "plain", "wb") as f:
            f.write(b"x")
        result = run(["--seconds", "0.1", "-o", root + "s.wav",
                      "--save-preset", root + "plain/inside.orvek"], root)
        check(result.returncode == 1 and "cannot make the folder" in result.stderr,
              "unwritable preset: " + result.stderr)

        # A folder of recordings dropped onto the instrument, then the dice from a fixed seed:
        # sounds under "0 User/" keep the folder's structure, the render is no longer silent, and
        # the same seed in a fresh data root gives the same file.
        recordings = root + "recordings/Kit/"
        os.makedirs(recordings)
        for name, synth in (("kick.wav", "0.4 sine 60:40 fade 0 0.4 0.38"),
                            ("snare.aiff", "0.3 pinknoise fade 0 0.3 0.28"),
                            ("hihat.flac", "0.1 whitenoise highpass 6000 fade 0 0.1 0.09")):
            subprocess.run(["sox", "-D", "-n", "-r", "44100", "-b", "16", recordings + name,
                            "synth"] + synth.split(), check=True)
        renders = []
        for attempt in range(2):
            library = root + "library%d/" % attempt
            os.makedirs(library)
            target = root + "dice%d.wav" % attempt
            result = run(["--import", root + "recordings", "--dice", "7", "--bars", "2", "--quiet",
                          "-o", target], library)
            check(result.returncode == 0, "--import/--dice: " + result.stderr)
            check(result.stderr == "", "a library with sounds: " + result.stderr)
            user = library + "Orvek Sounds/0 User/recordings/Kit/"
            check(sorted(os.listdir(user)) == ["hihat.blob", "kick.blob", "snare.blob"],
                  "imported sounds: %s" % os.listdir(user))
            check(peak_db(target) > -40.0, "the dice-drawn kit plays: peak %.1f dB" % peak_db(target))
            with open(target, "rb") as f:
                renders.append(f.read())
        check(renders[0] == renders[1], "the same seed renders the same file")
        result = run(["--dice", "7", "--no-sequencer", "--bars", "1", "--quiet",
                      "-o", root + "unstarted.wav"], root + "library0/")
        check(result.returncode == 0, "--no-sequencer: " + result.stderr)
        with wave.open(root + "unstarted.wav") as w:
            data = w.readframes(w.getnframes())
        check(data.count(0) == len(data), "--no-sequencer leaves the pattern unplayed")
        check("nothing plays" in result.stderr and "--midi FILE" in result.stderr,
              "--no-sequencer says the render will be silent: " + result.stderr)
        result = run(["--import", root + "library0", "--seconds", "0.1", "--quiet",
                      "-o", root + "empty-import.wav"], root + "library0/")
        check(result.returncode == 0 and "found no audio files" in result.stderr, result.stderr)

        # The first import into an empty data root plays what it imported; float renders of the
        # same seed are the same bytes (no time stamp in a PEAK chunk).
        result = run(["--import", root + "recordings", "--bars", "1", "--quiet",
                      "-o", root + "first.wav"], root + "first-library/")
        check(result.returncode == 0, "first import: " + result.stderr)
        check(peak_db(root + "first.wav") > -40.0,
              "the first import run sounds: peak %.1f dB" % peak_db(root + "first.wav"))
        floats = []
        for attempt in range(2):
            target = root + "float%d.wav" % attempt
            result = run(["--dice", "7", "--bars", "1", "--float", "--quiet", "-o", target],
                         root + "library0/")
            check(result.returncode == 0, "float render: " + result.stderr)
            with open(target, "rb") as f:
                floats.append(f.read())
        check(floats[0] == floats[1], "two float renders of one seed are the same bytes")
        check(b"PEAK" not in floats[0][:200], "no PEAK chunk")

        # Bars of the internal sequencer count at the pattern's own tempo (as the saved preset holds
        # it: the first of the five sequencer values before the name), then the tail to silence.
        result = run(["--dice", "7", "--bars", "3", "--quiet", "-o", root + "bars.wav",
                      "--save-preset", root + "bars.orvek"], root + "library0/")
        check(result.returncode == 0, "bars render: " + result.stderr)
        with open(root + "bars.orvek", "rb") as f:
            preset = f.read()
        name_at = preset.rindex(b"bars\0")
        bpm = struct.unpack("<f", preset[name_at - 20:name_at - 16])[0]
        check(bpm != 120.0, "the dice chose a tempo of its own (%g BPM)" % bpm)
        body = round(3 * 4 * 60 / bpm * 48000)
        frames = int(soxi("-s", root + "bars.wav"))
        check(body < frames <= body + 30 * 48000, "3 bars at %g BPM are %d frames, render %d" %
              (bpm, body, frames))
        check("3 bars at %g BPM" % bpm in result.stdout, "summary: " + result.stdout)
        check(peak_db(root + "bars.wav", "-0.05") < -85.0, "the render ends after the tail")
        check(peak_db(root + "bars.wav", str(body / 48000 - 0.5), "0.5") > -40.0,
              "the last bar plays")

        # A General MIDI groove's open hi-hat (46) steers the sequencer: said once.
        midi_path = root + "groove.mid"
        groove = mido.MidiFile(ticks_per_beat=480)
        track = mido.MidiTrack()
        groove.tracks.append(track)
        for note in (36, 46, 38, 46, 42):
            track.append(mido.Message("note_on", note=note, velocity=90, time=0))
            track.append(mido.Message("note_off", note=note, velocity=0, time=240))
        groove.save(midi_path)
        result = run(["--midi", midi_path, "--quiet", "-o", root + "groove.wav"], root + "library0/")
        check(result.returncode == 0, "groove: " + result.stderr)
        check(result.stderr.count("pitch classes 8 to 11") == 1 and "2 notes" in result.stderr
              and "note 46" in result.stderr, "sequencer keys said once: " + result.stderr)

        # A drop where some files cannot be imported: how many were, and every refused file with
        # its reason (queued, as more than two files are).
        mixed = root + "mixed/"
        os.makedirs(mixed)
        subprocess.run(["sox", "-D", "-n", "-r", "44100", "-b", "16", mixed + "kick.wav", "synth",
                        "0.4", "sine", "60:40", "fade", "0", "0.4", "0.38"], check=True)
        subprocess.run(["sox", "-D", "-n", "-r", "44100", "-b", "16", mixed + "silent.wav", "synth",
                        "0.4", "sine", "200", "vol", "0"], check=True)
        subprocess.run(["sox", "-D", "-n", "-r", "44100", "-e", "floating-point", "-b", "32",
                        root + "tone.wav", "synth", "0.4", "sine", "200", "vol", "0.5"], check=True)
        subprocess.run(["sox", "-D", root + "tone.wav", mixed + "cancelling.wav", "remix", "1",
                        "1v-1"], check=True)
        with open(mixed + "text.wav", "w") as f:
            f.write("not audio")
        result = run(["--import", mixed, "--seconds", "0.1", "-o", root + "mixed.wav"],
                     root + "mixed-library/")
        check(result.returncode == 0, "mixed import: " + result.stderr)
        check("imported 1 of 4 audio files from " + mixed in result.stdout, result.stdout)
        for name, reason in (("cancelling.wav", "is silent when mixed to mono"),
                             ("silent.wav", "is silent"),
                             ("text.wav", "is not an audio file that can be read")):
            check('orvek-render: not imported: "%s" %s\n' % (name, reason) in result.stderr,
                  "refusal of %s: %s" % (name, result.stderr))

        # Failures: a clear message, an exit code, and no WAV that looks complete.
        with open(root + "bad.mid", "wb") as f:
            f.write(b"MThd nonsense")
        with open(root + "bad.orvek", "wb") as f:
            f.write(b"NotAState!!\0\3\0\2\0")
        failures = [
            (["--buses", "10"], 2),
            (["--block", "0"], 2),
            (["--rate", "abc"], 2),
            (["--frobnicate"], 2),
            (["--midi", root + "bad.mid"], 1),
            (["--midi", root + "missing.mid"], 1),
            (["--midi", os.path.join(FIXTURES, "midi", "track-longer-than-the-file.mid")], 1),
            (["--preset", root + "bad.orvek"], 1, "not recognized"),
            (["--import", root + "missing-folder"], 1, "no such folder"),
            (["--state", root + "missing.state"], 1),
            (["--dice", "-3"], 2),
            (["--dice", "1.5"], 2),
            (["--rate", "nan"], 2),
            (["--import", root + "mixed", "stray"], 2),
            (["--preset", root + "kit.orvek", "--state", root + "project.state"], 2),
        ]
        for args, code, *reason in failures:
            target = root + "failed.wav"
            result = run(args + ["--seconds", "0.1", "-o", target], root)
            check(result.returncode == code, "%s exits %d, not %d" % (args, result.returncode, code))
            check(result.stderr.strip() != "", "%s says why" % args)
            check(not os.path.exists(target), "%s leaves no WAV" % args)
            for part in reason:
                check(part in result.stderr, "%s gives the reason: %s" % (args, result.stderr))
    print("orvek-render: all checks passed")


if __name__ == "__main__":
    main()
