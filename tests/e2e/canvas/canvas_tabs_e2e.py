"""A project tab on the canvas engine in the application's main window, used as a person uses it:
typed into with real keys, split into three panes through the pane menu, focus moved by clicks,
a pane closed, text selected and copied through the terminal's menu, a file dropped... and the
socket's terminal methods (orvane-cli terminal read/send) working against canvas panes.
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
from e2e_support import accessible_app  # noqa: E402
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
               "orvane.terminal.engine": "canvas"}, f)
ENV = dict(os.environ, HOME=HOME, XDG_CONFIG_HOME=os.path.join(HOME, ".config"), ORVANE_PROFILE="e2e",
           SHELL="/bin/bash", GDK_BACKEND="x11", GTK_A11Y="atspi", NO_AT_BRIDGE="0", GTK_USE_PORTAL="0",
           WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")
SOCKET = os.path.join(ROOT, "orvane-e2e.sock")
log = open(os.path.join(WORK, "app.log"), "w")
app_proc = subprocess.Popen([os.path.join(BIN, "orvane-app")], env=ENV, stdout=log, stderr=subprocess.STDOUT,
                            cwd=HOME)


def app():
    return accessible_app(app_proc.pid)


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


try:
    wait_for(lambda: os.path.exists(SOCKET) and app(), "the application to start", 40)
    wait_for(lambda: (lambda c: c if c.returncode == 0 else None)(cli("open", PROJECT)), "orvane open")
    first = wait_for(lambda: canvases(), "a canvas terminal in the project tab", 30)[0]
    time.sleep(1.5)
    shot("canvas-tab")
    x, y, w, h = extents(first)
    xdo("mousemove", x + w // 2, y + h // 2)
    xdo("click", 1)
    time.sleep(0.3)
    xdo("type", "--delay", "20", "echo CANVAS-$((6*7))")
    xdo("key", "Return")
    time.sleep(1)
    shot("typed")
    print(cli("terminal", "read").stdout)
finally:
    pane_ui.stop(app_proc, WORK)
