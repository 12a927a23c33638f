#!/usr/bin/python3
"""Drives a running orvane-app as its user does, through AT-SPI and real clicks (xdotool).

  window_check.py main-window OUT.png   waits for the main window, saves a screenshot of it
  window_check.py about OUT.png         opens About Orvane from the menu bar, then its
                                        acknowledgements; saves the screen at both, prints the labels
Exits non-zero with a message on stderr when a step fails."""
import subprocess
import sys
import time

import pyatspi


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    # The desktop's list of applications is cached: one that registered since must show.
    try:
        desktop.clear_cache()
    except Exception:
        pass
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name == "orvane-app":
            return a
    return None


def find_all(node, predicate, depth=0, out=None):
    out = [] if out is None else out
    if node is None or depth > 40:
        return out
    try:
        if predicate(node):
            out.append(node)
        for i in range(node.childCount):
            find_all(node.getChildAtIndex(i), predicate, depth + 1, out)
    except Exception:
        pass
    return out


def wait_for(what, lookup, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        a = app()
        found = lookup(a) if a is not None else None
        if found:
            return found
        time.sleep(0.2)
    fail("not found: " + what)


def frame(title):
    # The main window's title carries its active tab's name: "Welcome — Orvane".
    def titled(n):
        return n.name == title or (title == "Orvane" and n.name.endswith(" — Orvane"))
    return lambda a: next(iter(find_all(a, lambda n: n.getRoleName() == "frame" and titled(n), 0)), None)


def named(parent, role, name):
    return next(iter(find_all(parent, lambda n: n.getRoleName() == role and n.name == name)), None)


def showing(node):
    # GTK leaves the showing state off menu items; a laid-out one has a size.
    try:
        return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)[2] > 0
    except Exception:
        return False


def click(node):
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if w <= 0 or h <= 0:
        fail("no extents for " + node.name)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)


def main_window(out):
    window = wait_for("main window", frame("Orvane"))
    wait_for("welcome tab", lambda a: named(window, "label", "Where to next?"))
    time.sleep(1.0)  # the first full frame
    x, y, w, h = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", out], check=True)
    print(f"main window {w}x{h} at {x},{y}")


def about(out):
    window = wait_for("main window", frame("Orvane"))
    menu = wait_for("Orvane menu", lambda a: next(iter(find_all(
        window, lambda n: n.getRoleName() in ("menu", "menu item") and n.name == "Orvane" and showing(n))), None))
    click(menu)
    wait_for("About Orvane item", lambda a: next(iter(find_all(
        a, lambda n: n.getRoleName() == "menu item" and n.name == "About Orvane" and showing(n))), None))
    # A popover's items report places relative to the popover, not the screen: the opened menu
    # has its first item, About Orvane, selected, so the keyboard chooses it.
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    about_window = wait_for("About window", frame("About Orvane"))
    link = wait_for("Acknowledgments button", lambda a: named(about_window, "push button", "Acknowledgments"))
    time.sleep(0.5)
    subprocess.run(["import", "-window", "root", out], check=True)
    click(link)
    sheet = wait_for("Acknowledgments window", frame("Acknowledgments"))
    time.sleep(0.5)
    labels = [n.name for n in find_all(sheet, lambda n: n.getRoleName() == "label" and n.name)]
    if "No acknowledgements found." in labels:
        fail("the acknowledgements sheet is empty")
    subprocess.run(["import", "-window", "root", out.replace(".png", "-acknowledgements.png")], check=True)
    for name in labels:
        print(name)


if __name__ == "__main__":
    if sys.argv[1] == "main-window":
        main_window(sys.argv[2])
    elif sys.argv[1] == "about":
        about(sys.argv[2])
    else:
        fail("unknown step " + sys.argv[1])
