#!/usr/bin/env python3
"""Orvek.vst3's editor in Debian's Ardour 7 GUI, on a virtual X server (Xvfb).

A session with Orvek on a MIDI track is made by ardour7-lua (as the headless Ardour test does);
the session's UI state is told that the plug-in's window was open, so Ardour's GUI opens the
plug-in's own editor when it loads the session, on the dummy audio back end. The editor's window
(our child of Ardour's plug-in window) is grabbed from the server and compared with orvek-shot's
headless picture of the state Ardour saved, playing as in Ardour; a click on the Mix tab (XTest) must switch the view
as it does headless. Both pictures of each step are written to the test artefact folder.

Exit 77 (skipped) when Ardour's GUI or Xvfb is missing or Ardour does not show its main window.
Every process started here (Xvfb, Ardour and its children) is ended before the script exits.
"""
import base64
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ardour_host_test as headless  # noqa: E402  (the scanner, the kit, the Lua runner)

SKIP = 77
ARDOUR = "/usr/bin/ardour"
EDITOR_W, EDITOR_H = 792, 602
MIX_TAB = (410, 20)  # editor pixels: the Mix View tab of the top bar (as in orvek-shot's views.txt)

CREATE = r"""
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("{session}", "orvek", 48000)
assert(s, "no session")
local info = ARDOUR.LuaAPI.new_plugin_info("Orvek", ARDOUR.PluginType.VST3)
assert(not info:isnil(), "Ardour does not list Orvek")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), false, info, nil, nil, 1, "Drums",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false)
ARDOUR.LuaAPI.usleep(200000)
Session:save_state("", false, false, false, false, false)
tracks = nil info = nil
collectgarbage()
close_session()
print("saved")
"""

# Ardour's own preferences: the dummy back end offered and started without the set-up dialog.
CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device=""
               output-device="" sample-rate="48000" buffer-size="1024" n-periods="0"
               input-latency="0" output-latency="0" lm-input="" lm-output="" active="1"
               use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
