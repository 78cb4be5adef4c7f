#!/usr/bin/env python3
"""Orvek.vst3 in a real host: Debian's Ardour 7, headless (its VST3 scanner and ardour7-lua on the
dummy audio back end, no sound card, no display).

1. The scanner indexes the bundle (it exits 0 even when a module fails, so its cache file is read).
2. A session gets a MIDI track with Orvek on it; the parameters Ardour shows are the renderer's
   host parameters, then the bypass switch, then the hidden controller parameters it maps.
3. A parameter is changed, a block processed, the session saved and closed; a second process loads
   the session and finds the value again, and the session holds the instrument's own state chunk.

Known behaviour of this rig: ardour7-lua lists a VST3 only with the bundle on VST3_PATH and a fresh
cache entry, and a bundle written within the same second as its cache entry looks stale, so the
bundle's times are set back before scanning; strict I/O stays off for the new track; Lua
references are dropped and collected before close_session(); a parameter change needs a processed
block before a save sees it.
"""
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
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
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local proc = tracks:front():nth_plugin(0)
assert(not proc:isnil(), "no plug-in on the track")
local plugin = proc:to_insert():plugin(0)
local f = io.open("{labels}", "w")
for i = 0, plugin:parameter_count() - 1 do
  f:write(plugin:parameter_label(i), "\n")
end
f:close()
assert(ARDOUR.LuaAPI.set_processor_param(proc, {index}, {value}))
ARDOUR.LuaAPI.usleep(400000)  -- the engine processes blocks meanwhile
Session:save_state("", false, false, false, false, false)
proc = nil plugin = nil tracks = nil info = nil
collectgarbage()
close_session()
print("saved")
"""

RELOAD = r"""
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("{session}", "orvek")
assert(s, "cannot load the session")
local proc = Session:route_by_name("Drums"):nth_plugin(0)
assert(not proc:isnil(), "no plug-in after loading")
local ok = false
print("reloaded value", ARDOUR.LuaAPI.get_processor_param(proc, {index}, ok))
proc = nil
collectgarbage()
close_session()
"""


def run(command, env, what):
    started = time.monotonic()
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=TIMEOUT)
    print("%s: exit %d in %.1f s" % (what, result.returncode, time.monotonic() - started))
    return result


def fail(message, result=None):
    print("FAIL: " + message)
    if result is not None:
        print(result.stdout[-3000:])
        print(result.stderr[-3000:])
    sys.exit(1)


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

        # 2. and 3. A session with Orvek, a changed parameter, save, reload elsewhere.
        env_lua = dict(env)
        env_lua.pop("LD_LIBRARY_PATH")  # ardour7-lua sets its own
        session = os.path.join(work, "session")
        labels = os.path.join(work, "labels.txt")
        index, value = 1, 37.0  # "Track 1 Pan", in the parameter's own units
        script = os.path.join(work, "create.lua")
        with open(script, "w") as f:
            f.write(CREATE.format(session=session, labels=labels, index=index, value=value))
        created = run([LUA, script], env_lua, "ardour7-lua create")
        if "saved" not in created.stdout:
            fail("the session was not created and saved", created)

        listed = subprocess.run([render, "--list-params"], env=env, capture_output=True,
                                text=True, check=True).stdout
        names = re.findall(r"^\s*\d+  (.+?)\s+(?:int|double) ", listed, re.M)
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
