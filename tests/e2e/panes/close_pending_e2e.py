"""Panes closed while their own work is still pending, in the application's main window: a pane
closed by an agent (orvane-cli) right after it was split, before its terminal's start-up timers
have run, and a pane closed while the user holds a divider mid-drag, with every pane's size badge
ticking. The program goes on, the drag ends cleanly (no badge is left), and the panes that stay
keep their shells. The application runs with freed memory scribbled over, so a handler that
outlives its pane shows as a crash here."""
import json
import os
import re
import shutil
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import e2e_support  # noqa: E402
import pane_ui  # noqa: E402
import ui_steps  # noqa: E402
from pane_ui import centre, extents, fail, find_all, named, one, shot, wait_for, xdo  # noqa: E402

BIN = sys.argv[1]
PROFILE = e2e_support.ProfileHome("orvane-panes-close-e2e-", "ORVANE_PANES_SHOTS",
                                  {"orvane.quit.confirm": False, "orvane.window.confirmClose": False},
                                  {"SHELL": "/bin/bash", "GDK_BACKEND": "x11", "GTK_A11Y": "atspi",
                                   "NO_AT_BRIDGE": "0", "GTK_USE_PORTAL": "0", "MALLOC_PERTURB_": "165"})
WORK, ROOT, ENV = PROFILE.work, PROFILE.root, PROFILE.env
PROJECT = os.path.join(PROFILE.home, "proj")
os.makedirs(PROJECT)
SOCKET = os.path.join(ROOT, "orvane-e2e.sock")
log = open(os.path.join(WORK, "app.log"), "w")
app_proc = subprocess.Popen([os.path.join(BIN, "orvane-app")], env=ENV, stdout=log, stderr=subprocess.STDOUT,
                            cwd=PROFILE.home)


def app():
    return ui_steps.app_of_process(app_proc.pid)


def app_failed(message):
    log.flush()
    print(open(os.path.join(WORK, "app.log")).read()[-3000:])
    shutil.copy(os.path.join(WORK, "app.log"), PROFILE.shots)


pane_ui.SHOTS = PROFILE.shots
pane_ui.find_app = app
pane_ui.on_fail = app_failed


def cli(*args):
    return subprocess.run([os.path.join(BIN, "orvane-cli")] + list(args) + ["--socket", SOCKET], env=ENV,
                          capture_output=True, text=True, timeout=20)


def alive(step):
    if app_proc.poll() is not None:
        fail("the program stopped %s (exit %s)" % (step, app_proc.returncode))


def pane_ids():
    r = cli("pane", "list", "--json")
    if r.returncode != 0:
        alive("while panes were listed")
        fail("pane list failed: %s" % r.stderr)
    rows = json.loads(r.stdout)
    rows = rows.get("panes", rows) if isinstance(rows, dict) else rows
    return [p["id"] for p in rows]


def panes_shown():
    root = app()
    return find_all(root, lambda n: re.fullmatch(r"Pane \d+", n.name or "") is not None) if root else []


def size_badges():
    """Size badges on screen: labels reading like "80 × 24"."""
    root = app()
    return find_all(root, lambda n: re.fullmatch(r"\d+ × \d+", n.name or "") is not None and
                    n.getState().contains(pyatspi.STATE_VISIBLE)) if root else []


def on_screen(acc):
    """The centre of a small control on screen. The main window draws its own frame, and its
    surface's shadow margin lies outside the window coordinates the accessibility tree gives."""
    x, y = centre(acc)
    frame = acc
    while frame is not None and frame.getRoleName() != "frame":
        frame = frame.parent
    fe = frame.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    ox, oy = pane_ui.frame_origin(acc)
    surfaces = [(ww, wh) for _, wx, wy, ww, wh in pane_ui.x_windows()
                 if (wx, wy) == (ox, oy) and fe.width <= ww <= fe.width + 120]
    if not surfaces:
        return x, y
    ww, wh = min(surfaces)
    return x + (ww - fe.width) // 2, y + (wh - fe.height) // 2