"""


# ---- The X server through Xlib and XTest (ctypes: no extra packages)

class X:
    class Attributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                    ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                    ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
                    ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                    ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                    ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                    ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                    ("screen", ctypes.c_void_p)]

    class Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int)]

    # Ardour makes and destroys windows while the test walks the tree: an error on a window that
    # is gone by the time it is asked about is no failure (Xlib's default handler would end the
    # script); the calls that failed answer "nothing" and the walk goes on.
    ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
        lambda display, event: 0)

    def __init__(self, display):
        x = self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        t = self.t = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst"))
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler(ctypes.cast(X.ERROR_HANDLER, ctypes.c_void_p))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(X.Attributes)]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                            ctypes.c_int, ctypes.c_int,
                                            ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_ulong)]
        t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_int, ctypes.c_ulong]
        t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        # A server that held this display number a moment ago may still hold its abstract socket
        # while it exits (other tests start and end servers in parallel): try again for a while.
        deadline = time.monotonic() + 10.0
        self.d = x.XOpenDisplay(display.encode())
        while not self.d and time.monotonic() < deadline:
            time.sleep(0.2)
            self.d = x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + display)
        self.root = x.XDefaultRootWindow(self.d)

    def attributes(self, w):
        a = X.Attributes()  # all zero (not viewable) when the window is gone
        if not self.x.XGetWindowAttributes(self.d, w, ctypes.byref(a)):
            return X.Attributes()
        return a

    def children(self, w):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.d, w, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(kids), ctypes.byref(n)):
            return []
        out = [kids[i] for i in range(n.value)]
        if kids:
            self.x.XFree(kids)
        return out

    def name(self, w):
        text = ctypes.c_char_p()
        self.x.XFetchName(self.d, w, ctypes.byref(text))
        return (text.value or b"").decode("utf-8", "replace")

    def find(self, match, under=None):
        """Viewable windows (depth first) for which match(window, attributes) holds."""
        found = []
        for w in self.children(self.root if under is None else under):
            a = self.attributes(w)
            if a.map_state != 2:  # IsViewable
                continue
            if match(w, a):
                found.append(w)
            found += self.find(match, w)
        return found

    def grab(self, w):
        a = self.attributes(w)
        p = self.x.XGetImage(self.d, w, 0, 0, a.width, a.height, 0xFFFFFFFF, 2)  # ZPixmap
        if not p:
            return None
        image = ctypes.cast(p, ctypes.POINTER(X.Image)).contents
        data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
        return Image.frombuffer("RGB", (image.width, image.height), data, "raw", "BGRX",
                                image.bytes_per_line, 1).copy()

    def root_of(self, w, x, y):
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.d, w, self.root, x, y, ctypes.byref(rx),
                                     ctypes.byref(ry), ctypes.byref(child))
        return rx.value, ry.value

    def move(self, x, y):
        self.t.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self.x.XFlush(self.d)

    def click(self, x, y):
        self.move(x, y)
        time.sleep(0.2)
        self.t.XTestFakeButtonEvent(self.d, 1, 1, 0)
        self.t.XTestFakeButtonEvent(self.d, 1, 0, 0)
        self.x.XFlush(self.d)


def output(name):
    folder = os.environ.get("ORVEK_TEST_OUTPUT") or os.path.join(tempfile.gettempdir(),
                                                                  "orvek-test-output")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def difference(a, b):
    """Share of pixels where a channel differs by more than 2, and the worst difference."""
    x = np.asarray(a.convert("RGB"), dtype=int)
    y = np.asarray(b.convert("RGB"), dtype=int)
    if x.shape != y.shape:
        return 1.0, 255
    d = np.abs(x - y).max(axis=2)
    return float((d > 2).mean()), int(d.max())


def start_group(command, env, log):
    """A process in a session of its own, so that it and its children can be ended together."""
    return subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)


def end_group(process):
    if process is None or process.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, 10), (signal.SIGKILL, 5)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


def wait_for(what, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = what()
        if found:
            return found
        time.sleep(0.25)
    return None


def session_with_open_editor(path):
    """Marks Orvek's plug-in window as open in the session's UI state (as Ardour saves it)."""
    tree = ET.parse(path)
    session = tree.getroot()
    route = next(r for r in session.iter("Route") if r.get("name") == "Drums")
    processor = next(p for p in route.iter("Processor") if p.get("name") == "Orvek")
    extra = session.find("Extra")
    if extra is None:
        extra = ET.SubElement(session, "Extra")
    ui = extra.find("UI")
    if ui is None:
        ui = ET.SubElement(extra, "UI")
    ET.SubElement(ui, "Window", {"name": "P-%s-%s" % (route.get("id"), processor.get("id")),
                                 "visible": "1", "x-off": "0", "y-off": "0", "x-size": "792",
                                 "y-size": "636", "custom-ui": "1"})
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def main():
    bundle, render, shot = sys.argv[1:4]
    if not os.access(ARDOUR, os.X_OK) or shutil.which("Xvfb") is None:
        print("SKIP: Ardour's GUI or Xvfb is not installed")
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        plugins = os.path.join(work, "vst3")
        os.makedirs(home)
        os.makedirs(plugins)
        installed = os.path.join(plugins, "Orvek.vst3")
        shutil.copytree(bundle, installed)
        past = time.time() - 120  # a bundle as new as its cache entry looks stale to Ardour
        for folder, _, files in os.walk(installed):
            for name in files + [""]:
                os.utime(os.path.join(folder, name), (past, past))
        root = os.path.join(work, "data")
        env = dict(os.environ, HOME=home, VST3_PATH=plugins, ORVEK_DATA_ROOT=root)
        for private in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DISPLAY"):
            env.pop(private, None)
        scan = headless.run([headless.SCANNER, "-f", installed],
                            dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7"), "ardour-vst3-scanner")
        if "Found Plugin: Orvek" not in scan.stdout + scan.stderr:
            headless.fail("the scanner did not index the bundle", scan)
        # The kit of real recordings that the start-up choice loads, as in the headless test.
        subprocess.run([render, "--quiet", "--import", headless.KIT, "--dice", "7",
                        "--seconds", "0.1", "--save-preset",
                        os.path.join(root, "Orvek Presets", "start.orvek"),
                        "-o", os.path.join(work, "kit.wav")], env=env, check=True,
                       capture_output=True)
        config = os.path.join(home, ".config", "ardour7")
        os.makedirs(config, exist_ok=True)
        open(os.path.join(config, ".a7"), "w").close()  # no first-run wizard
        with open(os.path.join(config, "config"), "w") as f:
            f.write(CONFIG)
        session = os.path.join(work, "session")
        script = os.path.join(work, "create.lua")
        with open(script, "w") as f:
            f.write(CREATE.format(session=session))
        created = headless.run([headless.LUA, script], env, "ardour7-lua create",
                               before_retry=lambda: headless.clear_session(session))
        if "saved" not in created.stdout:
            headless.fail("the session was not created and saved", created)
        ardour_file = os.path.join(session, "orvek.ardour")
        xml = open(ardour_file).read()
        chunks = [base64.b64decode(c) for c in re.findall(r"VGFtYnJs[A-Za-z0-9+/=]+", xml)]
        if not chunks:
            headless.fail("the session holds no state chunk of the instrument")
        state = os.path.join(work, "state.bin")
        with open(state, "wb") as f:
            f.write(chunks[0])
        session_with_open_editor(ardour_file)

        # The headless pictures of that state: as it opens, then after a click on the Mix tab.
        steps = os.path.join(work, "steps.txt")
        expected_open = os.path.join(work, "expected_open.png")
        expected_mix = os.path.join(work, "expected_mix.png")
        with open(steps, "w") as f:
            # The pointer then leaves the editor, as it does on the screen.
            f.write("ticks 4\nshot %s\nclick %d %d\nhover 5000 5000\nticks 4\nshot %s\n"
                    % (expected_open, MIX_TAB[0], MIX_TAB[1], expected_mix))
        # Ardour's engine runs before the window opens, so the editor opens on the values the
        # audio thread hears (the start-up kit modulates Timescale by the tempo, which warps the
        # blob's grid): the headless instance plays a second first, too.
        subprocess.run([shot, "--state", state, "--audio-first", "1", "--script", steps], env=env,
                       check=True, capture_output=True)

        xvfb = ardour = None
        log = open(os.path.join(work, "ardour.log"), "w")
        try:
            read_fd, write_fd = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                     "1600x1200x24", "-nolisten", "tcp"], pass_fds=(write_fd,),
                                    stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            os.close(write_fd)
            number = os.read(read_fd, 16).decode().strip()
            os.close(read_fd)
            if not number:
                print("SKIP: Xvfb did not start")
                return SKIP
            display = ":" + number
            gui_env = dict(env, DISPLAY=display, ARDOUR_TRY_AUTOSTART_ENGINE="1")
            ardour = start_group([ARDOUR, "--no-splash", "--no-announcements", ardour_file],
                                 gui_env, log)
            x = X(display)
            main_window = wait_for(lambda: x.find(lambda w, a: x.name(w).endswith("- Ardour")), 90)
            if not main_window:
                x.grab(x.root).save(output("ardour_gui_no_main_window.png"))
                print("SKIP: Ardour's main window did not appear (see ardour_gui_no_main_window.png)")
                return SKIP
            plugin_window = wait_for(lambda: x.find(lambda w, a: "Orvek" in x.name(w)), 30)
            if not plugin_window:
                x.grab(x.root).save(output("ardour_gui_screen.png"))
                headless.fail("Ardour did not open the plug-in's window")
            print("Ardour's plug-in window: %r" % x.name(plugin_window[0]))
            editor = wait_for(lambda: x.find(lambda w, a: a.width == EDITOR_W and
                                             a.height == EDITOR_H, plugin_window[0]), 20)
            if not editor:
                x.grab(x.root).save(output("ardour_gui_screen.png"))
                headless.fail("no %d x %d editor window inside Ardour's plug-in window"
                              % (EDITOR_W, EDITOR_H))
            editor = editor[-1]
            x.move(1590, 1190)  # the pointer off the editor: nothing drawn hovered
            time.sleep(2.0)
            x.grab(x.root).save(output("ardour_gui_screen.png"))
            failures = []
            for step, expected in (("open", expected_open), ("mix", expected_mix)):
                if step == "mix":
                    x.click(*x.root_of(editor, *MIX_TAB))
                    time.sleep(0.3)
                    x.move(1590, 1190)
                    time.sleep(1.5)
                picture = x.grab(editor)
                reference = Image.open(expected)
                picture.save(output("ardour_gui_editor_%s_window.png" % step))
                reference.save(output("ardour_gui_editor_%s_headless.png" % step))
                share, worst = difference(picture, reference)
                print("%s: %.4f %% of the pixels off by more than 2 (worst %d)"
                      % (step, 100 * share, worst))
                if share > 0.002:
                    failures.append(step)
            if failures:
                headless.fail("the editor in Ardour differs from the headless picture: %s"
                              % ", ".join(failures))
        finally:
            end_group(ardour)
            end_group(xvfb)
            log.close()
    print("Orvek's editor opened in Ardour's GUI, drew the headless picture and took a click")
    return 0


if __name__ == "__main__":
    sys.exit(main())
