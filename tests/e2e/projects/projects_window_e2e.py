#!/usr/bin/python3
"""Projects and tasks in the running application's main window, with real git, on a display of
its own: a project made from a folder through the File menu's picker opens its dashboard; a task
from the dashboard's New Task sheet gets its worktree with the setup entries and, once the user
agrees, the project's setup command; a web server started in its terminal shows as a chip that
opens it in a web pane beside the terminal and stops it; the settings panel opens from the palette
(a setup entry made a copy, the command typed); task.create over
the socket opens a task tab; renames follow the task; closing the tab closes the task; deleting
it from the dashboard takes its tab, worktree and branch; removing the project takes its hub.

Usage: projects_window_e2e.py BIN_DIR [SHOT_DIR]. Controls are found by their accessible names;
clicks and keys are real X events (xdotool)."""
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import on_own_display  # noqa: E402

on_own_display("ORVANE_PROJECTS_WINDOW_DISPLAY", "orvane-projects-window-run-")

import pyatspi  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from socket_client import Client  # noqa: E402
import window_driver as d  # noqa: E402
from window_driver import (check, choose_menu_item, cli, click, click_named, fail, find, focus_main, key, log,  # noqa: E402
                           palette, shot, start_app, tab_named, task_titled, tasks, tabs, type_text, wait_find,
                           wait_for, xdo)

WORK, HOME, ROOT, ENV = d.prepare("orvane-projects-window-")

REPO = os.path.join(WORK, "web app")
os.makedirs(os.path.join(REPO, "node_modules", "pkg"))
os.makedirs(os.path.join(REPO, "src"))


def git(*args, cwd=REPO):
    return d.git(cwd, *args)


git("init", "-q", "-b", "main")
with open(os.path.join(REPO, ".gitignore"), "w") as f:
    f.write(".env\nnode_modules/\n*.log\n")
with open(os.path.join(REPO, ".env"), "w") as f:
    f.write("SECRET=1\n")
