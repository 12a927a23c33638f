#!/usr/bin/python3
"""Worktrees of a project on an SSH host as a person uses them, on a display of its own with a
loopback sshd and real git on the host: a bookmark opens an SSH project tab from the connect panel;
once its remote agent is up the worktree sheet lists the host's repository, a branch typed there
becomes a worktree on the host that opens in a new SSH tab whose shell runs in it; over the socket
"git.worktree-add" on the SSH tab makes another and opens its terminal there too (a mode the host
cannot offer is refused); the sheet shows which tab works in each worktree and removes one on the
host. Last, a worktree opened as tmux runs a tmux session on the host, and after a relaunch its tab
comes back attached to that session. Last, a tmux tab on the host comes back attached to its session after a relaunch.

Usage: ssh_worktrees_e2e.py BIN_DIR [SHOT_DIR]."""
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import LoopbackSSHD, Socket, on_own_display, tab_rows, wait_for  # noqa: E402

on_own_display("ORVANE_SSH_WORKTREES_E2E_DISPLAY", "orvane-ssh-worktrees-run-")

import app_window  # noqa: E402
import host_walkthrough  # noqa: E402
from app_window import check, find, key, log, shot, toplevel, type_text, wait_find, window_id, xdo  # noqa: E402

BIN = os.path.abspath(sys.argv[1])
WORK, SHOTS, HOME, ROOT, ENV = host_walkthrough.prepare("orvane-ssh-worktrees-")

procs, cleanups = [], []
app_proc = None
app_window.use(ENV, lambda: app_proc.pid, SHOTS)

sshd = LoopbackSSHD(WORK, cleanups)
procs.append(sshd.process)
REMOTE_HOME = os.path.join(sshd.dir, "remote-home")
PROJ = os.path.join(REMOTE_HOME, "proj")
ACCOUNT = "%s@127.0.0.1" % sshd.user
# The host's tmux server lives in a folder of the test's own.
TMUX_DIR = os.path.join(WORK, "tmux")
os.makedirs(TMUX_DIR)
TMUX_ENV = dict(ENV, TMUX_TMPDIR=TMUX_DIR)
config = open(os.path.join(sshd.dir, "sshd_config")).read()
with open(os.path.join(sshd.dir, "sshd_config"), "w") as f:
    f.write(config.replace("SetEnv HOME=", "SetEnv TMUX_TMPDIR=%s HOME=" % TMUX_DIR))
sshd.process.kill()
sshd.process.wait(5)
sshd.process = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", os.path.join(sshd.dir, "sshd_config")],
                                stderr=open(os.path.join(sshd.dir, "sshd.log"), "a"))
procs.append(sshd.process)
cleanups.append(lambda: subprocess.run(["tmux", "kill-server"], env=TMUX_ENV, stderr=subprocess.DEVNULL))

GIT = host_walkthrough.host_repository(PROJ)

host_walkthrough.add_loopback_bookmark(ROOT, sshd)
cleanups.append(lambda: host_walkthrough.stop_agent_daemons(REMOTE_HOME))


def call(method, params=None):
    return Socket(ROOT, "orvane-e2e.sock").call(method, params)


def tabs():
    return tab_rows(call("tab.list")["result"])


def tab_named(name):
    return next((t for t in tabs() if t["name"] == name), None)


def start_app():
    global app_proc
    app_proc = host_walkthrough.launch(BIN, ENV, WORK)
    procs.append(app_proc)
    host_walkthrough.wait_ready(ROOT)


def focus_terminal():
    # The terminal has no accessible name: it is clicked where the screenshots show it.
    main = window_id("Orvane")
    xdo("windowfocus", "--sync", main)
    geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", main], env=ENV, capture_output=True,
                         text=True).stdout
    vals = dict(line.split("=") for line in geo.split() if "=" in line)
    xdo("mousemove", int(vals["X"]) + 700, int(vals["Y"]) + 450)
    xdo("click", 1)
    time.sleep(0.5)


def shell_says(name, line):
    """Types `line > file` into the focused terminal and answers what the file then holds."""
    out = os.path.join(WORK, name + ".txt")
    type_text("{ %s; } > %s\n" % (line, out))
    wait_for(lambda: os.path.exists(out) and open(out).read().strip(), 30)
    return open(out).read().strip() if os.path.exists(out) else ""


