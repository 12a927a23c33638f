#!/usr/bin/python3
"""The dashboard of a project whose folder is on an SSH host, as a person uses it, on a display of
its own with a loopback sshd and real git on the host, the project made over the socket from the
saved bookmark: opened before any tab reaches the host, it says the host's agent lists the
worktrees; once a tab on the host connects through the connect panel, the dashboard, shown
meanwhile, fills in with the worktree git made there, and not the main checkout.

Usage: ssh_dashboard_e2e.py BIN_DIR [SHOT_DIR]."""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import LoopbackSSHD, Socket, on_own_display, tab_rows, wait_for  # noqa: E402

on_own_display("ORVANE_SSH_DASHBOARD_E2E_DISPLAY", "orvane-ssh-dashboard-run-")

import app_window  # noqa: E402
import host_walkthrough  # noqa: E402
from app_window import check, find, key, log, shot, toplevel, type_text, wait_find  # noqa: E402

BIN = os.path.abspath(sys.argv[1])
WORK, SHOTS, HOME, ROOT, ENV = host_walkthrough.prepare("orvane-ssh-dashboard-")

procs, cleanups = [], []
app_proc = None
app_window.use(ENV, lambda: app_proc.pid, SHOTS)

sshd = LoopbackSSHD(WORK, cleanups)
procs.append(sshd.process)
REMOTE_HOME = os.path.join(sshd.dir, "remote-home")
PROJ = os.path.join(REMOTE_HOME, "proj")
SIDE = os.path.join(REMOTE_HOME, "proj-side")
ACCOUNT = "%s@127.0.0.1" % sshd.user

# The host's repository, with one worktree made by git itself.
GIT = host_walkthrough.host_repository(PROJ)
subprocess.run(GIT + ["worktree", "add", "-q", "-b", "side", SIDE], check=True)

BOOKMARK = host_walkthrough.add_loopback_bookmark(ROOT, sshd)
cleanups.append(lambda: host_walkthrough.stop_agent_daemons(REMOTE_HOME))


def call(method, params=None):
    return Socket(ROOT, "orvane-e2e.sock").call(method, params)


def tab_named(name):
    return next((t for t in tab_rows(call("tab.list")["result"]) if t["name"] == name), None)


try:
    app_proc = host_walkthrough.launch(BIN, ENV, WORK)
    procs.append(app_proc)
    host_walkthrough.wait_ready(ROOT)
    wait_find("Open Project", "push button", timeout=30)

    # The project on the host, made over the socket from the saved bookmark: its folder is the
    # bookmark's remote directory.
    missing = call("project.create", {"ssh": "nowhere"})
    check(missing.get("error", {}).get("message") == "No SSH bookmark named nowhere", "an unknown host: %s" % missing)
    made = call("project.create", {"ssh": "Loopback", "name": "hostproj", "open": False}).get("result", {})
    check(made.get("remote") is True and made.get("path") == "~/proj" and made.get("remote_host") == "127.0.0.1",
          "the project is on the bookmark's host: %s" % made)
    again = call("project.create", {"ssh": "127.0.0.1"})
    check("is already the project hostproj" in again.get("error", {}).get("message", ""),
          "a second project of the same host folder is refused: %s" % again)

    def stored():
        try:
            with open(os.path.join(ROOT, "projects.json")) as f:
                return [p for p in json.load(f)["projects"] if p["name"] == "hostproj"]
        except (OSError, ValueError, KeyError):
            return []
    check(wait_for(lambda: len(stored()) == 1 and stored()[0]["remote"]["bookmarkID"] == BOOKMARK, 10),
          "projects.json holds it: %s" % stored())

    # No tab is on the host yet: the dashboard says who lists its worktrees.
    host_walkthrough.palette("Project: Open Dashboard")
    check(wait_for(lambda: tab_named("hostproj"), 20), "the project's dashboard opened in a tab")
    waiting = wait_find("are listed by its Orvane agent", "label", exact=False)
    check(waiting.name.startswith("The worktrees on 127.0.0.1"), "the dashboard names the host: %r" % waiting.name)
    check(find("Other worktrees (0)", "label"), "and lists none yet")
    shot("01-dashboard-waiting")

    # A tab on the host from the connect panel; once its agent is up the dashboard fills in.
    key("ctrl+shift+s")
    wait_find("Host", "text", window="SSH Connect")
    time.sleep(0.5)
    type_text("loop")
    check(wait_for(lambda: find("Loopback 127.0.0.1", "push button", window="SSH Connect")), "the panel finds the bookmark")
    key("Down")
    key("Return")
    check(wait_for(lambda: not toplevel("SSH Connect"), 10), "the panel closes after connecting")
    check(wait_for(lambda: tab_named(ACCOUNT), 20), "the SSH tab opened")

    # Back on the dashboard while the tab's agent is still being set up: it fills in by itself.
    early = call("git.worktrees")
    check("agent: wait for the tab to connect" in early.get("error", {}).get("message", ""),
          "the tab's agent is not ready yet: %s" % early)
    host_walkthrough.palette("Project: Open Dashboard")
    check(wait_find("Worktree " + SIDE, "label", timeout=120), "the dashboard lists the host's worktree")
    check(find("Other worktrees (1)", "label"), "one other worktree: the main checkout is not listed")
    check(not find("are listed by its Orvane agent", "label", exact=False), "the waiting note is gone")
    shot("02-dashboard-host-worktree")
    log("PASS")
finally:
    host_walkthrough.finish(cleanups, procs, WORK, log)
