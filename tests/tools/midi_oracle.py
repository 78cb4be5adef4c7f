#!/usr/bin/python3
"""MIDI files from two writers (mido, abc2midi) and mido's reading of them, for the renderer's
MIDI reader to match.

Usage: midi_oracle.py <folder>. Writes the files into the folder, then prints for each:

file <name>
length <seconds>
msg <seconds> <message bytes in hex>     (channel messages in playing order)
"""
import os
import random
import subprocess
import sys

import mido

FOLDER = sys.argv[1]

ABC_TUNES = {
    "reel": """X:1
T:Reel
M:4/4
L:1/8
Q:1/4=132
K:D
|:d2fd Adfd|c2ec Aceg|fgaf gfed|cdec d4:|
|:f2af d2af|g2bg e2bg|a2gf gfed|cdec d4:|
""",
    "waltz": """X:2
T:Waltz with a tempo change and chords
M:3/4
L:1/4
Q:1/4=90
K:G
%%MIDI program 1 40
G B d|[GBd]3|Q:1/4=140
c e g|[ceg]2 z|(3ABc d2|g3|]
""",
    "two voices": """X:3
T:Two voices
M:6/8
L:1/8
Q:3/8=60
K:Am
V:1
%%MIDI channel 1
A2B c2d|e3 e3|
V:2
%%MIDI channel 2
%%MIDI program 32
A,3 E,3|A,3 A,3|
""",
}


def mido_songs():
    # Format 0: every kind of channel message, running status (mido writes it), meta and SysEx
    # events between them, a 4-byte delta.
    song = mido.MidiFile(type=0, ticks_per_beat=96)
    t = mido.MidiTrack()
    song.tracks.append(t)
    t.append(mido.MetaMessage("track_name", name="all kinds", time=0))
    t.append(mido.Message("program_change", channel=3, program=17, time=0))
    t.append(mido.Message("note_on", channel=3, note=60, velocity=90, time=10))
    t.append(mido.Message("note_on", channel=3, note=64, velocity=80, time=0))
    t.append(mido.MetaMessage("text", text="between", time=5))
    t.append(mido.Message("note_on", channel=3, note=67, velocity=70, time=0))
    t.append(mido.Message("sysex", data=[0x7E, 0x7F, 0x09, 0x01], time=3))
    t.append(mido.Message("note_off", channel=3, note=60, velocity=0, time=96))
    t.append(mido.Message("note_on", channel=3, note=64, velocity=0, time=0))
    t.append(mido.Message("polytouch", channel=9, note=42, value=33, time=1))
    t.append(mido.Message("control_change", channel=0, control=7, value=100, time=1))
    t.append(mido.Message("aftertouch", channel=15, value=5, time=1))
    t.append(mido.Message("pitchwheel", channel=2, pitch=8191, time=1))
    t.append(mido.Message("pitchwheel", channel=2, pitch=-8192, time=0x200000))  # a 4-byte delta
    t.append(mido.MetaMessage("set_tempo", tempo=250000, time=0))
    t.append(mido.Message("note_off", channel=3, note=67, velocity=64, time=200))
    yield "kinds", song

    # Format 1: the tempo map in the first track, notes in the others, ties across tracks.
    song = mido.MidiFile(type=1, ticks_per_beat=480)
    tempo = mido.MidiTrack()
    tempo.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(90), time=0))
    tempo.append(mido.MetaMessage("time_signature", numerator=3, denominator=4, time=0))
    tempo.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(174), time=960))
    tempo.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(61.5), time=1441))
    song.tracks.append(tempo)
    for channel in range(3):
        track = mido.MidiTrack()
        for i in range(24):
            track.append(mido.Message("note_on", channel=channel, note=40 + 7 * channel + i % 5,
                                      velocity=1 + (i * 37) % 127, time=0 if i == 0 else 120))
            track.append(mido.Message("note_off", channel=channel, note=40 + 7 * channel + i % 5,
                                      velocity=64, time=120))
        song.tracks.append(track)
    yield "tempo map", song

    # Random songs: tracks of random channel messages and tempo changes at random times.
    rng = random.Random(20261227)
    for n in range(6):
        song = mido.MidiFile(type=rng.choice([0, 1]), ticks_per_beat=rng.choice([24, 96, 480, 960, 32767]))
        for _ in range(1 if song.type == 0 else rng.randint(1, 5)):
            track = mido.MidiTrack()
            for _ in range(rng.randint(0, 80)):
                delta = rng.choice([0, 0, 1, rng.randint(0, 500), rng.randint(0, 0x0FFFFFFF // 4096)])
                kind = rng.random()
                if kind < 0.1:
                    track.append(mido.MetaMessage("set_tempo", tempo=rng.randint(50000, 2000000), time=delta))
                elif kind < 0.15:
                    track.append(mido.MetaMessage("marker", text="m", time=delta))
                elif kind < 0.2:
                    track.append(mido.Message("sysex", data=[rng.randint(0, 127) for _ in range(rng.randint(0, 9))], time=delta))
                elif kind < 0.3:
                    track.append(mido.Message("program_change", channel=rng.randint(0, 15), program=rng.randint(0, 127), time=delta))
                else:
                    track.append(mido.Message(rng.choice(["note_on", "note_off"]), channel=rng.randint(0, 15),
                                              note=rng.randint(0, 127), velocity=rng.randint(0, 127), time=delta))
            song.tracks.append(track)
        yield "random %d" % n, song


def main():
    for name, song in mido_songs():
        song.save(os.path.join(FOLDER, name + ".mid"))
    for name, tune in ABC_TUNES.items():
        abc = os.path.join(FOLDER, name + ".abc")
        with open(abc, "w") as f:
            f.write(tune)
        subprocess.run(["abc2midi", abc, "-o", os.path.join(FOLDER, "abc " + name + ".mid")],
                       check=True, capture_output=True)
    for file in sorted(os.listdir(FOLDER)):
        if not file.endswith(".mid"):
            continue
        song = mido.MidiFile(os.path.join(FOLDER, file))
        print("file", file)
        print("length", repr(song.length))
        now = 0.0
        for msg in song:
            now += msg.time
            if not msg.is_meta and msg.type != "sysex":
                print("msg", repr(now), bytes(msg.bytes()).hex())


if __name__ == "__main__":
    main()