git("add", ".gitignore")
git("commit", "-q", "-m", "first")

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port):
    s = socket.socket()
    try:
        s.connect(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


try:
    start_app()
    wait_find("Open Project", "push button")
    focus_main()

    # Without projects, the project commands offer to make one first.
    palette("Project: New Task")
    wait_find("No projects yet", "label")
    shot("01-no-projects")
    click_named("Cancel")

    # A project from a folder through the File menu's picker: its dashboard opens.
    click_named("File", "menu item")
    choose_menu_item("New Project…")
    time.sleep(1.5)
    key("ctrl+l")
    type_text(os.path.join(REPO, "src"))
    time.sleep(0.8)
    key("Return")
    project = wait_for(lambda: Client(ROOT).result("project.list")[0], 20)
    check(project and project["path"] == REPO, "a folder inside the repository makes a project of its root")
    check(wait_for(lambda: tab_named("web app")), "the project's dashboard opened in a tab")
    wait_find("New Task", "push button")
    shot("02-dashboard")

    # The settings panel from the palette: .env is copied rather than linked, and a command
    # runs in each new worktree.
    palette("Project: Settings")
    mode = wait_find("Setup entry 1 mode", "combo box")
    click(mode)
    time.sleep(0.5)
    key("Down")
    key("Return")
    time.sleep(0.3)
    click(wait_find("Command after creating a worktree", "text"))
    type_text("echo ran-$((6*7)) > setup.log")
    shot("03-settings")
    click_named("Save Settings")
    time.sleep(0.5)
    setup = json.load(open(os.path.join(ROOT, "projects.json")))["projects"][0]["setup"]
    check(setup["postCreateCommand"] == "echo ran-$((6*7)) > setup.log" and
          setup["entries"][0] == {"path": ".env", "mode": "copy", "isEnabled": True},
          "the settings panel saved the copy mode and the command: %s" % setup)
    key("Escape")
    check(wait_for(lambda: not find("Save Settings", "push button"), 10), "Escape closes the settings panel")

    # A task on a new worktree from the dashboard's sheet.
    click_named("New Task")
    wait_find("Task name: main", "label", timeout=30)
    click(wait_find("worktree", "check box"))
    click(wait_find("Worktree name", "text"))
    type_text("Fix login")
    # A terminal task is named by its new branch.
    wait_find("Task name: orvane/fix-login", "label")
    shot("04-new-task-sheet")
    click_named("Create Task")
    # The command runs only after the user agreed to it.
    wait_find("Run the project's setup command?", "label")
    shot("05-setup-command-question")
    check(not tab_named("orvane/fix-login"), "nothing is opened or run before the answer")
    click_named("Run")
    check(wait_for(lambda: tab_named("orvane/fix-login")), "the task opened in its own tab")
    task = task_titled("orvane/fix-login")
    tree = task["worktree"]
    check(task["live"] and task["branch"] == "orvane/fix-login", "the task is live on its branch: %s" % task)
    check(os.path.islink(os.path.join(tree, "node_modules")), "node_modules is linked into the worktree")
    check(open(os.path.join(tree, ".env")).read() == "SECRET=1\n" and not os.path.islink(os.path.join(tree, ".env")),
          ".env is copied into the worktree")
    exclude = git("rev-parse", "--git-path", "info/exclude", cwd=tree).stdout.strip()
    check("node_modules" in open(os.path.join(tree, exclude) if not os.path.isabs(exclude) else exclude).read(),
          "the worktree's exclude block names the linked entry")
    check(wait_for(lambda: open(os.path.join(tree, "setup.log")).read() == "ran-42\n", 20),
          "the agreed setup command ran in the task's terminal, in the worktree")
    time.sleep(0.5)
    shot("06-task-tab")

    # A web server started in the task's terminal shows as a chip; it opens in a web pane beside
    # the terminal, and the chip's stop ends it.
    port = free_port()
    focus_main()
    type_text("python3 -m http.server %d --bind 127.0.0.1 2> server.log\n" % port)
    chip = wait_find("Open http://localhost:%d/ beside this pane" % port, "push button", timeout=40)
    shot("07-dev-server-chip")
    click(chip)
    check(wait_for(lambda: "GET / " in open(os.path.join(tree, "server.log")).read(), 30),
          "the web pane beside the terminal loaded the task's server")
    time.sleep(1)
    shot("08-dev-server-web-pane")
    click_named("Stop the server on port %d, the way Ctrl-C would" % port)
    check(wait_for(lambda: not listening(port), 20), "the chip's stop ended the server")

    # task.create over the socket opens a tab in the window; a rename follows to the tab.
    created = Client(ROOT).result("task.create", {"project": "web app", "title": "Socket task"})
    check(created["title"] == "Socket task", "task.create answers with the task")
    check(wait_for(lambda: tab_named("Socket task")), "the socket's task opened in a tab")
    check(wait_for(lambda: task_titled("Socket task")["live"]), "the socket's task is live")
    Client(ROOT).result("task.rename", {"title": "Socket task", "new_title": "Renamed task"})
    check(wait_for(lambda: tab_named("Renamed task")), "the rename reached the task's tab")
    code, out = cli("task", "list", "--json")
    check(code == 0 and "Renamed task" in out and "orvane/fix-login" in out, "orvane-cli sees the same tasks")

    # A terminal tab in the project's folder becomes a task from its tab menu, and leaves it again.
    loose = Client(ROOT).result("tab.new", {"path": os.path.join(REPO, "src")})
    click(wait_find("src", "push button"), 3)
    choose_menu_item("Make Task in web app")
    promoted = wait_for(lambda: task_titled("src"))
    check(promoted and promoted["live"] and promoted["kind"] == "terminal" and promoted.get("tab_id") == loose["id"],
          "the tab became a live task of the project, in place: %s" % promoted)
    click(wait_find("src", "push button"), 3)
    choose_menu_item("Detach from Task")
    check(wait_for(lambda: not task_titled("src")), "detaching removed the task's record")
    check(tab_named("src"), "the tab stays as a loose tab")

    # Closing the task's tab closes the task.
    click_named("Close Renamed task")
    click(wait_find("Close", "push button", window="Close tab?"))
    check(wait_for(lambda: task_titled("Renamed task")["status"] == "closed"), "closing the tab closed the task")
    check(not task_titled("Renamed task")["live"], "the closed task is not live")

    # Archiving an open task from the dashboard closes its tab; the task is kept, archived.
    Client(ROOT).result("task.open", {"title": "Renamed task"})
    check(wait_for(lambda: tab_named("Renamed task")), "task.open opened the closed task again")
    click_named("web app", "push button")
    click_named("Archive Renamed task")
    check(wait_for(lambda: not tab_named("Renamed task")), "archiving closed the task's tab")
    check(wait_for(lambda: task_titled("Renamed task")["archived"]), "the task is archived, not gone")

    # After a crash and a relaunch the task's tab is back and bound to its task, and the hub
    # is a dashboard again.
    d.app.kill()
    d.app.wait()
    start_app()
    check(wait_for(lambda: tab_named("orvane/fix-login") and task_titled("orvane/fix-login")["live"]),
          "the relaunched window shows the task's tab, bound to its task")
    check(task_titled("orvane/fix-login")["tab_id"] == tab_named("orvane/fix-login")["id"], "the binding names the restored tab")
    focus_main()

    # Deleting a task from the dashboard takes its tab, worktree and branch.
    click_named("web app", "push button")
    click_named("Delete orvane/fix-login")
    wait_find("Delete “orvane/fix-login”?", "label")
    check(find("The task is open. It will be closed and then removed from web app for good.", "label"),
          "the question says the open task will be closed first")
    click(wait_find("Also delete the worktree on orvane/fix-login", "check box"))
    shot("09-delete-question")
    click_named("Delete")
    check(wait_for(lambda: not task_titled("orvane/fix-login")), "the task was deleted")
    check(wait_for(lambda: not tab_named("orvane/fix-login")), "its tab went with it")
    check(not os.path.exists(tree), "its worktree is gone")
    check("orvane/fix-login" not in git("branch", "--list").stdout, "its branch is gone")
    shot("10-after-delete")

    # Removing the project asks first, then takes its hub tab; its folder stays.
    palette("Project: Remove")
    wait_find("Remove “web app”?", "label")
    shot("11-remove-question")
    click_named("Remove Project")
    check(wait_for(lambda: not Client(ROOT).result("project.list")), "the project was removed")
    check(wait_for(lambda: not tab_named("web app")), "its hub tab closed")
    check(os.path.isdir(REPO), "the folder on disk is untouched")
    log("PASS")
finally:
    d.finish()
