"""Driving the running application's main window as a person does, for the projects tests:
controls found through AT-SPI by their accessible names, real clicks and keys through xdotool,
screenshots taken from the root window. configure() names the binaries, storage root,
environment and shot folder; start_app() starts orvane-app with them."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

from socket_client import Client

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import on_own_display, tab_rows, wait_for  # noqa: E402,F401
import ui_steps  # noqa: E402

app = None
BIN = ROOT = SHOTS = WORK = None
ENV = {}


def configure(bin_dir, root, env, shots, work):
    global BIN, ROOT, ENV, SHOTS, WORK
    BIN, ROOT, ENV, SHOTS, WORK = bin_dir, root, env, shots, work


def prepare(prefix, **extra_env):
    """A throw-away home with the application's storage root (no quit or close questions), the
    environment the application runs with, and the shot folder; configures this driver with them.
    Answers (WORK, HOME, ROOT, ENV)."""
    bin_dir = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix=prefix)
    shots = sys.argv[2] if len(sys.argv) > 2 else os.path.join(work, "shots")
    os.makedirs(shots, exist_ok=True)
    home = os.path.join(work, "home")
    root = os.path.join(home, ".orvane-e2e")
    os.makedirs(root)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), ORVANE_PROFILE="e2e",
               GDK_BACKEND="x11", GTK_A11Y="atspi", NO_AT_BRIDGE="0", **extra_env)
    env.pop("TMUX", None)
    with open(os.path.join(root, "config.json"), "w") as f:
        json.dump({"orvane.quit.confirm": False, "orvane.window.confirmClose": False}, f)
    configure(bin_dir, root, env, shots, work)
    return work, home, root, env


def git(cwd, *args):
    return subprocess.run(["git", "-c", "user.email=t@example.org", "-c", "user.name=T"] + list(args), cwd=cwd,
                          capture_output=True, text=True, env=ENV)


def log(*a):
    print(*a, flush=True)


def shot(name):
    path = os.path.join(SHOTS, name + ".png")
    subprocess.run(["import", "-window", "root", path], env=ENV, stderr=subprocess.DEVNULL)
    return path


def fail(msg):
    shot("failure")
    log("FAIL:", msg)
    raise SystemExit(1)


def check(cond, msg):
    if not cond:
        fail(msg)
    log("ok:", msg)


def xdo(*args):
    ui_steps.xdo(*[str(a) for a in args])


def key(*keys):
    xdo("key", "--clearmodifiers", *keys)


def type_text(text):
    xdo("type", "--delay", "20", text)


def app_root():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        try:
            if a and a.get_process_id() == app.pid:
                return a
        except Exception:
            continue
    return None


def showing(a):
    p = a
    while p is not None and p.getRoleName() != "application":
        if not p.getState().contains(pyatspi.STATE_VISIBLE):
            return False
        p = p.parent
    return True


def find(name, role=None, exact=True, window=None):
    root = app_root()
    if root is None:
        return None
    if window:
        root = next((w for w in (root.getChildAtIndex(i) for i in range(root.childCount))
                     if w and w.name == window and showing(w)), None)
        if root is None:
            return None

    def match(a):
        try:
            n = a.name or ""
            return (not role or a.getRoleName() == role) and (n == name if exact else name in n) and showing(a)
        except Exception:
            return False
    return pyatspi.findDescendant(root, match)


def wait_find(name, role=None, timeout=20, exact=True, window=None):
    a = wait_for(lambda: find(name, role, exact, window), timeout)
    if not a:
        fail("no control named %r (%s)" % (name, role))
    return a


def toplevel_of(acc):
    a = acc
    while a.parent is not None and a.parent.getRoleName() != "application":
        a = a.parent
    return a


def center(acc):
    # Extents are relative to the toplevel; the X window of that title gives its place.
    ext = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    title = toplevel_of(acc).name
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)], env=ENV,
                         capture_output=True, text=True).stdout.split()
    wid = ids[0]
    for i in ids:
        if subprocess.run(["xdotool", "getwindowname", i], env=ENV, capture_output=True,
                          text=True).stdout.strip() == title:
            wid = i
    geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=ENV, capture_output=True,
                         text=True).stdout
    vals = dict(line.split("=") for line in geo.split() if "=" in line)
    return int(vals["X"]) + ext.x + ext.width // 2, int(vals["Y"]) + ext.y + ext.height // 2


def click(acc, button=1):
    x, y = center(acc)
    xdo("mousemove", x, y)
    time.sleep(0.15)
    xdo("click", button)
    time.sleep(0.4)


def click_named(name, role="push button", timeout=20):
    click(wait_find(name, role, timeout))


def choose_menu_item(name):
    # A popover menu's items are chosen with the keys, as by a person who opened it.
    item = wait_find(name, "menu item")
    menu = item.parent
    while menu is not None and menu.getRoleName() != "menu":
        menu = menu.parent
    names = []

    def collect(a):
        for i in range(a.childCount):
            c = a.getChildAtIndex(i)
            if c.getRoleName() == "menu item":
                st = c.getState()
                if st.contains(pyatspi.STATE_VISIBLE) and st.contains(pyatspi.STATE_SENSITIVE):
                    names.append(c.name)
            else:
                collect(c)
    collect(menu)
    xdo("mousemove", 1580, 980)
    time.sleep(0.3)
    for _ in range(names.index(name)):
        key("Down")
        time.sleep(0.05)
    key("Return")
    time.sleep(0.4)


def focus_main():
    # No window manager here: the main window is given the keyboard focus directly.
    wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "--name", "Orvane"], env=ENV,
                         capture_output=True, text=True).stdout.split()[0]
    xdo("windowfocus", "--sync", wid)
    time.sleep(0.3)


def palette(text):
    focus_main()
    key("ctrl+shift+p")
    time.sleep(0.6)
    type_text(text)
    time.sleep(0.4)
    key("Return")
    time.sleep(0.6)


def tabs():
    return tab_rows(Client(ROOT).result("tab.list"))


def tab_named(name):
    return next((t for t in tabs() if t["name"] == name), None)


def tasks():
    return Client(ROOT).result("task.list", {"all": True})


def task_titled(title):
    return next((t for t in tasks() if t["title"] == title), None)


def cli(*args):
    r = subprocess.run([os.path.join(BIN, "orvane-cli")] + list(args), env=ENV, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def start_app():
    global app
    app = subprocess.Popen([os.path.join(BIN, "orvane-app")], env=ENV, stdout=open(os.path.join(WORK, "app.log"), "a"),
                           stderr=subprocess.STDOUT)
    check(wait_for(lambda: Client(ROOT) and app_root(), 40), "the main window is up")




def finish():
    """Ends the application and removes the throw-away home, unless ORVANE_KEEP_E2E=1 keeps it."""
    if app:
        app.kill()
        app.wait()
    if os.environ.get("ORVANE_KEEP_E2E") != "1":
        shutil.rmtree(WORK, ignore_errors=True)
    else:
        log("kept", WORK)
