#!/usr/bin/python3
"""The welcome tab's launchers in the running application, on a display of its own, with a tmux
server of this test only: a tmux session chosen from the welcome tab replaces that tab, in its
place, and opens at the session's own folder; a session whose folder is gone opens at the home
folder; the folder chooser cancelled leaves the welcome tab, confirmed opens the folder in its place;
a folder's next terminal tab opens on the spare shell started in the background for it.

Usage: launcher_e2e.py BIN_DIR [SHOT_DIR]."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import on_own_display  # noqa: E402

on_own_display("ORVANE_LAUNCHER_DISPLAY", "orvane-launcher-run-")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_driver as d  # noqa: E402
from window_driver import check, click_named, key, shot, tab_named, tabs, type_text, wait_find, wait_for  # noqa: E402

WORK, HOME, ROOT, ENV = d.prepare("orvane-launcher-", TMUX_TMPDIR="")
ENV["TMUX_TMPDIR"] = os.path.join(WORK, "tmux")
os.makedirs(ENV["TMUX_TMPDIR"])
SITE = os.path.join(WORK, "site")
GONE = os.path.join(WORK, "gone")
os.makedirs(SITE)
os.makedirs(GONE)
for name, folder in (("build", SITE), ("stale", GONE)):
    subprocess.run(["tmux", "new-session", "-d", "-s", name, "-c", folder], env=ENV, check=True)
shutil.rmtree(GONE)


def welcome_tabs():
    return [t for t in tabs() if t["kind"] == "welcome"]


def new_welcome_tab():
    click_named("New Tab")
    wait_find("Plain Terminal", "push button")


def choose_folder(folder):
    click_named("Open Project")
    time.sleep(1.5)
    key("ctrl+l")
    type_text(folder)
    time.sleep(0.8)
    key("Return")


try:
    d.start_app()
    wait_find("tmux Sessions", "push button")
    before = tabs()
    check(len(before) == 1 and before[0]["kind"] == "welcome", "the window starts on its welcome tab: %s" % before)

    # A session from the welcome tab: its tab takes the welcome tab's place, at the session's folder.
    click_named("tmux Sessions")
    click_named("Attach build")
    build = wait_for(lambda: tab_named("build"), 20)
    check(build and not welcome_tabs() and len(tabs()) == 1, "the session's tab replaced the welcome tab: %s" % tabs())
    check(os.path.realpath(build.get("path", "")) == os.path.realpath(SITE), "it opened at the session's folder: %s" % build)
    shot("61-tmux-launcher")

    # The welcome tab of a second tab; a session whose folder is gone opens at home, in its place.
    new_welcome_tab()
    order = [t["id"] for t in tabs()]
    click_named("tmux Sessions")
    click_named("Attach stale")
    stale = wait_for(lambda: tab_named("stale"), 20)
    check(stale and [t["id"] for t in tabs()][0] == order[0] and len(tabs()) == 2 and not welcome_tabs(),
          "the second welcome tab was replaced in its place: %s" % tabs())
    check(os.path.realpath(stale.get("path", "")) == os.path.realpath(HOME), "a gone folder falls back to home: %s" % stale)

    # The folder chooser: cancelled, the welcome tab stays; confirmed, the folder opens in its place.
    new_welcome_tab()
    click_named("Open Project")
    time.sleep(1.5)
    key("Escape")
    time.sleep(1.0)
    check(len(welcome_tabs()) == 1 and len(tabs()) == 3, "a cancelled chooser leaves the welcome tab: %s" % tabs())
    choose_folder(SITE)
    site = wait_for(lambda: next((t for t in tabs() if t.get("path") and
                                  os.path.realpath(t["path"]) == os.path.realpath(SITE) and t["name"] != "build"), None),
                    20)
    check(site and not welcome_tabs() and len(tabs()) == 3, "the chosen folder replaced the welcome tab: %s" % tabs())
    shot("62-folder-launcher")

    # The folder's tab stays active: a spare shell for the same folder starts in the background,
    # and the next tab for that folder opens on it; the one after that gets a fresh shell.
    time.sleep(5)
    children = set(subprocess.run(["pgrep", "-P", str(d.app.pid)], capture_output=True, text=True).stdout.split())

    def open_site():
        new_welcome_tab()
        choose_folder(SITE)
        check(wait_for(lambda: not welcome_tabs(), 20), "the folder opened in the welcome tab's place")
        time.sleep(1.0)

    def shell_pid(name):
        path = os.path.join(WORK, name)
        d.focus_main()
        type_text("echo $$ > %s\n" % path)
        check(wait_for(lambda: os.path.exists(path) and open(path).read().strip(), 10), "the new tab's shell answers")
        return open(path).read().strip()

    open_site()
    warm = shell_pid("warm.pid")
    check(warm in children, "the tab opened on the shell that was already running (%s in %s)" % (warm, children))
    shot("63-warm-tab")
    open_site()
    fresh = shell_pid("fresh.pid")
    shot("64-fresh-tab")
    check(fresh not in children and fresh != warm, "right after, the next tab starts a shell of its own")
    d.log("PASS")
finally:
    subprocess.run(["tmux", "kill-server"], env=ENV, stderr=subprocess.DEVNULL)
    d.finish()
