#!/usr/bin/python3
"""With typing into other panes turned off, a phone's input is refused like any other client's and
nothing reaches the shell; reading still works. Argument: BIN_DIR."""
import base64, json, os, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ui_steps import click, fail, must, title, wait  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from phone_client import Phone, b64  # noqa: E402

BIN = sys.argv[1]


def read():
    r = subprocess.run([os.path.join(BIN, "orvane-cli"), "terminal", "read", "--json"], capture_output=True,
                       text=True, timeout=30)
    return json.loads(r.stdout)


click(must("Plain Terminal", "push button"))
wait(lambda: title() == "Terminal — Orvane", "the terminal tab")
time.sleep(1.5)
pane = read()["paneId"]
phone = Phone("phone-a")
if phone.error("terminal.input", {"paneId": pane, "data": b64("echo typed-$((5*5))\r")}) != (403, "pane_send_disabled"):
    fail("phone input went through with typing into panes turned off")
time.sleep(1)
if "typed-25" in read()["text"]:
    fail("the refused input reached the shell")
if "data" not in phone.ok("terminal.scrollback", {"paneId": pane}):
    fail("reading was refused too")
print("phone input refused with typing into panes turned off")
