"""A project tab on the canvas engine in the application's main window, used as a person uses it:
typed into with real keys, split into three panes through the pane menu, resized by a divider drag, focus moved by clicks,
a pane closed, a word selected with a double click, copied and pasted through the terminal's menu,
a file dropped on a pane, a pane renamed, panes closed from the menu after Copy and Paste and by a double click on
their close button, and the socket's terminal methods (orvane-cli terminal read and send) working on canvas panes.
Screenshots of every step are kept in $ORVANE_CANVAS_SHOTS."""
import json
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "panes"))
sys.path.insert(0, os.path.join(HERE, ".."))
from gi.repository import GLib  # noqa: E402

import pane_ui  # noqa: E402
from e2e_support import PaneApp, shown_on_screen as shown, wait_for as poll  # noqa: E402
from pane_ui import choose, click, extents, fail, one, shot, wait_for, xdo  # noqa: E402

BIN = sys.argv[1]
RUN = PaneApp(BIN, "orvane-canvas-tabs-", "ORVANE_CANVAS_SHOTS",
              {"orvane.quit.confirm": False, "orvane.window.confirmClose": False,
               "orvane.terminal.engine": "canvas", "orvane.agentTools.allowPaneSend": True}, pane_ui)
WORK, SHOTS, PROJECT, ENV, SOCKET, app_proc = RUN.work, RUN.shots, RUN.project, RUN.env, RUN.socket, RUN.proc
app, cli = RUN.app, RUN.cli


def canvases():
    """The canvas terminals on screen, in reading order."""
    for attempt in range(3):
        try:
            root = wait_for(app, "the application on the accessibility bus")
            found = pane_ui.find_all(root, lambda n: n.name == "Canvas terminal" and shown(n) and extents(n)[2] > 0)
            return sorted(found, key=lambda a: (extents(a)[0], extents(a)[1]))
        except GLib.Error:
            # The bus gives up on a reply after a while when the machine is busy.
            time.sleep(1)
    fail("the application stopped answering the accessibility bus")


def text_pixels(acc):
    """Pixels of text in a band below a pane's first line, read from a screenshot of the screen:
    those on the other side of mid-grey from most of the band (the background, dark or light)."""
    x, y, w, h = extents(acc)
    path = os.path.join(WORK, "probe.png")
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w - 8, 40, x + 4, y + 30), path],
                   check=True)
    out = subprocess.run(["convert", path, "-colorspace", "Gray", "-threshold", "50%", "-format", "%[fx:min(mean,1-mean)*w*h]",
                          "info:"], capture_output=True, text=True).stdout
    return float(out or 0)


def screen_now():
    """The whole screen as raw RGB bytes, taken at once."""
    width = int(subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split()[0])
    out = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return out, width