def shell_pid(acc, tag):
    """Types into the pane a line that writes its shell's PID to a file named by tag."""
    path = os.path.join(WORK, tag)
    x, y, w, h = extents(acc)
    xdo("mousemove", x + w // 2, y + h // 2)
    xdo("click", 1)
    time.sleep(0.3)
    xdo("type", "--delay", "15", "echo $$ >> %s" % path)
    xdo("key", "Return")
    got = wait_for(lambda: os.path.exists(path) and open(path).read().split(), "pane %s to answer" % tag)
    return got[-1]


try:
    wait_for(lambda: os.path.exists(SOCKET) and app(), "the application to start", 40)
    wait_for(lambda: cli("open", PROJECT).returncode == 0, "orvane open")
    wait_for(lambda: len(panes_shown()) == 1, "the project tab's pane", 30)
    time.sleep(1)
    first = shell_pid(panes_shown()[0], "first")
    shot("one-pane")

    # Split and close at once, again and again: each pane goes before its terminal's start-up
    # timers and map handlers have run.
    for round_no in range(6):
        before = set(pane_ids())
        r = cli("pane", "split", "--dir", "v" if round_no % 2 else "h")
        if r.returncode != 0:
            fail("pane split failed: %s %s" % (r.stdout, r.stderr))
        new = [p for p in pane_ids() if p not in before]
        if len(new) != 1:
            fail("a split made %d panes" % len(new))
        r = cli("pane", "close", "--id", new[0], "--force")
        if r.returncode != 0:
            fail("pane close failed: %s %s" % (r.stdout, r.stderr))
        alive("after a pane was closed right after its split")
    time.sleep(1)
    alive("after the start-up timers of the closed panes were due")
    wait_for(lambda: len(panes_shown()) == 1, "only the first pane to be left")
    if shell_pid(panes_shown()[0], "first") != first:
        fail("the first pane's shell changed while panes beside it came and went")
    shot("split-and-closed")

    # Three panes side by side; hold the divider before the far right pane mid-drag and have an
    # agent close that pane meanwhile: the split being dragged goes away under the pointer.
    for _ in range(2):
        if cli("pane", "split", "--dir", "v").returncode != 0:
            fail("pane split failed")
    wait_for(lambda: len(panes_shown()) == 3, "three panes")
    time.sleep(1.5)
    far_id = pane_ids()[-1]
    divider = max(named("Pane divider, side by side"), key=lambda a: extents(a)[0])
    x, y = on_screen(divider)
    xdo("mousemove", x - 3, y)
    time.sleep(0.2)
    xdo("mousemove", x, y)
    time.sleep(0.2)
    xdo("mousedown", 1)
    try:
        for dx in range(5, 81, 5):
            xdo("mousemove", x - dx, y)
            time.sleep(0.03)
        wait_for(lambda: size_badges(), "the size badges of the drag", 5)
        shot("drag-held")
        r = cli("pane", "close", "--id", far_id, "--force")
        if r.returncode != 0:
            fail("pane close during a drag failed: %s %s" % (r.stdout, r.stderr))
        for dx in range(85, 161, 5):
            xdo("mousemove", x - dx, y)
            time.sleep(0.03)
        alive("after a pane was closed during a divider drag")
        wait_for(lambda: len(panes_shown()) == 2, "the far pane to go during the drag")
        shot("closed-mid-drag")
    finally:
        xdo("mouseup", 1)
    time.sleep(0.5)
    alive("after the divider drag ended")
    wait_for(lambda: not size_badges(), "the size badges to go once the drag is over", 5)
    left = min(panes_shown(), key=lambda a: extents(a)[0])
    if shell_pid(left, "first") != first:
        fail("the first pane's shell changed during the drag")
    shot("after-drag")

    r = cli("pane", "list", "--json")
    if r.returncode != 0 or len(pane_ids()) != 2:
        fail("the tab does not hold the two panes left: %s" % r.stdout)
    print("all close-while-pending checks passed; screenshots in", PROFILE.shots, flush=True)
finally:
    if app_proc.poll() is None:
        app_proc.terminate()
        try:
            app_proc.wait(10)
        except subprocess.TimeoutExpired:
            app_proc.kill()
            app_proc.wait()
    shutil.rmtree(WORK, ignore_errors=True)
