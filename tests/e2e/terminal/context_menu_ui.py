#!/usr/bin/python3
"""The right-click menu of a terminal pane in the application's own window: one menu, the
terminal's items with the pane's items folded in, opened with a real right click, its split
and close items chosen with the pointer. Argument: BIN_DIR."""
import json
import os
import subprocess
import sys
import time

import pyatspi

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "panes"))
import pane_ui  # noqa: E402
from pane_ui import choose, click, extents, fail, named, one, shot, wait_for, xdo  # noqa: E402
import ui_steps  # noqa: E402


def app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "orvane-app":
            return a
    return None


pane_ui.SHOTS = os.environ["SHOTS"]
pane_ui.find_app = app


def panes():
    return [n for n in pane_ui.find_all(app(), lambda n: (n.name or "").startswith("Pane ")
                                         and (n.name or "")[5:].isdigit()
                                         and n.queryComponent().getExtents(pyatspi.WINDOW_COORDS).width > 0)]


def menu():
    """The menu items on screen, by name, with whether each can be chosen."""
    items = pane_ui.find_all(app(), lambda n: n.getRoleName() == "menu item"
                             and n.queryComponent().getExtents(pyatspi.WINDOW_COORDS).width > 0)
    return {i.name: i.getState().contains(pyatspi.STATE_SENSITIVE) for i in items}


def open_menu(pane):
    click(pane, 3)
    return wait_for(lambda: (lambda m: m if "Copy" in m else None)(menu()), "the terminal menu", 5)


def close_menu():
    xdo("key", "Escape")
    wait_for(lambda: "Copy" not in menu(), "the menu to close", 5)


ui_steps.click(ui_steps.must("Plain Terminal", "push button"))
wait_for(lambda: ui_steps.title() == "Terminal — Orvane", "the terminal tab")
time.sleep(1.5)
first = wait_for(lambda: (panes() or [None])[0], "the terminal pane")

alone = open_menu(first)
shot("terminal-menu-alone")
for item in ("Copy", "Paste", "Split Vertically", "Split Horizontally", "Move to New Window",
             "Split with Browser", "Split with Canvas"):
    if not alone.get(item):
        fail("the menu of the only pane lacks %r or greys it: %s" % (item, alone))
if alone.get("Break to New Tab", None) is not False:
    fail("Break to New Tab should be there and greyed for the only pane: %s" % alone)
# One menu: the pane menu's own terminal submenu and close item are not there beside it.
for absent in ("Split with Terminal", "Close Pane", "Rename Pane...", "Add to Notes"):
    if absent in alone:
        fail("%r shown for the only pane: %s" % (absent, alone))

choose("Split Vertically")
wait_for(lambda: len(panes()) == 2, "a second pane beside the first")
time.sleep(1.5)
shot("terminal-menu-split")
left, right = sorted(panes(), key=lambda p: extents(p)[0])
if not extents(left)[0] < extents(right)[0] or abs(extents(left)[1] - extents(right)[1]) > 4:
    fail("Split Vertically did not put the new pane beside: %s %s" % (extents(left), extents(right)))

split = open_menu(right)
shot("terminal-menu-split-pane")
for item in ("Rename Pane...", "Break to New Tab", "Close Pane"):
    if not split.get(item):
        fail("the menu of a pane in a split lacks %r or greys it: %s" % (item, split))
choose("Close Pane")
wait_for(lambda: len(panes()) == 1, "the pane to close")
shot("terminal-menu-closed")

# Text selected in a project's pane goes to the project's notes from the menu.
cli = os.path.join(sys.argv[1], "orvane-cli")
project = os.path.join(os.environ["WORK"], "noted-project")
os.makedirs(project, exist_ok=True)
subprocess.run([cli, "tab", "new", "--path", project], check=True, capture_output=True, timeout=30)
wait_for(lambda: ui_steps.title().startswith("noted-project"), "the project tab")
time.sleep(1.5)
only = wait_for(lambda: (panes() or [None])[0], "the project's terminal pane")
click(only)
xdo("type", "clear; for i in 1 2 3 4 5 6 7 8; do echo noted-$((3*4)); done\n")
time.sleep(1.5)
x, y, w, h = extents(only)
xdo("mousemove", x + 40, y + h // 5)
time.sleep(0.2)
xdo("click", "--repeat", "3", "--delay", "80", "1")
time.sleep(0.5)
selected = open_menu(only)
shot("terminal-menu-selection")
if not selected.get("Add to Notes"):
    fail("no Add to Notes with text selected: %s" % selected)
choose("Add to Notes")


def notes():
    r = subprocess.run([cli, "notes", "list", "--json"], capture_output=True, text=True, timeout=30)
    try:
        data = json.loads(r.stdout)
    except ValueError:
        return []
    rows = data.get("notes", []) if isinstance(data, dict) else data
    return [n.get("text", "").strip() for n in rows]


wait_for(lambda: "noted-12" in notes(), "the selection among the tab's notes", 10)
print("terminal menu: one menu per right click, split beside and closed from it, selection added to notes")
