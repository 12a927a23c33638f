#!/usr/bin/python3
"""The agent state badge on a terminal pane of the real main window: a stand-in agent started in
the pane runs the installed hooks with captured payloads, and the badge on the pane follows it
through idle, working, waiting and finished, and goes when the agent ends. The agent's request
reaches phones (socket clients standing for them) as an event and in their list of missed
notifications until each acknowledges it. Argument: BIN_DIR."""
import os, shutil, subprocess, sys, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from ui_steps import click, fail, find, must, shoot, title, wait, xdo  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "terminal"))
from phone_client import Phone  # noqa: E402

BIN = sys.argv[1]
FIXTURES = os.path.normpath(os.path.join(HERE, "..", "..", "..", "notify", "fixtures"))
STATES = ("Agent idle", "Agent working", "Agent waiting", "Agent finished")

# The stand-in goes where the login shell finds the user's own programs, as an installed agent does.
local_bin = os.path.join(os.environ["HOME"], ".local", "bin")
os.makedirs(local_bin, exist_ok=True)
shutil.copy(os.path.join(HERE, "stand-in-claude"), os.path.join(local_bin, "claude"))


def screen():
    r = subprocess.run([os.path.join(BIN, "orvane-cli"), "terminal", "read"], capture_output=True, text=True,
                       timeout=30)
    return r.stdout


def badge():
    return next((name for name in STATES if find(name)), None)


def step(line, want):
    xdo("type", "--delay", "20", line + "\n")
    wait(lambda: badge() == want, "the pane's badge to say %r (it says %r)" % (want, badge()), timeout=15)


click(must("Plain Terminal", "push button"))
wait(lambda: title() == "Terminal — Orvane", "the terminal tab")
wait(lambda: screen().rstrip().endswith(("#", "$")), "the shell's prompt", timeout=20)
if badge():
    fail("a shell pane shows an agent badge: %r" % badge())
xdo("type", "--delay", "20", "export AGENT_FIXTURES=%s; claude\n" % FIXTURES)
wait(lambda: "stand-in up" in screen(), "the stand-in agent to start", timeout=20)
wait(lambda: badge() == "Agent idle", "the badge of the agent that started", timeout=15)
shoot("badge-idle")
step("prompt", "Agent working")
shoot("badge-working")
phone, other, unpaired = Phone("phone-a"), Phone("phone-b"), Phone(None)
for p in (phone, other, unpaired):
    p.ok("notify.list")
step("ask", "Agent waiting")
shoot("badge-waiting")

# The request reaches the phones, titled by its tab.
wait(lambda: (phone.drain(0.2), phone.named("ai.notification"))[1], "the phone's notification event")
event = phone.named("ai.notification")[0]
if event["title"] != "Terminal" or event["source"] != "claude" or not event["body"] or "tabId" not in event:
    fail("the notification event: %r" % event)
missed = phone.ok("notify.list")["notifications"]
if [n["id"] for n in missed] != [event["id"]]:
    fail("notify.list: %r" % missed)
if unpaired.ok("notify.list")["notifications"]:
    fail("a connection with no paired device was given the stored notifications")
phone.ok("notify.ack", {"notificationId": event["id"]})
if phone.ok("notify.list")["notifications"] or len(other.ok("notify.list")["notifications"]) != 1:
    fail("an acknowledged notification was still listed, or gone for the other phone too")
for method, params in [("notify.ack", {"notificationId": "not-an-id"}),
                       ("notify.registerPush", {"token": "ExponentPushToken[x]"})]:
    if phone.error(method, params) != (400, "missing_params"):
        fail("%s %r was not refused" % (method, params))
step("prompt", "Agent working")
step("stop", "Agent finished")
shoot("badge-finished")
xdo("type", "--delay", "20", "quit\n")
wait(lambda: badge() is None, "the badge to go with the agent", timeout=15)
shoot("badge-gone")
print("pane badge: followed the agent through idle, working, waiting and finished, and went with it")
