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

from socket_client import Client

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import on_own_display, tab_rows, wait_for  # noqa: E402,F401
import app_window  # noqa: E402
from app_window import (app_root, center, check, choose_menu_item, click, click_named, fail, key, log, shot,  # noqa: E402,F401
                        toplevel_of, type_text, wait_find, xdo)

app = None
BIN = ROOT = SHOTS = WORK = None
ENV = {}


def configure(bin_dir, root, env, shots, work):
    global BIN, ROOT, ENV, SHOTS, WORK
    BIN, ROOT, ENV, SHOTS, WORK = bin_dir, root, env, shots, work
    # A refusal of xdotool ends these tests.
    app_window.use(env, lambda: app.pid, shots, settle=0.4, strict=True)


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


def find(name, role=None, exact=True, window=None):
    return app_window.find(name, role, exact=exact, window=window)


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


def choose(combo, downs, window="New Task"):
    """Picks the entry `downs` below the first of the drop-down named `combo`, from the keyboard."""
    click(wait_find(combo, "combo box", window=window))
    time.sleep(0.5)
    key("Home")
    for _ in range(downs):
        key("Down")
    key("Return")
    time.sleep(0.5)