def worktree_folder(branch):
    found = glob.glob(os.path.join(REMOTE_HOME, ".orvane-worktrees", "proj-*", branch))
    return found[0] if found else None


try:
    start_app()
    wait_find("Open Project", "push button", timeout=30)

    # The bookmark opens an SSH project tab from the connect panel.
    xdo("windowactivate", "--sync", window_id("Orvane"))
    key("ctrl+shift+s")
    wait_find("Host", "text", window="SSH Connect")
    time.sleep(0.5)
    type_text("loop")
    check(wait_for(lambda: find("Loopback 127.0.0.1", "push button", window="SSH Connect")), "the panel finds the bookmark")
    key("Down")
    key("Return")
    check(wait_for(lambda: not toplevel("SSH Connect"), 10), "the panel closes after connecting")
    check(wait_for(lambda: tab_named(ACCOUNT), 20), "the SSH tab opened")

    # Until its agent is up the tab says why it has no worktrees; then the host's repository answers.
    def listed():
        r = call("git.worktrees")
        if "error" in r:
            check(r["error"]["message"].startswith("Worktrees on 127.0.0.1 are made by its Orvane agent"),
                  "a tab still connecting says so: %s" % r["error"])
            return None
        return r["result"]
    rows = wait_for(listed, 120)
    check(rows and rows["repository"] == PROJ and rows["host"] == "127.0.0.1" and len(rows["worktrees"]) == 1 and
          rows["worktrees"][0]["main"] and rows["worktrees"][0]["occupants"] == ["tab \u00b7 " + ACCOUNT],
          "git.worktrees lists the host's repository and the tab in it: %s" % rows)

    # The worktree sheet of the SSH tab: the host's main checkout, and a branch typed there.
    host_walkthrough.palette("Project: Worktrees")
    wait_find("Worktree main", window="Worktrees")
    check(find("Open as", window="Worktrees"), "the sheet offers the ways a host's worktree opens")
    check(find("proj \u00b7 127.0.0.1", "label", window="Worktrees"), "the sheet names the host the repository is on")
    shot("01-sheet-host")
    branch_field = wait_find("Branch, new or existing", "text", window="Worktrees")
    app_window.click(branch_field)
    type_text("sheet-wt")
    time.sleep(0.3)
    key("Return")
    check(wait_for(lambda: not toplevel("Worktrees"), 60), "the sheet closes once the worktree is made")
    folder = wait_for(lambda: worktree_folder("sheet-wt"), 10)
    check(folder and os.path.exists(os.path.join(folder, "README.md")), "the worktree was made on the host")
    check(subprocess.run(["git", "-C", folder, "branch", "--show-current"], capture_output=True, text=True)
          .stdout.strip() == "sheet-wt", "on its new branch")
    check(wait_for(lambda: tab_named("sheet-wt"), 20), "the worktree opened in a tab: %s" % [t["name"] for t in tabs()])
    time.sleep(4)
    focus_terminal()
    said = shell_says("sheet-wt", "echo $SSH_CONNECTION; pwd")
    check("127.0.0.1" in said and said.endswith(folder), "the new tab's shell runs on the host in the worktree: %r" % said)
    shot("02-worktree-tab")

    # Over the socket, on the SSH tab: a mode the host cannot offer is refused, then a worktree
    # is made and its terminal opened on the host.
    check(call("tab.activate", {"id": tab_named(ACCOUNT)["id"]}).get("result") is not None, "the SSH tab is active again")
    refused = call("git.worktree-add", {"branch": "other", "open": "mulvo"})
    check(refused.get("error", {}).get("message") == "open is one of: none, terminal, tmux",
          "a mode the host cannot offer is refused: %s" % refused)
    made = call("git.worktree-add", {"branch": "cli-wt"})
    check(made.get("result", {}).get("opened") == "terminal" and made["result"]["branch"] == "cli-wt",
          "git.worktree-add answers the terminal it opens: %s" % made)
    cli_folder = made["result"]["path"]
    check(cli_folder == worktree_folder("cli-wt"), "the answer names the host's new folder")
    check(wait_for(lambda: tab_named("cli-wt"), 20), "the new worktree opened in a tab")
    time.sleep(4)
    focus_terminal()
    said = shell_says("cli-wt", "echo $SSH_CONNECTION; pwd")
    check("127.0.0.1" in said and said.endswith(cli_folder), "its shell runs on the host in the worktree: %r" % said)

    # The sheet of the first tab shows who works where and removes a worktree on the host.
    call("tab.activate", {"id": tab_named(ACCOUNT)["id"]})
    time.sleep(0.5)
    host_walkthrough.palette("Project: Worktrees")
    wait_find("Worktree cli-wt", window="Worktrees")
    check(wait_for(lambda: find("tab · cli-wt", window="Worktrees", exact=False), 10),
          "the sheet names the tab that works in the worktree")
    shot("03-sheet-occupants")
    app_window.click(wait_find("Remove cli-wt", "push button", window="Worktrees"))
    app_window.click(wait_find("Remove", "push button", window="Remove this worktree?"))
    check(wait_for(lambda: not os.path.exists(cli_folder), 30), "the worktree is removed on the host")
    check(wait_for(lambda: not find("Worktree cli-wt", window="Worktrees"), 20) and find("Worktree sheet-wt", window="Worktrees"),
          "the sheet lists what is left")
    shot("04-removed")
    key("Escape")

    # A worktree opened as tmux on the host: its tab's shell starts a tmux session there, in the
    # worktree. After a relaunch the tab comes back attached to that same session.
    call("tab.activate", {"id": tab_named(ACCOUNT)["id"]})
    made = call("git.worktree-add", {"branch": "tm-wt", "open": "tmux"})
    check(made.get("result", {}).get("opened") == "tmux", "git.worktree-add opens the worktree as tmux: %s" % made)
    tm_folder = made["result"]["path"]

    def sessions():
        r = subprocess.run(["tmux", "list-sessions", "-F", "#{session_name} #{session_path} #{session_attached}"],
                           env=TMUX_ENV, capture_output=True, text=True)
        return [line.split(" ") for line in r.stdout.splitlines()]
    check(wait_for(lambda: any(s[0] == "tm-wt" and s[1] == tm_folder for s in sessions()), 40),
          "a tmux session runs on the host in the worktree: %s" % sessions())
    time.sleep(1)
    shot("05-tmux-worktree")
    subprocess.run(["tmux", "send-keys", "-t", "=tm-wt:", "echo before-relaunch", "Enter"], env=TMUX_ENV)
    app_proc.terminate()
    app_proc.wait(20)
    check(wait_for(lambda: all(s[2] == "0" for s in sessions() if s[0] == "tm-wt"), 20),
          "with the application gone no one is attached to the session")
    start_app()
    # The saved tab keeps no key: the tab logs in again with its bookmark's.
    check(wait_for(lambda: tab_named("tm-wt"), 30), "the tmux tab is back after the relaunch: %s" % [t["name"] for t in tabs()])
    call("tab.activate", {"id": tab_named("tm-wt")["id"]})
    check(wait_for(lambda: any(s[0] == "tm-wt" and s[2] != "0" for s in sessions()), 60),
          "the restored tab attached to the host's session: %s" % sessions())
    check(len([s for s in sessions() if s[0].startswith("tm-wt")]) == 1, "no second session was made")

    def client_parent():
        # The attach replaced the login shell: the client's parent is the host's sshd session.
        pids = subprocess.run(["tmux", "list-clients", "-t", "=tm-wt", "-F", "#{client_pid}"], env=TMUX_ENV,
                              capture_output=True, text=True).stdout.split()
        if not pids:
            return None
        ppid = open("/proc/%s/stat" % pids[0]).read().rsplit(")", 1)[1].split()[1]
        return open("/proc/%s/comm" % ppid).read().strip()
    check(wait_for(lambda: client_parent() == "sshd", 20), "the tab runs tmux attach in place of a shell: %s" % client_parent())
    time.sleep(2)
    shot("06-tmux-restored")
    focus_terminal()
    type_text("tmux display-message -p '#{session_name}' > %s/attached.txt\n" % WORK)
    check(wait_for(lambda: os.path.exists(os.path.join(WORK, "attached.txt")) and
                   open(os.path.join(WORK, "attached.txt")).read().strip() == "tm-wt", 30),
          "the restored tab's keys reach the shell inside that session")
    log("PASS")
finally:
    host_walkthrough.finish(cleanups, procs, WORK, log)
