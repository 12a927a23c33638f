#!/usr/bin/python3
"""The sidebar as a person uses it, on a display of its own: create, rename, recolour, switch (rail,
keys and a horizontal swipe) and delete spaces; make a tab group, change its icon and colour, drag
tabs into and out of it; pin a tab by dragging it onto the pinned tiles and unpin it; rename a tab
from its context menu; and `orvane-cli space ...` against the running application sees and changes
the same spaces. Screenshots in light and dark.

Usage: sidebar_e2e.py BIN_DIR [SHOT_DIR]. Controls are found by their accessible names; clicks,
keys and drags are real X events (xdotool)."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sidebar_steps as s  # noqa: E402

s.configure(sys.argv[1], "sidebar_e2e", sys.argv[2] if len(sys.argv) > 2 else None)
from sidebar_steps import (answer_sheet, center, check, choose, cli, click, drag, extents, find, focus_window, key,  # noqa: E402
                           log, press, row, shot, tabs, wait_find, wait_for, xdo)

ROOT = s.ROOT


def spaces():
    return cli("space", "list") or []


def active_space():
    for sp in spaces():
        if sp.get("active"):
            return sp
    return None


def groups_file():
    try:
        return json.load(open(os.path.join(ROOT, "groups.json")))["groups"]
    except Exception:
        return []


def rail():
    return find("Spaces", "panel") or find("Spaces")


def rail_names():
    r = rail()
    out = []
    for i in range(r.childCount if r else 0):
        c = r.getChildAtIndex(i)
        if c.name and c.name != "New Space":
            out.append(c.name)
    return out


# ---- The run

server, URL = s.serve_pages({})
URL += "/"
try:
    s.start_app()
    wait_find("New Space", "push button")
    check([s["name"] for s in spaces()] == ["Default"] and spaces()[0]["active"],
          "a first start has the one space Default, shown")
    shot("01-default")

    # Two tabs in Default: a plain terminal from the welcome tab and a web tab.
    click(wait_find("Plain Terminal", "push button"))
    check(wait_for(lambda: row("Terminal")), "the terminal's row shows in the sidebar")
    cli("browse", URL)
    check(wait_for(lambda: row("Loopback Page")), "the web tab's row shows in the sidebar")

    # A welcome tab left open in Default.
    click(find("New Tab", "push button", root=wait_find("Sidebar Actions")))
    check(wait_for(lambda: row("New Tab")), "the sidebar's new tab opens a welcome tab in the space")

    # A new space from the rail's button and its sheet.
    # The creation sheet: a name, a colour from its swatches and a letter icon from its picker.
    click(wait_find("New Space", "push button"))
    click(wait_find("Colour Green", "push button"))
    click(wait_find("Choose an icon", "push button"))
    press(wait_find("A1"))
    press(wait_find("w.circle.fill", "push button"))
    check(wait_for(lambda: not find("Icon Picker"), 5), "a pick closes the icon picker, the sheet stays")
    shot("02-creation-sheet")
    answer_sheet("New Space", "  Work  ", "Create")
    check(wait_for(lambda: (active_space() or {}).get("name") == "Work"), "the new space Work is created and shown")
    work = active_space()
    check(work.get("color") == "#34C759" and "w.circle.fill" in json.dumps(work.get("icon")),
          "it has the sheet's colour and letter icon (%r)" % work)
    check(wait_for(lambda: find("Space Work")), "the sidebar's header names Work")
    check(wait_for(lambda: not row("Terminal"), 5), "Default's rows are not shown in Work")
    click(wait_find("New Tab", "push button"))
    time.sleep(0.5)
    check((active_space() or {}).get("name") == "Work", "the tab strip's New Tab stays in Work, not Default's welcome")
    click(wait_find("Plain Terminal", "push button"))
    check(wait_for(lambda: row("Terminal")), "a terminal opened in Work shows in its panel")
    shot("02-work")

    # Rename and recolour through the space menu.
    click(wait_find("Space Menu", "push button"))
    choose("Rename Space…")
    answer_sheet("Rename Space", "Job", "Rename")
    check(wait_for(lambda: (active_space() or {}).get("name") == "Job"), "the space is renamed to Job")
    click(wait_find("Space Menu", "push button"))
    choose("Colour: Red")
    check(wait_for(lambda: (active_space() or {}).get("color") == "#FF3B30"), "the space is recoloured red")
    on_disk = json.load(open(os.path.join(ROOT, "spaces.json")))["spaces"]
    check(any(s["name"] == "Job" and s["colorHex"] == "#FF3B30" for s in on_disk), "spaces.json holds the change")

    # Switching: keys, a horizontal swipe over the sidebar, the rail.
    focus_window()
    key("ctrl+shift+Page_Up")
    check(wait_for(lambda: (active_space() or {}).get("name") == "Default"), "Ctrl+Shift+PgUp goes to Default")
    check(wait_for(lambda: row("Loopback Page")), "Default's rows are back")
    x, y = center(row("Loopback Page"))
    xdo("mousemove", x, y + 120)
    time.sleep(0.2)
    xdo("click", 7)  # scrolling right, as a horizontal swipe
    check(wait_for(lambda: (active_space() or {}).get("name") == "Job"), "a swipe to the right goes to Job")
    click(wait_find("Default", "push button", root=rail))
    check(wait_for(lambda: (active_space() or {}).get("name") == "Default"), "the rail's icon goes to Default")

    # A tab group from a row's context menu; its icon and colour from the group's menu.
    click(wait_find("Terminal", "list item"), button=3)
    choose("Add to New Group…")
    answer_sheet("New Group", "Fixes", "Create")
    check(wait_for(lambda: find("Group Fixes", "list item")), "the group's header row shows")
    check(wait_for(lambda: [g["name"] for g in groups_file()] == ["Fixes"]), "groups.json holds the group")
    click(wait_find("Group Fixes", "list item"), button=3)
    choose("Choose Icon…")
    shot("03-icon-picker")
    press(wait_find("star", "push button"))
    click(wait_find("Group Fixes", "list item"), button=3)
    choose("Colour: Green")
    check(wait_for(lambda: groups_file() and groups_file()[0]["icon"] == {"kind": "symbol", "value": "star"}
                   and groups_file()[0]["colorHex"] == "#34C759" and groups_file()[0].get("iconChosen") is True),
          "the group's icon and colour are changed")

    # Drag the web tab into the group, then out of it again below the rows.
    drag(row("Loopback Page"), find("Group Fixes", "list item"))
    group_row = lambda: find("Group Fixes", "list item")  # noqa: E731
    check(wait_for(lambda: "2 tabs" in (group_row().description or "")), "the dragged tab joined the group")
    shot("03-group")
    drag(row("Loopback Page"), find("Group Fixes", "list item"), dy=300)
    check(wait_for(lambda: "1 tab" in (group_row().description or "")), "the tab dragged below the rows left it")

    # Pin by dragging onto the pinned tiles; unpin from the tile's menu.
    drag(row("Loopback Page"), find("Pinned Tabs"))
    check(wait_for(lambda: find("Pinned Loopback Page", "push button")), "the pinned tile shows")
    tile = extents(find("Pinned Loopback Page", "push button"))
    zone = extents(find("Pinned Tabs"))
    check(tile.height == 46 and tile.width >= zone.width - 24,
          "a lone tile spans the sidebar's width, 46 high (%dx%d in %d)" % (tile.width, tile.height, zone.width))
    check(wait_for(lambda: any(t["name"] == "Loopback Page" and t["pinned"] for t in tabs())), "the tab is pinned")
    shot("04-pinned")
    click(find("Pinned Loopback Page", "push button"), button=3)
    choose("Unpin Tab")
    check(wait_for(lambda: row("Loopback Page")), "the unpinned tab is a row again")

    # The tab context menu: rename.
    click(row("Loopback Page"), button=3)
    choose("Rename Tab…")
    answer_sheet("Rename Tab", "Docs", "Rename")
    check(wait_for(lambda: any(t["name"] == "Docs" for t in tabs())), "the tab is renamed from its row's menu")
    check(wait_for(lambda: row("Docs")), "its row shows the new name")

    # The tab picker from the title pill: typing ranks the space's tabs, Return picks the best.
    click(row("Terminal"))
    check(wait_for(lambda: any(t["name"] == "Terminal" and t["active"] for t in tabs())), "the row's click activates")
    click(wait_find("Tab Picker"))
    wait_find("Find Tab", "text") if find("Find Tab", "text") else wait_find("Find Tab")
    check(wait_for(lambda: find("Group Fixes", "list item", root=find("Tabs", "list"))), "the picker shows the group's run")
    xdo("type", "--delay", "40", "dcs")
    time.sleep(0.6)
    shot("05-picker")
    key("Return")
    check(wait_for(lambda: any(t["name"] == "Docs" and t["active"] for t in tabs())), "typing dcs and Return picks Docs")

    # The command-line tool against the running application.
    r = cli("space", "new", "Remote", "--no-go-to", "--icon", "🚀", json_out=False)
    check(r.returncode == 0 and "Created Remote" in r.stdout, "orvane space new prints the new space")
    check(wait_for(lambda: "Remote" in rail_names()), "the new space's icon shows on the rail")
    check((active_space() or {}).get("name") == "Default", "--no-go-to leaves the window where it was")
    r = cli("space", "switch", "remote", json_out=False)
    check(r.returncode == 0 and "Now in Remote" in r.stdout, "orvane space switch by name")
    check(wait_for(lambda: find("Space Remote")), "the window shows Remote")
    r = cli("space", "next", json_out=False)
    check("Now in Remote" in r.stdout, "space next at the last space stays and says where it is")
    r = cli("space", "prev", json_out=False)
    check("Now in Job" in r.stdout, "space prev answers the space it went to")
    cli("space", "rm", "Remote", json_out=False)
    check(wait_for(lambda: "Remote" not in rail_names()), "orvane space rm takes the icon off the rail")
    check(wait_for(lambda: (active_space() or {}).get("name") == "Default"), "and moves the window to the first space")

    # Dark appearance.
    cli("theme", "apply", "dark", json_out=False)
    time.sleep(1.5)
    shot("06-dark")
    cli("theme", "apply", "light", json_out=False)

    # Delete Job from its menu: its tab closes, Default stays.
    job_tabs = [t["id"] for t in tabs()]
    click(wait_find("Job", "push button", root=rail))
    check(wait_for(lambda: find("Space Job")), "the rail goes to Job")
    click(wait_find("Space Menu", "push button"))
    choose("Delete Space…")
    sheet = wait_for(lambda: find("Delete \u201cJob\u201d?", "dialog") or find("Delete \u201cJob\u201d?"), 10)
    check(sheet is not None, "deleting asks first")
    click(wait_for(lambda: find("Delete", "push button", root=sheet, exact=False)))
    check(wait_for(lambda: [s["name"] for s in spaces()] == ["Default"]), "only Default is left")
    left = [t["name"] for t in tabs()]
    check("Terminal" in left and "Docs" in left and len(left) == len(job_tabs) - 1, "Job's tab closed, Default's stay")
    r = cli("space", "rm", "Default", json_out=False)
    check(r.returncode != 0 and "The last space cannot be removed" in (r.stdout + r.stderr),
          "the last space cannot be removed")
    shot("07-after-delete")
    log("PASS")
finally:
    s.stop_app()
    server.shutdown()
