#!/usr/bin/env python3
"""Orvek.vst3 in a real host: Debian's Ardour 7, headless (its VST3 scanner and ardour7-lua on the
dummy audio back end, no sound card, no display).

1. The scanner indexes the bundle (it exits 0 even when a module fails, so its cache file is read).
2. A session gets a MIDI track with Orvek on it; the parameters Ardour shows are the renderer's
   host parameters, then the bypass switch, then the hidden controller parameters it maps.
3. A Lua DSP processor before Orvek plays fixed notes at exact transport samples; a parameter is
   changed, blocks processed, the session saved and exported as a float WAV (no dither). The same
   notes through orvek-render from the state Ardour saved give the same sound: note onsets to the
   sample and every 10 ms loudness window within 1 dB. Not bit for bit: the engine's noise and the
   room reverb's LFO draw from process-wide random generators (the C library's rand among them),
   which the host's process shares and which run on while the host processes before the export.
4. A second process loads the session and finds the changed value again.

The instance in Ardour starts with the start-up preset, as in orvek-render: Ardour reads a new
instance's state and hands it back before it sets up processing, which the instance does not take
for a loaded project.

Known behaviour of this rig: ardour7-lua lists a VST3 only with the bundle on VST3_PATH and a fresh
cache entry, and a bundle written within the same second as its cache entry looks stale, so the
bundle's times are set back before scanning; strict I/O stays off for the new track; Lua
references are dropped and collected before close_session(); a parameter change needs a processed
block before a save sees it.
"""
import base64
import os
import warnings
import re
import shutil
import subprocess
import sys
import tempfile
import time

import mido
import numpy as np
import scipy.io.wavfile

SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
KIT = "/usr/share/hydrogen/data/drumkits/GMRockKit"
RATE = 48000
SECONDS = 3
# (sample, status, note, velocity): kit notes, a note-off, a note at a block's odd offset.
NOTES = [(24000, 0x90, 36, 100), (48000, 0x90, 38, 110), (60000, 0x80, 36, 0),
         (72007, 0x90, 42, 90), (96000, 0x90, 36, 127), (120000, 0x90, 40, 80)]
EXPORT_PRESET = "6d1c5b0e-0a4f-4c36-9a3e-0f2b8e0a0001"

GENERATOR = r"""
ardour {
  ["type"] = "dsp", name = "Orvek Test Notes", category = "Utility", license = "MIT",
  author = "Orvek tests", description = [[Fixed notes at exact transport samples.]]
}
function dsp_ioconfig ()
  return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end
local events = { %s }
function dsp_run (_, _, n_samples)
  for k in pairs (midiout) do midiout[k] = nil end
  if not Session:transport_rolling () then return end
  local pos = Session:transport_sample ()
  local cnt = 1
  for _, e in ipairs (events) do
    if e[1] >= pos and e[1] < pos + n_samples then
      midiout[cnt] = { time = e[1] - pos + 1, data = { e[2], e[3], e[4] } }
      cnt = cnt + 1
    end
  end
end
""" % ", ".join("{ %d, %d, %d, %d }" % n for n in NOTES)

# Ardour's own 32-bit float WAV format, without dither.
PRESET = """<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="%s" name="Orvek float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="0" path="{folder}"/>
    <Field name="label" enabled="1" value="orvek"/>
  </ExportFilename>
</ExportPreset>
""" % EXPORT_PRESET
LUA = "ardour7-lua"
TIMEOUT = 120

CREATE = r"""
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("{session}", "orvek", 48000)
assert(s, "no session")
local info = ARDOUR.LuaAPI.new_plugin_info("Orvek", ARDOUR.PluginType.VST3)
assert(not info:isnil(), "Ardour does not list Orvek")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), false, info, nil, nil, 1, "Drums",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false)
local proc = tracks:front():nth_plugin(0)
assert(not proc:isnil(), "no plug-in on the track")
local notes = ARDOUR.LuaAPI.new_luaproc(Session, "Orvek Test Notes")
assert(not notes:isnil(), "no note generator")
assert(tracks:front():add_processor_by_index(notes, 0, nil, true) == 0)
local plugin = proc:to_insert():plugin(0)
local f = io.open("{labels}", "w")
for i = 0, plugin:parameter_count() - 1 do
  f:write(plugin:parameter_label(i), "\n")
end
f:close()
assert(ARDOUR.LuaAPI.set_processor_param(proc, {index}, {value}))
ARDOUR.LuaAPI.usleep(400000)  -- the engine processes blocks meanwhile
Session:save_state("", false, false, false, false, false)
local export = Session:simple_export()
export:set_name("orvek")
export:set_folder("{export}")
export:set_range(0, {frames})
assert(export:set_preset("{preset}"), "no export preset")
assert(export:check_outputs(), "nothing to export")
assert(export:run_export(), "the export failed")
export = nil notes = nil proc = nil plugin = nil tracks = nil info = nil
collectgarbage()
close_session()
print("saved")
"""

