"""The preview drawer beside a tab's panes as a person uses it: it shows the file chosen in the
tab's file browser, follows a new choice, widens from its toggle and from a double click on its
header, adds a reference, draws its border in the accent colour when light and in a grey when
dark, and closes."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import pane_ui
from pane_ui import click, extents, fail, named, one, shot, wait_for, xdo

BIN = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="orvane-preview-e2e-")
SHOTS = os.environ.get("ORVANE_PANES_SHOTS") or tempfile.mkdtemp(prefix="orvane-preview-shots-")
os.makedirs(SHOTS, exist_ok=True)
HOME = os.path.join(WORK, "home")
FILES = os.path.join(WORK, "files")
os.makedirs(HOME)
os.makedirs(FILES)
with open(os.path.join(FILES, "first.txt"), "w") as f:
    f.write("PREVIEW-FIRST\n" + "".join("line %d of the first file\n" % i for i in range(40)))
with open(os.path.join(FILES, "second.txt"), "w") as f:
    f.write("PREVIEW-SECOND\n")
STATE = os.path.join(WORK, "state.json")
env = dict(os.environ, HOME=HOME, SHELL="/bin/bash", ORVANE_PANES_STATE=STATE, ORVANE_PANES_ROOT=HOME,
           ORVANE_PANES_PREVIEW=FILES, XDG_CONFIG_HOME=os.path.join(HOME, ".config"))
harness = pane_ui.launch_harness(BIN, WORK, env)
pane_ui.SHOTS = SHOTS


def state():
    return pane_ui.harness_state(harness, STATE)


def preview_text():
    views = named("File preview")
    if not views:
        return None
    t = views[0].queryText()
    return t.getText(0, t.characterCount)


def edge_pixels(x, y):
    """The pixels of a short row across the drawer's left edge."""
    out = subprocess.run(["import", "-window", "root", "-crop", "25x1+%d+%d" % (x - 12, y), "-depth", "8", "rgb:-"],
                         capture_output=True).stdout
    return [tuple(out[i:i + 3]) for i in range(0, len(out) - 2, 3)]


def bluish(p):
    return p[2] > p[0] + 40


try:
    wait_for(pane_ui.harness_app, "the harness on the accessibility bus", 30)
    wait_for(lambda: (preview_text() or "").startswith("PREVIEW-FIRST"), "the first file in the preview")
    one("first.txt")
    time.sleep(0.5)
    shot("preview-open")

    # Three quarters of the pane area wide, plus its 14-point toggle, 6 points from the edge.
    panes = extents(one("Panes of panes"))
    toggle = extents(one("Expand preview"))
    area_right = panes[0] + panes[2]
    width = panes[2]
    drawer = extents(one("File preview"))
    if abs(drawer[0] - (area_right - 6 - width * 0.75)) > 3 or abs(drawer[0] + drawer[2] - (area_right - 6)) > 3 \
            or abs(toggle[0] + toggle[2] - drawer[0]) > 1:
        fail("the drawer is not three quarters of the area beside its toggle: drawer %s, toggle %s, area %s"
             % (drawer, toggle, panes))

    # Its border: the accent colour (a blue) while light.
    edge = edge_pixels(drawer[0], toggle[1] + toggle[3] + 100)
    if not any(bluish(p) for p in edge):
        fail("the light drawer's border is not the accent colour: %s" % (edge,))

    # A double click on the header widens it to all but 60 points; the toggle narrows it again.
    x, y, w, h = extents(one("first.txt"))
    xdo("mousemove", x + w // 2, y + h // 2)
    time.sleep(0.2)
    xdo("click", "--repeat", "2", "--delay", "80", 1)
    one("Collapse preview")
    wide = extents(one("File preview"))
    if abs(wide[0] - (area_right - 6 - (width - 60))) > 3:
        fail("the widened drawer is not the area less 60 points: drawer %s, area %s" % (wide, panes))
    shot("preview-wide")
    click(one("Collapse preview"))
    one("Expand preview")

    # Add Reference hands the file to the pane area's owner.
    click(one("Add Reference"))
    wait_for(lambda: state()["references"], "a reference")
    if state()["references"] != [os.path.join(FILES, "first.txt")]:
        fail("the reference is not the previewed file: %s" % state()["references"])

    # A new choice in the file browser shows at once.
    click(one("Select second.txt"))
    wait_for(lambda: (preview_text() or "").startswith("PREVIEW-SECOND"), "the second file in the preview")
    one("second.txt")

    # Dark: the border turns to the separator's grey.
    click(one("Switch Light and Dark"))
    time.sleep(0.6)
    drawer = extents(one("File preview"))
    edge = edge_pixels(drawer[0], toggle[1] + toggle[3] + 100)
    shot("preview-dark")
    if any(bluish(p) for p in edge) or len(set(edge)) < 2:
        fail("the dark drawer's border is not grey: %s" % (edge,))
    click(one("Switch Light and Dark"))

    # Closing it clears the tab's preview flag; opening it again shows the same file.
    click(one("Close preview"))
    wait_for(lambda: not named("File preview"), "the drawer to close")
    if state()["isPreviewOpen"]:
        fail("the tab still says its preview is open")
    shot("preview-closed")
    click(one("Open Preview"))
    wait_for(lambda: (preview_text() or "").startswith("PREVIEW-SECOND"), "the drawer to open again")
    print("screenshots in", SHOTS)
    print("PASS")
finally:
    pane_ui.stop(harness, WORK)
