"""Pane area end to end: split both ways, drag a divider, drop a pane on another's edge, zoom
and unzoom, focus a neighbour by direction, detach into a satellite window and send it home.
After every step each shell must be the same process and still hold the marker it printed."""
import json
import re
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from functools import partial
from http.server import HTTPServer, SimpleHTTPRequestHandler

import pyatspi

import pane_ui
from pane_ui import centre, choose, click, extents, fail, named, one, shot, wait_for, x_windows, xdo

BIN = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="orvane-panes-e2e-")
SHOTS = os.environ.get("ORVANE_PANES_SHOTS") or tempfile.mkdtemp(prefix="orvane-panes-shots-")
HOME = os.path.join(WORK, "home")
PROJECT = os.path.join(HOME, "project")
os.makedirs(PROJECT)
STATE = os.path.join(WORK, "state.json")
PAGE = os.path.join(PROJECT, "page.html")
with open(PAGE, "w") as f:
    f.write("<html><head><title>Pane page fixture</title></head>"
            "<body style='background:#2a6'><h1>Hello from a web pane</h1></body></html>")



class QuietHandler(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


# The web pane's page comes from a loopback server.
server = HTTPServer(("127.0.0.1", 0), partial(QuietHandler, directory=PROJECT))
threading.Thread(target=server.serve_forever, daemon=True).start()
PAGE_URL = "http://127.0.0.1:%d/page.html" % server.server_port
env = dict(os.environ, HOME=HOME, SHELL="/bin/bash", ORVANE_PANES_STATE=STATE, ORVANE_PANES_ROOT=PROJECT,
           XDG_CONFIG_HOME=os.path.join(HOME, ".config"), WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1",
           JSC_SIGNAL_FOR_GC="30")  # the harness takes SIGUSR1 and SIGUSR2 itself
log = open(os.path.join(WORK, "harness.log"), "w")
harness = subprocess.Popen([os.path.join(BIN, "orvane-panes-harness")], env=env, stdout=log, stderr=log)


def harness_failed(message):
    log.flush()
    print(open(os.path.join(WORK, "harness.log")).read()[-3000:])
    print("harness exit status:", harness.poll())
    shutil.copy(os.path.join(WORK, "harness.log"), SHOTS)
    harness.kill()


def state():
    return pane_ui.harness_state(harness, STATE)


app = pane_ui.harness_app


pane_ui.SHOTS = SHOTS
pane_ui.find_app = app
pane_ui.on_fail = harness_failed


def pane(index):
    return one("Pane %d" % (index + 1))


def leaf_by_id(s, leaf):
    for l in s["leaves"]:
        if l["leafID"] == leaf:
            return l
    for sat in s["satellites"]:
        if sat.get("pane", {}).get("leafID") == leaf:
            return sat["pane"]
    return None


def type_into(index, text):
    x, y, w, h = extents(pane(index))
    xdo("mousemove", x + w // 2, y + h // 2)
    xdo("click", 1)
    time.sleep(0.2)
    xdo("type", "--delay", "20", text)
    xdo("key", "Return")


shells = {}   # sessionID -> (pid, marker)


def all_panes(s):
    panes = [l for l in s["leaves"] if "sessionID" in l]
    panes += [sat["pane"] for sat in s["satellites"] if "pane" in sat]
    return panes


def mark_new_shells(tag):
    """Every shell without a marker prints one; its PID is learnt from the shell itself."""
    s = state()
    for i, p in enumerate(s["leaves"]):
        if p["sessionID"] in shells:
            continue
        wait_for(lambda: "$ " in state()["leaves"][i]["text"] or "# " in state()["leaves"][i]["text"],
                 "a prompt in pane %d" % (i + 1))
        marker = "MARK-%s-%d" % (tag, i)
        type_into(i, "echo %s-$$" % marker)
        printed = re.compile(r"^%s-(\d+)\s*$" % marker, re.M)
        s2 = wait_for(lambda: (lambda st: st if printed.search(st["leaves"][i]["text"]) else None)(state()),
                      "marker %s" % marker)
        p2 = s2["leaves"][i]
        if int(printed.search(p2["text"]).group(1)) != p2["pid"]:
            fail("pane %d printed its marker from another process than %d" % (i + 1, p2["pid"]))
        shells[p2["sessionID"]] = (p2["pid"], "%s-%d" % (marker, p2["pid"]))


def check_shells(step):
    s = state()
    seen = {p["sessionID"]: p for p in all_panes(s)}
    for sid, (pid, marker) in shells.items():
        p = seen.get(sid)
        if p is None:
            fail("%s: the shell %d is shown nowhere" % (step, pid))
        if p["pid"] != pid:
            fail("%s: shell PID changed from %d to %d" % (step, pid, p["pid"]))
        try:
            os.kill(pid, 0)
        except OSError:
            fail("%s: shell %d is gone" % (step, pid))
        if marker not in p["text"]:
            fail("%s: marker %s lost from the scrollback" % (step, marker))
    return s



def split_holding(tree, first, second):
    """The split whose two children are exactly the leaves first and second, or None."""
    if "leaf" in tree:
        return None
    if tree["first"].get("leaf") == first and tree["second"].get("leaf") == second:
        return tree
    return split_holding(tree["first"], first, second) or split_holding(tree["second"], first, second)


def drag_pane(index, to_x, to_y, name):
    """Presses the pane's grip, moves it 3 pixels (a pane drag starts at 2, before the
    toolkit's usual 8), then carries it to the point and lets go."""
    before = state()
    xdo("mousemove", *centre(pane(index)))
    time.sleep(0.3)
    gx, gy, gw, gh = extents(pane(index))
    grip = min(named("Move Pane"), key=lambda g: abs(centre(g)[0] - (gx + gw // 2)) + abs(centre(g)[1] - gy))
    x, y = centre(grip)
    xdo("mousemove", x, y)
    xdo("mousedown", 1)
    time.sleep(0.1)
    xdo("mousemove", x + 3, y)
    # Every pane of the split shows its drop target once the drag has begun.
    panes = len(before["leaves"])
    wait_for(lambda: len(named("Pane drop target")) == panes, "a drop target over each of %d panes after a "
             "3-pixel move" % panes, 5)
    for i in range(1, 31):
        xdo("mousemove", x + 3 + (to_x - x - 3) * i // 30, y + (to_y - y) * i // 30)
        time.sleep(0.03)
    time.sleep(0.3)
    shot(name)
    if state()["webDropTargets"]:
        fail("web pages still take drops while a pane is dragged")
    xdo("mouseup", 1)
    wait_for(lambda: not named("Pane drop target"), "the drop targets to go after the drop", 5)
    # Web pages take drops of their own kinds again.
    end = time.time() + 5
    while (now := state()["webDropTargets"]) != before["webDropTargets"] and time.time() < end:
        time.sleep(0.1)
    if now != before["webDropTargets"]:
        fail("web pages take %d drops after a pane drag, %d before" % (now, before["webDropTargets"]))

try:
    one("Pane 1", None, 30)
    mark_new_shells("A")
    shot("one-pane")
    check_shells("start")

    # Split right through the pane menu.
    click(pane(0), 3)
    time.sleep(0.4)
    shot("pane-menu")
    choose("Split Vertically")
    s = wait_for(lambda: (lambda st: st if len(st["leaves"]) == 2 else None)(state()), "a second pane")
    if s["tree"].get("direction") != "horizontal":
        fail("Pane Right did not split side by side: %s" % s["tree"])
    one("Pane 2")
    mark_new_shells("B")
    shot("split-right")
    check_shells("split right")

    # Split the new pane below.
    click(pane(1), 3)
    time.sleep(0.4)
    choose("Split Horizontally")
    s = wait_for(lambda: (lambda st: st if len(st["leaves"]) == 3 else None)(state()), "a third pane")
    if s["tree"]["second"].get("direction") != "vertical":
        fail("Pane Below did not stack: %s" % s["tree"])
    mark_new_shells("C")
    shot("split-below")
    check_shells("split below")

    # Drag the side-by-side divider 200 pixels to the right.
    before = state()
    left_width = before["leaves"][0]["width"]
    divider = one("Pane divider, side by side")
    x, y = centre(divider)
    xdo("mousemove", x, y)
    xdo("mousedown", 1)
    for dx in range(10, 201, 10):
        xdo("mousemove", x + dx, y)
        time.sleep(0.02)
    xdo("mouseup", 1)
    s = wait_for(lambda: (lambda st: st if st["tree"]["ratio"] > 0.6 else None)(state()), "the divider to move")
    # The terminals take their new size once the drag has ended.
    s = wait_for(lambda: (lambda st: st if st["leaves"][0]["width"] > left_width + 150 else None)(state()),
                 "the left pane to grow with the divider (%d before)" % left_width, 5)
    shot("divider-dragged")
    check_shells("divider drag")

    # Drag the lower right pane by its grip onto the left edge of the first pane.
    s = state()
    moved = s["leaves"][2]["leafID"]
    target_x, target_y, target_w, target_h = extents(pane(0))
    drag_pane(2, target_x + 30, target_y + target_h // 2, "pane-dragging")

    def moved_left(st):
        t = st["tree"]
        return st if t.get("direction") == "horizontal" and t["first"].get("first", {}).get("leaf") == moved \
            else None
    s = wait_for(lambda: moved_left(state()), "the dragged pane to land left of the first pane")
    shot("pane-dropped")
    check_shells("pane drop")

    # Zoom the focused pane and back.
    type_into(0, "true")
    focused = [l for l in state()["leaves"] if l["focused"]][0]
    xdo("key", "ctrl+shift+z")
    s = wait_for(lambda: (lambda st: st if st["zoomed"] == focused["leafID"] else None)(state()), "zoom")
    others = [l for l in s["leaves"] if l["leafID"] != focused["leafID"]]
    if any(l["mapped"] for l in others):
        fail("panes hidden by zoom are still drawn")
    if leaf_by_id(s, focused["leafID"])["width"] < 1200:
        fail("the zoomed pane does not fill the area")
    shot("zoomed")
    check_shells("zoom")
    xdo("key", "ctrl+shift+z")
    s = wait_for(lambda: (lambda st: st if st["zoomed"] == "" else None)(state()), "unzoom")
    # The panes are shown again on the frame after the unzoom.
    s = wait_for(lambda: (lambda st: st if all(l["mapped"] for l in st["leaves"]) else None)(state()),
                 "every unzoomed pane to be drawn", 5)
    shot("unzoomed")
    check_shells("unzoom")

    # Focus by direction: from the leftmost pane to its right neighbour, which then takes typing.
    type_into(0, "true")
    xdo("key", "ctrl+alt+Right")
    s = wait_for(lambda: (lambda st: st if st["leaves"][1]["focused"] else None)(state()), "focus to the right")
    if not s["leaves"][1]["hasFocus"]:
        fail("the right neighbour is focused in the tab but does not have the keyboard")
    xdo("type", "--delay", "20", "echo NEIGHBOUR-$$")
    xdo("key", "Return")
    pid = s["leaves"][1]["pid"]
    wait_for(lambda: "NEIGHBOUR-%d" % pid in state()["leaves"][1]["text"], "typing in the neighbour")
    shot("neighbour-focused")
    check_shells("neighbour focus")

    # Detach the middle pane into a satellite window and send it home.
    s = state()
    detached = s["leaves"][1]
    click(pane(1), 3)
    time.sleep(0.4)
    choose("Move to New Window")
    s = wait_for(lambda: (lambda st: st if st["satellites"] and len(st["leaves"]) == 2 else None)(state()),
                 "a satellite window")
    sat = s["satellites"][0]
    if sat["pane"]["pid"] != detached["pid"]:
        fail("the satellite window shows another shell")
    time.sleep(0.5)
    xdo("type", "--delay", "20", "echo AWAY-$$")
    xdo("key", "Return")
    wait_for(lambda: "AWAY-%d" % detached["pid"] in (state()["satellites"] or [{}])[0].get("pane", {}).get("text", ""),
             "typing in the satellite window")
    shot("detached")
    check_shells("detach")
    close = [c for c in named("Close", "push button")]
    if not close:
        fail("the satellite window has no close button")
    click(close[0])
    s = wait_for(lambda: (lambda st: st if not st["satellites"] and len(st["leaves"]) == 3 else None)(state()),
                 "the pane to come home")
    back = [l for l in s["leaves"] if l["sessionID"] == detached["sessionID"]]
    if not back or "AWAY-%d" % detached["pid"] not in back[0]["text"]:
        fail("the returned pane lost what it printed while away")
    shot("sent-home")
    check_shells("send home")

    # A web pane beside the terminals: its page loads and draws in the pane area.
    click(pane(0), 3)
    time.sleep(0.4)
    choose("Split with Browser", "Pane Right")
    s = wait_for(lambda: (lambda st: st if any(l.get("web") for l in st["leaves"]) else None)(state()),
                 "a web pane")
    if len(s["leaves"]) != 4:
        fail("the web split did not add one pane: %d panes" % len(s["leaves"]))
    address = one("Address", "text")
    click(address)
    xdo("key", "--clearmodifiers", "ctrl+a")
    xdo("type", "--delay", "20", PAGE_URL)
    xdo("key", "Return")
    wait_for(lambda: any(l.get("title") == "Pane page fixture" for l in state()["leaves"]),
             "the page to load in the web pane", 30)
    time.sleep(1)
    shot("web-pane")
    check_shells("web pane")

    # A terminal pane dragged onto the web pane's right edge: the page under the pointer does
    # not take the drag; the web pane shows the zone and the terminal lands on its right.
    s = state()
    web = [i for i, l in enumerate(s["leaves"]) if l.get("web")][0]
    dragged = [i for i, l in enumerate(s["leaves"]) if "sessionID" in l and i != web][-1]
    web_leaf, dragged_leaf = s["leaves"][web]["leafID"], s["leaves"][dragged]["leafID"]
    if not s["webDropTargets"]:
        fail("the web page takes no drops of its own before the pane drag")
    wx, wy, ww, wh = extents(pane(web))
    drag_pane(dragged, wx + ww - 25, wy + wh // 2, "pane-over-web-edge")
    wait_for(lambda: split_holding(state()["tree"], web_leaf, dragged_leaf), "the terminal to land right of the web "
             "pane: %s" % state()["tree"])
    s = state()
    if split_holding(s["tree"], web_leaf, dragged_leaf)["direction"] != "horizontal":
        fail("the drop on the web pane's right edge did not put the panes side by side")
    shot("pane-dropped-on-web")
    check_shells("pane dropped on a web pane")

    # A server started in a terminal pane shows its chip in the pane's status bar; the chip
    # opens it in a new web pane beside the terminal (no web pane shows its port yet).
    type_into(0, "/usr/bin/python3 -m http.server 0 --bind 127.0.0.1")
    port = wait_for(lambda: (lambda m: m.group(1) if m else None)(
        re.search(r"Serving HTTP on 127\.0\.0\.1 port (\d+)", state()["leaves"][0]["text"])), "the server to listen")
    chip = one("Open http://localhost:%s/ beside this pane" % port, None, 30)
    shot("server-chip")
    click(chip)
    s = wait_for(lambda: (lambda st: st if any(":%s/" % port in l.get("url", "") for l in st["leaves"]) else None)(
        state()), "the server in a web pane")
    if len(s["leaves"]) != 5:
        fail("opening the server did not add one web pane: %d panes" % len(s["leaves"]))
    wait_for(lambda: any(":%s/" % port in l.get("url", "") and "Directory listing" in l.get("title", "")
                         for l in state()["leaves"]), "the server's page to load", 30)
    time.sleep(1)
    shot("server-opened")
    type_into(0, "")
    xdo("key", "ctrl+c")
    check_shells("server opened")

    # A phone holds the first pane at its own 16x8 grid: the terminal keeps that size, centred
    # in the pane, and the banner's button gives the pane its size back.
    harness.send_signal(signal.SIGUSR2)

    def letterboxed(st):
        p = st["leaves"][0]["box"]
        smaller = p["width"] < p["areaWidth"] - 20 and p["height"] < p["areaHeight"] - 20
        centred = abs(p["x"] - (p["areaWidth"] - p["width"]) // 2) <= 1 and \
            abs(p["y"] - (p["areaHeight"] - p["height"]) // 2) <= 1
        return st if smaller and centred else None
    wait_for(lambda: letterboxed(state()), "the held grid to be letterboxed in its pane")
    time.sleep(0.5)
    shot("letterboxed")
    click(one("Give this pane its width back"))
    wait_for(lambda: (lambda p: p["width"] >= p["areaWidth"] - 1 and p["x"] == 0)(state()["leaves"][0]["box"]),
             "the pane to take its size back")
    check_shells("grid held and given back")

    # Closing a pane from its own close button: it goes, and the toolkit complains of nothing.
    log.flush()
    logged = os.path.getsize(os.path.join(WORK, "harness.log"))
    count = len(state()["leaves"])
    closing = [i for i, l in enumerate(state()["leaves"]) if "sessionID" in l][-1]
    xdo("mousemove", *centre(pane(closing)))
    time.sleep(0.3)
    px, py, pw, ph = extents(pane(closing))
    close = min(named("Close Pane"), key=lambda c: abs(centre(c)[0] - px) + abs(centre(c)[1] - py))
    click(close)
    wait_for(lambda: len(state()["leaves"]) == count - 1, "the closed pane to go")
    shot("pane-closed")
    # The closed terminal's widgets are taken apart when the next terminal is made.
    click(pane(closing - 1), 3)
    time.sleep(0.4)
    choose("Split Horizontally")
    wait_for(lambda: len(state()["leaves"]) == count, "a new pane after the close")
    time.sleep(1)
    with open(os.path.join(WORK, "harness.log")) as f:
        f.seek(logged)
        complaints = [l for l in f.read().splitlines() if re.search(r"Gtk-(WARNING|CRITICAL)", l)]
    if complaints:
        fail("closing a pane made the toolkit complain: %s" % complaints[:3])

    # The terminal's menu used once (Copy), then its Close Pane: the pane goes and the program
    # still answers.
    count = len(state()["leaves"])
    closing = [i for i, l in enumerate(state()["leaves"]) if "sessionID" in l][-1]
    click(pane(closing), 3)
    time.sleep(0.4)
    choose("Copy")
    click(pane(closing), 3)
    time.sleep(0.4)
    choose("Close Pane")
    wait_for(lambda: len(state()["leaves"]) == count - 1, "the pane closed from its menu to go")
    time.sleep(1)
    if harness.poll() is not None or len(state()["leaves"]) != count - 1:
        fail("the program stopped after a pane was closed from its menu")
    shot("menu-closed-pane")

    # A double click on a pane's close button: the first click closes it, the second lands
    # where it was.
    click(pane(0), 3)
    time.sleep(0.4)
    choose("Split Horizontally")
    wait_for(lambda: len(state()["leaves"]) == count, "a pane to close by double click")
    time.sleep(1)
    closing = [i for i, l in enumerate(state()["leaves"]) if "sessionID" in l][-1]
    xdo("mousemove", *centre(pane(closing)))
    time.sleep(0.3)
    px, py, pw, ph = extents(pane(closing))
    close = min(named("Close Pane"), key=lambda c: abs(centre(c)[0] - px) + abs(centre(c)[1] - py))
    xdo("mousemove", *centre(close))
    time.sleep(0.3)
    xdo("click", "--repeat", "2", "--delay", "60", 1)
    wait_for(lambda: len(state()["leaves"]) == count - 1, "the double-clicked pane to go")
    time.sleep(1)
    if harness.poll() is not None or len(state()["leaves"]) != count - 1:
        fail("the program stopped after a double click closed a pane")
    shot("double-click-closed-pane")
    print("screenshots in", SHOTS)
    print("PASS")
finally:
    pane_ui.stop(harness, WORK, 5)
