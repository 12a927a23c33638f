"""What the pane UI tests share: waiting, screenshots, xdotool, and finding controls through the
accessibility tree and on screen (GTK 4.8 reports positions within a window only)."""
import json
import os
import signal
import shutil
import subprocess
import sys
import time

import pyatspi

SHOTS = None
find_app = None      # answers the application's accessible, or None
on_fail = None       # called with the message before the test exits
step_no = [0]


def fail(message):
    shot("failure")
    print("FAIL:", message, flush=True)
    if on_fail:
        on_fail(message)
    sys.exit(1)


def wait_for(predicate, what, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def shot(name):
    step_no[0] += 1
    path = os.path.join(SHOTS, "%02d-%s.png" % (step_no[0], name))
    subprocess.run(["import", "-window", "root", path], check=False)


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def find_all(node, predicate, out=None):
    out = [] if out is None else out
    try:
        if predicate(node):
            out.append(node)
        for child in node:
            if child is not None:
                find_all(child, predicate, out)
    except Exception:
        pass
    return out


def named(name, role=None):
    root = wait_for(find_app, "the application on the accessibility bus")

    # GTK 4.8 sets no showing state below the window: a control on screen has a size instead.
    def match(n):
        if n.name != name or (role is not None and n.getRoleName() != role):
            return False
        e = n.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        return e.width > 0 and e.height > 0
    return find_all(root, match)


def one(name, role=None, timeout=10):
    return wait_for(lambda: (named(name, role) or [None])[0], "control '%s'" % name, timeout)


def x_windows():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "", "getwindowgeometry", "%@"],
                         capture_output=True, text=True).stdout.split("Window ")
    found = []
    for block in out[1:]:
        lines = block.split("\n")
        wid = int(lines[0])
        x, y = [int(v) for v in lines[1].split()[1].split(",")]
        w, h = [int(v) for v in lines[2].split()[1].split("x")]
        found.append((wid, x, y, w, h))
    return found


def popover_root(acc):
    """The popover a menu item sits in: its topmost ancestor below the pane that opened it
    (the accessibility tree links a popover to its pane, or to nothing)."""
    if acc.getRoleName() != "menu item":
        return None
    node = acc
    while True:
        try:
            parent = node.parent
        except Exception:
            return node
        if parent is None or (parent.name or "").startswith("Pane ") or \
                parent.getRoleName() in ("application", "frame"):
            return node
        node = parent


def frame_origin(acc):
    node = acc
    while node is not None and node.getRoleName() != "frame":
        node = node.parent
    if node is None:
        return 0, 0
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % node.name],
                         capture_output=True, text=True).stdout.split()
    for wid, x, y, w, h in x_windows():
        if str(wid) in ids:
            return x, y
    return 0, 0


def extents(acc):
    """Screen rectangle of a control. GTK 4.8 reports positions within the window only, and
    places a popover's contents at its pane's origin, so a popover is found on screen by its
    own surface (the newest small one) and its shadow margin."""
    e = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    root = popover_root(acc)
    if root is None:
        ox, oy = frame_origin(acc)
        return e.x + ox, e.y + oy, e.width, e.height
    r = root.queryComponent().getExtents(pyatspi.WINDOW_COORDS)

    def matching():
        # The popover's surface: its contents plus the same shadow margin on every side.
        found = [w for w in x_windows() if w[3] >= r.width and w[3] - r.width == w[4] - r.height
                 and w[3] - r.width <= 60]
        return sorted(found)[-1] if found else None
    if os.environ.get("ORVANE_PANES_DEBUG"):
        print("popover", acc.name, (e.x, e.y, e.width, e.height), (r.x, r.y, r.width, r.height), x_windows(), flush=True)
    wid, sx, sy, sw, sh = wait_for(matching, "the popover on screen", 5)
    return sx + (sw - r.width) // 2 + e.x - r.x, sy + (sh - r.height) // 2 + e.y - r.y, e.width, e.height


def centre(acc):
    x, y, w, h = extents(acc)
    return x + w // 2, y + h // 2


def click(acc, button=1):
    x, y = centre(acc)
    xdo("mousemove", x - 3, y)
    time.sleep(0.1)
    xdo("mousemove", x, y)
    time.sleep(0.2)
    xdo("click", button)


def menu_item(name):
    return one(name, None, 5)


def choose(*path):
    for name in path:
        item = menu_item(name)
        if os.environ.get("ORVANE_PANES_DEBUG"):
            print("menu", name, extents(item), x_windows(), flush=True)
        click(item)
        time.sleep(0.4)




def harness_app():
    """The pane harness on the accessibility bus, or None."""
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "orvane-panes-harness":
            return a
    return None


def launch_harness(bin_dir, work, env):
    """Starts the pane harness; a failure prints the end of its log."""
    global on_fail, find_app
    log = open(os.path.join(work, "harness.log"), "w")
    proc = subprocess.Popen([os.path.join(bin_dir, "orvane-panes-harness")], env=env, stdout=log, stderr=log)

    def failed(message):
        log.flush()
        print(open(os.path.join(work, "harness.log")).read()[-3000:])
        proc.kill()
    on_fail = failed
    find_app = harness_app
    return proc


def harness_state(proc, path):
    """What the harness's panes hold now (it writes them to path on SIGUSR1)."""
    before = os.stat(path).st_mtime_ns if os.path.exists(path) else 0
    proc.send_signal(signal.SIGUSR1)
    wait_for(lambda: os.path.exists(path) and os.stat(path).st_mtime_ns != before, "a state dump", 15)
    return json.load(open(path))


def stop(proc, work, grace=10):
    """Ends the program under test and removes the test's folder."""
    proc.terminate()
    try:
        proc.wait(grace)
    except Exception:
        proc.kill()
    shutil.rmtree(work, ignore_errors=True)
