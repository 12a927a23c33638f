"""The gutter's card column as a person uses it: cards stacked by their fractions above their
minimum heights, a grip that shows near a divider, divider drags that move only the two cards
beside it and stop at their minimums, the fractions written once after a drag, and a card that
moves to the other column keeping what was typed into it."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi

import pane_ui
from pane_ui import click, extents, fail, one, shot, wait_for, xdo

BIN = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="orvane-cards-e2e-")
SHOTS = os.environ.get("ORVANE_PANES_SHOTS") or tempfile.mkdtemp(prefix="orvane-cards-shots-")
os.makedirs(SHOTS, exist_ok=True)
HOME = os.path.join(WORK, "home")
os.makedirs(HOME)
STATE = os.path.join(WORK, "state.json")
env = dict(os.environ, HOME=HOME, SHELL="/bin/bash", ORVANE_PANES_STATE=STATE, ORVANE_PANES_ROOT=HOME,
           ORVANE_PANES_GUTTER="1", XDG_CONFIG_HOME=os.path.join(HOME, ".config"))
harness = pane_ui.launch_harness(BIN, WORK, env)
pane_ui.SHOTS = SHOTS


def state():
    return pane_ui.harness_state(harness, STATE)


def card(name):
    return one("%s card" % name)


def boxes():
    return {n: extents(card(n)) for n in ("Files", "Git", "Notes")}


def near(a, b, tolerance=2):
    return abs(a - b) <= tolerance


def drag(x, y, dy):
    """One press, ten moves 20 ms apart and a release, from one xdotool so no pause splits it."""
    xdo("mousemove", x, y)
    time.sleep(0.2)
    args = ["mousedown", 1]
    for step in range(1, 11):
        args += ["sleep", "0.02", "mousemove", x, y + dy * step // 10]
    xdo(*(args + ["mouseup", 1]))


def grab(x, y, w, h):
    """The screen's pixels in a rectangle, as bytes."""
    return subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "rgb:-"],
                          capture_output=True).stdout


def entry_text(acc):
    """An entry's text: GTK puts the text interface on the entry or on its inner text child."""
    for node in [acc] + [c for c in acc if c is not None]:
        try:
            t = node.queryText()
            return t.getText(0, t.characterCount)
        except NotImplementedError:
            continue
    return None


try:
    wait_for(pane_ui.harness_app, "the harness on the accessibility bus", 30)
    card("Notes")
    time.sleep(1)
    b = boxes()
    files, git, notes = b["Files"], b["Git"], b["Notes"]
    shot("cards-stacked")
    # Top to bottom, 10 points apart, one column of one width.
    if not (near(git[1], files[1] + files[3] + 10) and near(notes[1], git[1] + git[3] + 10)):
        fail("the cards are not stacked 10 points apart: %s" % b)
    column = notes[1] + notes[3] - files[1]
    available = column - 20
    # The notes card (a fifth of the column) is held at its 180-point minimum; the other two
    # share the rest 5 : 3.
    want_notes = max(180, 0.12 * available, 0.2 * available)
    if not near(notes[3], round(want_notes)):
        fail("the notes card is %d high, not %d" % (notes[3], want_notes))
    if not near(files[3] / git[3], 5 / 3, 0.05):
        fail("files and git do not share the rest 5 : 3: %s" % b)

    # The grip shows near the divider under the files card and goes once the pointer is far.
    divider_y = files[1] + files[3]
    band = (files[0], divider_y, files[2], 10)
    xdo("mousemove", files[0] + files[2] // 2, divider_y - 60)
    time.sleep(0.4)
    plain = grab(*band)
    xdo("mousemove", files[0] + files[2] // 2, divider_y - 5)
    time.sleep(0.4)
    hovered = grab(*band)
    shot("cards-grip")
    if hovered == plain:
        fail("no grip is drawn on the divider the pointer is near")
    xdo("mousemove", files[0] + files[2] // 2, divider_y - 40)
    time.sleep(0.4)
    if grab(*band) != plain:
        fail("the grip stays once the pointer is far from the divider")

    # Dragging the first divider down 40 points moves only the files and git cards.
    commits = state()["cardCommits"]
    drag(files[0] + files[2] // 2, divider_y + 5, 40)
    time.sleep(0.5)
    after = boxes()
    shot("cards-dragged")
    if not near(after["Files"][3], files[3] + 40, 3) or not near(after["Git"][3], git[3] - 40, 3):
        fail("the drag did not move the divider 40 points: %s then %s" % (b, after))
    if after["Notes"] != notes:
        fail("the card below the dragged divider moved: %s then %s" % (notes, after["Notes"]))
    s = state()
    if s["cardCommits"] != commits + 1:
        fail("a drag wrote its fractions %d times, not once" % (s["cardCommits"] - commits))
    fractions = {c["id"]: c["heightFraction"] for c in s["cards"]}
    if not near(fractions["file"] * available, after["Files"][3], 3):
        fail("the files card's stored fraction %s does not match its height %d" % (fractions, after["Files"][3]))

    # Far down, the git card stops at its minimum and the notes card still does not move.
    top = after["Files"][1] + after["Files"][3]
    drag(files[0] + files[2] // 2, top + 5, 600)
    time.sleep(0.5)
    squeezed = boxes()
    shot("cards-at-minimum")
    if not near(squeezed["Git"][3], max(190, round(0.12 * column)), 2):
        fail("the git card went below its minimum: %s" % squeezed)
    if squeezed["Notes"] != notes:
        fail("the notes card moved when the divider above git was dragged: %s" % squeezed)

    # A card moved to the other column keeps its view: the note typed into it is still there.
    entry = one("Note text")
    click(entry)
    xdo("type", "--delay", "20", "kept across columns")
    time.sleep(0.3)
    click(one("Move Notes to Other Column"))
    wait_for(lambda: extents(card("Notes"))[0] > files[0] + files[2], "the notes card in the second column")
    time.sleep(0.6)
    moved = extents(card("Notes"))
    shot("cards-moved")
    if extents(card("Files"))[3] + extents(card("Git"))[3] + 10 != column:
        fail("the first column's two cards do not fill it after the move")
    if not near(moved[3], column, 2):
        fail("the only card of the second column does not fill it: %s" % (moved,))
    note = entry_text(one("Note text"))
    if note != "kept across columns":
        fail("the moved card lost its note: %r" % note)
    print("screenshots in", SHOTS)
    print("PASS")
finally:
    pane_ui.stop(harness, WORK)
