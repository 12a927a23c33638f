#!/usr/bin/python3
"""The main window as a person uses it, on a display of its own: from the welcome tab open a
plain terminal, a project folder, a web tab on a loopback page, a tmux session tab and an SSH tab
to a loopback sshd; switch, rename, pin, freeze and wake, pause and resume, and close with the
confirmation, from the tab strip, the menu, the command palette and the keyboard. orvane-cli and a
socket client see each change. A SIGKILL and a relaunch show the recovery banner and every tab.

Usage: window_e2e.py BIN_DIR [SHOT_DIR]. Controls are found by their accessible names; clicks and
keys are real X events (xdotool)."""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import http.server

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import on_own_display  # noqa: E402

# A display, session bus and accessibility bus of our own, so the test runs beside the others.
on_own_display("ORVANE_WINDOW_E2E_DISPLAY", "orvane-window-e2e-run-")

import pyatspi  # noqa: E402  (needs the session bus above)

import e2e_support  # noqa: E402
from e2e_support import LoopbackSSHD, tab_rows, wait_for  # noqa: E402
from ui_steps import windows_of_process  # noqa: E402
import app_window  # noqa: E402
from app_window import (app_root, check, choose_menu_item, click, click_named, key, log, shot, toplevel,  # noqa: E402
                        type_text, wait_find, xdo)

