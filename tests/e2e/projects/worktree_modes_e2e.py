#!/usr/bin/python3
"""Worktree open modes and families in the running application, on a display of its own, with
real git and tmux and scripted stand-ins for the two multiplexers' programs (mulvo and mvk) on
PATH: the worktree sheet offers all four modes; "Open All Worktrees" from a tab's menu opens
only the worktree no tab shows; "Make Project of Worktrees…" turns the family's tabs into a
project with a task per checkout; over the socket a new worktree opens as mulvo-core (a task tab
attached to the core terminal), as mulvo (a pane split off the active tab, attached to the
terminal mulvo opened) and as tmux; an unknown mode is refused.

Usage: worktree_modes_e2e.py BIN_DIR [SHOT_DIR]."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import on_own_display  # noqa: E402

on_own_display("ORVANE_WORKTREE_MODES_DISPLAY", "orvane-worktree-modes-run-")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_driver as d  # noqa: E402
from window_driver import check, choose_menu_item, click, click_named, key, palette, shot, tab_named, tasks, \
    wait_find, wait_for  # noqa: E402
from socket_client import Client  # noqa: E402

WORK, HOME, ROOT, ENV = d.prepare("orvane-worktree-modes-")
os.makedirs(os.path.join(WORK, "tmux"))
STANDINS = os.path.join(WORK, "bin")
os.makedirs(STANDINS)
MULVO_LOG = os.path.join(WORK, "mulvo.log")
ENV.update(TMUX_TMPDIR=os.path.join(WORK, "tmux"), PATH=STANDINS + ":" + os.environ["PATH"], MULVO_LOG=MULVO_LOG)

# The stand-ins answer as the programs do and log what they were asked; attaching prints what
# the pane shows and stays, as an attached client does.
STANDIN = {
    "mulvo": r'''#!/bin/sh
echo "$*" >> "$MULVO_LOG"
case "$*" in
"session list --json") echo '{"sessions":[{"name":"work","running":true},{"name":"old","running":false}]}' ;;
*" worktree open "*) echo 'opening'; echo '{"result":{"root_pane":{"pane_id":"p3","terminal_id":"t7","workspace_id":"w2"}}}' ;;
*" terminal attach "*) echo "mulvo shows $5 of $2"; exec sleep 600 ;;
*) echo "unknown: $*" >&2; exit 2 ;;
esac
''',
    "mvk": r'''#!/bin/sh
echo "mvk $*" >> "$MULVO_LOG"
case "$1" in
run) echo 'starting'; echo '{"address":"c41","state":"live"}' ;;
attach) echo "mvk shows $4 in $(pwd)"; exec sleep 600 ;;
*) exit 2 ;;
esac
''',
}
for name, text in STANDIN.items():
    path = os.path.join(STANDINS, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)

REPO = os.path.join(WORK, "shop")
os.makedirs(REPO)
HAND = os.path.join(WORK, "by-hand")


def git(*args, cwd=REPO):
    return d.git(cwd, *args)


def tmux(*args):
    return subprocess.run(["tmux"] + list(args), capture_output=True, text=True, env=ENV)


def call(method, params=None):
    return Client(ROOT).call(method, params)


def screen(pane_id):
    # Long lines wrap on the screen: the rows are read as one text.
    r = call("terminal.read", {"pane_id": pane_id, "source": "screen"})
    return r.get("result", {}).get("text", "").replace("\n", "")


def focused_pane():
    return call("terminal.info")["result"]["id"]


def activate(name):
    call("tab.activate", {"id": tab_named(name)["id"]})
    check(wait_for(lambda: tab_named(name)["active"]), "the %s tab is shown" % name)
    time.sleep(0.5)


def task_of(title):
    return next((t for t in tasks() if t["title"] == title), None)


git("init", "-q", "-b", "main")
with open(os.path.join(REPO, "README"), "w") as f:
    f.write("shop\n")
git("add", "README")
git("commit", "-q", "-m", "first")
git("worktree", "add", "-q", "-b", "hand", HAND)

try:
    d.start_app()
    wait_find("Open Project", "push button")
    Client(ROOT).result("tab.new", {"path": REPO})
    check(wait_for(lambda: tab_named("shop")), "a terminal tab in the repository")
    time.sleep(1.0)

    # The sheet offers every way the programs on this computer allow.
    palette("Project: Worktrees")
    wait_find("Worktree hand", window="Worktrees")
    click(wait_find("Other ways to open hand", window="Worktrees"))
    for mode in ("mulvo-core", "tmux", "mulvo"):
        check(wait_find("Open as " + mode, "push button", window="Worktrees"), "the sheet offers " + mode)
    shot("31-four-modes")
    key("Escape")
    time.sleep(0.3)
    click(wait_find("Close", "push button", window="Worktrees"))
    check(wait_for(lambda: not d.find("Worktree main", window="Worktrees"), 5), "the sheet closed")

    # Open All Worktrees opens the one worktree that no tab shows; the main checkout stays as it is.
    click(wait_find("shop", "push button"), 3)
    choose_menu_item("Open All Worktrees")
    check(wait_for(lambda: tab_named("hand"), 20), "the hand-made worktree opened in a tab named for its branch")
    time.sleep(1.0)
    names = [t["name"] for t in d.tabs()]
    check(names.count("shop") == 1 and names.count("hand") == 1, "one tab per checkout: %s" % names)
    click(wait_find("shop", "push button"), 3)
    choose_menu_item("Open All Worktrees")
    time.sleep(2.0)
    check([t["name"] for t in d.tabs()].count("hand") == 1, "opening all again opens nothing more")

    # The family's two tabs become one project, a task per checkout.
    click(wait_find("shop", "push button"), 3)
    choose_menu_item("Make Project of Worktrees…")
    wait_find("Make a project of these worktrees?", "label")
    shot("32-family-project-question")
    click_named("Make Project")
    check(wait_for(lambda: task_of("shop") and task_of("hand")), "both tabs are tasks now")
    main_task, hand_task = task_of("shop"), task_of("hand")
    check(main_task["project"] == "shop" and "worktree" not in main_task, "the main checkout's task works in the "
          "project's folder: %s" % main_task)
    check(hand_task["worktree"] == HAND and not hand_task.get("worktree_created_by_orvane"),
          "the hand-made worktree's task is in its folder and not ours to remove: %s" % hand_task)
    check(main_task["tab_id"] == tab_named("shop")["id"] and hand_task["tab_id"] == tab_named("hand")["id"],
          "in the tabs they came from")

    # Over the socket, from the project's main tab: the multiplexer core starts a terminal in the
    # new worktree; its tab attaches to it and joins the project.
    activate("shop")
    made = Client(ROOT).result("git.worktree-add", {"branch": "core-x", "open": "mulvoCore"})
    check(made["opened"] == "mulvoCore", "opened as mulvoCore: %s" % made)
    core_path = made["path"]
    check(wait_for(lambda: tab_named("core-x"), 20), "a tab for the core terminal")
    check(wait_for(lambda: "mvk shows c41 in " + core_path in screen(focused_pane()), 20),
          "its pane shows the core terminal, attached in the worktree: %s" % screen(focused_pane()))
    core_task = wait_for(lambda: task_of("core-x"))
    check(core_task and core_task["worktree"] == core_path and core_task.get("worktree_created_by_orvane"),
          "the worktree became a task of the project that we may remove: %s" % core_task)
    log = open(MULVO_LOG).read()
    check("mvk run --bg --keep --json --cwd %s --label orvane.worktree=%s" % (core_path, core_path) in log,
          "the core was asked to run in the worktree: %s" % log)
    shot("33-mulvo-core-tab")

    # As mulvo: a pane split off the active tab shows the terminal mulvo opened for the worktree.
    activate("shop")
    before = focused_pane()
    made = Client(ROOT).result("git.worktree-add", {"branch": "mv-y", "open": "mulvo"})
    check(made["opened"] == "mulvo", "opened as mulvo: %s" % made)
    mv_path = made["path"]
    check(wait_for(lambda: focused_pane() != before, 20), "a new pane took the keyboard")
    check(wait_for(lambda: "mulvo shows t7 of work" in screen(focused_pane()), 20),
          "it shows the terminal of the running session: %s" % screen(focused_pane()))
    check("--session work worktree open --cwd %s --path %s --no-focus" % (REPO, mv_path) in open(MULVO_LOG).read(),
          "mulvo opened the worktree of the repository in its running session")
    check(tab_named("shop")["active"] and not tab_named("mv-y"), "in the active tab, not a tab of its own")
    shot("34-mulvo-pane")

    # As tmux: a tab whose shell runs a tmux session in the worktree.
    made = Client(ROOT).result("git.worktree-add", {"branch": "tm-z", "open": "tmux"})
    check(made["opened"] == "tmux", "opened as tmux: %s" % made)
    check(wait_for(lambda: tab_named("tm-z"), 20), "a tab for it")
    sessions = wait_for(lambda: [l for l in tmux("list-sessions", "-F", "#{session_name} #{pane_current_path}")
                                 .stdout.splitlines() if l.strip()], 20)
    check(sessions == ["tm-z " + made["path"]], "a tmux session runs in its folder: %s" % sessions)

    refused = call("git.worktree-add", {"branch": "other", "open": "screen"})
    check("error" in refused and "mulvoCore" in refused["error"]["message"], "an unknown way is refused: %s" % refused)
    check("other" not in git("branch", "--list").stdout, "and nothing was made")
    d.log("PASS")
finally:
    tmux("kill-server")
    d.finish()
