#!/usr/bin/python3
"""The sidebar's rows as a person uses them, on a display of its own: a project shows as a block
with its hub and task tabs, collapses and opens from its chevron; the main checkout of a git
repository and its linked worktrees (real git) form a family that folds to its root, each row showing its branch; a web tab's row shows its page's favicon; a row dragged
above another moves the tab there; while Alt is held the rows show the numbers Alt+digit picks, in
the sidebar's order. Screenshots in light and dark.

Usage: sidebar_rows_e2e.py BIN_DIR [SHOT_DIR]."""
import http.server
import json
import os
import struct
import subprocess
import sys
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sidebar_steps as s  # noqa: E402

s.configure(sys.argv[1], "sidebar_rows", sys.argv[2] if len(sys.argv) > 2 else None)
from sidebar_steps import check, cli, click, drag, extents, find, focus_window, row, rpc, shot, tabs, wait_find, wait_for, xdo  # noqa: E402,E501


def git(*args, cwd):
    subprocess.run(["git", "-c", "user.email=t@example.org", "-c", "user.name=T"] + list(args), cwd=cwd, check=True,
                   capture_output=True)


def solid_png(rgb, size=16):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body, kind = ((solid_png((230, 0, 0)), "image/png") if self.path.startswith("/icon") else
                      (b"<html><head><title>Red Page</title><link rel='icon' href='/icon.png'></head>"
                       b"<body>red</body></html>", "text/html"))
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *a):
        pass


def red_pixels(acc):
    """How many strongly red pixels the screen shows inside a control."""
    e = extents(acc)
    _, wx, wy = s.window_geometry()
    out = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (e.width, e.height, wx + e.x, wy + e.y),
                          "-depth", "8", "rgb:-"], env=s.ENV, capture_output=True).stdout
    px = [out[i:i + 3] for i in range(0, len(out) - 2, 3)]
    return sum(1 for p in px if p[0] > 180 and p[1] < 60 and p[2] < 60)


def names():
    return [t["name"] for t in tabs()]


ALPHA = os.path.join(s.WORK, "alpha")
BETA = os.path.join(s.WORK, "beta")
for d in (ALPHA, BETA):
    os.makedirs(d)
    git("init", "-q", "-b", "main", cwd=d)
    git("commit", "-q", "--allow-empty", "-m", "start", cwd=d)
git("worktree", "add", "-q", os.path.join(s.WORK, "beta-one"), "-b", "one", cwd=BETA)
git("worktree", "add", "-q", os.path.join(s.WORK, "beta-two"), "-b", "two", cwd=BETA)

try:
    s.start_app()
    wait_find("New Space", "push button")

    # A repository and its two worktrees, opened as loose tabs, are one family under the root.
    for d in ("beta", "beta-one", "beta-two"):
        cli("open", os.path.join(s.WORK, d), json_out=False)
        check(wait_for(lambda: row(d)), "the %s tab's row shows" % d)
    fold = wait_find("Hide 2 worktrees of beta", "push button")
    # Each row's second line names the branch checked out in its folder, read from the checkout.
    for d, branch in (("beta", "main"), ("beta-one", "one"), ("beta-two", "two")):
        check(wait_for(lambda: ("branch " + branch) in (row(d).description or "")),
              "the %s row shows the branch %s (was %r)" % (d, branch, row(d).description))
    check(find("main", "label", root=row("beta")) and find("PROJECT", "label", root=row("beta")),
          "the branch chip and the kind badge are on the row")
    shot("01-family")
    click(fold)
    check(wait_for(lambda: not row("beta-one") and not row("beta-two")), "folding the family hides its worktrees")
    check(row("beta") is not None, "the family's root stays")
    click(wait_find("Show 2 worktrees of beta", "push button"))
    check(wait_for(lambda: row("beta-one") and row("beta-two")), "unfolding brings the worktrees back")

    # A project: its hub tab and a task tab show in its block, above the loose rows.
    rpc("project.create", {"path": ALPHA, "name": "Alpha"})
    header = lambda: find("Project Alpha", "list item")  # noqa: E731
    check(wait_for(header, 30), "the project's header row shows")
    rpc("task.create", {"project": "Alpha", "title": "Fix login"})
    check(wait_for(lambda: row("Fix login"), 30), "the task's tab shows in the project's block")
    check(wait_for(lambda: "1 tab" in (header().description or "")), "the header counts the task's tab")
    check(extents(header()).y < extents(row("Fix login")).y < extents(row("beta")).y,
          "the project's block stands above the loose rows")
    shot("02-project")
    click(wait_find("Collapse Alpha", "push button"))
    check(wait_for(lambda: not row("Fix login")), "the chevron collapses the project")
    stored = json.load(open(os.path.join(s.ROOT, "projects.json")))["projects"][0]
    check(wait_for(lambda: json.load(open(os.path.join(s.ROOT, "projects.json")))["projects"][0]["isExpanded"] is False,
                   5), "the project remembers it is collapsed (was %r)" % stored.get("isExpanded"))
    click(wait_find("Expand Alpha", "push button"))
    check(wait_for(lambda: row("Fix login")), "and opens again")

    # Reordering: beta-two dragged to just above beta lands before it in the window's tabs.
    before = names()
    check(before.index("beta") < before.index("beta-two"), "beta starts before beta-two")
    target = row("beta")
    drag(row("beta-two"), target, dy=-(extents(target).height // 2) + 3)
    check(wait_for(lambda: names().index("beta-two") < names().index("beta")), "the dragged tab moved above beta")
    check(wait_for(lambda: extents(row("beta-two")).y < extents(row("beta")).y), "and its row shows there")
    # A loose tab dropped inside the project's block lands after the block and stays loose.
    drag(row("beta-one"), row("Fix login"), dy=-3)
    check(wait_for(lambda: extents(row("beta-one")).y > extents(row("Fix login")).y), "dropped past the project's rows")
    check(find("beta-one", "list item") and "1 tab" in (header().description or ""),
          "the project still holds only its own tab")

    # Alt shows the numbers Alt+digit picks, in the sidebar's order: the project's tabs first.
    focus_window()
    xdo("keydown", "Alt_L")
    time.sleep(0.5)
    check(wait_for(lambda: find("Alt+1") and find("Alt+2") and find("Alt+6"), 5),
          "holding Alt shows the rows' numbers, the project's hub first")
    shot("03-numbers")
    xdo("key", "2")
    xdo("keyup", "Alt_L")
    check(wait_for(lambda: not find("Alt+1") and not find("Alt+2"), 5), "releasing Alt hides them")
    check(wait_for(lambda: any(t["name"] == "Fix login" and t["active"] for t in tabs())),
          "Alt+2 picks the project's task tab, second in the sidebar")

    # A web tab's row shows the page's own icon once WebKit has it.
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    cli("browse", "http://127.0.0.1:%d/page" % httpd.server_address[1], json_out=False)
    check(wait_for(lambda: row("Red Page"), 30), "the web tab's row takes the page's title")
    check(wait_for(lambda: "127.0.0.1" in (row("Red Page").description or ""), 10), "its second line is the page's host")
    check(find("WEB", "label", root=row("Red Page")), "its badge says WEB")
    check(wait_for(lambda: red_pixels(row("Red Page")) >= 100, 30),
          "the row shows the page's red favicon (%d red pixels)" % red_pixels(row("Red Page")))
    shot("04-favicon")
    httpd.shutdown()

    cli("theme", "apply", "dark", json_out=False)
    time.sleep(1.5)
    shot("05-dark")
    s.log("PASS")
finally:
    s.stop_app()