RELOAD = r"""
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("{session}", "orvek")
assert(s, "cannot load the session")
local route = Session:route_by_name("Drums")
local proc = nil
for i = 0, 8 do
  local p = route:nth_plugin(i)
  if p:isnil() then break end
  if p:name() == "Orvek" then proc = p end
end
assert(proc, "no Orvek after loading")
route = nil
local ok = false
print("reloaded value", ARDOUR.LuaAPI.get_processor_param(proc, {index}, ok))
proc = nil
collectgarbage()
close_session()
"""


# A frame of ours in a backtrace: the module, our sources, or our namespaces.
OUR_FRAME = re.compile(r"Orvek\.so|%s/|\b(?:vst3|iplug|igraphics|abihost)::|\bTambrel" %
                       re.escape(os.path.dirname(os.path.dirname(os.path.dirname(
                           os.path.dirname(os.path.abspath(__file__)))))))
# Debian's Ardour 7.3 sometimes crashes in its own non-realtime export on a loaded machine (freeing
# an export channel's buffers when Lua collects the export object, ExportGraphBuilder::reset on the
# dummy back end's thread), with the same frequency for other plug-ins and none without an export.
# Such a step is run again, at most this many times; a crash with a frame of ours fails at once.
HOST_CRASH_RETRIES = 2


def run(command, env, what, before_retry=None):
    """Runs an ardour7-lua step under gdb: when it dies by a signal, the crashing thread's
    backtrace is printed and, when none of its frames is ours, the step is run again, after
    before_retry() has removed what the crashed run left (a half-made session)."""
    program = shutil.which(command[0]) or command[0]
    with open(program, "rb") as f:
        script = f.read(2) == b"#!"
    # ardour7-lua is a wrapper script that execs the real program; gdb follows the exec.
    debugged = ["gdb", "-batch", "-nx", "-return-child-result",
                "-ex", "set pagination off", "-ex", "set print thread-events off",
                "-ex", "set print inferior-events off",
                "-ex", "handle SIGPIPE SIGUSR1 SIGUSR2 SIGCHLD nostop noprint pass",
                "-ex", "run", "-ex", "bt", "--args"] + (["/bin/sh"] if script else []) + \
        [program] + command[1:]
    for attempt in range(HOST_CRASH_RETRIES + 1):
        started = time.monotonic()
        result = subprocess.run(debugged, env=env, capture_output=True, text=True,
                                timeout=TIMEOUT)
        crashed = re.search(r"received signal (SIG[A-Z0-9]+)", result.stdout)
        print("%s: %s in %.1f s" % (what, "died by " + crashed.group(1) if crashed else
                                    "exit %d" % result.returncode, time.monotonic() - started))
        if not crashed:
            return result
        frames = [line for line in result.stdout[crashed.start():].splitlines()
                  if line.startswith("#")]
        print("the crashing thread's stack:\n" + "\n".join(frames[:60]))
        if any(OUR_FRAME.search(line) for line in frames):
            fail("%s crashed with a frame of Orvek on the crashing thread's stack" % what, result)
        if not frames:
            fail("%s died by %s without a backtrace" % (what, crashed.group(1)), result)
        if attempt < HOST_CRASH_RETRIES:
            print("no frame of Orvek on it: a crash of Ardour itself; running %s again (%d of %d)"
                  % (what, attempt + 1, HOST_CRASH_RETRIES))
            if before_retry is not None:
                before_retry()
    fail("%s crashed inside Ardour %d times" % (what, HOST_CRASH_RETRIES + 1), result)


