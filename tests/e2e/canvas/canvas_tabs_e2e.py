"""A project tab on the canvas engine in the application's main window, used as a person uses it:
typed into with real keys, split into three panes through the pane menu, focus moved by clicks,
a pane closed, a word selected with a double click, copied and pasted through the terminal's menu,
a file dropped on a pane, and the socket's terminal methods (orvane-cli terminal read and send) working on canvas panes.
Screenshots of every step are kept in $ORVANE_CANVAS_SHOTS."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "panes"))
sys.path.insert(0, os.path.join(HERE, ".."))
import pyatspi  # noqa: E402

import pane_ui  # noqa: E402
from ui_steps import app_of_process  # noqa: E402
from pane_ui import choose, click, extents, fail, one, shot, wait_for, xdo  # noqa: E402

BIN = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="orvane-canvas-tabs-")
SHOTS = os.environ.get("ORVANE_CANVAS_SHOTS") or tempfile.mkdtemp(prefix="orvane-canvas-tabs-shots-")
os.makedirs(SHOTS, exist_ok=True)
HOME = os.path.join(WORK, "home")
ROOT = os.path.join(HOME, ".orvane-e2e")
PROJECT = os.path.join(HOME, "proj")
os.makedirs(ROOT)
os.makedirs(PROJECT)
with open(os.path.join(ROOT, "config.json"), "w") as f:
    json.dump({"orvane.quit.confirm": False, "orvane.window.confirmClose": False,
               "orvane.terminal.engine": "canvas", "orvane.agentTools.allowPaneSend": True}, f)
ENV = dict(os.environ, HOME=HOME, XDG_CONFIG_HOME=os.path.join(HOME, ".config"), ORVANE_PROFILE="e2e",
           SHELL="/bin/bash", GDK_BACKEND="x11", GTK_A11Y="atspi", NO_AT_BRIDGE="0", GTK_USE_PORTAL="0",
           WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")
SOCKET = os.path.join(ROOT, "orvane-e2e.sock")
log = open(os.path.join(WORK, "app.log"), "w")
app_proc = subprocess.Popen([os.path.join(BIN, "orvane-app")], env=ENV, stdout=log, stderr=subprocess.STDOUT,
                            cwd=HOME)


def app():
    return app_of_process(app_proc.pid)


def app_failed(message):
    log.flush()
    print(open(os.path.join(WORK, "app.log")).read()[-3000:])
    shutil.copy(os.path.join(WORK, "app.log"), SHOTS)


pane_ui.SHOTS = SHOTS
pane_ui.find_app = app
pane_ui.on_fail = app_failed


def cli(*args):
    return subprocess.run([os.path.join(BIN, "orvane-cli")] + list(args) + ["--socket", SOCKET], env=ENV,
                          capture_output=True, text=True, timeout=20)


def shown(acc):
    while acc is not None and acc.getRoleName() != "application":
        if not acc.getState().contains(pyatspi.STATE_VISIBLE):
            return False
        acc = acc.parent
    return True


def canvases():
    """The canvas terminals on screen, in reading order."""
    root = wait_for(app, "the application on the accessibility bus")
    found = pane_ui.find_all(root, lambda n: n.name == "Canvas terminal" and shown(n) and extents(n)[2] > 0)
    return sorted(found, key=lambda a: (extents(a)[0], extents(a)[1]))


def text_pixels(acc):
    """Pixels of text in a band below a pane's first line, read from a screenshot of the screen:
    those on the other side of mid-grey from most of the band (the background, dark or light)."""
    x, y, w, h = extents(acc)
    path = os.path.join(WORK, "probe.png")
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w - 8, 40, x + 4, y + 30), path],
                   check=True)
    out = subprocess.run(["convert", path, "-colorspace", "Gray", "-threshold", "50%", "-format", "%[fx:min(mean,1-mean)*w*h]",
                          "info:"], capture_output=True, text=True).stdout
    return float(out or 0)


def click_in(acc, button=1):
    x, y, w, h = extents(acc)
    xdo("mousemove", x + w // 2, y + h // 2)
    time.sleep(0.2)
    xdo("click", button)
    time.sleep(0.4)


def type_line(text):
    xdo("type", "--delay", "15", text)
    xdo("key", "Return")


def read_focused():
    r = cli("terminal", "read")
    return r.stdout if r.returncode == 0 else ""


def shows(text, what):
    return wait_for(lambda: text in read_focused(), what)


try:
    wait_for(lambda: os.path.exists(SOCKET) and app(), "the application to start", 40)
    wait_for(lambda: (lambda c: c if c.returncode == 0 else None)(cli("open", PROJECT)), "orvane open")
    first = wait_for(lambda: canvases(), "a canvas terminal in the project tab", 30)[0]
    wait_for(lambda: "$" in read_focused() or "#" in read_focused(), "the shell's prompt")
    blank = text_pixels(first)

    # Typing reaches the shell, its output is drawn, and the socket reads the canvas pane.
    click_in(first)
    type_line("echo CANVAS-$((6*7)) $TERM_PROGRAM")
    # The program learns which engine draws it.
    shows("CANVAS-42 OrvaneCanvas", "the typed command's output in terminal read")
    drawn = text_pixels(first)
    if drawn < blank + 300:
        fail("the canvas pane drew no text for the typed command (%d lit pixels, %d before)" % (drawn, blank))
    shot("typed")

    # What the socket sends arrives as if typed.
    r = cli("terminal", "send", "--to-shell", "echo SENT-$((2+3))")
    if r.returncode != 0:
        fail("terminal send: " + r.stderr)
    shows("SENT-5", "the sent command's output")

    # Split through the pane menu into three panes, each with a shell of its own.
    click_in(first, 3)
    choose("Split Vertically")
    wait_for(lambda: len(canvases()) == 2, "a second canvas pane")
    second = canvases()[1]
    click_in(second, 3)
    choose("Split Horizontally")
    wait_for(lambda: len(canvases()) == 3, "a third canvas pane")
    time.sleep(1)
    panes = canvases()
    for i, pane in enumerate(panes):
        # A click gives the pane the focus: the focused pane is the one the socket reads.
        click_in(pane)
        type_line("echo PANE-$((%d+100))-$$ > /dev/null; echo PANE-$((%d+100))" % (i, i))
        shows("PANE-%d" % (i + 100), "pane %d to show its own output" % (i + 1))
    texts = []
    for i, pane in enumerate(panes):
        click_in(pane)
        text = wait_for(lambda: read_focused(), "pane %d's text" % (i + 1))
        others = [n for n in range(3) if n != i and "PANE-%d" % (n + 100) in text]
        if "PANE-%d" % (i + 100) not in text or others:
            fail("pane %d shows %r" % (i + 1, text[-300:]))
        texts.append(text)
    shot("three-panes")

    # The socket lists the three panes of the tab.
    listed = json.loads(cli("pane", "list", "--json").stdout)
    if len(listed) != 3:
        fail("pane list shows %d panes: %r" % (len(listed), listed))

    # Closing a pane leaves two, and the focus with a pane that still runs.
    click_in(panes[1], 3)
    choose("Close Pane")
    wait_for(lambda: len(canvases()) == 2, "two canvas panes after the close")
    time.sleep(0.5)
    rest = canvases()
    third = rest[-1]
    click_in(third)
    type_line("echo AFTER-CLOSE")
    shows("AFTER-CLOSE", "a remaining pane to take typing after the close")
    shot("after-close")

    # Select a word with a double click, copy it through the terminal's menu, paste it back.
    click_in(third)
    # The word sits away from the pane's corner, where its close button shows on hover.
    type_line("clear; printf '%12sWORD-XYZZY\\n' ''")
    shows("WORD-XYZZY", "the word to copy")
    x, y, w, h = extents(third)
    time.sleep(0.5)
    xdo("mousemove", x + 4 + 10 * 16, y + 12)
    time.sleep(0.2)
    xdo("click", "--repeat", "2", "--delay", "80", 1)
    time.sleep(0.4)
    shot("selected")
    xdo("click", 3)
    time.sleep(0.5)
    choose("Copy")
    time.sleep(0.3)
    click_in(third)
    xdo("type", "echo PASTED:")
    xdo("click", 3)
    time.sleep(0.5)
    choose("Paste")
    time.sleep(0.5)
    # The closed menu leaves the keyboard with the menu bar: a click gives it back to the pane.
    xdo("key", "Escape")
    click_in(third)
    xdo("key", "Return")
    wait_for(lambda: "\nPASTED:WORD-XYZZY" in read_focused(), "the copied word pasted back and echoed")
    shot("copied-and-pasted")


    # Files dropped on a pane are typed into its program as quoted paths.
    dropped = os.path.join(WORK, "it's here.txt")
    open(dropped, "w").close()
    click_in(third)
    type_line("clear")
    xdo("type", "ls -1 ")
    source = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "file_drag_source.py"), dropped], env=ENV)
    try:
        window = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Files to drop$"],
                                                 capture_output=True, text=True).stdout.split(), "the drag source")[0]
        def geometry():
            out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                                 text=True).stdout
            g = dict(line.split("=") for line in out.split() if "=" in line)
            return g if int(g.get("WIDTH", 0)) > 1 else None
        g = wait_for(geometry, "the drag source on screen")
        sx, sy = int(g["X"]) + int(g["WIDTH"]) // 2, int(g["Y"]) + int(g["HEIGHT"]) // 2
        tx, ty, tw, th = extents(third)
        xdo("mousemove", sx, sy)
        time.sleep(0.3)
        xdo("mousedown", 1)
        for i in range(1, 11):
            xdo("mousemove", sx + (tx + tw // 2 - sx) * i // 10, sy + (ty + th // 2 - sy) * i // 10)
            time.sleep(0.1)
        time.sleep(0.5)
        xdo("mouseup", 1)
        time.sleep(0.5)
        shot("dropped")
    finally:
        source.terminate()
        source.wait(10)
    # The drag source took the keyboard (there is no window manager to give it back).
    main = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", " — Orvane$"],
                                           capture_output=True, text=True).stdout.split(), "the main window")
    xdo("windowfocus", main[0])
    click_in(third)
    type_line(" && echo DROP-$((1+1))-LISTED")
    # ls finds the file only when the path arrived quoted as one word.
    wait_for(lambda: "\nDROP-2-LISTED" in read_focused(), "ls to find the dropped file")
    time.sleep(0.3)
    shot("dropped-and-listed")
    print("canvas tabs: ok")
finally:
    pane_ui.stop(app_proc, WORK)
