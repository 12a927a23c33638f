#!/usr/bin/python3
"""The new-task sheet's web and drawing rows in the running application, on a display of its
own: under Web page, text that is no address offers a search row and an address gives a task
named for its host; under Drawing, opening an existing file needs a file, and the file chosen in
the file dialog is shown from "~" and names the task.

Usage: new_task_fields_e2e.py BIN_DIR [SHOT_DIR]."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import on_own_display  # noqa: E402

on_own_display("ORVANE_NEW_TASK_FIELDS_DISPLAY", "orvane-new-task-fields-run-")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_driver as d  # noqa: E402
from window_driver import check, click, click_named, find, key, shot, task_titled, type_text, wait_find, \
    wait_for  # noqa: E402
from socket_client import Client  # noqa: E402

WORK, HOME, ROOT, ENV = d.prepare("orvane-new-task-fields-")
FOLDER = os.path.join(HOME, "notes")
os.makedirs(os.path.join(FOLDER, "art"))
DRAWING = os.path.join(FOLDER, "art", "release plan.excalidraw")
with open(DRAWING, "w") as f:
    f.write('{"type": "excalidraw", "version": 2, "elements": [], "appState": {}}\n')


def choose_kind(downs):
    d.choose("Task kind", downs)


try:
    d.start_app()
    wait_find("Open Project", "push button")
    Client(ROOT).result("project.create", {"path": FOLDER})
    Client(ROOT).result("project.open", {"name": "notes"})
    wait_find("New Task", "push button")

    # Web page: a search offers its row; an address makes a task named for its host.
    click_named("New Task")
    choose_kind(2)
    check(not find("Task title", "text", window="New Task"), "a web task has no title field")
    click(wait_find("Page address", "text", window="New Task"))
    type_text("  release notes ")
    check(wait_find("Search for “release notes”", "push button", window="New Task"), "a search row for the text")
    shot("41-web-search-row")
    key("ctrl+a")
    type_text("127.0.0.1:9/status")
    check(wait_for(lambda: not find("Search for “release notes”", "push button", window="New Task"), 5),
          "an address offers no search")
    click_named("Create Task")
    web = wait_for(lambda: task_titled("127.0.0.1"))
    check(web and web["kind"] == "browser" and web["url"] == "https://127.0.0.1:9/status",
          "a web task named for its host, at the address with https: %s" % web)

    # Drawing: not without a title; the chosen file is shown from ~ and names the task.
    Client(ROOT).result("project.open", {"name": "notes"})
    click(wait_find("New Task", "push button"))
    choose_kind(1)
    click(wait_find("Open an existing one", window="New Task"))
    check(wait_find("No file chosen", "label", window="New Task"), "no file yet")
    click_named("Create Task")
    check(wait_find("Give the drawing a title.", "label", window="New Task"), "creating needs a title")
    click(wait_find("Choose…", "push button", window="New Task"))
    time.sleep(1.5)
    key("ctrl+l")
    type_text(DRAWING)
    time.sleep(0.8)
    key("Return")
    check(wait_find("~/notes/art/release plan.excalidraw", "label", window="New Task"), "the file is shown from ~")
    shot("42-drawing-file")
    click_named("Create Task")
    drawing = wait_for(lambda: task_titled("release plan"))
    check(drawing and drawing["kind"] == "canvas" and drawing.get("file") == DRAWING,
          "the empty title took the file's name, for a drawing task of that file: %s" % drawing)
    d.log("PASS")
finally:
    d.finish()