def off_colour(screen, rect, colour=None, skip=lambda x, y: False):
    """The pixels of a rectangle of the screen that stand apart from a colour (by default the
    rectangle's median colour): how many, one of them, and the colour."""
    raw, width = screen
    x0, y0, w, h = rect
    pixels = [(x, y, tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]))
              for y in range(y0, y0 + h) for x in range(x0, x0 + w) if not skip(x, y)]
    if colour is None:
        colour = sorted(p for _, _, p in pixels)[len(pixels) // 2]
    apart = [p for _, _, p in pixels if max(abs(a - b) for a, b in zip(p, colour)) > 24]
    return len(apart), apart[0] if apart else None, colour


def click_in(acc, button=1):
    x, y, w, h = extents(acc)
    xdo("mousemove", x + w // 2, y + h // 2)
    time.sleep(0.2)
    xdo("click", button)
    time.sleep(0.4)


def type_line(text):
    xdo("type", "--delay", "15", text)
    xdo("key", "Return")


def read_focused():
    r = cli("terminal", "read")
    return r.stdout if r.returncode == 0 else ""


def shows(text, what):
    return wait_for(lambda: text in read_focused(), what)


try:
    wait_for(lambda: os.path.exists(SOCKET) and app(), "the application to start", 40)
    wait_for(lambda: (lambda c: c if c.returncode == 0 else None)(cli("open", PROJECT)), "orvane open")
    first = wait_for(lambda: canvases(), "a canvas terminal in the project tab", 30)[0]
    wait_for(lambda: "$" in read_focused() or "#" in read_focused(), "the shell's prompt")
    blank = text_pixels(first)

    # Typing reaches the shell, its output is drawn, and the socket reads the canvas pane.
    click_in(first)
    type_line("echo CANVAS-$((6*7)) $TERM_PROGRAM")
    # The program learns which engine draws it.
    shows("CANVAS-42 OrvaneCanvas", "the typed command's output in terminal read")
    drawn = text_pixels(first)
    if drawn < blank + 300:
        fail("the canvas pane drew no text for the typed command (%d lit pixels, %d before)" % (drawn, blank))
    shot("typed")

    # What the socket sends arrives as if typed.
    r = cli("terminal", "send", "--to-shell", "echo SENT-$((2+3))")
    if r.returncode != 0:
        fail("terminal send: " + r.stderr)
    shows("SENT-5", "the sent command's output")

    # Split through the pane menu into three panes, each with a shell of its own.
    click_in(first, 3)
    choose("Split Vertically")
    wait_for(lambda: len(canvases()) == 2, "a second canvas pane")
    second = canvases()[1]
    click_in(second, 3)
    choose("Split Horizontally")
    wait_for(lambda: len(canvases()) == 3, "a third canvas pane")
    time.sleep(1)
    panes = wait_for(lambda: (lambda c: c if len(c) == 3 else None)(canvases()), "the three canvas panes")
    for i, pane in enumerate(panes):
        # A click gives the pane the focus: the focused pane is the one the socket reads.
        click_in(pane)
        type_line("echo PANE-$((%d+100))-$$ > /dev/null; echo PANE-$((%d+100))" % (i, i))
        shows("PANE-%d" % (i + 100), "pane %d to show its own output" % (i + 1))
    texts = []
    for i, pane in enumerate(panes):
        click_in(pane)
        # The focus follows the click a moment later: wait for the pane's own mark.
        mark = "PANE-%d" % (i + 100)
        text = poll(lambda: (lambda t: t if mark in t else None)(read_focused()), 10) or read_focused()
        others = [n for n in range(3) if n != i and "PANE-%d" % (n + 100) in text]
        if "PANE-%d" % (i + 100) not in text or others:
            fail("pane %d shows %r" % (i + 1, text[-300:]))
        texts.append(text)
    shot("three-panes")

    # The socket lists the three panes of the tab.
    listed = json.loads(cli("pane", "list", "--json").stdout)
    if len(listed) != 3:
        fail("pane list shows %d panes: %r" % (len(listed), listed))

    # Dragging the side-by-side divider: the pane's size shows while it moves, and the left pane's
    # program learns its wider grid once the drag ends.
    def left_columns():
        click_in(canvases()[0])
        type_line("clear; echo COLS-$(tput cols)-END")
        found = wait_for(lambda: re.findall(r"COLS-(\d+)-END", read_focused()), "the left pane's width")
        return int(found[-1])

    narrow = left_columns()
    left_px = extents(canvases()[0])[2]
    divider = one("Pane divider, side by side")
    dx0, dy0 = pane_ui.centre(divider)

    def size_badges():
        return [n for n in pane_ui.find_all(app(), lambda n: " × " in (n.name or "") and shown(n))]

    # The window's origin as the accessibility tree reports it can be a few pixels off the
    # pointer's, which matters for a band 7 pixels wide: the press moves along it until it grabs.
    for nudge in (0, 4, 8, -4):
        xdo("mousemove", dx0 + nudge, dy0)
        xdo("mousedown", 1)
        for step in range(10, 201, 10):
            xdo("mousemove", dx0 + nudge + step, dy0)
            time.sleep(0.02)
        if poll(size_badges, 2):
            break
        xdo("mouseup", 1)
    else:
        fail("no press on the divider moved it or showed a pane's grid size")
    # Mid-drag the pane keeps its old grid for a moment (the program is resized at most every
    # 0.1 s), but the part that grew shows the terminal's background at every moment, never the
    # window behind it. The screen is read right after a further step of the drag; the
    # background is the pane's blank last rows; the grid-size badge is left out.
    xdo("mousemove", dx0 + nudge + 230, dy0)
    screen = screen_now()
    shot("divider-dragging")
    lx, ly, lw, lh = extents(canvases()[0])
    moved_to = extents(divider)[0]
    if moved_to < lx + left_px + 150:
        fail("the divider did not move with the drag (at %d, the pane ended at %d)" % (moved_to, lx + left_px))
    _, _, background = off_colour(screen, (lx + 8, ly + lh - 30, 24, 20))
    badges = [extents(b) for b in size_badges()]

    def in_badge(x, y):
        return any(bx - 4 <= x < bx + bw + 4 and by - 4 <= y < by + bh + 4 for bx, by, bw, bh in badges)
    # Clear of the pane's focus ring and the divider by a margin: the tree's origin can be off.
    band = (lx + left_px + 8, ly + 40, moved_to - lx - left_px - 40, lh - 80)
    stray, example, _ = off_colour(screen, band, background, in_badge)
    if stray > band[2] * band[3] // 100:
        fail("mid-drag, %d of %d pixels of the grown part of the pane are not its background %r (one is %r; "
             "band %r, canvas %r)" % (stray, band[2] * band[3], background, example, band, (lx, ly, lw, lh)))
    xdo("mouseup", 1)
    wait_for(lambda: extents(canvases()[0])[2] > left_px + 150, "the left canvas pane to grow with the divider")
    wide = wait_for(lambda: (lambda c: c if c > narrow + 15 else None)(left_columns()),
                    "the left pane's program to get more columns than %d" % narrow)
    shot("divider-dragged")

    # Closing a pane leaves two, and the focus with a pane that still runs.
    # Found afresh: the drag moved the panes.
    click_in(canvases()[1], 3)
    choose("Close Pane")
    wait_for(lambda: len(canvases()) == 2, "two canvas panes after the close")
    time.sleep(0.5)
    rest = canvases()
    third = rest[-1]
    click_in(third)
    type_line("echo AFTER-CLOSE")
    shows("AFTER-CLOSE", "a remaining pane to take typing after the close")
    shot("after-close")

    # Select a word with a double click, copy it through the terminal's menu, paste it back.
    click_in(third)
    # The word sits away from the pane's top edge and corner, where its grip and close button
    # show on hover: on the fourth row (rows are about 22 pixels high).
    type_line("clear; printf '\\n\\n\\n%12sWORD-XYZZY\\n' ''")
    shows("WORD-XYZZY", "the word to copy")
    x, y, w, h = extents(third)
    time.sleep(0.5)
    xdo("mousemove", x + 4 + 10 * 16, y + 12 + 3 * 22)
    time.sleep(0.2)
    xdo("click", "--repeat", "2", "--delay", "80", 1)
    time.sleep(0.4)
    shot("selected")
    xdo("click", 3)
    time.sleep(0.5)
    choose("Copy")
    time.sleep(0.3)
    click_in(third)
    xdo("type", "echo PASTED:")
    xdo("click", 3)
    time.sleep(0.5)
    choose("Paste")
    time.sleep(0.5)
    # The closed menu leaves the keyboard with the menu bar: a click gives it back to the pane.
    xdo("key", "Escape")
    click_in(third)
    xdo("key", "Return")
    wait_for(lambda: "\nPASTED:WORD-XYZZY" in read_focused(), "the copied word pasted back and echoed")
    shot("copied-and-pasted")


    # Files dropped on a pane are typed into its program as quoted paths.
    dropped = os.path.join(WORK, "it's here.txt")
    open(dropped, "w").close()
    click_in(third)
    type_line("clear")
    xdo("type", "ls -1 ")
    source = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "file_drag_source.py"), dropped], env=ENV)
    try:
        window = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Files to drop$"],
                                                 capture_output=True, text=True).stdout.split(), "the drag source")[0]
        def geometry():
            out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                                 text=True).stdout
            g = dict(line.split("=") for line in out.split() if "=" in line)
            return g if int(g.get("WIDTH", 0)) > 1 else None
        g = wait_for(geometry, "the drag source on screen")
        sx, sy = int(g["X"]) + int(g["WIDTH"]) // 2, int(g["Y"]) + int(g["HEIGHT"]) // 2
        tx, ty, tw, th = extents(third)
        xdo("mousemove", sx, sy)
        time.sleep(0.3)
        xdo("mousedown", 1)
        for i in range(1, 11):
            xdo("mousemove", sx + (tx + tw // 2 - sx) * i // 10, sy + (ty + th // 2 - sy) * i // 10)
            time.sleep(0.1)
        time.sleep(0.5)
        xdo("mouseup", 1)
        time.sleep(0.5)
        shot("dropped")
    finally:
        source.terminate()
        source.wait(10)
    # The drag source took the keyboard (there is no window manager to give it back).
    main = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", " — Orvane$"],
                                           capture_output=True, text=True).stdout.split(), "the main window")
    xdo("windowfocus", main[0])
    click_in(third)
    type_line(" && echo DROP-$((1+1))-LISTED")
    # ls finds the file only when the path arrived quoted as one word.
    wait_for(lambda: "\nDROP-2-LISTED" in read_focused(), "ls to find the dropped file")
    time.sleep(0.3)
    shot("dropped-and-listed")

    def still_answers(what, n):
        time.sleep(1)
        if app_proc.poll() is not None:
            fail("the program stopped after " + what)
        click_in(canvases()[0])
        type_line("echo ALIVE-$((%d+1000))" % n)
        shows("\nALIVE-%d" % (n + 1000), "a pane to take typing after " + what)

    # A canvas pane renamed from its menu: the name shows in its status bar and in the socket's
    # pane list.
    click_in(third, 3)
    choose("Rename Pane...")
    field = one("Pane name")
    click(field)
    xdo("key", "ctrl+a")
    xdo("type", "--delay", "15", "build logs")
    xdo("key", "Return")
    wait_for(lambda: any(p.get("name") == "build logs" for p in json.loads(cli("pane", "list", "--json").stdout)),
             "the pane's new name in pane list")
    label = wait_for(lambda: pane_ui.named("build logs"), "the pane's name in its status bar")[0]
    lx, ly, lw, lh = extents(label)
    tx, ty, tw, th = extents(third)
    if not (tx <= lx < tx + tw and ty + th - 10 <= ly <= ty + th + 30):
        fail("the name shows at %s, not in the status bar under the pane at %s" % ((lx, ly), (tx, ty, tw, th)))
    shot("renamed")

    # The terminal's menu used once (Copy, then Paste), then its Close Pane: the pane goes and
    # the program still answers.
    click_in(third, 3)
    choose("Copy")
    click_in(third, 3)
    choose("Paste")
    xdo("key", "Escape")
    click_in(third, 3)
    choose("Close Pane")
    wait_for(lambda: len(canvases()) == 1, "the pane closed from its menu to go")
    still_answers("a pane was closed from its menu", 1)
    shot("menu-closed-pane")

    # A double click on a pane's close button: the first click closes it, the second lands
    # where it was.
    click_in(canvases()[0], 3)
    choose("Split Vertically")
    wait_for(lambda: len(canvases()) == 2, "a pane to close by double click")
    time.sleep(1)
    closing = canvases()[1]
    click_in(closing)
    px, py, pw, ph = extents(closing)
    button = min(pane_ui.named("Close Pane"), key=lambda c: abs(pane_ui.centre(c)[0] - px) + abs(pane_ui.centre(c)[1] - py))
    xdo("mousemove", *pane_ui.centre(button))
    time.sleep(0.3)
    xdo("click", "--repeat", "2", "--delay", "60", 1)
    wait_for(lambda: len(canvases()) == 1, "the double-clicked pane to go")
    still_answers("a double click closed a pane", 2)
    shot("double-click-closed-pane")
    print("canvas tabs: ok")
finally:
    pane_ui.stop(app_proc, WORK)
