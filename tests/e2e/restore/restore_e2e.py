#!/usr/bin/python3
"""Lifecycle and restore as a person meets them, on a display of its own: a window with a project
tab split three ways at set ratios and a long coloured scrollback, a tmux session tab, an SSH tab to
a loopback sshd and a tab on a folder that will be removed is killed with SIGKILL and launched
again: every tab, split ratio, folder and the coloured scrollback come back, and the tab whose folder
is gone is a placeholder that says why and keeps its record through a second relaunch. Freezing and
waking a tab prints its scrollback back under the separator rule; pausing a tab stops its counting
loop and resuming continues it.

Usage: restore_e2e.py BIN_DIR [SHOT_DIR]. Controls are found by their accessible names; clicks and
keys are real X events (xdotool)."""
import atexit
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import on_own_display  # noqa: E402

# A display, session bus and accessibility bus of our own, so the test runs beside the others.
on_own_display("ORVANE_RESTORE_E2E_DISPLAY", "orvane-restore-e2e-run-")

import pyatspi  # noqa: E402  (needs the session bus above)

from e2e_support import LoopbackSSHD, Socket, tab_rows, wait_for  # noqa: E402
from ui_steps import windows_of_process  # noqa: E402
import app_window  # noqa: E402
from app_window import app_root, check, click, click_named, fail, log, shot, wait_find, xdo  # noqa: E402,F401

BIN = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(prefix="orvane-restore-e2e-")
SHOTS = sys.argv[2] if len(sys.argv) > 2 else os.path.join(WORK, "shots")
os.makedirs(SHOTS, exist_ok=True)
HOME = os.path.join(WORK, "home")
ROOT = os.path.join(HOME, ".orvane-e2e")
os.makedirs(ROOT)
PROJECT = os.path.join(WORK, "proj")
os.makedirs(os.path.join(PROJECT, "sub"))
DOOMED = os.path.join(WORK, "doomed")
os.makedirs(DOOMED)
ENV = dict(os.environ, HOME=HOME, XDG_CONFIG_HOME=os.path.join(HOME, ".config"), ORVANE_PROFILE="e2e",
           GDK_BACKEND="x11", TMUX_TMPDIR=WORK, GTK_A11Y="atspi", NO_AT_BRIDGE="0", SHELL="/bin/bash",
           WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")

procs = []
cleanups = []
# Controls are placed by the process's first window.
app_window.use(ENV, lambda: app_proc.pid, SHOTS, window_of=lambda acc: window_id())


def teardown():
    # Runs once, also when the setup itself fails: nothing this test started outlives it.
    while cleanups:
        try:
            cleanups.pop()()
        except Exception:
            pass
    while procs:
        try:
            procs.pop().kill()
        except Exception:
            pass
    if os.environ.get("ORVANE_KEEP_E2E") != "1":
        shutil.rmtree(WORK, ignore_errors=True)
    elif cleanups is not None and not getattr(teardown, "done", False):
        print("kept", WORK, flush=True)
    teardown.done = True


atexit.register(teardown)


def type_line(text):
    xdo("type", "--delay", "15", text + "\n")


# ---- Loopback sshd with throw-away keys
sshd = LoopbackSSHD(WORK, cleanups)
procs.append(sshd.process)
SSH_PORT, SSH_DIR, USER = sshd.port, sshd.dir, sshd.user
# The host is a bookmark with its key, so the restored tab logs in with it again.
with open(os.path.join(ROOT, "config.json"), "w") as f:
    json.dump({"orvane.quit.confirm": False, "orvane.window.confirmClose": False,
               "orvane.ssh.bookmarks": [{"id": "6F1C2B9E-3D4A-4B5C-8D6E-7F8091A2B3C4", "name": "loopback",
                                         "host": "127.0.0.1", "user": USER, "port": SSH_PORT,
                                         "authMethod": "key", "identityFile": sshd.key}]}, f)


# ---- tmux on a server of this test only (TMUX_TMPDIR)
subprocess.run(["tmux", "new-session", "-d", "-s", "e2e-restore"], env=ENV, check=True)
cleanups.append(lambda: subprocess.run(["tmux", "kill-server"], env=ENV, stderr=subprocess.DEVNULL))


# ---- The socket, as any client speaks it

def call(method, params=None):
    return Socket(ROOT, "orvane-e2e.sock").call(method, params)


def tabs():
    return tab_rows(call("tab.list")["result"])


def tab_named(name):
    for t in tabs():
        if t["name"] == name:
            return t
    return None


def activate(name):
    call("tab.activate", {"id": tab_named(name)["id"]})
    check(wait_for(lambda: tab_named(name)["active"]), "the %s tab is shown" % name)
    time.sleep(0.5)


def pane_output(pane_id, ansi=True):
    r = call("terminal.read", {"pane_id": pane_id, "source": "output", "keep_ansi": ansi, "max_bytes": 1048576})
    return r.get("result", {}).get("text", "")


def pane_history(pane_id):
    r = call("terminal.read", {"pane_id": pane_id, "source": "history", "max_bytes": 1048576})
    return r.get("result", {}).get("text", "")


# ---- The application and its accessibility tree

app_proc = None


def start_app(log_name):
    global app_proc
    sock = os.path.join(ROOT, "orvane-e2e.sock")
    out = open(os.path.join(WORK, log_name), "w")
    app_proc = subprocess.Popen([os.path.join(BIN, "orvane-app")], env=ENV, stdout=out, stderr=subprocess.STDOUT)
    procs.append(app_proc)
    check(wait_for(lambda: os.path.exists(sock) and window_id() and "session restored" in
                   open(os.path.join(WORK, log_name)).read(), 40), "the main window maps (" + log_name + ")")
    wait_for(lambda: app_root(), 20)
    xdo("windowactivate", "--sync", window_id())


def kill_app():
    app_proc.send_signal(signal.SIGKILL)
    app_proc.wait()


def window_id():
    ids = windows_of_process(app_proc.pid, ENV)
    return ids[0] if ids else None


def window_geometry():
    geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window_id()], env=ENV, capture_output=True,
                         text=True).stdout
    return {k: int(v) for k, v in (line.split("=") for line in geo.split() if "=" in line) if k != "WINDOW"}


