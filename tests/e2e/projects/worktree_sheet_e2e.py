#!/usr/bin/python3
"""The worktree sheet in the running application's main window, with real git and tmux, on a
display of its own: opened by the Worktrees command from a terminal tab in a repository, it lists
the main checkout and a worktree made with git by hand (which it will not remove); the composer
tells a new, an existing and a checked-out branch apart and makes a worktree that opens in a tab;
a removal git refuses (uncommitted changes) shows git's words and keeps the worktree, a clean one
goes after the question; a row opened as tmux runs a tmux session in that folder.

Usage: worktree_sheet_e2e.py BIN_DIR [SHOT_DIR]."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import on_own_display  # noqa: E402

on_own_display("ORVANE_WORKTREE_SHEET_DISPLAY", "orvane-worktree-sheet-run-")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402
import window_driver as d  # noqa: E402
from window_driver import check, click, click_named, find, key, palette, shot, tab_named, type_text, wait_find, \
    wait_for  # noqa: E402
from socket_client import Client  # noqa: E402

WORK, HOME, ROOT, ENV = d.prepare("orvane-worktree-sheet-")
os.makedirs(os.path.join(WORK, "tmux"))
ENV["TMUX_TMPDIR"] = os.path.join(WORK, "tmux")

REPO = os.path.join(WORK, "shop")
os.makedirs(REPO)
HAND = os.path.join(WORK, "by-hand")


def git(*args, cwd=REPO):
    return d.git(cwd, *args)


def worktrees():
    out = git("worktree", "list", "--porcelain").stdout
    return [line[len("worktree "):] for line in out.splitlines() if line.startswith("worktree ")]


def tmux(*args):
    return subprocess.run(["tmux"] + list(args), capture_output=True, text=True, env=ENV)


git("init", "-q", "-b", "main")
with open(os.path.join(REPO, "README"), "w") as f:
    f.write("shop\n")
git("add", "README")
git("commit", "-q", "-m", "first")
git("branch", "spare")
git("worktree", "add", "-q", "-b", "hand", HAND)


def in_sheet(name, role=None):
    return wait_find(name, role, window="Worktrees")


def open_sheet():
    palette("Project: Worktrees")
    in_sheet("Worktree main")


def composer_says(text):
    return wait_for(lambda: find(text, "label", window="Worktrees"), 5)


try:
    d.start_app()
    wait_find("Open Project", "push button")
    Client(ROOT).result("tab.new", {"path": REPO})
    check(wait_for(lambda: tab_named("shop")), "a terminal tab in the repository")
    time.sleep(1.0)

    open_sheet()
    in_sheet("Worktree hand")
    check(find("shop · this computer", "label", window="Worktrees"), "the header names the repository")
    main_remove = in_sheet("Remove main", "push button")
    hand_remove = in_sheet("Remove hand", "push button")
    check(not main_remove.getState().contains(pyatspi.STATE_SENSITIVE), "the main checkout cannot be removed")
    check(not hand_remove.getState().contains(pyatspi.STATE_SENSITIVE),
          "a worktree made by hand cannot be removed from here")
    check(composer_says("A new branch from the one chosen, or an existing one to check out. It opens beside the tab "
                        "you came from."), "an empty name gives the long hint")
    check(not in_sheet("Create", "push button").getState().contains(pyatspi.STATE_SENSITIVE),
          "nothing to create without a name")
    shot("21-worktree-sheet")

    # The composer reads the trimmed name: checked out, existing, new.
    field = in_sheet("Branch, new or existing", "text")
    click(field)
    type_text("hand")
    check(composer_says("hand is checked out in a worktree already: open it from the list."),
          "a branch a worktree has checked out is refused")
    check(find("checked out", "label", window="Worktrees"), "with the checked-out chip")
    check(not in_sheet("Check Out", "push button").getState().contains(pyatspi.STATE_SENSITIVE),
          "and its Check Out disabled")
    key("ctrl+a")
    type_text("spare")
    check(composer_says("Checks out spare in a new worktree, opened as Terminal."), "an existing branch is checked out")
    check(in_sheet("Check Out", "push button").getState().contains(pyatspi.STATE_SENSITIVE), "with Check Out")
    key("ctrl+a")
    type_text("  feature/login  ")
    check(composer_says("A new branch feature/login from main, opened as Terminal."),
          "a new name, trimmed, from the first row's branch")
    shot("22-composer-new")
    click(in_sheet("Create", "push button"))
    check(wait_for(lambda: tab_named("feature/login"), 20), "the new worktree opened in a tab named for its branch")
    check(wait_for(lambda: not find("Worktree main", window="Worktrees"), 5), "the sheet closed")
    made = next((w for w in worktrees() if w.endswith("/feature-login")), None)
    check(made and made.startswith(os.path.join(ROOT, "worktrees")), "git made it under our worktree folder: %s" % made)
    check("feature/login" in git("branch", "--list").stdout, "on the new branch")
    shot("23-worktree-tab")

    # From the new worktree's own tab: a removal git refuses keeps the worktree and shows why; a
    # clean one goes, and the list is read again from the main checkout.
    open_sheet()
    with open(os.path.join(made, "README"), "w") as f:
        f.write("changed\n")
    remove = in_sheet("Remove feature/login", "push button")
    check(remove.getState().contains(pyatspi.STATE_SENSITIVE), "a worktree we made can be removed")
    click(remove)
    wait_find("Remove this worktree?", "label")
    check(find("Git removes %s. The branch and its commits stay. With uncommitted changes git refuses and nothing is "
               "removed." % made, "label"), "the question names the folder")
    click_named("Remove")
    refusal = wait_for(lambda: find("uncommitted change", "label", exact=False, window="Worktrees"), 20)
    check(refusal is not None, "git's refusal is shown: %s" % (refusal.name if refusal else None))
    check(os.path.isdir(made), "and the worktree stays")
    shot("24-removal-refused")
    git("checkout", "--", "README", cwd=made)
    time.sleep(0.3)
    click(in_sheet("Remove feature/login", "push button"))
    wait_find("Remove this worktree?", "label")
    click_named("Remove")
    check(wait_for(lambda: not os.path.exists(made), 20), "the clean worktree was removed")
    check(wait_for(lambda: not find("Worktree feature/login", window="Worktrees"), 10), "and left the list")
    check("feature/login" in git("branch", "--list").stdout, "its branch stays")

    # The row's arrow opens it as tmux; the composer's mode stays Terminal.
    click(in_sheet("Other ways to open hand"))
    # The popover lies on a surface of its own: its items are chosen with the keys.
    wait_find("Open as tmux", "push button", window="Worktrees")
    time.sleep(0.3)
    shot("25-open-menu")
    key("Down")
    time.sleep(0.2)
    key("Return")
    check(wait_for(lambda: tab_named("hand"), 20), "the hand-made worktree opened in a tab")
    sessions = wait_for(lambda: [l for l in tmux("list-sessions", "-F", "#{session_name} #{pane_current_path}")
                                 .stdout.splitlines() if l.strip()], 20)
    check(sessions == ["by-hand " + HAND], "a tmux session runs in its folder: %s" % sessions)
    shot("26-tmux-tab")
    open_sheet()
    check(composer_says("A new branch from the one chosen, or an existing one to check out. It opens beside the tab "
                        "you came from."), "the sheet opens afresh with an empty name")
    key("Escape")
    check(wait_for(lambda: not find("Worktree main", window="Worktrees"), 5), "Escape closes the sheet")
    d.log("PASS")
finally:
    tmux("kill-server")
    d.finish()
