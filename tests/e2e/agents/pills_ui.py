#!/usr/bin/python3
"""The attention pill in the real main window's title bar, found through the accessibility tree
and used with real pointer moves and clicks. Argument: BIN_DIR."""
import os, subprocess, sys, time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ui_steps import fail, wait, xdo  # noqa: E402

BIN = sys.argv[1]
WORK, SHOTS = os.environ["WORK"], os.environ["SHOTS"]
ASKS = "Claude needs your permission to use Bash"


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
    subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")], check=True)


def title():
    w = main_window()
    return w.name if w is not None else ""


def notify(pane, message):
    env = dict(os.environ, ORVANE_PANE_ID=pane)
    r = subprocess.run([os.path.join(BIN, "orvane-cli"), "notify", "--source", "Claude", message], env=env,
                       capture_output=True, text=True, timeout=10)
    if r.returncode != 0:
        fail("orvane-cli notify: %s %s" % (r.stdout, r.stderr))


# A terminal tab that tells us its pane, then a second tab in front of it.
click(must("Plain Terminal", "push button"))
wait(lambda: title() == "Terminal — Orvane", "the terminal tab")
time.sleep(1.5)
xdo("type", "--delay", "20", "echo $ORVANE_PANE_ID > %s/pane\n" % WORK)
pane = wait(lambda: open(os.path.join(WORK, "pane")).read().strip(), "the pane's id")
click(must("New Tab", "push button"))
wait(lambda: title() == "New Tab — Orvane", "the second tab in front")

notify(pane, ASKS)
pill = must("Waiting for you: Terminal", "push button")
shoot("pill")
# Resting on it shows the message; passing over it quickly shows nothing.
move_to(pill)
wait(lambda: find(ASKS, "label"), "the pill's detail with the message")
shoot("pill-detail")
xdo("mousemove", "800", "600")
time.sleep(0.5)
if find(ASKS, "label"):
    fail("the detail stayed after the pointer left")
click(pill)
wait(lambda: title() == "Terminal — Orvane", "the pill to open its tab")
wait(lambda: find("Waiting for you: Terminal", "push button") is None, "the pill to go once its tab is shown")

# With the title-bar requests turned off, no pill comes.
click(must("New Tab", "push button"))
wait(lambda: title() == "New Tab — Orvane", "a tab in front again")
subprocess.run([os.path.join(BIN, "orvane-cli"), "config", "set", "orvane.notifications.showBubble", "false"],
               check=True, capture_output=True)
notify(pane, "Done with the refactor")
time.sleep(1.5)
if any(n.getRoleName() == "push button" and n.name.startswith(("Finished:", "Notification:", "Waiting for you:"))
       for n in nodes(main_window())):
    fail("a pill came with the title-bar requests turned off")
print("attention pill: shown, detailed, opened its tab")