def find(name, role=None, exact=True):
    return app_window.find(name, role, exact=exact)


def extents(acc):
    ext = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    g = window_geometry()
    return g["X"] + ext.x, g["Y"] + ext.y, ext.width, ext.height


def pane(i):
    # The pane card on screen: one that has a size (a card being replaced may linger with none).
    def shown():
        root = app_root()
        found = []
        for a in (pyatspi.findAllDescendants(root, lambda a: a.name == "Pane %d" % i) if root else []):
            e = a.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            if e.width > 0 and e.height > 0:
                found.append(a)
        return found[0] if found else None
    a = wait_for(shown, 20)
    if not a:
        fail("no pane card 'Pane %d' on screen" % i)
    return a


def focused_pane_id():
    return call("terminal.info")["result"]["id"]


def focus_pane(i):
    click(pane(i))
    time.sleep(0.3)
    return focused_pane_id()


def styled_lines(text, word):
    # A line whose word is drawn in a colour: an SGR sequence naming red (31, or 38;5;1 / 38;2;...)
    # stands before it on the same line.
    return [l for l in text.splitlines() if word in l and re.search(r"\x1b\[[0-9;]*m", l.split(word)[0])]


def state_of(pid):
    return open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0]


def count():
    try:
        return int(open(os.path.join(WORK, "count.txt")).read().strip() or "0")
    except (OSError, ValueError):
        return -1


COLOUR_LINES = "for i in $(seq 1 400); do printf '\\033[31mred-%03d\\033[0m \\033[1;32mgreen\\033[0m plain\\n' $i; done"

