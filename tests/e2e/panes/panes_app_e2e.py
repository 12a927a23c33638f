"""Panes in the application's own main window: split a project tab, add a drawing pane through
the new-drawing file panel, detach a terminal pane into a satellite window and close it to send
the pane home, then move it out into a tab of its own. Each shell appends its PID to a file when
typed into, so the same process answering after every move proves it never restarted."""
import json
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import pane_ui  # noqa: E402
from e2e_support import PaneApp, shown_on_screen as shown  # noqa: E402
from pane_ui import choose, click, extents, fail, named, one, shot, wait_for, xdo

BIN = sys.argv[1]
RUN = PaneApp(BIN, "orvane-panes-app-", "ORVANE_PANES_SHOTS",
              {"orvane.quit.confirm": False, "orvane.window.confirmClose": False}, pane_ui)
WORK, SHOTS, PROJECT, ENV, SOCKET, app_proc = RUN.work, RUN.shots, RUN.project, RUN.env, RUN.socket, RUN.proc
app, cli = RUN.app, RUN.cli


def panes():
    """The panes on screen, in reading order."""
    found = named_prefix("Pane ")
    return sorted(found, key=lambda a: (extents(a)[0], extents(a)[1]))


def named_prefix(prefix):
    root = wait_for(app, "the application on the accessibility bus")

    def match(n):
        name = n.name or ""
        if not name.startswith(prefix) or not name[len(prefix):].isdigit():
            return False
        e = n.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        return e.width > 0 and e.height > 0 and shown(n)
    return pane_ui.find_all(root, match)


def project_tabs():
    """Tabs of the project the window holds (the strip and the sidebar both show each one)."""
    r = cli("tab", "list", "--json")
    try:
        return sum(1 for t in json.loads(r.stdout) if t.get("name") == "proj")
    except ValueError:
        return 0


def pane_numbered(n):
    return one("Pane %d" % n)


def type_in(acc, text):
    x, y, w, h = extents(acc)
    xdo("mousemove", x + w // 2, y + h // 2)
    xdo("click", 1)
    time.sleep(0.3)
    xdo("type", "--delay", "20", text)
    xdo("key", "Return")


def pids(name):
    path = os.path.join(WORK, name)
    return open(path).read().split() if os.path.exists(path) else []


def answers(name, count):
    """The shell behind the file has appended its PID count times, always the same one."""
    got = wait_for(lambda: (lambda p: p if len(p) >= count else None)(pids(name)),
                   "%s to hold %d PIDs" % (name, count))
    if len(set(got)) != 1:
        fail("%s was written by different shells: %s" % (name, got))
    os.kill(int(got[0]), 0)
    return got[0]


def type_in_satellite(window, text):
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=ENV, capture_output=True,
                              text=True).stdout
    g = dict(line.split("=") for line in geometry.split() if "=" in line)
    xdo("mousemove", int(g["X"]) + int(g["WIDTH"]) // 2, int(g["Y"]) + int(g["HEIGHT"]) // 2)
    xdo("click", 1)
    time.sleep(0.3)
    xdo("type", "--delay", "20", text)
    xdo("key", "Return")


def frame_name(acc):
    while acc is not None and acc.getRoleName() != "frame":
        acc = acc.parent
    return acc.name if acc is not None else ""


def close_satellite():
    # The main window has a close button of its own.
    close = [c for c in named("Close", "push button") if "Orvane" not in frame_name(c)]
    if not close:
        fail("the satellite window has no close button")
    click(close[0])
    wait_for(lambda: not satellite_windows(), "the satellite window to close")


def type_in_main_window(text):
    """Types into whatever pane lies at the centre of the main window."""
    main = [w for w in pane_ui.x_windows() if w[3] > 900][0]
    xdo("mousemove", main[1] + main[3] // 2, main[2] + main[4] // 2)
    xdo("click", 1)
    time.sleep(0.3)
    xdo("type", "--delay", "20", text)
    xdo("key", "Return")


def join_rows():
    root = app()
    return pane_ui.find_all(root, lambda n: (n.name or "").startswith("Join proj:") and
                            n.getRoleName() == "push button") if root else []


def satellite_windows():
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app_proc.pid)], env=ENV,
                         capture_output=True, text=True).stdout.split()
    return [i for i in ids if "Orvane" not in subprocess.run(["xdotool", "getwindowname", i], env=ENV,
                                                            capture_output=True, text=True).stdout]


