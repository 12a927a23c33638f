"""What the window walk-throughs share: failing with a reason, waiting for a condition, xdotool,
and the main window's controls found through the accessibility tree and used with the pointer."""
import os
import subprocess
import sys
import time

import pyatspi


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def wait(cond, what, timeout=8.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            v = cond()
            if v:
                return v
        except Exception:
            pass
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def main_window():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "orvane-app":
            for w in a:
                if w is not None and w.name.endswith("Orvane"):
                    return w
    return None


def nodes(node):
    yield node
    for child in node:
        if child is not None:
            yield from nodes(child)


def find(name, role=None):
    w = main_window()
    if w is None:
        return None
    for n in nodes(w):
        if n.name == name and (role is None or n.getRoleName() == role):
            return n
    return None


def must(name, role=None):
    return wait(lambda: find(name, role), "%s %r" % (role or "control", name))


def point(node):
    """The middle of a control on screen: GTK gives window coordinates, the X window its place."""
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", " — Orvane$", "getwindowgeometry"],
                         capture_output=True, text=True).stdout
    x, y = (int(v) for v in out.split("Position:")[1].split("(")[0].strip().split(","))
    return x + e.x + e.width // 2, y + e.y + e.height // 2


def move_to(node):
    x, y = point(node)
    xdo("mousemove", str(x), str(y))


def click(node):
    move_to(node)
    time.sleep(0.2)
    xdo("click", "1")
    time.sleep(0.4)


def shoot(name):
    subprocess.run(["import", "-window", "root", os.path.join(os.environ["SHOTS"], name + ".png")], check=True)


def title():
    w = main_window()
    return w.name if w is not None else ""


def windows_of_process(pid, env=None):
    """The visible X windows of a process, as xdotool lists them."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env, capture_output=True,
                       text=True)
    return r.stdout.split()


def app_of_process(pid):
    """The process's application in the accessibility tree, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        try:
            if a and a.get_process_id() == pid:
                return a
        except Exception:
            continue
    return None


def find_shown(root, name, role=None, exact=True):
    """The first control under root with that name (or holding it, exact=False) and one of the
    roles, that is on screen: GTK marks what is shown VISIBLE, a hidden stack page's controls not."""
    if root is None:
        return None
    roles = role if isinstance(role, (list, tuple)) else ([role] if role else None)

    def match(a):
        try:
            if roles and a.getRoleName() not in roles:
                return False
            n = a.name or ""
            if not (n == name if exact else name in n):
                return False
            p = a
            while p is not None and p.getRoleName() != "application":
                if not p.getState().contains(pyatspi.STATE_VISIBLE):
                    return False
                p = p.parent
            return True
        except Exception:
            return False
    return pyatspi.findDescendant(root, match)