def clear_session(session, export=None):
    """What a crashed create step left: the session folder (create_session makes it anew) and
    the export folder's files."""
    shutil.rmtree(session, ignore_errors=True)
    if export is not None:
        shutil.rmtree(export, ignore_errors=True)
        os.makedirs(export)


def fail(message, result=None):
    print("FAIL: " + message)
    if result is not None:
        print(result.stdout[-3000:])
        print(result.stderr[-3000:])
    sys.exit(1)


def compare_render(render, env, work, chunk, exported):
    """The export against orvek-render of the same state and notes."""
    state = os.path.join(work, "state.bin")
    with open(state, "wb") as f:
        f.write(chunk)
    midi = mido.MidiFile(ticks_per_beat=RATE // 2)  # one tick per sample at 120 BPM
    track = mido.MidiTrack()
    midi.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    last = 0
    for sample, status, note, velocity in NOTES:
        kind = "note_on" if status & 0xF0 == 0x90 else "note_off"
        track.append(mido.Message(kind, note=note, velocity=velocity, time=sample - last))
        last = sample
    notes = os.path.join(work, "notes.mid")
    midi.save(notes)
    reference = os.path.join(work, "reference.wav")
    subprocess.run([render, "--quiet", "--state", state, "--midi", notes, "--float",
                    "--seconds", str(SECONDS), "-o", reference], env=env, check=True,
                   capture_output=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # Ardour's broadcast chunk
        rate_a, ours = scipy.io.wavfile.read(exported)
        rate_b, theirs = scipy.io.wavfile.read(reference)
    if rate_a != RATE or ours.dtype != np.float32 or ours.shape != theirs.shape:
        fail("the export is %s Hz %s %s, the reference %s" % (rate_a, ours.dtype, ours.shape,
                                                            theirs.shape))
    a = ours.astype(np.float64)
    b = theirs.astype(np.float64)
    if np.abs(b).max() < 0.03:
        fail("the reference render is (nearly) silent")
    onset = lambda x: int(np.nonzero(np.abs(x).max(axis=1) > 1e-3)[0][0])
    if onset(a) != onset(b):
        fail("the first note starts at %d in Ardour, at %d in orvek-render" % (onset(a), onset(b)))
    window = RATE // 100
    count = len(a) // window
    level = lambda x: 20 * np.log10(np.maximum(
        np.sqrt((x[:count * window] ** 2).reshape(count, window, 2).mean(axis=(1, 2))), 1e-9))
    la, lb = level(a), level(b)
    loud = lb > -60.0
    worst = np.abs(la[loud] - lb[loud]).max()
    if worst > 1.0 or np.any(la[~loud] > -50.0):
        fail("the 10 ms loudness differs by up to %.2f dB" % worst)
    print("Ardour's export and orvek-render agree: onset at sample %d, 10 ms levels within %.2f dB"
          % (onset(a), worst))


def main():
    bundle, render = sys.argv[1:3]
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        plugins = os.path.join(work, "vst3")
        os.makedirs(home)
        os.makedirs(plugins)
        installed = os.path.join(plugins, "Orvek.vst3")
        shutil.copytree(bundle, installed)
        past = time.time() - 120
        for folder, _, files in os.walk(installed):
            for name in files + [""]:
                os.utime(os.path.join(folder, name), (past, past))
        env = dict(os.environ, HOME=home, VST3_PATH=plugins,
                   ORVEK_DATA_ROOT=os.path.join(work, "data"), LD_LIBRARY_PATH="/usr/lib/ardour7")
        for private in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME"):  # Ardour's files go under HOME
            env.pop(private, None)

        # 1. The scanner.
        scan = run([SCANNER, "-f", installed], env, "ardour-vst3-scanner")
        caches = []
        for folder, _, files in os.walk(os.path.join(home, ".cache")):
            caches += [os.path.join(folder, f) for f in files if f.endswith(".v3i")]
        if "Found Plugin: Orvek" not in scan.stdout + scan.stderr or len(caches) != 1:
            fail("the scanner did not index the bundle", scan)
        cache = open(caches[0]).read()
        for expected in ('uid="F2AEE70D00DE4F4E516C6D724F72766B"', 'name="Orvek"',
                         'category="Instrument|Synth"', 'n_aux_outputs="16"',
                         'n_midi_inputs="1"', 'n_outputs="2"'):
            if expected not in cache:
                fail("the scanner's cache lacks " + expected + ":\n" + cache)

        # A kit of real recordings that the instrument's start-up choice loads (a preset whose
        # name holds "start"), so the host's instance sounds.
        root = env["ORVEK_DATA_ROOT"]
        subprocess.run([render, "--quiet", "--import", KIT, "--dice", "7", "--seconds", "0.1",
                        "--save-preset", os.path.join(root, "Orvek Presets", "start.orvek"),
                        "-o", os.path.join(work, "kit.wav")], env=env, check=True,
                       capture_output=True)
        config = os.path.join(home, ".config", "ardour7")
        os.makedirs(os.path.join(config, "scripts"))
        os.makedirs(os.path.join(config, "export"))
        exported = os.path.join(work, "export")
        os.makedirs(exported)
        with open(os.path.join(config, "scripts", "orvek_test_notes.lua"), "w") as f:
            f.write(GENERATOR)
        with open(os.path.join(config, "export", "orvek-float.preset"), "w") as f:
            f.write(PRESET.replace("{folder}", exported))

        # 2. to 4. A session with Orvek, notes, a changed parameter, save, export, reload.
        env_lua = dict(env)
        env_lua.pop("LD_LIBRARY_PATH")  # ardour7-lua sets its own
        session = os.path.join(work, "session")
        labels = os.path.join(work, "labels.txt")
        index, value = 1, 37.0  # "Track 1 Pan", in the parameter's own units
        script = os.path.join(work, "create.lua")
        with open(script, "w") as f:
            f.write(CREATE.format(session=session, labels=labels, index=index, value=value,
                                  export=exported, frames=SECONDS * RATE, preset=EXPORT_PRESET))
        created = run([LUA, script], env_lua, "ardour7-lua create",
                      before_retry=lambda: clear_session(session, exported))
        if "saved" not in created.stdout:
            fail("the session was not created and saved", created)

        listed = subprocess.run([render, "--list-params"], env=env, capture_output=True,
                                text=True, check=True).stdout
        # index, name, short title, type: columns two blanks apart
        names = re.findall(r"^\s*\d+  (.+?)  +.+?  +(?:int|double) ", listed, re.M)
        shown = open(labels).read().splitlines()
        if len(names) != 117 or shown[:117] != names:
            fail("Ardour's parameters differ from the renderer's: %s" %
                 next(((a, b) for a, b in zip(shown, names) if a != b), (len(shown), len(names))))
        if shown[117] != "Bypass" or any(label != "hidden" for label in shown[118:]):
            fail("after the plug-in parameters Ardour shows %s" % shown[117:120])
        print("Ardour shows the 117 parameters, Bypass and %d hidden controller parameters"
              % (len(shown) - 118))

        xml = open(os.path.join(session, "orvek.ardour")).read()
        chunks = [base64.b64decode(c) for c in re.findall(r"VGFtYnJs[A-Za-z0-9+/=]+", xml)]
        if not chunks or not chunks[0].startswith(b"TambrlState\0"):
            fail("the saved session holds no state chunk of the instrument")
        print("the session holds the instrument's state (%d bytes)" % len(chunks[0]))
        # Ardour reads the new instance's state and hands it back before it sets up processing;
        # the instance must still have chosen the start-up preset, the kit of real recordings.
        if b"0 User/GMRockKit/" not in chunks[0] or b"start*\0" not in chunks[0]:
            fail("the session's state is not the start-up preset (\"start\", modified)")
        compare_render(render, env, work, chunks[0], os.path.join(exported, "orvek.wav"))

        script = os.path.join(work, "reload.lua")
        with open(script, "w") as f:
            f.write(RELOAD.format(session=session, index=index))
        reloaded = run([LUA, script], env_lua, "ardour7-lua reload")
        found = re.search(r"reloaded value\s+([-0-9.e]+)", reloaded.stdout)
        if not found or abs(float(found.group(1)) - value) > 1e-3:
            fail("the reloaded session lost the parameter value", reloaded)
        print("the second process restored %s = %s" % (names[index], found.group(1)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
