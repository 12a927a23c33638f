#!/usr/bin/python3
"""The attention pill in the real main window's title bar: an agent in a terminal tab asks for the
user while another tab is shown; the pill appears, shows the message on hover and opens the tab
on a click. Found through the accessibility tree and used with real pointer moves and clicks.
Argument: BIN_DIR."""
import os, subprocess, sys, time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ui_steps import click, fail, find, move_to, must, nodes, main_window, shoot, title, wait, xdo  # noqa: E402

BIN = sys.argv[1]
WORK, SHOTS = os.environ["WORK"], os.environ["SHOTS"]
ASKS = "Claude needs your permission to use Bash"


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
wait(lambda: find(ASKS, "label") and find("now", "label"), "the pill's detail with the message and its time")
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
