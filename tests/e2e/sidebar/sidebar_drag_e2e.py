#!/usr/bin/python3
"""The sidebar's drags and foot buttons as a person uses them, on a display of its own: a web tab
held over the pinned tiles shows where it would be pinned and is pinned where it is let go; a web
tab dropped on the middle of another merges into it as a second pane; a tab group's header
dragged to the top moves its tabs as one block; a space's icon dragged onto another reorders the
spaces; the foot's buttons open a new tab and the settings (the settings button is lit while
they are open); the tab picker lists the agent running in a terminal and brings its tab forward.

Usage: sidebar_drag_e2e.py BIN_DIR [SHOT_DIR]. Controls are found by their accessible names;
presses, moves and releases are real X events (xdotool)."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sidebar_steps as s  # noqa: E402

s.configure(sys.argv[1], "sidebar_drag_e2e", sys.argv[2] if len(sys.argv) > 2 else None)
from sidebar_steps import (answer_sheet, center, check, choose, cli, click, extents, find, focus_window, key,  # noqa: E402
                           log, row, rpc, shot, tabs, wait_find, wait_for, xdo)

ROOT = s.ROOT
TITLES = {"/one": "Page One", "/two": "Page Two", "/three": "Page Three"}


def names():
    return [t["name"] for t in tabs()]


def press_and_move(source, point):
    """Presses on source and moves in steps to point, holding the button: a drag under way."""
    x, y = center(source)
    tx, ty = point
    xdo("mousemove", x, y)
    time.sleep(0.1)
    xdo("mousedown", 1)
    for i in range(1, 26):
        xdo("mousemove", x + (tx - x) * i // 25, y + (ty - y) * i // 25)
        time.sleep(0.03)
    time.sleep(0.4)


def release():
    xdo("mouseup", 1)
    time.sleep(0.6)


def drag_to(source, point):
    press_and_move(source, point)
    release()


def space_names():
    return [sp["name"] for sp in cli("space", "list") or []]


def is_selected(acc):
    return acc is not None and acc.getState().contains(s.pyatspi.STATE_SELECTED)


server, URL = s.serve_pages(TITLES, "Other Page")
# An agent for a terminal to run: a program named like one, that only waits.
FAKE_BIN = os.path.join(s.WORK, "bin")
os.makedirs(FAKE_BIN)
with open(os.path.join(FAKE_BIN, "claude"), "w") as f:
    f.write("#!/bin/sh\nsleep 600\n")
os.chmod(os.path.join(FAKE_BIN, "claude"), 0o755)
try:
    s.start_app()
    wait_find("New Space", "push button")

    # The foot of the sidebar: New Tab, New Project and App Preferences.
    actions = wait_find("Sidebar Actions")
    for name in ("New Tab", "New Project", "App Preferences"):
        check(find(name, "push button", root=actions), "the sidebar's foot has %r" % name)
    prefs = lambda: find("App Preferences", "push button", root=actions)  # noqa: E731
    check(extents(prefs()).width == extents(find("New Project", "push button", root=actions)).width,
          "the two square buttons are the same size")
    click(wait_find("Plain Terminal", "push button"))
    check(wait_for(lambda: row("Terminal")), "a terminal opens from the welcome tab")
    click(find("New Tab", "push button", root=actions))
    check(wait_for(lambda: row("New Tab")), "the foot's New Tab opens a welcome tab in the space")
    check(not is_selected(prefs()), "the settings button is not lit while the settings are closed")
    click(prefs())
    check(wait_for(lambda: s.app_window.toplevel("Settings"), 10), "App Preferences opens the settings")
    check(wait_for(lambda: is_selected(prefs()), 5), "and stays lit while they are open")
    shot("01-preferences-open")
    # Out of the sidebar's way (there is no window manager here to close it with).
    xdo("windowmove", s.app_window.window_id("Settings"), 1300, 0)
    focus_window()

    # Three loopback pages, each a web tab of its own.
    for path in ("/one", "/two", "/three"):
        cli("browse", URL + path)
        check(wait_for(lambda: row(TITLES[path]), 30), "%s opens as a row" % TITLES[path])

    # Pinning by drag: held over the tiles the page shows as a preview cell, let go it is pinned.
    zone = find("Pinned Tabs")
    zx, zy = center(zone)
    press_and_move(row("Page One"), (zx, zy))
    preview = wait_for(lambda: find("Pin Preview Page One"), 5)
    shot("02-pin-preview")
    check(preview is not None, "a web tab held over the pinned tiles shows its preview cell")
    release()
    check(wait_for(lambda: find("Pinned Page One", "push button")), "let go, the page is a pinned tile")
    check(wait_for(lambda: not find("Pin Preview Page One"), 5), "and the preview cell is gone")
    check(any(t["name"] == "Page One" and t["pinned"] for t in tabs()), "the window's tab is pinned")
    # A second page dropped in front of the first tile lands first.
    tile = extents(find("Pinned Page One", "push button"))
    drag_to(row("Page Two"), (tile.x + 4, tile.y + tile.height // 2))
    check(wait_for(lambda: find("Pinned Page Two", "push button")), "a second page is pinned")
    pinned = [t["name"] for t in tabs() if t["pinned"]]
    check(pinned == ["Page Two", "Page One"], "dropped on the first tile's left half it stands first (%r)" % pinned)
    shot("03-pinned")
    # A pinned tile dragged onto the list is a row again.
    target = row("Terminal")
    drag_to(find("Pinned Page Two", "push button"), center(target))
    check(wait_for(lambda: row("Page Two")), "a pinned tile dropped on the rows is a row again")
    check(not any(t["name"] == "Page Two" and t["pinned"] for t in tabs()), "and no longer pinned")

    # Merging: Page Two dropped on the middle of Page Three's row becomes its second pane.
    count = len(tabs())
    three = row("Page Three")
    press_and_move(row("Page Two"), center(three))
    shot("04-merge-target")
    release()
    check(wait_for(lambda: len(tabs()) == count - 1), "the dragged page's tab is gone")
    web = [t for t in tabs() if not t["pinned"] and t["name"] not in ("Terminal", "New Tab")]
    check(len(web) == 1 and web[0]["active"], "one web tab is left, in front (%r)" % web)
    panes = rpc("pane.list", {})
    leaves = panes.get("panes", panes) if isinstance(panes, dict) else panes
    check(len(leaves or []) == 2, "it holds both pages as panes (%r)" % panes)
    check(wait_for(lambda: row(web[0]["name"])), "its row shows the tab's name, %r" % web[0]["name"])
    time.sleep(1.5)
    shot("05-merged")

    # A group dragged by its header moves its tabs as one block.
    click(row("Terminal"), button=3)
    choose("Add to New Group…")
    answer_sheet("New Group", "Block", "Create")
    check(wait_for(lambda: find("Group Block", "list item")), "the group's header row shows")
    click(row("New Tab"), button=3)
    choose("Move to Group \u201cBlock\u201d")
    header = lambda: find("Group Block", "list item")  # noqa: E731
    check(wait_for(lambda: "2 tabs" in (header().description or "")), "the group holds two tabs")
    page = web[0]["name"]
    before = [t["name"] for t in tabs() if not t["pinned"]]
    check(before == ["Terminal", "New Tab", page], "the group's tabs start above the web tab (%r)" % before)
    # The header dragged below the last row: the whole block goes after the web tab.
    last = extents(row(page))
    x, y = center(row(page))
    drag_to(header(), (x, y + last.height))
    check(wait_for(lambda: [t["name"] for t in tabs() if not t["pinned"]] == [page, "Terminal", "New Tab"]),
          "the group's tabs moved, in their order, below the web tab (%r)" % [t["name"] for t in tabs()])
    check("2 tabs" in (header().description or ""), "and kept their group")
    check(wait_for(lambda: extents(header()).y > extents(row(page)).y), "the header now stands below the web tab")
    shot("06-group-moved")

    # Spaces reordered by dragging one icon onto another.
    cli("space", "new", "Second", "--no-go-to", json_out=False)
    rail = lambda: find("Spaces")  # noqa: E731
    check(wait_for(lambda: find("Second", "push button", root=rail())), "the new space's icon shows on the rail")
    check(space_names() == ["Default", "Second"], "Second stands after Default")
    drag_to(find("Second", "push button", root=rail()), center(find("Default", "push button", root=rail())))
    check(wait_for(lambda: space_names() == ["Second", "Default"]), "dragged onto Default, Second goes first")
    on_disk = sorted(json.load(open(os.path.join(ROOT, "spaces.json")))["spaces"], key=lambda sp: sp["order"])
    check([sp["name"] for sp in on_disk] == ["Second", "Default"], "spaces.json holds the new order")
    check(wait_for(lambda: extents(find("Second", "push button", root=rail())).x
                   < extents(find("Default", "push button", root=rail())).x), "and the rail shows it")
    shot("07-spaces-reordered")

    # The tab picker's agents: the terminal runs the agent, the picker lists it by its pane.
    click(row("Terminal"))
    check(wait_for(lambda: any(t["name"] == "Terminal" and t["active"] for t in tabs())), "the terminal is in front")
    cx, cy = center(find("Tab Picker"))
    xdo("mousemove", cx, cy + 300)
    xdo("click", 1)
    time.sleep(0.5)
    # By its full path: the login shell sets its own PATH.
    xdo("type", "--delay", "30", os.path.join(FAKE_BIN, "claude") + "\n")
    time.sleep(1)
    click(row(page))
    check(wait_for(lambda: any(t["name"] == page and t["active"] for t in tabs())), "the web tab is in front")
    agent = None
    for _ in range(20):
        click(wait_find("Tab Picker"))
        agent = wait_for(lambda: find("Claude in Terminal"), 2)
        if agent:
            break
        key("Escape")
        time.sleep(1)
    check(agent is not None, "the picker lists the agent in the terminal")
    check(agent.description in ("WAITING", "WORKING", "FINISHED", "IDLE"), "with its state (%r)" % agent.description)
    check(find("AGENTS"), "under the agents' header")
    shot("08-picker-agents")
    s.press(agent)
    check(wait_for(lambda: any(t["name"] == "Terminal" and t["active"] for t in tabs())),
          "choosing the agent brings its tab forward")
    log("PASS")
finally:
    s.stop_app()
    server.shutdown()