BIN = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(prefix="orvane-window-e2e-")
SHOTS = sys.argv[2] if len(sys.argv) > 2 else os.path.join(WORK, "shots")
os.makedirs(SHOTS, exist_ok=True)
HOME = os.path.join(WORK, "home")
ROOT = os.path.join(HOME, ".orvane-e2e")
os.makedirs(ROOT)
PROJECT = os.path.join(WORK, "proj")
os.makedirs(PROJECT)
ENV = dict(os.environ, HOME=HOME, XDG_CONFIG_HOME=os.path.join(HOME, ".config"), ORVANE_PROFILE="e2e",
           GDK_BACKEND="x11", TMUX_TMPDIR=WORK, GTK_A11Y="atspi", NO_AT_BRIDGE="0",
           WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")
with open(os.path.join(ROOT, "config.json"), "w") as f:
    json.dump({"orvane.quit.confirm": False, "orvane.window.confirmClose": False}, f)

procs = []
# A failure also writes the accessibility tree down (fail below).
app_window.use(ENV, lambda: app_proc.pid, SHOTS, fail=lambda msg: fail(msg))
failures = []
cleanups = []


def dump(a, depth=0, out=None):
    out = out if out is not None else []
    try:
        out.append("  " * depth + "%s %r" % (a.getRoleName(), a.name))
        for i in range(a.childCount):
            dump(a.getChildAtIndex(i), depth + 1, out)
    except Exception as e:
        out.append("  " * depth + "? " + str(e))
    return out


def fail(msg):
    shot("failure")
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        with open(os.path.join(WORK, "tree.txt"), "w") as f:
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                f.write("\n".join(dump(a)) + "\n")
        r = app_root()
        log("root:", r)
        if r:
            b = pyatspi.findDescendant(r, lambda a: a.name == "Open Project")
            log("plain find:", b, b and b.getRoleName(), b and b.getState().getStates())
    except Exception as e:
        log("no tree:", e)
    log("FAIL:", msg)
    raise SystemExit(1)


# ---- Loopback web page

class Page(http.server.BaseHTTPRequestHandler):
    hits = []

    def do_GET(self):
        Page.hits.append(self.path)
        body = b"<html><head><title>Loopback Page</title></head><body><h1>Served on loopback</h1></body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *a):
        pass


httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
threading.Thread(target=httpd.serve_forever, daemon=True).start()
PAGE_URL = "http://127.0.0.1:%d/page" % httpd.server_address[1]


# ---- Loopback sshd with throw-away keys

sshd = LoopbackSSHD(WORK, cleanups)
procs.append(sshd.process)
SSH_PORT, SSH_DIR, USER = sshd.port, sshd.dir, sshd.user

# ---- tmux on a server of this test only (TMUX_TMPDIR)
subprocess.run(["tmux", "new-session", "-d", "-s", "e2e-work"], env=ENV, check=True)
cleanups.append(lambda: subprocess.run(["tmux", "kill-server"], env=ENV, stderr=subprocess.DEVNULL))


# ---- The socket, as any client speaks it

def Socket():
    return e2e_support.Socket(ROOT, "orvane-e2e.sock")


def tabs():
    return tab_rows(Socket().call("tab.list")["result"])


def tab_named(name):
    for t in tabs():
        if t["name"] == name:
            return t
    return None


# ---- The application and its accessibility tree

app_proc = None


def start_app(log_name):
    global app_proc
    out = open(os.path.join(WORK, log_name), "w")
    app_proc = subprocess.Popen([os.path.join(BIN, "orvane-app")], env=ENV, stdout=out, stderr=subprocess.STDOUT)
    procs.append(app_proc)
    check(wait_for(lambda: os.path.exists(os.path.join(ROOT, "orvane-e2e.sock")) and window_id(), 40),
          "the main window maps (" + log_name + ")")
    wait_for(lambda: app_root(), 20)


def window_id():
    ids = windows_of_process(app_proc.pid, ENV)
    return ids[0] if ids else None


def focus_window():
    wid = window_id()
    xdo("windowactivate", "--sync", wid)
    xdo("windowfocus", "--sync", wid)


def file_has(path, text, timeout=20):
    return wait_for(lambda: os.path.exists(path) and text in open(path).read(), timeout)


def new_welcome_tab():
    click_named("New Tab")
    wait_find("Plain Terminal", "push button")


# ---- The run

events_out = open(os.path.join(WORK, "events.jsonl"), "w")
try:
    start_app("first.log")
    subscriber = subprocess.Popen([os.path.join(BIN, "orvane-cli"), "event", "subscribe", "tab.*", "--json"],
                                  env=ENV, stdout=events_out, stderr=subprocess.STDOUT)
    procs.append(subscriber)
    time.sleep(0.5)
    focus_window()
    wait_find("Open Project", "push button")
    shot("01-welcome")

    # Plain terminal from the welcome tab: a shell that runs what is typed.
    click_named("Plain Terminal")
    check(wait_for(lambda: tab_named("Terminal")), "the welcome tab became a plain terminal tab")
    time.sleep(1.5)
    type_text("echo plain-$((6*7)) > %s/plain.txt\n" % WORK)
    check(file_has(os.path.join(WORK, "plain.txt"), "plain-42"), "the plain terminal runs what is typed")
    shot("02-plain-terminal")

    # A project folder through the folder picker.
    new_welcome_tab()
    click_named("Open Project")
    time.sleep(1.5)
    key("ctrl+l")
    type_text(PROJECT)
    time.sleep(0.8)
    click_named("Open", "label")
    check(wait_for(lambda: tab_named("proj")), "the project folder opened in a tab")
    time.sleep(1.5)
    type_text("pwd > %s/proj.txt\n" % WORK)
    check(file_has(os.path.join(WORK, "proj.txt"), PROJECT), "the project tab's shell starts in the folder")
    shot("03-project")

    # A web tab on a loopback page: the page is fetched and names the tab.
    new_welcome_tab()
    click_named("New Web Tab")
    address = wait_find("Address", "text")
    click(address)
    type_text(PAGE_URL)
    key("Return")
    check(wait_for(lambda: "/page" in Page.hits, 30), "the web tab fetched the loopback page")
    check(wait_for(lambda: tab_named("Loopback Page"), 30), "the page's title names the web tab")
    shot("04-web")

    # A tmux session tab attaches a real client.
    new_welcome_tab()
    click_named("tmux Sessions")
    click_named("Attach e2e-work")
    check(wait_for(lambda: tab_named("e2e-work")), "the tmux session opened in a tab")
    clients = wait_for(lambda: subprocess.run(["tmux", "list-clients", "-t", "e2e-work"], env=ENV,
                                              capture_output=True, text=True).stdout.strip(), 20)
    check(clients, "a tmux client is attached to e2e-work")
    time.sleep(1)
    type_text("echo in-tmux-$TMUX_PANE > %s/tmux.txt\n" % WORK)
    check(file_has(os.path.join(WORK, "tmux.txt"), "in-tmux-%"), "what is typed runs inside tmux")
    shot("05-tmux")


    # An SSH tab to the loopback sshd.
    new_welcome_tab()
    click_named("SSH Quick Connect")
    host = wait_find("Host", "text")
    click(host)
    type_text("%s@127.0.0.1:%d" % (USER, SSH_PORT))
    click(wait_find("Identity file (optional)", "text"))
    type_text(os.path.join(SSH_DIR, "user"))
    click_named("Connect")
    check(wait_for(lambda: tab_named("%s@127.0.0.1" % USER)), "the SSH tab opened")
    # A new host key is accepted on first use, so the shell comes up without a question.
    time.sleep(3)
    shot("06-ssh-connected")
    type_text("echo $SSH_CONNECTION > %s/ssh.txt\n" % WORK)
    check(file_has(os.path.join(WORK, "ssh.txt"), "127.0.0.1", 30), "the SSH tab's shell runs over ssh")
    shot("07-ssh")

    # Switching: a click on a tab, Alt+number and Ctrl+Page Down.
    click_named("Terminal", "push button")
    check(wait_for(lambda: tab_named("Terminal")["active"]), "a click on a tab switches to it")
    key("alt+2")
    check(wait_for(lambda: tab_named("proj")["active"]), "Alt+2 switches to the second tab")
    key("ctrl+Next")
    check(wait_for(lambda: tab_named("Loopback Page")["active"]), "Ctrl+Page Down goes to the next tab")

    # Renaming from the tab's menu (right click).
    click(wait_find("proj", "push button"), button=3)
    time.sleep(0.5)
    choose_menu_item("Rename Tab…")
    click(wait_find("Tab name", "text"))
    key("ctrl+a")
    type_text("renamed-proj")
    key("Return")
    check(wait_for(lambda: tab_named("renamed-proj")), "the tab menu renames the tab")
    shot("08-renamed")

    # Pinning the web tab from the command palette.
    click_named("Loopback Page", "push button")
    key("ctrl+shift+p")
    time.sleep(0.8)
    type_text("Tab: Pin")
    time.sleep(0.5)
    key("Return")
    check(wait_for(lambda: tab_named("Loopback Page")["pinned"]), "the palette pins the web tab")
    check(tabs()[0]["name"] == "Loopback Page", "the pinned tab stands first")
    shot("09-pinned")
    r = Socket().call("tab.close", {"id": tab_named("Loopback Page")["id"]})
    check("error" in r and tab_named("Loopback Page"), "closing a pinned tab through the socket is refused and it stays")
    active = [t["id"] for t in tabs() if t["active"]]
    r = Socket().call("tab.activate", {"id": "00000000-0000-4000-8000-000000000000"})
    check("error" in r and [t["id"] for t in tabs() if t["active"]] == active,
          "activating an id that names no tab is refused and changes nothing")

    # Freezing and waking the plain terminal from the menu bar.
    click_named("Terminal", "push button")
    click_named("Terminal", "menu item")
    choose_menu_item("Freeze Tab")
    check(wait_for(lambda: tab_named("Terminal")["hibernation"] == "frozen"), "the menu freezes the tab")
    wait_find("Terminal is frozen", "label")
    shot("10-frozen")
    click_named("Wake")
    check(wait_for(lambda: tab_named("Terminal")["hibernation"] == "live"), "the Wake button wakes the tab")
    time.sleep(1.5)
    type_text("echo woken > %s/woken.txt\n" % WORK)
    check(file_has(os.path.join(WORK, "woken.txt"), "woken"), "the woken tab has a running shell again")

    # Pausing and resuming the project tab through the socket and the cover's button.
    proj = tab_named("renamed-proj")
    click_named("renamed-proj", "push button")
    time.sleep(0.5)
    type_text("sleep 300\n")
    time.sleep(1)
    r = Socket().call("tab.pause", {"id": proj["id"]})
    check([e["state"] for e in r["result"]["tabs"] if e["id"] == proj["id"]] == ["paused"],
          "the socket pauses the project tab")
    sleeper = subprocess.run(["pgrep", "-f", "^sleep 300$"], capture_output=True, text=True).stdout.split()
    check(sleeper and open("/proc/%s/stat" % sleeper[0]).read().rsplit(")", 1)[1].split()[0] == "T",
          "the paused tab's job is stopped")
    wait_find("renamed-proj is paused", "label")
    shot("11-paused")
    click_named("Resume")
    check(wait_for(lambda: tab_named("renamed-proj")["hibernation"] == "live"), "Resume continues the tab")
    check(open("/proc/%s/stat" % sleeper[0]).read().rsplit(")", 1)[1].split()[0] != "T", "its job runs again")
    key("ctrl+c")

    # The tmux session beside the project tab's shell, from the keyboard: no new tab.
    count = len(tabs())
    key("ctrl+shift+e")
    click_named("Open in a new tab", "check box")
    click_named("Attach e2e-work")
    two = wait_for(lambda: len(subprocess.run(["tmux", "list-clients", "-t", "e2e-work"], env=ENV,
                                              capture_output=True, text=True).stdout.split("\n")) > 2, 20)
    check(two, "a second tmux client attached from a pane of the project tab")
    check(len(tabs()) == count and tab_named("renamed-proj").get("active"),
          "no tab was added and the project tab stays shown")
    shot("11b-tmux-beside")

    # Closing with the confirmation: Cancel keeps the tab, Close closes it.
    n = len(tabs())
    click_named("Close e2e-work")
    click(wait_find("Cancel", "push button", window="Close tab?"))
    check(wait_for(lambda: not toplevel("Close tab?")) and len(tabs()) == n, "Cancel keeps the tab")
    click_named("Close e2e-work")
    shot("12-close-confirm")
    click(wait_find("Close", "push button", window="Close tab?"))
    check(wait_for(lambda: len(tabs()) == n - 1 and not tab_named("e2e-work")), "Close closes the tab")

    # orvane-cli saw the changes.
    time.sleep(1)
    events = [json.loads(line) for line in open(os.path.join(WORK, "events.jsonl")) if line.startswith("{")]
    names = [e.get("method") for e in events]
    for wanted in ("tab.created", "tab.activated", "tab.renamed", "tab.pinned", "tab.frozen", "tab.woken",
                   "tab.paused", "tab.resumed", "tab.closed"):
        check(wanted in names, "orvane-cli event subscribe saw " + wanted)
    r = subprocess.run([os.path.join(BIN, "orvane-cli"), "browse", PAGE_URL + "?cli", "--json"], env=ENV,
                       capture_output=True, text=True)
    check(r.returncode == 0 and wait_for(lambda: "/page?cli" in Page.hits, 30), "orvane-cli browse opens a web tab")

    # A SIGKILL, then a relaunch: the recovery banner and every tab.
    wait_for(lambda: [t for t in tabs() if t["name"] == "Loopback Page" and not t["pinned"]], 20)
    # The crash comes right after a change, before the store's checkpoint: only its log has it.
    # A save is written a moment after the change (the store's queue appends it to the log), so the
    # kill waits until the log holds the new name instead of racing that write.
    term = tab_named("Terminal")
    Socket().call("tab.rename", {"id": term["id"], "name": "last-change"})
    before = sorted(t["name"] for t in tabs())

    def logged(name):
        for wal in glob.glob(os.path.join(ROOT, "windows", "*", "wal.log")):
            with open(wal, encoding="utf-8", errors="replace") as f:
                if json.dumps(name) in f.read():
                    return True
        return False
    check(wait_for(lambda: logged("last-change"), 10, 0.02), "the rename reaches the window's session log")
    app_proc.send_signal(signal.SIGKILL)
    app_proc.wait()
    subscriber.kill()
    start_app("second.log")
    focus_window()
    wait_find("Recovered window from previous session", "label", timeout=15)
    shot("13-recovered")
    after = wait_for(lambda: sorted(t["name"] for t in tabs()) if len(tabs()) >= len(before) else None, 20)
    check(after == before, "every tab is back after the crash: %s" % after)
    check(tab_named("Loopback Page")["pinned"], "the pinned tab is still pinned")
    log("PASS")
finally:
    for c in cleanups:
        try:
            c()
        except Exception:
            pass
    for p in reversed(procs):
        try:
            p.kill()
        except Exception:
            pass
    httpd.shutdown()
    if os.environ.get("ORVANE_KEEP_E2E") != "1":
        shutil.rmtree(WORK, ignore_errors=True)
    else:
        log("kept", WORK)
