#!/usr/bin/env python3
"""The window as a person uses it, in an X server of its own.

Starts Xvfb on a free display, runs the real `sorapika`, and drives it with
xdotool: ヘルプ > ヘルプ twice (one help window, at least 640 x 480, closed
with Escape; its picture is kept as window_e2e-help.png in the artifacts
folder), saving the picture before any drawing (nothing may be written),
開 始 (Alt+G), a click in the picture, then 画像をファイルに保存 and 設定を保存
through Qt's own file dialogs, a wheel notch in and one out over the
picture, Alt+Left twice, the picture saved again, and 終了. Checks on the
way:

- the picture on screen after 開 始 is the headless renderer's picture of the
  built-in defaults (this also finds where the picture lies in the window);
- after the click, the picture on screen is the renderer's picture of the
  settings that the click must produce;
- the saved settings file holds exactly the 112 bytes of those settings,
  computed here from the click (zoom X 2, the default view);
- the saved picture file equals `sorapika-render --settings <saved> --bmp`;
- after the wheel notch in, the picture on screen is the renderer's picture
  of the settings computed here from the cursor pixel (the point under it
  kept); after Alt+Left twice the click's view is back, and saved again it
  is the same file as the first save;
- the program ends with status 0 after 終了.

Exit status: 0 passed, 1 failed, 77 skipped (only when Xvfb, xdotool or
xdpyinfo is missing). Every process started here is ended on every path;
every wait is bounded.
"""

import argparse
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from fractions import Fraction

SKIP = 77
STEP_TIMEOUT = 60.0  # seconds for any one thing to happen
CAPTION = "ソラピカver1.12"
HELP_CAPTION = "ソラピカ ヘルプ"
PICTURE = 400
CLICK = (133, 250)  # picture position of the click: column X, line Y from the top
WHEEL = (301, 77)   # picture position of the wheel's notch in
SAVE_DIALOG_TITLE = "名前を付けて保存"  # Qt's "Save As" in its Japanese translation


class Failure(Exception):
    pass


def log(msg):
    print(f"[window_e2e {time.strftime('%H:%M:%S')}] {msg}", flush=True)


def wait_for(what, probe, timeout=None, interval=0.1):
    """Calls probe() until it gives a true value, which is returned."""
    timeout = STEP_TIMEOUT if timeout is None else timeout
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


# --------------------------------------------------------------------------
# The expected settings record: 80-bit extended values and the panel's texts.

def ext_round(q):
    """The extended value nearest to q (64-bit significand, ties to even), as
    an exact fraction. Normal numbers only, which is all this test meets."""
    q = Fraction(q)
    if q == 0:
        return Fraction(0)
    a = abs(q)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    m = round(a / Fraction(2) ** (e - 63))  # Fraction rounds half to even
    return (m * Fraction(2) ** (e - 63)) * (1 if q > 0 else -1)


def ext_bytes(q):
    """The ten bytes of the extended value q, which must be one exactly."""
    if q == 0:
        return bytes(10)
    a = abs(q)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    m = a / Fraction(2) ** (e - 63)
    if m.denominator != 1 or not (1 << 63) <= m.numerator < (1 << 64):
        raise ValueError(f"{q} is not an extended value")
    return struct.pack("<QH", m.numerator, (0x8000 if q < 0 else 0) | (e + 16383))


def round_half_up(q, decimals):
    """q rounded half away from zero to `decimals` decimals, as a fraction."""
    scale = 10 ** decimals
    n = abs(q) * scale
    r = int(n) + (1 if n - int(n) >= Fraction(1, 2) else 0)
    return Fraction(r, scale) * (1 if q >= 0 else -1)


def click_corner_text_value(v):
    """What the panel reads back from the 12-digit, 9-decimal corner text."""
    if abs(v) >= 1000:
        raise ValueError("the test's click stays where 9 decimals are the limit")
    return ext_round(round_half_up(v, 9))


