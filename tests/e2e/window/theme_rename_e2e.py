#!/usr/bin/python3
"""Two things a person sees in the main window, on a display of its own: a terminal theme
changed while a tab is in the background shows in that tab when the user goes back to it, and a
drawing tab is renamed through its "Rename Drawing" sheet (a name that is taken is refused and
replaces nothing; a free one renames the file and the tab).

Usage: theme_rename_e2e.py BIN_DIR [SHOT_DIR]. Controls are found by their accessible names;
clicks and keys are real X events (xdotool); colours are read from screenshots."""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import on_own_display  # noqa: E402

on_own_display("ORVANE_THEME_RENAME_E2E_DISPLAY", "orvane-theme-rename-e2e-run-")

import e2e_support  # noqa: E402
from e2e_support import tab_rows, wait_for  # noqa: E402
from ui_steps import windows_of_process  # noqa: E402
import app_window  # noqa: E402
from app_window import (app_root, check, choose_menu_item, click, click_named, find, key, log, shot, type_text,  # noqa: E402
                        wait_find, xdo)

BIN = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(prefix="orvane-theme-rename-e2e-")
SHOTS = sys.argv[2] if len(sys.argv) > 2 else os.path.join(WORK, "shots")
os.makedirs(SHOTS, exist_ok=True)
HOME = os.path.join(WORK, "home")
ROOT = os.path.join(HOME, ".orvane-e2e")
os.makedirs(ROOT)
DRAWINGS = os.path.join(WORK, "drawings")
os.makedirs(DRAWINGS)
ENV = dict(os.environ, HOME=HOME, XDG_CONFIG_HOME=os.path.join(HOME, ".config"), ORVANE_PROFILE="e2e",
           GDK_BACKEND="x11", GTK_A11Y="atspi", NO_AT_BRIDGE="0", WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")
with open(os.path.join(ROOT, "config.json"), "w") as f:
    json.dump({"orvane.quit.confirm": False, "orvane.window.confirmClose": False,
               "orvane.terminal.theme.selection": {"preset": {"name": "Orvane dark"}}}, f)

app_proc = None
app_window.use(ENV, lambda: app_proc.pid, SHOTS)


def cli(*args):
    return subprocess.run([os.path.join(BIN, "orvane-cli"), *args], env=ENV, capture_output=True, text=True)


def tabs():
    return tab_rows(e2e_support.Socket(ROOT, "orvane-e2e.sock").call("tab.list")["result"])


def tab_named(name):
    return next((t for t in tabs() if t["name"] == name), None)


def terminal_on_screen():
    return find("Pane 1")


def brightness_in(acc, name):
    """The mean brightness (0-255) of the middle of a control in a fresh screenshot."""
    x, y = app_window.center(acc)
    path = shot(name)
    out = subprocess.run(["convert", path, "-crop", "120x60+%d+%d" % (x - 60, y - 30), "-colorspace", "Gray",
                          "-format", "%[fx:255*mean]", "info:"], capture_output=True, text=True).stdout
    return float(out)


def start_app(log_name):
    global app_proc
    out = open(os.path.join(WORK, log_name), "w")
    app_proc = subprocess.Popen([os.path.join(BIN, "orvane-app")], env=ENV, stdout=out, stderr=subprocess.STDOUT)
    check(wait_for(lambda: os.path.exists(os.path.join(ROOT, "orvane-e2e.sock"))
                   and windows_of_process(app_proc.pid, ENV), 40), "the main window maps")
    wait_for(app_root, 20)
    xdo("windowactivate", "--sync", windows_of_process(app_proc.pid, ENV)[0])


def stop_app():
    app_proc.kill()
    app_proc.wait()


try:
    start_app("first.log")

    # ---- A theme changed while a tab is in the background
    click_named("Plain Terminal")
    check(wait_for(lambda: tab_named("Terminal")), "a first terminal tab")
    first = tabs()[0]["id"]
    time.sleep(1.5)
    type_text("clear\n")
    time.sleep(0.5)
    dark = brightness_in(wait_find("Pane 1"), "theme-01-dark")
    check(dark < 80, "the terminal starts dark (brightness %.0f)" % dark)
    click_named("New Tab")
    click_named("Plain Terminal")
    check(wait_for(lambda: len([t for t in tabs() if t["name"] == "Terminal"]) == 2), "a second terminal tab")
    time.sleep(1)
    r = cli("config", "set", "orvane.terminal.theme.selection", '{"preset":{"name":"Atom One Light"}}')
    check(r.returncode == 0, "orvane-cli switches the terminal theme to a light one: " + r.stderr)
    shown = wait_for(lambda: brightness_in(terminal_on_screen(), "theme-02-light-shown") > 180, 10)
    check(shown, "the tab on screen turns light")
    # Back to the tab that was in the background during the change: a click on it.
    buttons = [t for t in tabs() if t["name"] == "Terminal"]
    check(buttons[0]["id"] == first and not buttons[0]["active"], "the first tab is the one in the background")
    click(wait_find("Terminal", "push button"))
    check(wait_for(lambda: tab_named("Terminal") and [t for t in tabs() if t["active"]][0]["id"] == first),
          "a click brings the first tab back")
    time.sleep(0.5)
    light = brightness_in(terminal_on_screen(), "theme-03-background-tab-light")
    check(light > 180, "the tab that was in the background shows the new theme too (brightness %.0f)" % light)

    # ---- Renaming a drawing tab through its sheet
    # Drawing tabs are not opened in this window (it has no drawing editor); one comes back with
    # a saved session, so the window is closed and its session given a drawing tab.
    plan = os.path.join(DRAWINGS, "plan.excalidraw")
    taken = os.path.join(DRAWINGS, "taken.excalidraw")
    doc = {"type": "excalidraw", "version": 2, "elements": [], "appState": {}}
    json.dump(doc, open(plan, "w"))
    open(taken, "w").write('{"type":"excalidraw","elements":[],"note":"keep me"}')
    stop_app()
    folder = glob.glob(os.path.join(ROOT, "windows", "*"))[0]
    snapshot = json.load(open(os.path.join(folder, "snapshot.json")))
    snapshot["tabs"] = [{"kind": "canvas", "canvasName": "plan", "canvasFilePath": plan}]
    snapshot["activeTabIndex"] = 0
    json.dump(snapshot, open(os.path.join(folder, "snapshot.json"), "w"))
    open(os.path.join(folder, "wal.log"), "w").close()
    start_app("second.log")
    check(wait_for(lambda: tab_named("plan")), "the drawing tab comes back, named after its file")
    click(wait_find("plan", "push button"), button=3)
    time.sleep(0.5)
    choose_menu_item("Rename Tab…")
    field = wait_find("File name", "text", window="Rename Drawing")
    wait_find("In " + DRAWINGS, "label", window="Rename Drawing")
    shot("rename-01-sheet")

    # A name that another drawing has is refused; nothing is replaced.
    click(field)
    key("ctrl+a")
    type_text("taken")
    click_named("Save", window="Rename Drawing")
    wait_find("Rename failed", None, window="Rename failed")
    shot("rename-02-refused")
    check(os.path.exists(plan) and "keep me" in open(taken).read(), "the taken drawing is untouched")
    click_named("OK", window="Rename failed")

    # A free name renames the file and the tab.
    field = wait_find("File name", "text", window="Rename Drawing")
    click(field)
    key("ctrl+a")
    type_text("roadmap")
    key("Return")
    renamed = os.path.join(DRAWINGS, "roadmap.excalidraw")
    check(wait_for(lambda: os.path.exists(renamed) and not os.path.exists(plan)), "the file is renamed in its folder")
    check(json.load(open(renamed)) == doc, "the renamed file keeps the drawing")
    check(wait_for(lambda: tab_named("roadmap") and not tab_named("plan")), "the tab takes the new name")
    check(wait_for(lambda: not app_window.toplevel("Rename Drawing"), 5), "the sheet closes")
    wait_find("roadmap", "push button")
    shot("rename-03-done")
    log("PASS")
finally:
    if app_proc:
        app_proc.kill()
        app_proc.wait()
    if os.environ.get("ORVANE_KEEP_E2E") != "1":
        shutil.rmtree(WORK, ignore_errors=True)
    else:
        log("kept", WORK)
