#!/usr/bin/python3
"""The new-task sheet's terminal rows in the running application, with real git, on a display of
its own: the sheet reads the repository (the checked-out branch names the task), a past
conversation of the chosen agent can be resumed, the branch menu's search picks a branch that an
existing worktree holds, and the task then runs in that worktree; a worktree name that makes no
usable branch keeps Create disabled; under Web page, a visited page from the history is offered.

Usage: new_task_workspace_e2e.py BIN_DIR [SHOT_DIR]."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import on_own_display  # noqa: E402

on_own_display("ORVANE_NEW_TASK_WORKSPACE_DISPLAY", "orvane-new-task-workspace-run-")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_driver as d  # noqa: E402
from window_driver import check, choose, click, click_named, find, key, shot, task_titled, type_text, \
    wait_find, wait_for  # noqa: E402
from socket_client import Client  # noqa: E402

WORK, HOME, ROOT, ENV = d.prepare("orvane-new-task-workspace-")
REPO = os.path.join(WORK, "shop")
LINKED = os.path.join(WORK, "login-tree")
os.makedirs(REPO)
for args in (["init", "-q", "-b", "main"], ["commit", "-q", "--allow-empty", "-m", "one"],
             ["branch", "feature/login"], ["branch", "fix/typo"], ["worktree", "add", "-q", LINKED, "feature/login"]):
    check(d.git(REPO, *args).returncode == 0, "git %s" % " ".join(args))

# A past conversation of Claude in the project folder, as Claude keeps it.
SESSION = "0f0e0d0c-0b0a-4908-8706-050403020100"
transcripts = os.path.join(HOME, ".claude", "projects", REPO.replace("/", "-").replace(".", "-").replace("_", "-"))
os.makedirs(transcripts)
with open(os.path.join(transcripts, SESSION + ".jsonl"), "w") as f:
    f.write(json.dumps({"type": "user", "cwd": REPO, "sessionId": SESSION,
                        "message": {"role": "user", "content": "Fix the login form"}}, separators=(",", ":")) + "\n")

# One visited page in the browser's history.
with open(os.path.join(ROOT, "history.json"), "w") as f:
    json.dump([{"id": "5D3A1B2C-0000-4000-8000-000000000001", "title": "Shop staging", "url": "http://127.0.0.1:9/shop",
                "lastVisitedAt": time.time() - 978307200 - 60, "visitCount": 3}], f)


def stored_task(title):
    projects = json.load(open(os.path.join(ROOT, "projects.json")))["projects"]
    return next((t for p in projects for t in p.get("tasks", []) if t["title"] == title), None)


try:
    d.start_app()
    wait_find("Open Project", "push button")
    Client(ROOT).result("project.create", {"path": REPO})
    Client(ROOT).result("project.open", {"name": "shop"})
    click(wait_find("New Task", "push button"))

    # Once the repository is read, the checked-out branch names a plain shell task.
    check(wait_find("Task name: main", "label", window="New Task", timeout=30), "the probe named the task after main")
    check(not find("Reading repository…", "label", window="New Task"), "the footer no longer says it is reading")

    # Claude (second in the list) has one past conversation here; choosing it names the task.
    choose("Launch", 1)
    check(wait_find("Task name: Claude", "label", window="New Task"), "the agent names the task")
    session = wait_find("Session", "combo box", window="New Task", timeout=20)
    choose("Session", 1)
    check(wait_find("Task name: Fix the login form", "label", window="New Task"), "the conversation names the task")

    # The branch menu: its search field has the keys; the one match is picked from the keyboard.
    click(wait_find("Base branch", window="New Task"))
    time.sleep(0.6)
    type_text("LOGIN")
    time.sleep(0.4)
    check(not find("fix/typo", "push button", window="New Task"), "the search hides branches that do not match")
    shot("51-branch-menu")
    key("Tab")
    key("Return")
    time.sleep(0.5)
    click(wait_find("worktree", "check box", window="New Task"))
    check(wait_find("feature/login already has a worktree at login-tree. The task will use it.", "label",
                    window="New Task"), "the worktree holding the branch is offered")
    shot("52-existing-worktree")
    click_named("Create Task", window="New Task")
    task = wait_for(lambda: task_titled("Fix the login form"), 20)
    check(task and os.path.realpath(task.get("worktree", "")) == os.path.realpath(LINKED) and
          task["branch"] == "feature/login" and task["agent"] == "claude",
          "the task runs Claude in the existing worktree: %s" % task)
    check(stored_task("Fix the login form").get("agentSessionID") == SESSION, "the conversation is resumed")

    # A new worktree whose name makes no usable branch cannot be created.
    Client(ROOT).result("project.open", {"name": "shop"})
    click(wait_find("New Task", "push button"))
    wait_find("Task name: main", "label", window="New Task", timeout=30)
    click(wait_find("worktree", "check box", window="New Task"))
    check(wait_find("New branch orvane/main from main.", "label", window="New Task"), "the new branch is announced")
    click(wait_find("Worktree name", "text", window="New Task"))
    type_text("a.lock")
    check(wait_find("That name does not make a usable branch.", "label", window="New Task"), "the name is refused")
    create = wait_find("Create Task", "push button", window="New Task")
    check(not create.getState().contains(__import__("pyatspi").STATE_SENSITIVE), "Create is disabled")
    shot("53-unusable-branch")
    key("ctrl+a")
    type_text("checkout page")
    check(wait_find("Task name: orvane/checkout-page", "label", window="New Task"), "the new branch names the task")

    # Under Web page the visited page is offered from the history and fills the address.
    choose("Task kind", 2)
    click(wait_find("Page address", "text", window="New Task"))
    type_text("staging")
    row = wait_find("Shop staging", "push button", window="New Task")
    check(find("Search for “staging”", "push button", window="New Task"), "the search row follows the history")
    shot("54-history-suggestion")
    click(row)
    check(wait_for(lambda: not find("Shop staging", "push button", window="New Task"), 5), "picking empties the list")
    click_named("Create Task", window="New Task")
    web = wait_for(lambda: task_titled("127.0.0.1"), 20)
    check(web and web["url"] == "http://127.0.0.1:9/shop", "the web task opens the visited page: %s" % web)
    d.log("PASS")
finally:
    d.finish()