def general15_value(v):
    """What the panel reads back from the 15-significant-digit range text."""
    a = abs(v)
    e = 0  # 10^(e-1) <= a < 10^e
    while a >= Fraction(10) ** e:
        e += 1
    while a < Fraction(10) ** (e - 1):
        e -= 1
    return ext_round(round_half_up(v, 15 - e))


def default_record():
    return {
        "kaisiR": ext_round(-2), "kaisiI": ext_round(Fraction(-5, 4)),
        "kasanR": ext_round(Fraction("-0.725")), "kasanI": ext_round(Fraction("0.21")),
        "range": ext_round(Fraction(5, 2)),
        "ints": [255, 255, 160, 255, 160, 0, 1, 4, 64, 2, 32, 0, 0, 2],
        "hanten": 0, "mandel": 1,
    }


def encode_record(r):
    out = b"".join(ext_bytes(r[k]) for k in ("kaisiR", "kaisiI", "kasanR", "kasanI", "range"))
    out += b"\0\0" + struct.pack("<14i", *r["ints"]) + bytes([r["hanten"], r["mandel"]]) + b"\0\0"
    assert len(out) == 112
    return out


def record_after_click(x, y):
    """The settings after a click at picture position (x, y) in the default
    view with zoom X 2: the corner and range computed in extended precision in
    the written order, passed through the panel's texts, kakudai 2."""
    r = default_record()
    zoom_half = 100
    c = ext_round(Fraction(1, 400))  # 0.0025 as an extended constant
    rng = r["range"]
    new_r = ext_round(ext_round(ext_round((x - zoom_half) * rng) * c) + r["kaisiR"])
    new_i = ext_round(ext_round(ext_round((399 - y - zoom_half) * rng) * c) + r["kaisiI"])
    new_range = ext_round(rng / (200 // zoom_half))
    r["kaisiR"] = click_corner_text_value(new_r)
    r["kaisiI"] = click_corner_text_value(new_i)
    r["range"] = general15_value(new_range)
    r["ints"][13] = 2
    return r


def record_after_wheel(r, x, y, notches):
    """The settings after `notches` wheel notches away from the user (zoom
    in) at picture position (x, y) in the view `r`: the point under the
    cursor kept at its pixel, in extended precision in the written order,
    then through the panel's texts; kakudai unchanged."""
    r = dict(r, ints=list(r["ints"]))
    c = ext_round(Fraction(1, 400))
    rng = r["range"]
    new_range = rng / Fraction(2) ** notches  # exact
    def corner(p, start):
        point = ext_round(ext_round(ext_round(p * rng) * c) + start)
        return ext_round(point - ext_round(ext_round(p * new_range) * c))
    r["kaisiR"] = click_corner_text_value(corner(x, r["kaisiR"]))
    r["kaisiI"] = click_corner_text_value(corner(399 - y, r["kaisiI"]))
    r["range"] = general15_value(new_range)
    return r


FIELDS = [("kaisiR", 0, 10), ("kaisiI", 10, 10), ("kasanR", 20, 10), ("kasanI", 30, 10),
          ("range", 40, 10), ("gap1", 50, 2)] + \
         [(n, 52 + 4 * i, 4) for i, n in enumerate(
             ["aka", "midori", "ao", "sh1R", "sh1G", "sh1B", "kyoukai",
              "rn", "rc", "gn", "gc", "bn", "bc", "kakudai"])] + \
         [("hanten", 108, 1), ("mandel", 109, 1), ("gap2", 110, 2)]


def describe_difference(got, want):
    if len(got) != len(want):
        return f"{len(got)} bytes instead of {len(want)}"
    lines = []
    for name, off, size in FIELDS:
        g, w = got[off:off + size], want[off:off + size]
        if g != w:
            lines.append(f"  {name} at {off}: {g.hex(' ')} instead of {w.hex(' ')}")
    return "\n".join(lines)


# --------------------------------------------------------------------------
# Pictures: BMP files and the screen.

BMP_HEADER = [("bfType", 0, "<H"), ("bfSize", 2, "<I"), ("bfOffBits", 10, "<I"),
              ("biSize", 14, "<I"), ("biWidth", 18, "<i"), ("biHeight", 22, "<i"),
              ("biPlanes", 26, "<H"), ("biBitCount", 28, "<H"), ("biCompression", 30, "<I"),
              ("biSizeImage", 34, "<I"), ("biXPelsPerMeter", 38, "<i"),
              ("biYPelsPerMeter", 42, "<i"), ("biClrUsed", 46, "<I"),
              ("biClrImportant", 50, "<I")]


def describe_bmp_difference(got, want):
    lines = [f"  {len(got)} bytes instead of {len(want)}"] if len(got) != len(want) else []
    if len(got) >= 54 and len(want) >= 54:
        for name, off, fmt in BMP_HEADER:
            g, w = struct.unpack_from(fmt, got, off)[0], struct.unpack_from(fmt, want, off)[0]
            if g != w:
                lines.append(f"  header {name}: {g} instead of {w}")
        pixels = sum(1 for a, b in zip(got[54:], want[54:]) if a != b)
        if pixels:
            lines.append(f"  {pixels} bytes of pixel data differ")
    return "\n".join(lines) or "  (no difference found in header or pixels)"

def read_bmp_rows(path):
    """The rows of a 24-bit bottom-up BMP, top row first, as B,G,R bytes."""
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        raise Failure(f"{path} is not a BMP file")
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bpp = struct.unpack_from("<iiHH", data, 18)
    if bpp != 24 or height <= 0:
        raise Failure(f"{path}: {bpp} bits per pixel, height {height}; expected 24, bottom-up")
    stride = (width * 3 + 3) & ~3
    return [data[offset + (height - 1 - y) * stride:][:width * 3] for y in range(height)]


class Screen:
    """Reads the X server's screen through Xlib (ctypes)."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                    ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                    ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                    ("blue_mask", ctypes.c_ulong)]

    def __init__(self, display):
        name = ctypes.util.find_library("X11") or "libX11.so.6"
        x = self.x = ctypes.CDLL(name)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(Screen.XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Failure(f"cannot open display {display} through Xlib")
        self.root = x.XDefaultRootWindow(self.dpy)

    def grab(self, left, top, width, height):
        """(width, height, B,G,R bytes row by row) of a rectangle of the screen."""
        img_p = self.x.XGetImage(self.dpy, self.root, left, top, width, height,
                                 ctypes.c_ulong(-1).value, 2)  # AllPlanes, ZPixmap
        if not img_p:
            raise Failure("XGetImage failed")
        img = img_p.contents
        try:
            if (img.bits_per_pixel, img.byte_order, img.red_mask, img.green_mask,
                    img.blue_mask) != (32, 0, 0xFF0000, 0xFF00, 0xFF):
                raise Failure("the X server's pixel format is not 32-bit BGRX")
            raw = ctypes.string_at(img.data, img.bytes_per_line * height)
        finally:
            self.x.XFree(img.data)
            self.x.XFree(img_p)
        bgr = bytearray(width * height * 3)
        if img.bytes_per_line != width * 4:
            raw = b"".join(raw[y * img.bytes_per_line:][:width * 4] for y in range(height))
        bgr[0::3] = raw[0::4]
        bgr[1::3] = raw[1::4]
        bgr[2::3] = raw[2::4]
        return width, height, bytes(bgr)

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None


def find_picture(shot, rows):
    """The top-left corner of `rows` (a picture) within the screen shot."""
    width, height, bgr = shot
    stride = width * 3
    n = len(rows)
    for y in range(height - n + 1):
        line = bgr[y * stride:(y + 1) * stride]
        start = 0
        while (i := line.find(rows[0], start)) >= 0:
            if i % 3 == 0 and all(bgr[(y + k) * stride + i:][:len(rows[k])] == rows[k]
                                  for k in range(1, n)):
                return i // 3, y
            start = i + 1
    return None


def picture_at(shot, rows, left, top):
    width, _, bgr = shot
    stride = width * 3
    return all(bgr[(top + k) * stride + left * 3:][:len(rows[k])] == rows[k]
               for k in range(len(rows)))


def write_png(path, shot):
    width, height, bgr = shot
    rgb = bytearray(len(bgr))
    rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
    raw = b"".join(b"\0" + bytes(rgb[y * width * 3:(y + 1) * width * 3]) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + \
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


# --------------------------------------------------------------------------
# Processes.

def _die_with_parent():
    # The children end when this script ends, however it ends.
    libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGTERM, 0, 0, 0)  # PR_SET_PDEATHSIG
    if os.getppid() == 1:
        os._exit(1)


def stop(proc, name, grace=5.0):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        log(f"{name} did not end on SIGTERM; killing it")
        proc.kill()
        proc.wait(grace)


def start_xvfb(workdir):
    """Xvfb on the first free display from :90 on, once it answers."""
    for n in range(90, 200):
        if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
            continue
        logf = open(os.path.join(workdir, f"xvfb-{n}.log"), "wb")
        proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1280x1024x24", "-dpi", "96",
                                 "-nolisten", "tcp"], stdout=logf, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        end = time.monotonic() + STEP_TIMEOUT
        while proc.poll() is None and time.monotonic() < end:
            if lock_pid(n) == proc.pid and subprocess.run(
                    ["xdpyinfo", "-display", f":{n}"], stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL, timeout=STEP_TIMEOUT).returncode == 0:
                return proc, f":{n}"
            time.sleep(0.1)
        stop(proc, "Xvfb")  # taken by someone else meanwhile, or too slow: next one
    raise Failure("no free X display between :90 and :199")


def lock_pid(n):
    try:
        return int(open(f"/tmp/.X{n}-lock").read().strip())
    except (OSError, ValueError):
        return None


def app_environment(display, workdir):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("QT_", "XDG_", "DBUS_", "GTK_", "KDE_", "GNOME_"))
           and k not in ("DESKTOP_SESSION", "WAYLAND_DISPLAY", "LANGUAGE")}
    home = os.path.join(workdir, "home")
    runtime = os.path.join(workdir, "runtime")
    os.makedirs(home, exist_ok=True)
    # No XDG_RUNTIME_DIR, as in a session without one: the program makes a
    # runtime folder of its own in TMPDIR and removes it at the end.
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_ENABLE_HIGHDPI_SCALING="0",
               HOME=home, TMPDIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local"),
               LANG="C.UTF-8", LC_ALL="C.UTF-8")
    return env


# --------------------------------------------------------------------------
# Driving the window.

class Driver:
    def __init__(self, display, app):
        self.env = dict(os.environ, DISPLAY=display)
        self.app = app
        self.main = None

    def xdotool(self, *args, check=True):
        try:
            r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                               timeout=STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure(f"xdotool {' '.join(args)} did not return within {STEP_TIMEOUT:.0f} s")
        if check and r.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)} failed: {r.stderr.strip()}")
        return r.stdout

    def windows(self):
        """The visible windows of the program: (id, name, override-redirect)."""
        out = self.xdotool("search", "--onlyvisible", "--pid", str(self.app.pid), check=False)
        found = []
        for wid in out.split():
            info = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True,
                                  text=True, timeout=STEP_TIMEOUT).stdout
            if "IsViewable" not in info:
                continue
            m = re.search(r'xwininfo: Window id: \S+ "(.*)"', info)
            found.append((wid, m.group(1) if m else "",
                          "Override Redirect State: yes" in info))
        return found

    def alive(self):
        if self.app.poll() is not None:
            raise Failure(f"sorapika ended with status {self.app.returncode}")
        return True

    def find_main(self):
        def probe():
            self.alive()
            named = [w for w, name, _ in self.windows() if name == CAPTION]
            return named[0] if named else None
        self.main = wait_for(f'the window "{CAPTION}"', probe, interval=0.2)
        return self.main

    def geometry(self, wid):
        info = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True,
                              text=True, timeout=STEP_TIMEOUT).stdout
        get = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return (get("Absolute upper-left X"), get("Absolute upper-left Y"),
                get("Width"), get("Height"))

    def move_pointer(self, x, y):
        self.xdotool("mousemove", str(x), str(y))
        wait_for(f"the pointer at {x},{y}", lambda: re.match(
            rf"x:{x} y:{y} ", self.xdotool("getmouselocation")))

    def focus_main(self):
        self.xdotool("windowfocus", "--sync", self.main, check=False)

    def others(self, override):
        return [w for w, _, o in self.windows() if w != self.main and o == override]

    def choose_file_item(self, letter, what):
        """Opens the File menu (retrying while it is disabled, as during a
        drawing) and chooses the item with the mnemonic `letter`."""
        def attempt():
            self.alive()
            self.focus_main()
            self.xdotool("key", "alt+f")
            try:
                wait_for("the File menu", lambda: self.others(override=True), timeout=5)
            except Failure:
                self.xdotool("key", "Escape")
                return False
            self.xdotool("key", letter)
            return True
        wait_for(f"the File menu to open for {what}", attempt, interval=0.3)

    def help_windows(self):
        return [w for w, name, _ in self.windows() if name == HELP_CAPTION]

    def choose_help(self):
        """ヘルプﾟ(H) > ヘルプﾟ(H) by the keyboard."""
        def attempt():
            self.alive()
            self.focus_main()
            self.xdotool("key", "alt+h")
            try:
                wait_for("the Help menu", lambda: self.others(override=True), timeout=5)
            except Failure:
                self.xdotool("key", "Escape")
                return False
            self.xdotool("key", "h")
            return True
        wait_for("the Help menu to open", attempt, interval=0.3)

    def dialog(self, what):
        def probe():
            self.alive()
            found = [(w, name) for w, name, o in self.windows() if w != self.main and not o]
            return found[0] if found else None
        return wait_for(f"the file dialog of {what}", probe)

    def answer_file_dialog(self, what, path):
        dlg, title = self.dialog(what)
        # Qt's own texts are Japanese, whatever the locale (LANG=C here).
        if title != SAVE_DIALOG_TITLE:
            raise Failure(f'the file dialog of {what} is titled "{title}", '
                          f'not "{SAVE_DIALOG_TITLE}"')
        self.xdotool("windowfocus", "--sync", dlg, check=False)
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--delay", "5", path)
        self.xdotool("key", "Return")
        wait_for(f"the file dialog of {what} to close",
                 lambda: self.alive() and dlg not in [w for w, _, _ in self.windows()])


def wait_for_file(d, path, size):
    def probe():
        d.alive()
        boxes = d.others(override=False)
        if boxes:
            raise Failure(f"a window appeared instead of {path} (a message box?); "
                          "see the last screen")
        try:
            return os.path.getsize(path) == size
        except OSError:
            return False
    wait_for(f"{path} with {size} bytes", probe)


def run(args, workdir):
    for tool in ("Xvfb", "xdotool", "xdpyinfo", "xwininfo"):
        if shutil.which(tool) is None:
            log(f"{tool} is not installed: skipped")
            return SKIP
    for exe in (args.sorapika, args.render):
        if not os.access(exe, os.X_OK):
            raise Failure(f"{exe} is not an executable")

    xvfb = app = screen = None
    shot = None
    applog = os.path.join(workdir, "sorapika.log")
    try:
        xvfb, display = start_xvfb(workdir)
        log(f"Xvfb on {display}")
        screen = Screen(display)

        # The pictures the window must show: the defaults, then the view of
        # the click.
        default_bmp = os.path.join(workdir, "ref-default.bmp")
        subprocess.run([args.render, "--bmp", default_bmp], check=True, timeout=120)
        expected = encode_record(record_after_click(*CLICK))
        expected_spk = os.path.join(workdir, "expected.spk")
        open(expected_spk, "wb").write(expected)
        click_bmp = os.path.join(workdir, "ref-click.bmp")
        subprocess.run([args.render, "--settings", expected_spk, "--bmp", click_bmp],
                       check=True, timeout=120)
        default_rows, click_rows = read_bmp_rows(default_bmp), read_bmp_rows(click_bmp)

        with open(applog, "wb") as logf:
            app = subprocess.Popen([args.sorapika], env=app_environment(display, workdir),
                                   cwd=workdir, stdout=logf, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        d = Driver(display, app)
        main = d.find_main()
        wx, wy, ww, wh = d.geometry(main)
        log(f"window {main} at {wx},{wy} size {ww}x{wh}")
        sw, sh = 1280, 1024
        left, top = max(wx, 0), max(wy, 0)
        area = (left, top, min(ww, sw - left), min(wh, sh - top))

        def grab():
            nonlocal shot
            shot = screen.grab(*area)
            return shot

        # ヘルプ opens the help window; a second ヘルプ brings the same one
        # window back; Escape closes it.
        d.choose_help()
        helpwin = wait_for(f'the window "{HELP_CAPTION}"',
                           lambda: d.alive() and d.help_windows(), interval=0.2)[0]
        hx, hy, hw, hh = d.geometry(helpwin)
        log(f"help window {helpwin} at {hx},{hy} size {hw}x{hh}")
        if hw < 640 or hh < 480:
            raise Failure(f"the help window opened at {hw}x{hh}, smaller than 640x480")
        # Over the main window: both fit on the screen, so their centres meet.
        off = (abs((hx + hw / 2) - (wx + ww / 2)), abs((hy + hh / 2) - (wy + wh / 2)))
        if max(off) > 4:
            raise Failure(f"the help window at {hx},{hy} is not centred over the main window "
                          f"at {wx},{wy} ({off[0]:.0f}, {off[1]:.0f} px off)")
        time.sleep(0.5)  # let it paint
        if args.artifacts:
            hl, ht = max(hx, 0), max(hy, 0)
            png = os.path.join(args.artifacts, "window_e2e-help.png")
            write_png(png, screen.grab(hl, ht, min(hw, sw - hl), min(hh, sh - ht)))
            log(f"help window picture: {png}")
        d.choose_help()
        time.sleep(0.5)
        if d.help_windows() != [helpwin]:
            raise Failure(f"a second ヘルプ gave the help windows {d.help_windows()}, "
                          f"not the one window {helpwin}")
        d.xdotool("windowfocus", "--sync", helpwin, check=False)
        d.xdotool("key", "Escape")
        wait_for("the help window to close after Escape",
                 lambda: d.alive() and not d.help_windows())
        log("help: one window, closed by Escape")

        # Saving the picture before any drawing writes nothing.
        early = os.path.join(workdir, "early.bmp")
        d.choose_file_item("s", "saving the picture before any drawing")
        d.answer_file_dialog("saving the picture before any drawing", early)
        time.sleep(1.0)
        if os.path.exists(early):
            raise Failure("a picture file was written before any picture was started")
        if d.others(override=False):
            raise Failure("a window (a message?) appeared after saving with no picture")
        log("no picture yet: nothing written, nothing reported")

        # 開 始 draws the default view.
        d.focus_main()
        d.xdotool("key", "alt+g")
        px, py = wait_for("the default picture on screen",
                          lambda: d.alive() and find_picture(grab(), default_rows), interval=0.2)
        log(f"default picture drawn; the picture lies at {px},{py} in the window")

        # A click in the picture: zoom X 2 around it. The last row is on
        # screen a moment before the worker ends the drawing, and a click
        # during a drawing is ignored: wait until the File menu opens, which
        # it does only when no picture is in progress.
        d.choose_file_item("Escape", "checking that the drawing has ended")
        d.xdotool("key", "Escape")  # out of the menu bar's keyboard mode as well
        d.move_pointer(left + px + CLICK[0], top + py + CLICK[1])
        d.xdotool("click", "1")
        d.move_pointer(sw - 1, sh - 1)  # off the picture
        wait_for("the picture of the clicked view on screen",
                 lambda: d.alive() and picture_at(grab(), click_rows, px, py), interval=0.2)
        log(f"click at {CLICK} drew the expected view")

        # Save the picture and the settings through the dialogs.
        pic = os.path.join(workdir, "saved.bmp")
        d.choose_file_item("s", "saving the picture")
        d.answer_file_dialog("saving the picture", pic)
        wait_for_file(d, pic, os.path.getsize(click_bmp))
        spk = os.path.join(workdir, "saved.spk")
        d.choose_file_item("d", "saving the settings")
        d.answer_file_dialog("saving the settings", spk)
        wait_for_file(d, spk, 112)

        # A wheel notch in over the picture keeps the point under the cursor;
        # a notch out elsewhere; then Alt+Left twice goes back to the view
        # of the click, drawn again, and saved it equals the first save.
        wheel_spk = os.path.join(workdir, "expected-wheel.spk")
        open(wheel_spk, "wb").write(encode_record(record_after_wheel(
            record_after_click(*CLICK), *WHEEL, 1)))
        wheel_bmp = os.path.join(workdir, "ref-wheel.bmp")
        subprocess.run([args.render, "--settings", wheel_spk, "--bmp", wheel_bmp], check=True,
                       timeout=120)
        wheel_rows = read_bmp_rows(wheel_bmp)
        d.move_pointer(left + px + WHEEL[0], top + py + WHEEL[1])
        d.xdotool("click", "4")  # the wheel away from the user
        wait_for("the picture of the wheel's view on screen",
                 lambda: d.alive() and picture_at(grab(), wheel_rows, px, py), interval=0.2)
        d.choose_file_item("Escape", "checking that the wheel's drawing has ended")
        d.xdotool("key", "Escape")
        d.move_pointer(left + px + 20, top + py + 380)
        d.xdotool("click", "5")  # towards the user
        wait_for("the picture of the notch out", lambda: d.alive() and not picture_at(
            grab(), wheel_rows, px, py), interval=0.2)
        d.choose_file_item("Escape", "checking that the notch out's drawing has ended")
        d.xdotool("key", "Escape")
        d.move_pointer(sw - 1, sh - 1)
        log(f"wheel: a notch in at {WHEEL} drew the expected view, then a notch out")
        for back in ("the wheel's view", "the view of the click"):
            d.focus_main()
            d.xdotool("key", "alt+Left")
            if back == "the wheel's view":
                wait_for(f"{back} again after Alt+Left",
                         lambda: d.alive() and picture_at(grab(), wheel_rows, px, py),
                         interval=0.2)
            d.choose_file_item("Escape", f"checking that the drawing of {back} has ended")
            d.xdotool("key", "Escape")
        wait_for("the view of the click again after Alt+Left twice",
                 lambda: d.alive() and picture_at(grab(), click_rows, px, py), interval=0.2)
        back_pic = os.path.join(workdir, "back.bmp")
        d.choose_file_item("s", "saving the picture after going back")
        d.answer_file_dialog("saving the picture after going back", back_pic)
        wait_for_file(d, back_pic, os.path.getsize(click_bmp))
        if open(back_pic, "rb").read() != open(pic, "rb").read():
            raise Failure("the picture saved after Alt+Left twice differs from the picture of "
                          "the click:\n" + describe_bmp_difference(open(back_pic, "rb").read(),
                                                                   open(pic, "rb").read()))
        log("Alt+Left twice: back to the view of the click, saved picture equal")

        # 終了 ends the program normally.
        d.choose_file_item("x", "exit")
        try:
            status = app.wait(STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("sorapika did not end after 終了")
        if status != 0:
            raise Failure(f"sorapika ended with status {status} after 終了")
        log("終了: the program ended with status 0")

        # Nothing of the run is kept for the next: Qt's file dialog wrote no
        # QtProject.conf (history, last folder) into the user's folders.
        home = os.path.join(workdir, "home")
        kept = [os.path.join(root, f) for root, _, files in os.walk(home) for f in files]
        if any(os.path.basename(f) == "QtProject.conf" for f in kept):
            raise Failure("Qt's file dialog left QtProject.conf in the home folder")
        log(f"nothing kept in the home folder by Qt's dialogs; files there: {kept or 'none'}")
        # Nothing left in the temporary folder (Qt's runtime and settings
        # folders of the run), and no word from Qt about them.
        left = os.listdir(os.path.join(workdir, "runtime"))
        if left:
            raise Failure(f"left in the temporary folder after 終了: {left}")
        said = open(applog, "rb").read().decode("utf-8", "replace")
        if "QStandardPaths" in said or "XDG_RUNTIME_DIR" in said:
            raise Failure("sorapika wrote about its runtime folder:\n" + said)
        log(f"temporary folder empty after 終了; sorapika's output: {said.strip() or 'none'}")

        # The files.
        got = open(spk, "rb").read()
        if got != expected:
            raise Failure("the saved settings differ from the settings of the click:\n"
                          + describe_difference(got, expected))
        rerendered = os.path.join(workdir, "ref-saved.bmp")
        subprocess.run([args.render, "--settings", spk, "--bmp", rerendered], check=True,
                       timeout=120)
        got_pic, want_pic = open(pic, "rb").read(), open(rerendered, "rb").read()
        if got_pic != want_pic:
            raise Failure("the saved picture differs from sorapika-render's picture of the "
                          "saved settings:\n" + describe_bmp_difference(got_pic, want_pic))
        log("settings file and picture file as expected")
        return 0
    except Exception:
        if screen is not None and xvfb is not None and xvfb.poll() is None:
            try:
                shot = screen.grab(0, 0, 1280, 1024)  # the whole screen, message boxes too
            except Exception:
                pass
        if shot is not None and args.artifacts:
            png = os.path.join(args.artifacts, "window_e2e-last-screen.png")
            write_png(png, shot)
            log(f"last screen: {png}")
        if os.path.exists(applog):
            text = open(applog, "rb").read().decode("utf-8", "replace").strip()
            if text:
                log("sorapika's output:\n" + text)
        raise
    finally:
        stop(app, "sorapika")
        if screen:
            screen.close()
        stop(xvfb, "Xvfb")


def main():
    global STEP_TIMEOUT
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sorapika", required=True, help="the window program")
    parser.add_argument("--render", required=True, help="the headless renderer")
    parser.add_argument("--artifacts", help="folder for the last screen on failure")
    parser.add_argument("--keep", action="store_true", help="keep the working folder")
    parser.add_argument("--timeout", type=float, default=STEP_TIMEOUT,
                        help="seconds to wait for any one step (default %(default)s)")
    args = parser.parse_args()
    STEP_TIMEOUT = args.timeout

    def on_signal(signum, _frame):
        raise SystemExit(f"window_e2e: ended by signal {signum}")
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, on_signal)

    workdir = tempfile.mkdtemp(prefix="sorapika-e2e-")
    ok = False
    try:
        status = run(args, workdir)
        ok = status in (0, SKIP)
        return status
    except Failure as e:
        log(f"FAILED: {e}")
        return 1
    except Exception:
        import traceback
        log("FAILED:\n" + traceback.format_exc())
        return 1
    finally:
        if ok and not args.keep:
            shutil.rmtree(workdir, ignore_errors=True)
        else:
            log(f"working folder kept: {workdir}")


if __name__ == "__main__":
    sys.exit(main())