try:
    wait_for(lambda: os.path.exists(SOCKET) and app(), "the application to start", 40)
    r = wait_for(lambda: (lambda c: c if c.returncode == 0 else None)(cli("open", PROJECT)), "orvane open")
    wait_for(lambda: named_prefix("Pane "), "the project tab's pane", 30)
    time.sleep(1.5)
    type_in(pane_numbered(1), "echo $$ >> %s/one; echo MARK-ONE" % WORK)
    first = answers("one", 1)
    shot("app-project-tab")

    # Split right through the pane menu.
    click(pane_numbered(1), 3)
    time.sleep(0.5)
    choose("Split Vertically")
    wait_for(lambda: len(named_prefix("Pane ")) == 2, "a second pane")
    time.sleep(1.5)
    type_in(pane_numbered(2), "echo $$ >> %s/two; echo MARK-TWO" % WORK)
    second = answers("two", 1)
    if second == first:
        fail("the split pane runs the first pane's shell")
    shot("app-split")

    # A new drawing below the first pane: the file panel writes the drawing, the pane names it.
    drawing = os.path.join(PROJECT, "sketch.excalidraw")
    click(pane_numbered(1), 3)
    time.sleep(0.5)
    choose("Split with Canvas", "New Drawing, Pane Below")
    wait_for(lambda: named("New Canvas File"), "the new-drawing file panel")
    time.sleep(1)
    xdo("key", "--clearmodifiers", "ctrl+a")
    xdo("type", "--delay", "20", drawing)
    time.sleep(0.5)
    shot("app-new-drawing-panel")
    xdo("key", "Return")
    wait_for(lambda: os.path.exists(drawing), "the drawing file to be written")
    doc = json.load(open(drawing))
    if doc.get("type") != "excalidraw" or doc.get("elements") != []:
        fail("the new drawing is not an empty drawing document: %s" % doc)
    one("Drawing sketch.excalidraw", None, 10)
    wait_for(lambda: len(named_prefix("Pane ")) == 3, "a third pane for the drawing")
    shot("app-drawing-pane")

    # Detach the right-hand terminal into a satellite window; it keeps its shell.
    right = max(named_prefix("Pane "), key=lambda a: extents(a)[0])
    click(right, 3)
    time.sleep(0.5)
    choose("Move to New Window")
    sat = wait_for(lambda: (satellite_windows() or [None])[0], "a satellite window")
    wait_for(lambda: len(named_prefix("Pane ")) == 2, "the pane to leave the main window")
    time.sleep(1)
    type_in_satellite(sat, "echo $$ >> %s/two; echo AWAY-TWO" % WORK)
    answers("two", 2)
    shot("app-detached")

    # Closing the satellite window sends the pane home, beside the tab's focused pane.
    close_satellite()
    wait_for(lambda: len(named_prefix("Pane ")) == 3, "the pane to come home")
    time.sleep(1)
    back = None
    for p in sorted(named_prefix("Pane "), key=lambda a: -extents(a)[0]):
        type_in(p, "echo $$ >> %s/probe" % WORK)
        time.sleep(1)
        probe = pids("probe")
        if probe and probe[-1] == second:
            back = p
            break
    if back is None:
        fail("no pane of the main window answers with the detached shell %s" % second)
    history = cli("terminal", "read", "--source", "history", "--plain")
    if "AWAY-TWO" not in history.stdout:
        fail("the returned pane lost what it printed while away: %s" % history.stdout[-500:])
    shot("app-sent-home")

    # Move it out into a tab of its own from the pane menu; the shell comes along.
    click(back, 3)
    time.sleep(0.5)
    choose("Break to New Tab")
    wait_for(lambda: project_tabs() == 2, "a new tab for the pane")
    time.sleep(1)
    # The new tab is the one shown: the whole pane area is its single terminal.
    type_in_main_window("echo $$ >> %s/two" % WORK)
    answers("two", 3)
    shot("app-moved-to-tab")
    answers("one", 1)

    # Join Pane From... (Alt+J) in the first project tab (the welcome tab is first): the second
    # tab's only pane joins it, and the tab it leaves goes from the strip.
    xdo("key", "--clearmodifiers", "alt+2")
    # (A hidden tab's panes keep their size on the accessibility bus: panes are counted only
    # while one project tab is left.)
    one("Drawing sketch.excalidraw", None, 10)
    time.sleep(1)
    xdo("key", "--clearmodifiers", "alt+j")
    one("Join Pane From...", None, 10)
    rows = wait_for(join_rows, "the join picker's rows")
    if len(rows) != 1:
        fail("the picker offers %d panes, not the second tab's one" % len(rows))
    shot("app-join-picker")
    click(rows[0])
    wait_for(lambda: project_tabs() == 1, "the emptied tab to leave the strip")
    wait_for(lambda: len(named_prefix("Pane ")) == 3, "the joined pane in the first tab")
    if join_rows():
        fail("the join picker stayed open after a pane was chosen")
    time.sleep(1)
    joined = max(named_prefix("Pane "), key=lambda a: extents(a)[0])
    type_in(joined, "echo $$ >> %s/two" % WORK)
    answers("two", 4)
    shot("app-joined")

    # A single-pane tab moves to a window of its own whole, and comes back as a tab.
    click(joined, 3)
    time.sleep(0.5)
    choose("Break to New Tab")
    wait_for(lambda: project_tabs() == 2, "the pane's own tab again")
    time.sleep(1)
    main = [w for w in pane_ui.x_windows() if w[3] > 900][0]
    xdo("mousemove", main[1] + main[3] // 2, main[2] + main[4] // 2)
    xdo("click", 3)
    time.sleep(0.5)
    choose("Move to New Window")
    sat = wait_for(lambda: (satellite_windows() or [None])[0], "a satellite window for the whole tab")
    wait_for(lambda: project_tabs() == 1, "the tab to leave the strip without closing")
    time.sleep(1)
    type_in_satellite(sat, "echo $$ >> %s/two; echo WHOLE-TAB-AWAY" % WORK)
    answers("two", 5)
    shot("app-tab-in-window")
    close_satellite()
    wait_for(lambda: project_tabs() == 2, "the tab to come back to the strip")
    time.sleep(1)
    type_in_main_window("echo $$ >> %s/two" % WORK)
    answers("two", 6)
    history = cli("terminal", "read", "--source", "history", "--plain")
    if "WHOLE-TAB-AWAY" not in history.stdout:
        fail("the returned tab lost what it printed while away: %s" % history.stdout[-500:])
    shot("app-tab-back")

    # The returned tab is offered the first tab's terminal, never its drawing; a click beside the
    # card closes it and nothing moves.
    xdo("key", "--clearmodifiers", "alt+j")
    one("Join Pane From...", None, 10)
    rows = wait_for(join_rows, "the join picker's rows")
    if len(rows) != 1:
        fail("the picker offers %d panes, not the first tab's one terminal" % len(rows))
    shot("app-join-offered")
    x, y, w, h = extents(rows[0])
    xdo("mousemove", x + w // 2, max(5, y - 150))
    xdo("click", 1)
    wait_for(lambda: not join_rows(), "the picker to close on a click beside it")
    if project_tabs() != 2:
        fail("closing the picker changed the tabs")
    answers("two", 6)

    # Joining into the tab that came back from its window: typed keys reach the joined shell.
    xdo("key", "--clearmodifiers", "alt+j")
    rows = wait_for(join_rows, "the join picker's rows")
    click(rows[0])
    wait_for(lambda: not join_rows(), "the picker to close after the join")
    wait_for(lambda: len(named_prefix("Pane ")) == 2, "the joined pane beside the returned one")
    time.sleep(1)
    joined = max(named_prefix("Pane "), key=lambda a: extents(a)[0])
    xdo("type", "--delay", "20", "echo $$ >> %s/one" % WORK)
    xdo("key", "Return")
    answers("one", 2)
    shot("app-joined-into-returned-tab")
    type_in(joined, "echo $$ >> %s/one; echo JOINED-AFTER-RETURN" % WORK)
    answers("one", 3)
    type_in(min(named_prefix("Pane "), key=lambda a: extents(a)[0]), "echo $$ >> %s/two" % WORK)
    answers("two", 7)
    print("screenshots in", SHOTS)
    print("PASS")
finally:
    pane_ui.stop(app_proc, WORK)
