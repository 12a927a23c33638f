#!/usr/bin/python3
"""A long line typed at the prompt of a wide pane stays on one screen row, in a project tab's
fresh shell and in the window's spare shell that the next tab for the folder opens on: both
shells' terminals have the pane's width, not the 80 columns a shell started unseen begins with.
Argument: BIN_DIR."""
import json, os, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ui_steps import click, fail, must, shoot, title, wait, xdo  # noqa: E402

BIN = sys.argv[1]
SITE = os.path.join(os.environ["WORK"], "site")
os.makedirs(SITE)
LINE = "#" + "".join("w%02d-------" % i for i in range(14))[:139]


def cli(*args):
    r = subprocess.run([os.path.join(BIN, "orvane-cli"), *args], capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        fail("orvane-cli %s gave %d: %s %s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r.stdout


def screen():
    return json.loads(cli("terminal", "read", "--json"))["text"]


def app_pid():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", " — Orvane$", "getwindowpid"],
                         capture_output=True, text=True).stdout.split()
    return out[0]


def open_site():
    click(must("Open Project", "push button"))
    time.sleep(1.5)
    xdo("key", "ctrl+l")
    xdo("type", SITE)
    time.sleep(0.8)
    xdo("key", "Return")
    wait(lambda: title() == "site — Orvane", "the folder's tab", timeout=20)
    time.sleep(1.5)


def probe(tag):
    """Types at the prompt as a user does; returns the shell's id and its terminal's columns."""
    xdo("type", "--delay", "5", "PS1='$ '; echo id=$$ cols=$(tput cols) size=$(stty size)\n")
    got = wait(lambda: next((l for l in screen().splitlines() if l.startswith("id=")), None),
               "the %s shell's answer" % tag, timeout=10)
    fields = dict(f.split("=", 1) for f in got.split() if "=" in f)
    cols = int(fields["cols"])
    if got.split()[-1] != str(cols):
        fail("%s: tput and stty disagree: %r" % (tag, got))
    xdo("type", "--delay", "3", LINE)
    rows = wait(lambda: [l for l in screen().splitlines() if LINE[:20] in l or l.endswith(LINE[-12:])],
                "the typed line on screen", timeout=10)
    time.sleep(0.5)
    rows = [l for l in screen().splitlines() if LINE[:20] in l or l.endswith(LINE[-12:])]
    shoot("wide-line-" + tag)
    if rows != ["$ " + LINE]:
        fail("%s (%d columns): the typed line is not one row: %r" % (tag, cols, rows))
    xdo("key", "ctrl+c")
    return fields["id"], cols


# Wide enough, at the smallest font, that the pane holds the short prompt and the line.
xdo("search", "--onlyvisible", "--name", " — Orvane$", "windowsize", "1590", "990")
time.sleep(1)
open_site()
fresh, fresh_cols = probe("fresh")
if fresh_cols < len(LINE) + 2:
    fail("the fresh tab's pane is only %d columns" % fresh_cols)

# The tab stays active: the window starts a spare shell for its folder, unseen, and the next
# tab for the folder opens on it.
time.sleep(5)
children = subprocess.run(["pgrep", "-P", app_pid()], capture_output=True, text=True).stdout.split()
click(must("New Tab"))
open_site()
spare, spare_cols = probe("spare")
if spare not in children or spare == fresh:
    fail("the second tab did not open on the spare shell (%s, children %s)" % (spare, children))
if spare_cols != fresh_cols:
    fail("the spare shell's terminal is %d columns, the same pane's fresh one %d" % (spare_cols, fresh_cols))
print("a %d-character line stays on one row of %d-column panes, fresh and spare" % (len(LINE), fresh_cols))