try:
    start_app("first.log")
    wait_find("Plain Terminal", "push button")

    # A project tab split three ways with the keys: side by side, then the right-hand pane stacked.
    call("tab.new", {"path": PROJECT})
    check(wait_for(lambda: tab_named("proj") and tab_named("proj")["active"]), "the project tab opened")
    time.sleep(1.5)
    click(pane(1))
    xdo("key", "--clearmodifiers", "ctrl+shift+d")
    time.sleep(1)
    click(pane(2))
    xdo("key", "--clearmodifiers", "ctrl+shift+alt+d")
    pane(3)
    time.sleep(1.5)
    # The side-by-side divider dragged to about 70 %.
    wait_find("Pane divider, side by side")
    x1, y1, w1, h1 = extents(pane(1))
    x2, _, w2, _ = extents(pane(2))
    # The divider's band lies in the gap between the two cards (the accessible extents of the
    # cards end a few pixels short of where they are drawn: aim at the band's far half).
    x, y = (x1 + w1 + x2) // 2 + 4, y1 + h1 // 2
    target = int((w1 + w2) * 0.7) - w1
    xdo("mousemove", x, y)
    time.sleep(0.2)
    xdo("mousedown", 1)
    for step in range(1, 21):
        xdo("mousemove", x + target * step // 20, y)
        time.sleep(0.03)
    time.sleep(0.1)
    xdo("mouseup", 1)
    time.sleep(1)
    _, _, w1, _ = extents(pane(1))
    _, _, w2, _ = extents(pane(2))
    ratio_before = w1 / float(w1 + w2)
    check(0.62 < ratio_before < 0.78, "the divider stands at about 70 %% (%.2f)" % ratio_before)

    ids = {}
    ids[1] = focus_pane(1)
    type_line(COLOUR_LINES)
    check(wait_for(lambda: "red-400" in pane_history(ids[1])), "pane 1 printed 400 coloured lines")
    ids[3] = focus_pane(3)
    type_line("cd sub && echo in-sub")
    ids[2] = focus_pane(2)
    type_line("echo pane-two-marker")
    check(len(set(ids.values())) == 3, "three panes, three terminals")
    shot("01-project-split")

    # A tmux session tab and an SSH tab, opened from the welcome tab.
    click_named("New Tab")
    click_named("tmux Sessions")
    click_named("Attach e2e-restore")
    check(wait_for(lambda: tab_named("e2e-restore")), "the tmux session opened in a tab")
    time.sleep(1)
    type_line("echo tmux-before-crash")
    click_named("New Tab")
    click_named("SSH Quick Connect")
    click(wait_find("Host", "text"))
    xdo("type", "--delay", "15", "%s@127.0.0.1:%d" % (USER, SSH_PORT))
    click(wait_find("Identity file (optional)", "text"))
    xdo("type", "--delay", "15", os.path.join(SSH_DIR, "user"))
    click_named("Connect")
    ssh_name = "%s@127.0.0.1" % USER
    check(wait_for(lambda: tab_named(ssh_name)), "the SSH tab opened")
    time.sleep(3)
    ssh_pane = focused_pane_id()
    type_line("echo ssh-$((40+2))-before-crash")
    check(wait_for(lambda: "ssh-42-before-crash" in pane_history(ssh_pane), 30), "the SSH pane runs over ssh")

    # A tab on a folder that is removed while the application is down.
    call("tab.new", {"path": DOOMED})
    check(wait_for(lambda: tab_named("doomed")), "the doomed folder opened in a tab")
    activate("proj")
    before = [(t["name"], t["kind"]) for t in tabs()]
    # Last, the window is moved, to see it come back there (sheets open at the screen's corner,
    # so this comes after them). Without a window manager GTK keeps its own size, so the size is
    # seen to come back unchanged.
    xdo("windowmove", window_id(), 40, 30)
    time.sleep(1)
    g0 = window_geometry()

    # The scrollback is checkpointed a few seconds after the output; then the crash.
    time.sleep(5)
    shot("02-before-crash")
    kill_app()
    shutil.rmtree(DOOMED)

    start_app("second.log")
    after = wait_for(lambda: [(t["name"], t["kind"]) for t in tabs()] if len(tabs()) >= len(before) else None, 20)
    check(after == before, "every tab is back, in order: %s" % after)
    check(tab_named("proj")["active"], "the tab that was shown is shown again")
    g1 = window_geometry()
    check(wait_for(lambda: window_geometry() == g0, 5), "the window has its size and place again: %s, was %s"
          % (window_geometry(), g0))
    pane(3)

    def ratio():
        _, _, a, _ = extents(pane(1))
        _, _, b, _ = extents(pane(2))
        return a / float(a + b) if a > 0 and b > 0 else None
    ratio_after = wait_for(lambda: (lambda r: r if r and abs(r - ratio_before) < 0.03 else None)(ratio()), 10)
    check(ratio_after, "the split ratio is back (%s, was %.2f)" % (ratio(), ratio_before))
    out1 = wait_for(lambda: (lambda t: t if "red-400" in t and "\u2014\u2014 frozen" in t else None)(pane_output(ids[1])), 20)
    check(out1, "pane 1 prints its scrollback back, then the rule")
    red = styled_lines(out1, "red-250")
    check(red and re.search(r"\x1b\[[0-9;]*(31|38;5;1|38;2;\d+;0;0)[0-9;]*m", red[0]),
          "the replayed lines keep their colour: %r" % (red[:1],))
    check(wait_for(lambda: "pane-two-marker" in pane_history(ids[2]), 10), "pane 2's scrollback is back")
    shot("03-relaunched-project")
    # Each pane has a shell again, in its folder.
    focus_pane(1)
    type_line("pwd > %s/pwd1.txt" % WORK)
    check(wait_for(lambda: open(os.path.join(WORK, "pwd1.txt")).read().strip() == PROJECT),
          "pane 1's new shell runs in the project folder")
    focus_pane(3)
    type_line("pwd > %s/pwd3.txt" % WORK)
    pwd3 = wait_for(lambda: open(os.path.join(WORK, "pwd3.txt")).read().strip())
    log("pane 3 came back in", pwd3)

    activate("e2e-restore")
    check(wait_for(lambda: subprocess.run(["tmux", "list-clients", "-t", "e2e-restore"], env=ENV,
                                          capture_output=True, text=True).stdout.strip()),
          "the tmux tab attaches to its session again")
    shot("04-relaunched-tmux")
    activate(ssh_name)
    ssh_after = focused_pane_id()
    check(wait_for(lambda: "ssh-42-before-crash" in pane_output(ssh_after), 20),
          "the SSH pane prints its scrollback back")
    type_line("echo again-$SSH_CONNECTION")
    check(wait_for(lambda: "again-127.0.0.1" in pane_history(ssh_after), 30), "and connects to its host again")
    shot("05-relaunched-ssh")

    activate("doomed")
    check(tab_named("doomed")["hibernation"] == "frozen", "the tab whose folder is gone is a placeholder")
    wait_find("doomed could not be restored", "label")
    wait_find("The folder %s no longer exists." % DOOMED, "label", exact=False)
    shot("06-placeholder")
    kill_app()

    # A second relaunch keeps the record; with the folder back, Wake opens it.
    os.makedirs(DOOMED)
    start_app("third.log")
    check(tab_named("doomed") is not None, "the placeholder's record survived a second relaunch")
    activate("doomed")
    if tab_named("doomed")["hibernation"] != "live":
        click_named("Wake")
    check(wait_for(lambda: tab_named("doomed")["hibernation"] == "live"), "the folder's tab is live again")

    # Freeze and wake: the scrollback comes back under the rule.
    activate("proj")
    pane(3)
    time.sleep(1.5)
    p2 = focus_pane(2)
    type_line("echo $((1000+234))-frozen-marker")
    check(wait_for(lambda: "1234-frozen-marker" in pane_history(p2)), "a marker is printed before freezing")
    call("tab.freeze", {"id": tab_named("proj")["id"]})
    check(wait_for(lambda: tab_named("proj")["hibernation"] == "frozen"), "the tab freezes")
    wait_find("proj is frozen", "label")
    frozen_dir = os.path.join(ROOT, "frozen", tab_named("proj")["id"])
    check(os.path.isdir(frozen_dir) and len(os.listdir(frozen_dir)) == 3, "each pane's scrollback is kept on disk")
    shot("07-frozen")
    click_named("Wake")
    check(wait_for(lambda: tab_named("proj")["hibernation"] == "live"), "Wake wakes the tab")
    pane(3)
    woken = wait_for(lambda: (lambda t: t if "1234-frozen-marker" in t and "\u2014\u2014 frozen" in t else None)(
        pane_history(p2)), 20)
    check(woken and woken.index("1234-frozen-marker") < woken.rindex("\u2014\u2014 frozen"),
          "the woken pane shows its scrollback, then the rule")
    check(wait_for(lambda: not os.listdir(frozen_dir) if os.path.isdir(frozen_dir) else True),
          "the replayed files are removed")
    shot("08-woken")

    # Pause and resume a counting loop.
    focus_pane(1)
    type_line("i=0; while :; do i=$((i+1)); echo $i > %s/count.txt; sleep 0.1; done" % WORK)
    check(wait_for(lambda: count() > 5), "the loop counts")
    r = call("tab.pause", {"id": tab_named("proj")["id"]})
    check(any(e["id"] == tab_named("proj")["id"] and e["state"] == "paused" for e in r["result"]["tabs"]),
          "the socket pauses the tab")
    wait_find("proj is paused", "label")
    ledger = json.load(open(os.path.join(ROOT, "paused", "processes.json")))
    check([e for e in ledger["entries"] if e["tabID"] == tab_named("proj")["id"]],
          "the paused-process ledger names the tab")
    time.sleep(0.5)
    n = count()
    time.sleep(1.5)
    check(count() == n, "the count stands still while paused (%d)" % n)
    shot("09-paused")
    click_named("Resume")
    check(wait_for(lambda: count() > n + 3), "resuming continues the count")
    xdo("key", "ctrl+c")
    log("PASS")
finally:
    teardown()
