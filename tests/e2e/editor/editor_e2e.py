#!/usr/bin/python3
"""The editor in a project tab's preview drawer as a person uses it: a file opened with
orvane-cli shows in the drawer; the Edit button turns it into an editor; typed keys make the
document dirty; Save (the button, then "orvane-cli editor save") writes exactly the typed text to
disk; the diff mode shows the change against git; closing the drawer hides it.
Screenshots go to $ORVANE_EDITOR_SHOTS (default: kept under /tmp)."""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import e2e_support  # noqa: E402
import ui_steps  # noqa: E402
from ui_steps import click, find, must, xdo  # noqa: E402

BIN = os.path.abspath(sys.argv[1])
CLI = os.path.join(BIN, "orvane-cli")
PROFILE = e2e_support.ProfileHome("orvane-editor-e2e-", "ORVANE_EDITOR_SHOTS", {"orvane.quit.confirm": False},
                                  {"SHELL": "/bin/bash"})
WORK, ROOT, SHOTS, ENV = PROFILE.work, PROFILE.root, PROFILE.shots, PROFILE.env
REPO = os.path.join(WORK, "repo")
os.environ["SHOTS"] = SHOTS
os.makedirs(REPO)
NOTES = os.path.join(REPO, "notes.txt")
with open(NOTES, "w") as f:
    f.write("alpha\nomega\n")
for args in (["init", "-q"], ["-c", "user.name=t", "-c", "user.email=t@t", "add", "notes.txt"],
             ["-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "first"]):
    subprocess.run(["git", "-C", REPO, *args], check=True)

app = None


def fail(what):
    print("FAIL:", what)
    try:
        print(open(os.path.join(WORK, "app.log")).read()[-3000:])
    finally:
        stop_app()
    sys.exit(1)


ui_steps.fail = fail


def stop_app():
    if app and app.poll() is None:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()


def cli(*args):
    r = subprocess.run([CLI, *args], env=ENV, capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        fail("orvane-cli %s failed: %s %s" % (" ".join(args), r.stdout, r.stderr))
    return r.stdout


def status():
    return json.loads(cli("editor", "status", "--json"))


def text_of(name):
    node = find(name)
    if node is None:
        return None
    t = node.queryText()
    return t.getText(0, t.characterCount)


def on_disk():
    with open(NOTES, "rb") as f:
        return f.read()


def shot(name):
    ui_steps.shoot(name)
    print("screenshot", os.path.join(SHOTS, name + ".png"))


def wait(cond, what, timeout=10.0):
    return ui_steps.wait(cond, what, timeout)


try:
    app = subprocess.Popen([os.path.join(BIN, "orvane-app")], env=ENV, stdout=open(os.path.join(WORK, "app.log"), "w"),
                           stderr=subprocess.STDOUT)
    wait(lambda: os.path.exists(os.path.join(ROOT, "orvane-e2e.sock")) and
         "main window mapped" in open(os.path.join(WORK, "app.log")).read(), "the main window", 30)
    wait(lambda: ui_steps.main_window() is not None, "the window on the accessibility bus", 20)
    cli("tab", "new", "--path", REPO)
    time.sleep(1)

    # Opened over the socket: the drawer shows the file, read-only.
    if find("File preview") is not None:
        fail("a preview drawer is open before any file was opened")
    cli("editor", "open", "notes.txt")
    wait(lambda: text_of("File preview") == "alpha\nomega\n", "the file's text in the drawer")
    must("notes.txt")
    shot("1-opened")
    if status() != {"dirty": False, "file": NOTES, "name": "notes.txt"}:
        fail("editor status does not name the opened file: %s" % status())

    # The drawer's Edit button: the text becomes editable.
    click(must("Edit"))
    editor = must("Editor")
    click(editor)
    xdo("key", "--clearmodifiers", "ctrl+End")
    xdo("type", "--delay", "40", "typed here")
    xdo("key", "Return")
    wait(lambda: status()["dirty"], "typing to mark the document dirty")
    wait(lambda: "typed here" in (text_of("Editor") or ""), "the typed text on screen")
    must("Unsaved changes")
    shot("2-typed")
    if on_disk() != b"alpha\nomega\n":
        fail("the file changed before it was saved: %r" % on_disk())

    # Save writes what was typed, and the document is clean again.
    click(must("Save"))
    wait(lambda: on_disk() == b"alpha\nomega\ntyped here\n", "the saved bytes on disk (got %r)" % on_disk())
    wait(lambda: not status()["dirty"], "the document to be clean after the save")
    wait(lambda: find("Unsaved changes") is None, "the unsaved mark to go after the save")

    # More typing, saved over the socket: editor.save writes the drawer's text.
    click(must("Editor"))
    xdo("key", "--clearmodifiers", "ctrl+Home")
    xdo("type", "--delay", "40", "top ")
    wait(lambda: status()["dirty"], "the second edit to mark the document dirty")
    cli("editor", "save")
    wait(lambda: on_disk() == b"top alpha\nomega\ntyped here\n", "editor save to write the drawer's text (got %r)"
         % on_disk())
    if status()["dirty"]:
        fail("editor save left the document dirty")
    shot("3-saved")

    # A mode set over the socket shows in the drawer: the diff against git.
    cli("editor", "mode", "diff")
    wait(lambda: "+top alpha" in (text_of("Changes") or ""), "the git diff in the drawer")
    if "-alpha" not in text_of("Changes") or "+typed here" not in text_of("Changes"):
        fail("the diff does not show the change: %r" % text_of("Changes"))
    shot("4-diff")
    cli("editor", "mode", "preview")
    wait(lambda: text_of("File preview") == "top alpha\nomega\ntyped here\n", "the preview of the saved file")

    # Closing the drawer hides it.
    click(must("Close preview"))
    wait(lambda: find("File preview") is None and find("Close preview") is None, "the drawer to close")
    shot("5-closed")
    print("screenshots in", SHOTS)
    print("PASS")
finally:
    stop_app()
