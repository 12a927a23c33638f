#!/usr/bin/python3
"""The phone's terminal methods over the application's socket, each client standing for one
phone: a mirrored pane's output arrives as events, phone input runs in the shell on screen, a
phone's grid size reaches the shell and shows as the letterboxed pane with its banner, grid
ownership passes between two phones, and the banner gives the size back. Argument: BIN_DIR."""
import base64, json, os, subprocess, sys, time, uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ui_steps import click, fail, must, shoot, title, wait  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from phone_client import Phone, b64  # noqa: E402

BIN = sys.argv[1]


def cli(*args):
    r = subprocess.run([os.path.join(BIN, "orvane-cli"), *args], capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        fail("orvane-cli %s gave %d: %s %s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r.stdout


def snapshot_size(phone, cols, rows):
    s = phone.ok("terminal.snapshot", {"paneId": PANE, "cols": cols, "rows": rows, "historyRows": 10})
    return (s["cols"], s["rows"])


click(must("Plain Terminal", "push button"))
wait(lambda: title() == "Terminal — Orvane", "the terminal tab")
time.sleep(1.5)
PANE = json.loads(cli("terminal", "info", "--json"))["paneId"]

a = Phone("phone-a")
b = Phone("phone-b")
# A socket client stands for a phone from its first phone method on.
b.ok("terminal.themes")

# Parameters: the strict methods name what did not decode, the lenient ones do not.
for method, params, want in [
    ("terminal.subscribe", {}, (400, "missing_params")),
    ("terminal.unsubscribe", {}, (400, "missing_params")),
    ("terminal.unsubscribe", {"paneId": "not-a-pane"}, (400, "missing_params")),
    ("terminal.subscribe", {"paneId": str(uuid.uuid4()).upper()}, (404, "pane_not_found")),
    ("terminal.input", {"paneId": PANE, "data": b64("x") + "\n"}, (400, "invalid_base64")),
    ("terminal.input", {"paneId": str(uuid.uuid4()), "data": b64("x")}, (404, "pane_not_found")),
    ("terminal.scrollback", {"paneId": str(uuid.uuid4())}, (404, "pane_not_found")),
    ("terminal.snapshot", {"paneId": PANE}, (400, "missing_params")),
    ("terminal.themeColors", {"name": "no such theme"}, (404, "theme_not_found")),
    ("terminal.reconnectAgent", {"tabId": str(uuid.uuid4())}, (404, "tab_not_found")),
    ("ai.command", {"paneId": PANE, "query": " \n\t"}, (400, "invalid_query")),
    ("ai.command", {"paneId": PANE, "query": "x" * 2001}, (400, "invalid_query")),
    ("ai.command", {"paneId": str(uuid.uuid4()), "query": "x" * 2000}, (404, "pane_not_found")),
    ("ai.command", {"paneId": PANE, "query": "list files"}, (400, "ai_disabled")),
]:
    got = a.error(method, params)
    if got != want:
        fail("%s %s answered %r, not %r" % (method, params, got, want))
code, message = a.error("terminal.subscribe", {"paneId": "not-a-pane"})
if code != 400 or not message.startswith("invalid_params: "):
    fail("subscribe with a bad pane id answered %r" % ((code, message),))
code, message = a.error("terminal.resize", {"paneId": PANE, "cols": "80", "rows": 20})
if code != 400 or not message.startswith("invalid_params: "):
    fail("resize with text columns answered %r" % ((code, message),))

# Mirroring and typing: the phone's keys run in the shell and its output comes back as events.
if a.ok("terminal.subscribe", {"paneId": PANE}) != {"subscribed": True}:
    fail("subscribe did not answer subscribed")
if a.ok("terminal.subscribe", {"paneId": PANE}) != {"subscribed": True}:
    fail("a second subscribe did not answer subscribed")
if a.ok("terminal.input", {"paneId": PANE, "data": b64("echo phone-$((6*7))\r")}) != {}:
    fail("input did not answer an empty object")
wait(lambda: (a.drain(0.2), "phone-42" in a.output())[1], "the phone's output events to carry phone-42")
chunks = a.named("terminal.output")
if not all(c.get("paneId") == PANE for c in chunks):
    fail("output events of another pane: %r" % chunks[:3])
# One observer however often the phone subscribed: the echo arrives once.
if a.output().count("phone-42") != 1:
    fail("the output arrived %d times" % a.output().count("phone-42"))
wait(lambda: "phone-42" in json.loads(cli("terminal", "read", "--json"))["text"], "the screen to show phone-42")
b.drain(0.5)
flashes = b.named("pane.remoteWriteFlash")
if {"paneId": PANE, "deviceId": "phone-a"} not in flashes:
    fail("the other phone was not told of the write: %r" % flashes)
if b.named("terminal.output"):
    fail("a phone that did not subscribe got output")

out = a.ok("terminal.scrollback", {"paneId": PANE})
if "phone-42" not in base64.b64decode(out["data"]).decode("utf-8", "replace") or "replay" in out:
    fail("scrollback: %r" % out)
hist = a.ok("terminal.scrollback", {"paneId": PANE, "history": True, "tailBytes": 4096})
if set(hist) != {"data", "truncated", "replay", "replayTruncated", "historyStyled"} or \
        "phone-42" not in base64.b64decode(hist["replay"]).decode("utf-8", "replace"):
    fail("history scrollback: %r" % hist)

# The phone's grid: the shell sees its size and the pane shows it letterboxed under a banner.
for cols, rows in [(1, 10), (40, 0)]:
    if a.ok("terminal.resize", {"paneId": PANE, "cols": cols, "rows": rows}) != {}:
        fail("a resize to no grid did not answer an empty object")
if a.ok("terminal.resize", {"paneId": PANE, "cols": 60, "rows": 15}) != {}:
    fail("resize did not answer an empty object")
if snapshot_size(a, 60, 15) != (60, 15):
    fail("the snapshot is not at the phone's size")
snap = a.ok("terminal.snapshot", {"paneId": PANE, "cols": 60, "rows": 15})
if "phone-42" not in base64.b64decode(snap["data"]).decode("utf-8", "replace") or not isinstance(snap["offset"], int):
    fail("snapshot: %r" % {k: v for k, v in snap.items() if k != "data"})
a.ok("terminal.input", {"paneId": PANE, "data": b64("stty size\r")})
wait(lambda: "15 60" in json.loads(cli("terminal", "read", "--json"))["text"], "the shell to see 15 rows of 60")
must("Give this pane its width back", "push button")
shoot("phone-grid-letterboxed")

# A phone of another device is refused while the first watches, and told so once.
b.ok("terminal.subscribe", {"paneId": PANE})
b.events.clear()
if b.ok("terminal.resize", {"paneId": PANE, "cols": 80, "rows": 20}) != {}:
    fail("a refused resize did not answer an empty object")
b.drain(0.3)
if b.named("pane.gridReleased") != [{"paneId": PANE, "reason": "device"}]:
    fail("the refused phone was told %r" % b.named("pane.gridReleased"))
b.ok("terminal.resize", {"paneId": PANE, "cols": 81, "rows": 20})
b.drain(0.3)
if len(b.named("pane.gridReleased")) != 1:
    fail("a second refusal was told again")
if snapshot_size(a, 60, 15) != (60, 15):
    fail("a refused resize changed the grid")
# Subscribing again clears the mark: the next refusal is told again.
b.ok("terminal.subscribe", {"paneId": PANE})
b.ok("terminal.resize", {"paneId": PANE, "cols": 82, "rows": 20})
b.drain(0.3)
if len(b.named("pane.gridReleased")) != 2:
    fail("a fresh subscription was not told of the refusal again")

# A second connection of the first phone's device takes the grid without a word.
a2 = Phone("phone-a")
a2.ok("terminal.subscribe", {"paneId": PANE})
a2.ok("terminal.resize", {"paneId": PANE, "cols": 64, "rows": 16})
a.drain(0.3)
if a.named("pane.gridReleased") or snapshot_size(a2, 64, 16) != (64, 16):
    fail("the same device did not take the grid silently")
b.events.clear()
# When it leaves, the refused phone still watching is handed the grid at the size it asked for.
a2.ok("terminal.unsubscribe", {"paneId": PANE})
if snapshot_size(b, 82, 20) != (82, 20):
    fail("the waiting phone was not handed the grid at its size")
b.drain(0.3)
if b.named("pane.gridReleased"):
    fail("the phone handed the grid was sent an event")

# A forced claim takes the grid from the other device, which is told.
a.ok("terminal.resize", {"paneId": PANE, "cols": 70, "rows": 18, "force": True})
b.drain(0.3)
if b.named("pane.gridReleased") != [{"paneId": PANE, "reason": "device"}] or snapshot_size(a, 70, 18) != (70, 18):
    fail("a forced resize: the displaced phone was told %r" % b.named("pane.gridReleased"))

# The displaced phone asks again; when the owner leaves, it gets the grid at that size.
b.ok("terminal.resize", {"paneId": PANE, "cols": 50, "rows": 12})
if snapshot_size(b, 70, 18) != (70, 18):
    fail("a refused resize changed the grid")
if a.ok("terminal.unsubscribe", {"paneId": PANE}) != {"released": False}:
    fail("unsubscribing while another phone watches released the grid")
if snapshot_size(b, 50, 12) != (50, 12):
    fail("the waiting phone did not get the grid at its size")
shoot("phone-grid-handed-on")

# The user takes the size back from the banner: phones are told, the pane fills its view.
b.events.clear()
click(must("Give this pane its width back", "push button"))
wait(lambda: (b.drain(0.2), {"paneId": PANE, "reason": "mac"} in b.named("pane.gridReleased"))[1],
     "the phones to be told the user took the grid back")
if snapshot_size(b, 50, 12) == (50, 12):
    fail("the pane kept the phone's size")
# Resizes without force are now ignored; a forced one takes it again.
b.ok("terminal.resize", {"paneId": PANE, "cols": 52, "rows": 12})
if snapshot_size(b, 52, 12) == (52, 12):
    fail("a resize without force overrode the user's choice")
shoot("phone-grid-given-back")
b.ok("terminal.resize", {"paneId": PANE, "cols": 52, "rows": 12, "force": True})
if snapshot_size(b, 52, 12) != (52, 12):
    fail("a forced resize did not take the grid back")

# The last watcher leaving gives the grid back to the view, and its output stops.
if b.ok("terminal.unsubscribe", {"paneId": PANE}) != {"released": True}:
    fail("the last watcher leaving did not release the grid")
if snapshot_size(b, 52, 12) == (52, 12):
    fail("the pane kept the phone's size after the last phone left")
a.events.clear()
a.ok("terminal.input", {"paneId": PANE, "data": b64("echo after-$((7*7))\r")})
wait(lambda: "after-49" in json.loads(cli("terminal", "read", "--json"))["text"], "the shell to run the last input")
a.drain(0.5)
if a.named("terminal.output"):
    fail("output after unsubscribing still arrived")

# Themes: the catalogue with the colours in use, and one theme's colours by its exact name.
themes = a.ok("terminal.themes")
if not themes["themes"] or len(themes["current"]["ansi"]) != 16:
    fail("themes: %r" % {k: v for k, v in themes.items() if k != "themes"})
name = themes["themes"][0]["name"]
colors = a.ok("terminal.themeColors", {"name": name})
if colors["name"] != name or len(colors["colors"]["ansi"]) != 16:
    fail("theme colours: %r" % colors)
if name.lower() != name and a.error("terminal.themeColors", {"name": name.lower()}) != (404, "theme_not_found"):
    fail("a theme name in other letter case was found")
tab = json.loads(cli("tab", "list", "--json"))
tab_id = (tab.get("tabs", tab) if isinstance(tab, dict) else tab)[0]["id"]
if a.ok("terminal.reconnectAgent", {"tabId": tab_id}) != {"ok": True}:
    fail("reconnectAgent of the open tab")
print("phone terminal methods: mirrored, typed, sized, handed on and given back the app's own pane")
