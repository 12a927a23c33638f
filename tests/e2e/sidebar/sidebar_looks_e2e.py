#!/usr/bin/python3
"""How the sidebar looks, on a display of its own: a coloured space tints the whole window from its
top-left corner (the title bar included), and a plain space does not; an SSH tab to a
loopback sshd gets the SSH accent on its row; a group's chevron turns as the group folds. Screenshots in light and dark.

Usage: sidebar_looks_e2e.py BIN_DIR [SHOT_DIR]."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sidebar_steps as s  # noqa: E402

s.configure(sys.argv[1], "sidebar_looks", sys.argv[2] if len(sys.argv) > 2 else None)
from e2e_support import LoopbackSSHD  # noqa: E402
from sidebar_steps import answer_sheet, check, choose, cli, click, extents, find, row, rpc, shot, tabs, wait_find, wait_for, xdo  # noqa: E402,E501


def pixels(x, y, w, h):
    """The screen's pixels in a rectangle of the window, as (r, g, b) tuples."""
    _, wx, wy = s.window_geometry()
    out = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, wx + x, wy + y), "-depth", "8",
                          "rgb:-"], env=s.ENV, capture_output=True).stdout
    return [tuple(out[i:i + 3]) for i in range(0, len(out) - 2, 3)]


def redness(x, y, w=24, h=12):
    """How much redder than blue a patch of the window is, on average."""
    px = pixels(x, y, w, h)
    return sum(p[0] - p[2] for p in px) / max(1, len(px))


def teal_pixels(acc):
    e = extents(acc)
    return sum(1 for p in pixels(e.x, e.y, e.width, e.height)
               if p[1] > p[0] + 40 and p[2] > p[0] + 30 and p[1] > 90)


def ssh_row():
    for t in tabs():
        r = row(t["name"])
        if r and "SSH" in (r.description or ""):
            return r
    return None


def spaces():
    return rpc("space.list")["spaces"]


cleanups = []
sshd = LoopbackSSHD(s.WORK, cleanups)

try:
    s.start_app()
    wait_find("New Space", "push button")
    time.sleep(1)

    # The plane: the same patch by the window's corner, under a plain space and under a red one.
    plain = redness(6, 4)
    cli("space", "new", "Ember", "--color", "#FF3B30", json_out=False)
    check(wait_for(lambda: any(sp["name"] == "Ember" and sp.get("active") for sp in spaces()), 10) or
          wait_for(lambda: find("Ember", "push button"), 5), "the red space exists")
    check(wait_for(lambda: find("Tabs in Ember", exact=False), 10), "the red space is shown")
    tinted = wait_for(lambda: redness(6, 4) > plain + 12 and redness(6, 4), 10)
    check(tinted, "the window's corner, above the sidebar in the title bar, takes the red space's tint "
                  "(red over blue %.1f, was %.1f under the plain space)" % (redness(6, 4), plain))
    check(redness(6, 60) > plain + 8, "and so does the sidebar below it (%.1f)" % redness(6, 60))
    shot("01-red-plane")
    click(wait_find("Default", "push button"))
    check(wait_for(lambda: redness(6, 4) < plain + 6, 10),
          "back on the plain space the tint goes (%.1f)" % redness(6, 4))
    click(wait_find("Ember", "push button"))
    check(wait_for(lambda: redness(6, 4) > plain + 12, 10), "and comes back with the red space")

    # An SSH tab to the loopback sshd, opened from the new tab's page, is tagged SSH on its row.
    # The new space's lone new tab is the page in view.
    click(wait_find("SSH Quick Connect", "push button"))
    click(wait_find("Host", "text"))
    xdo("type", "--delay", "15", "%s@127.0.0.1:%d" % (sshd.user, sshd.port))
    click(wait_find("Identity file (optional)", "text"))
    xdo("type", "--delay", "15", os.path.join(sshd.dir, "user"))
    click(wait_find("Connect", "push button"))
    # The tab takes the remote shell's title once it runs: found by what its row says.
    check(wait_for(lambda: row("%s@127.0.0.1" % sshd.user) or ssh_row(), 30), "the SSH tab's row shows")
    check(wait_for(ssh_row, 20), "the row says SSH (tabs: %r)" % [t["name"] for t in tabs()])
    check(wait_for(lambda: teal_pixels(ssh_row()) >= 12, 10),
          "the row shows the teal SSH accent (%d teal pixels)" % teal_pixels(ssh_row()))
    time.sleep(2)
    shot("02-ssh-accent")

    # A group's chevron turns as it folds: the header's leading corner is drawn anew.
    click(ssh_row(), button=3)
    choose("Add to New Group…")
    answer_sheet("New Group", "Pack", "Create")
    group = lambda: find("Group Pack", "list item")  # noqa: E731
    check(wait_for(group, 10), "the group's header row shows")
    time.sleep(0.6)
    g = extents(group())
    open_chevron = pixels(g.x, g.y, 34, g.height)
    click(group())
    check(wait_for(lambda: "collapsed" in (group().description or "") and not ssh_row(), 10),
          "a click on the header folds the group and hides its tab")
    time.sleep(0.6)
    folded_chevron = pixels(g.x, g.y, 34, g.height)
    changed = sum(1 for a, b in zip(open_chevron, folded_chevron) if abs(a[0] - b[0]) > 40)
    check(changed >= 6, "the chevron turned (%d pixels changed)" % changed)
    shot("03-group-folded")
    click(group())
    check(wait_for(lambda: ssh_row(), 10), "and unfolds again")

    cli("theme", "apply", "dark", json_out=False)
    time.sleep(1.5)
    shot("04-dark")
    s.log("PASS")
finally:
    s.stop_app()
    sshd.process.terminate()
    for c in cleanups:
        c()
