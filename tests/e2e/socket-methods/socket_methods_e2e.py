#!/usr/bin/python3
"""The pane, tab, window and workspace commands of orvane-cli against the running orvane-app:
each command's plain and --json output, the refusals, an agent chain stopped at its depth limit
and an ambiguous pane name. Screenshots go to $ORVANE_SOCKET_SHOTS (default: kept under /tmp)."""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import e2e_support  # noqa: E402

BIN = os.path.abspath(sys.argv[1])
CLI = os.path.join(BIN, "orvane-cli")
PROFILE = e2e_support.ProfileHome(
    "orvane-socket-e2e-", "ORVANE_SOCKET_SHOTS",
    {"orvane.quit.confirm": False, "orvane.agentTools.allowPaneSend": True,
     "orvane.agentTools.allowAgentSpawn": True,
     "orvane.ssh.bookmarks": [{"id": "5D1B7E0A-3C2F-4A51-9E67-2B8F0C4D1A99", "name": "Staging box",
                               "host": "staging.invalid", "user": "deploy", "authMethod": "key"}]})
WORK, ROOT, SHOTS, ENV = PROFILE.work, PROFILE.root, PROFILE.shots, PROFILE.env
PROJ = os.path.join(WORK, "proj")
os.makedirs(PROJ)

# One installed plug-in, which cannot run: there is no plug-in runtime.
os.makedirs(os.path.join(ROOT, "Plugins", "acme"))
with open(os.path.join(ROOT, "Plugins", "acme", "manifest.json"), "w") as f:
    json.dump({"id": "acme", "name": "Acme Tools", "version": "1.2.0", "description": "Odds and ends",
               "contributes": {"commands": [{"id": "acme.go", "title": "Go"}]}}, f)

app = None
failures = []


def start_app():
    global app
    path = os.path.join(WORK, "app.log")
    seen = os.path.getsize(path) if os.path.exists(path) else 0
    log = open(path, "a")
    app = subprocess.Popen([os.path.join(BIN, "orvane-app")], env=ENV, stdout=log, stderr=subprocess.STDOUT)
    for _ in range(300):
        if "main window mapped" in open(path).read()[seen:] and os.path.exists(os.path.join(ROOT, "orvane-e2e.sock")):
            return
        time.sleep(0.1)
    fail("the main window never mapped")


def stop_app():
    app.terminate()
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()


def fail(what):
    print("FAIL:", what)
    print(open(os.path.join(WORK, "app.log")).read()[-4000:])
    stop_app()
    sys.exit(1)


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        fail(what)


def cli(*args, env=None):
    r = subprocess.run([CLI, *args], env=dict(ENV, **(env or {})), capture_output=True, text=True, timeout=30)
    return r.returncode, r.stdout, r.stderr


def says(args, out, what=None):
    rc, o, e = cli(*args)
    check(rc == 0 and o == out + "\n", (what or " ".join(args)) + " prints " + repr(out) + (
        "" if rc == 0 and o == out + "\n" else " (got rc %d %r %r)" % (rc, o, e)))


def js(*args, env=None):
    rc, o, e = cli(*args, "--json", env=env)
    if rc != 0:
        fail("%s --json failed: %s" % (" ".join(args), e))
    return json.loads(o)


def refused(args, message, code=None, what=None, env=None):
    rc, o, e = cli(*args, env=env)
    want = "Error: Server error (%d): %s" % (code, message) if code is not None else message
    ok = rc != 0 and o == "" and want in e
    check(ok, (what or " ".join(args)) + " is refused: " + message + ("" if ok else " (got rc %d %r %r)" % (rc, o, e)))


def shot(name):
    subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")], env=ENV)


def wait_for(fn, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        try:
            v = fn()
            if v:
                return v
        except Exception:
            pass
        time.sleep(0.2)
    return None


def panes(*extra, env=None):
    return js("pane", "list", *extra, env=env)


start_app()

# ---- Tabs
says(["tab", "new", "--path", PROJ], "Created project tab: proj")
tabs = js("tab", "list")
proj = [t for t in tabs if t["name"] == "proj"][0]
check(proj["active"] and proj["type"] == "project" and proj["path"] == PROJ and len(proj["panes"]) == 1,
      "tab list --json has the project tab, active, with its one pane")
rc, plain, _ = cli("tab", "list", "--plain")
check(rc == 0 and "%d\tproject\tproj\t%s\tactive" % (proj["index"], PROJ) in plain.splitlines(),
      "tab list --plain prints a tab-separated row for the active tab")
rc, table, _ = cli("tab", "list")
check(rc == 0 and table.splitlines()[0].split() == ["\x1b[1m#", "TYPE", "NAME", "PATH/URL", "ACTIVE\x1b[0m"],
      "tab list prints the table with its header")
says(["tab", "active"], "[%d] project: proj\n    %s" % (proj["index"], PROJ))
check(js("tab", "active")["id"] == proj["id"], "tab active --json names the project tab")
rc, _, e = cli("tab", "new", "--ssh", "me@host")
check(rc == 64 and "--ssh needs --kind terminal" in e, "tab new --ssh without --kind terminal fails before connecting")
refused(["tab", "new", "--kind", "terminal", "--ssh", "-oProxyCommand=x"],
        "ssh must be [user@]host[:port] (got: -oProxyCommand=x)", -32602)
for target, name in (("staging.invalid", "Staging box"), ("deploy@staging.invalid", "Staging box"),
                     ("other@staging.invalid", "other@staging.invalid")):
    says(["tab", "new", "--kind", "terminal", "--ssh", target], "Created project tab: " + name,
         "tab new --ssh " + target + (" opens the saved bookmark" if name == "Staging box" else " opens no bookmark"))
    opened = js("tab", "active")
    check(opened["name"] == name and opened.get("scratch") is True, "the SSH tab is the active tab, named " + name)
    check(js("tab", "close")["closed"] == opened["id"], "the SSH tab closes")
refused(["tab", "activate", "99"], "Index out of range", -32602)
open(os.path.join(WORK, "plan.excalidraw"), "w").write("{}")
rc, _, e = cli("tab", "new", "--kind", "canvas", "--file", os.path.join(WORK, "plan.excalidraw"))
check(rc == 1 and "Server error (" in e, "a canvas tab the window cannot open is a failure, answered at once")
refused(["tab", "activate", "00000000-0000-4000-8000-000000000000"], "Tab not found", -2)
says(["tab", "new", "--kind", "terminal", "--path", WORK], "Created project tab: " + os.path.basename(WORK))
term = js("tab", "active")
says(["tab", "rename", "scratch-shell"], "Tab renamed to: scratch-shell")
check(wait_for(lambda: js("tab", "active")["name"] == "scratch-shell"), "the renamed tab carries its new name")
check(js("tab", "rename", "again", "--id", term["id"]) == {"ok": True}, "tab rename --json prints {ok: true}")
refused(["tab", "rename", "x", "--id", "00000000-0000-4000-8000-000000000000"],
        "Tab not found: 00000000-0000-4000-8000-000000000000", -2, "renaming a tab that is not there")
says(["tab", "pause"], "Paused: again")
check(js("tab", "list")[term["index"]].get("paused") is True, "the paused tab is listed as paused")
says(["tab", "wake"], "Woken: again")
wake = js("tab", "wake")
check(wake["tabs"][0]["note"] == "already live", "waking a live tab notes it is already live")
says(["tab", "freeze"], "Frozen: again")
check(js("tab", "list")[term["index"]].get("frozen") is True, "the frozen tab is listed as frozen")
says(["tab", "wake", "--id", term["id"]], "Woken: again")
refused(["tab", "pin"], "again is not a browser tab: only browser tabs are pinned", -32602)
refused(["tab", "pin", "--id", "not-a-tab"], "Tab not found", -2, "tab pin with an id that is no tab")
refused(["tab", "freeze", "--group", "nowhere"], "Group not found: nowhere", -2)
rc, _, e = cli("tab", "freeze", "--id", term["id"], "--group", "g")
check(rc == 64 and "Pass either --id or --group, not both" in e, "freeze with --id and --group fails before connecting")
check(js("tab", "close") == {"closed": term["id"]}, "tab close --json names the closed tab")
refused(["tab", "close", "--id", term["id"]], "Tab not found: " + term["id"], -2, "closing it again")
refused(["tab", "close", "--id", "not-a-tab"], "Tab not found: not-a-tab", -2, "closing an id that is no tab id")
check(len(js("tab", "list")) == len(tabs), "the refused close left every tab open")
says(["tab", "activate", str(proj["index"])], "Tab activated")
check(js("tab", "active")["id"] == proj["id"], "tab activate by index selects the project tab")
rc, recent, _ = cli("tab", "recent")
check(rc == 0 and recent.strip() != "", "tab recent answers")

# ---- Panes
first = panes()[0]
check(first["kind"] == "terminal" and first["cwd"] == PROJ and first["occupancy"].startswith(first["id"] + "#")
      and "neighbors" not in first, "pane list --json describes the one terminal pane")
says(["pane", "split"], "Pane opened beside this one")
says(["pane", "split", "--dir", "h"], "Pane opened below this one")
three = panes()
check(len(three) == 3 and three[2]["focused"] and three[0]["neighbors"] == {"right": three[1]["id"]}
      and three[1]["neighbors"] == {"left": three[0]["id"], "down": three[2]["id"]},
      "three panes, the last focused, each with its neighbours")
rc, plain, _ = cli("pane", "list", "--plain")
check(rc == 0 and plain.splitlines() == ["0\t\t\t\t", "1\t\t\t\t", "2\t\t\t\t"],
      "pane list --plain prints one row per pane")
listed = panes("--all")
check([p["tabId"] for p in listed] == [proj["id"]] * 3 and all(p["tabName"] == "proj" for p in listed),
      "pane list --all names each pane's tab")
check(js("pane", "split", "--dir", "x") == {"ok": True}, "pane split --json answers ok")
check(len(panes()) == 4, "a fourth pane opened")
drawing = os.path.join(PROJ, "sketch.excalidraw")
says(["pane", "split", "--kind", "canvas", "--file", "sketch.excalidraw"], "Canvas pane opened beside this one")
check(os.path.getsize(drawing) == 137, "a canvas split made the empty drawing in the tab's folder")
refused(["pane", "split", "--kind", "canvas"], "--kind canvas needs --file <path.excalidraw>.", -32602)
canvas = [p for p in panes() if p["kind"] == "canvas"]
check(len(canvas) == 1 and canvas[0]["file"] == drawing, "the canvas pane is listed with its file")
check(js("pane", "close", "--id", canvas[0]["id"]) == {"ok": True, "closed": canvas[0]["id"]},
      "pane close --json closes the canvas pane")
shot("01-four-panes")

says(["pane", "focus", "0"], "Focused pane 0")
check(wait_for(lambda: panes()[0]["focused"]), "focusing pane 0 moves the focus there")
target = panes()[2]["id"]
moved = js("pane", "focus", "--pane-id", target)
check(moved["ok"] and moved["paneId"] == target and moved["tabId"] == proj["id"] and moved["broughtForward"],
      "pane focus --pane-id reaches the pane anywhere and brings it forward")
refused(["pane", "focus", "--pane-id", "nobody"],
        "No pane called 'nobody'. `orvane pane list --all --every-space` prints the names there are.", -2)
refused(["pane", "focus", "--pane-id", "00000000-0000-4000-8000-000000000000"],
        "No such pane: 00000000-0000-4000-8000-000000000000", -2)
rc, _, e = cli("pane", "focus")
check(rc == 64 and "Give a pane index or --pane-id, not both." in e, "pane focus with nothing named fails before connecting")
says(["pane", "zoom"], "Pane zoom toggled")
check(js("pane", "zoom") == {"zoomed": False}, "a second zoom unzooms")

says(["pane", "layout", "even-h"], "Layout set to: even-h")
row = panes()
check(all(set(p["neighbors"]) <= {"left", "right"} for p in row), "even-h sets the panes side by side")
refused(["pane", "layout", "grid"], "Unknown preset: grid. Valid: even-h, even-v, main-v, main-h, tiled", -32602)
says(["pane", "layout", "tiled"], "Layout set to: tiled")
says(["pane", "resize", "right", "100"], "Pane resized right by 100")
refused(["pane", "resize", "sideways"], "Invalid dir: sideways. Use left/right/up/down", -32602)
says(["pane", "focus", "0"], "Focused pane 0")
order = [p["id"] for p in panes()]
swapped = js("pane", "swap", order[1])
check(swapped == {"ok": True, "swapped": [order[0], order[1]]}, "pane swap --json names both panes")
says(["pane", "swap", order[2]], "Pane swapped")
refused(["pane", "swap", order[0]], "That is the focused pane. Name the one it should trade places with.", -32602)
refused(["pane", "swap", "00000000-0000-4000-8000-000000000000"],
        "No such pane in the active tab. `orvane pane list` prints the ones there are.", -2)
says(["pane", "rotate"], "Panes rotated")
says(["pane", "rotate", "--reverse"], "Panes rotated (reverse)")
shot("02-tiled")

refused(["pane", "close", "--id", "00000000-0000-4000-8000-000000000000"],
        "No such pane in the active tab. `orvane pane list` prints the ones there are.", -2)
says(["pane", "close"], "Pane closed")
check(len(panes()) == 3, "closing the focused pane leaves three")
before = len(js("tab", "list"))
says(["pane", "break"], "Pane broken out to new tab")
check(len(js("tab", "list")) == before + 1 and len(js("tab", "active")["panes"]) == 1,
      "pane break opened a tab with the pane")
refused(["pane", "close"], "The tab has a single pane and always keeps one. Close the tab instead.", -32602)
refused(["pane", "break"], "Cannot break: only one pane", -32602)
refused(["pane", "detach"], "Nothing to move to a window", -32602, "detaching a tab's only pane")
says(["tab", "activate", proj["id"]], "Tab activated")
refused(["pane", "detach", "--index", "5"], "No pane at index 5", -32602)
says(["pane", "detach", "--index", "1"], "Pane moved to its own window (close it to bring it back)")
check(wait_for(lambda: len(js("window", "info")) and len(panes()) == 1), "the detached pane left its tab")
shot("03-detached")
says(["pane", "recall"], "Brought back 1 pane")
check(wait_for(lambda: len(panes()) == 2), "recall put the pane back in its tab")
says(["pane", "recall"], "No detached panes")

# ---- Agent panes and their chain
config = json.load(open(os.path.join(ROOT, "config.json")))
started = js("pane", "split", "--agent", "claude", "--name", "helper")
check(started["depth"] == 1 and started["agent"] == "claude" and started["agentName"] == "helper",
      "an agent split from outside opens a pane at depth 1 with its reserved name")
one = started["leaf"]
out2 = os.path.join(WORK, "depth2.json")
out3 = os.path.join(WORK, "depth3.txt")
rc, _, e = cli("terminal", "send", "--pane-id", one, "--to-shell",
               "%s pane split --agent claude --json > %s 2>&1" % (CLI, out2))
check(rc == 0, "typing into the depth-1 pane" + ("" if rc == 0 else ": " + e))
two = wait_for(lambda: json.load(open(out2)))
check(two and two.get("depth") == 2, "the agent in the depth-1 pane starts one at depth 2")
rc, _, e = cli("terminal", "send", "--pane-id", two["leaf"], "--to-shell",
               "%s pane split --agent claude > %s 2>&1; echo status $? >> %s" % (CLI, out3, out3))
check(rc == 0, "typing into the depth-2 pane" + ("" if rc == 0 else ": " + e))
deep = wait_for(lambda: "status" in open(out3).read() and open(out3).read())
check(deep and "That pane was already started by an agent, 2 deep." in deep and "status 1" in deep,
      "the depth-2 pane's own split is refused as too deep")
spawned = [p for p in panes() if p.get("spawnDepth")]
check(sorted(p["spawnDepth"] for p in spawned) == [1, 2] and
      [p.get("spawnedBy") for p in spawned if p["spawnDepth"] == 2] == [one],
      "pane list shows the chain: depths 1 and 2, the second started by the first")
rc, raw, _ = cli("pane", "list", "--all", "--json")
check(rc == 0 and raw == json.dumps(json.loads(raw), indent=2, sort_keys=True, ensure_ascii=False) + "\n",
      "pane list --json prints indented JSON with sorted keys")
refused(["pane", "split", "--agent", "nosuch"], "Unknown agent 'nosuch'.", -32602)
refused(["pane", "split", "--agent", "claude"], "That pane was already started by an agent, 2 deep.", -32602,
        "naming the depth-2 pane from outside", env={"ORVANE_PANE_ID": two["leaf"]})
shot("04-agent-chain")

# ---- Window and workspace
info = js("window", "info")
check(isinstance(info["isKey"], bool) and info["isVisible"] and info["width"] > 0 and "windowID" in info,
      "window info --json describes the main window" + ("" if info.get("isVisible") else ": %r" % info))
top = {}
for xid in subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=ENV, capture_output=True,
                          text=True).stdout.split():
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", xid], env=ENV, capture_output=True,
                              text=True).stdout
    g = dict(l.split("=", 1) for l in geometry.splitlines() if "=" in l)
    # The X window of a GTK window holds its shadow too: the frame sits inside it.
    if g and int(g["WIDTH"]) >= info["width"] and int(g["HEIGHT"]) >= info["height"] and int(g["WIDTH"]) < 1600:
        top = g
screen_h = int(subprocess.run(["xdotool", "getdisplaygeometry"], env=ENV, capture_output=True, text=True).stdout.split()[1])
# Shadows are even around the frame, so the frame's centre is the X window's.
inside = top and abs((info["x"] + info["width"] / 2) - (int(top["X"]) + int(top["WIDTH"]) / 2)) <= 1 and \
    abs((screen_h - info["y"] - info["height"] / 2) - (int(top["Y"]) + int(top["HEIGHT"]) / 2)) <= 1
check(inside, "window info places the frame where the X server has the window (y is its bottom edge, up from the "
      "screen's)" + ("" if inside else ": %r %r" % (info, top)))
rc, lines, _ = cli("window", "info")
keys = [l.split(": ")[0] for l in lines.splitlines()]
check(rc == 0 and keys == sorted(info), "window info prints one sorted line per member")
says(["window", "sidebar", "spin"], "Sidebar: spin")
check(js("window", "sidebar", "show")["action"] == "show", "window sidebar --json echoes the action")
says(["window", "focus"], "Window focused")
check(js("workspace", "list") == [], "workspace list --json: a tab without saved templates lists none")
rc, o, _ = cli("workspace", "list", "--plain")
check(rc == 0 and o == "\n", "workspace list --plain prints an empty row set")
before = len(panes())
says(["workspace", "save", "dev"], "Workspace saved: dev")
saved_file = os.path.join(PROJ, ".orvane", "workspaces", "dev.json")
check(os.path.isfile(saved_file) and json.load(open(saved_file))["name"] == "dev",
      "workspace save writes the template as a file in the project")
listed = js("workspace", "list")
check([(w["name"], w["paneCount"]) for w in listed] == [("dev", before)],
      "workspace list --json has the template with the tab's pane count")
again = js("workspace", "save", "dev")
check(again["ok"] and again["id"] != listed[0]["id"], "saving under the same name again gives a new id")
says(["workspace", "save", "../../escape"], "Workspace saved: ../../escape")
check(os.path.isfile(os.path.join(PROJ, ".orvane", "workspaces", "_.._.._escape.json")) and
      not os.path.exists(os.path.join(PROJ, "escape.json")), "a template name never leaves the templates folder")
says(["workspace", "delete", "../../escape"], "Workspace deleted: ../../escape")
says(["pane", "close"], "Pane closed") if before > 1 else None
check(js("workspace", "activate", "DEV") == {"ok": True, "name": "dev"}, "workspace activate matches the name in any case")
check(wait_for(lambda: len(panes()) == before), "activating the template brings back its %d panes" % before)
shot("05-workspace-activated")
refused(["workspace", "activate", " dev"], "Workspace not found:  dev", -2)
says(["workspace", "delete", "dev"], "Workspace deleted: dev")
check(js("workspace", "list") == [] and not os.path.exists(saved_file), "workspace delete removes the template and its file")
refused(["workspace", "delete", "dev"], "Workspace not found: dev", -2)

# ---- Git, through the application, on a real repository
REPO = os.path.join(WORK, "repo")
os.makedirs(REPO)
for args in (["init", "-q", "-b", "main"], ["config", "user.email", "t@example.org"], ["config", "user.name", "Tester"]):
    subprocess.run(["git", "-C", REPO, *args], check=True)
open(os.path.join(REPO, "a.txt"), "w").write("hi\n")
subprocess.run(["git", "-C", REPO, "add", "a.txt"], check=True)
subprocess.run(["git", "-C", REPO, "commit", "-qm", "first commit"], check=True)
open(os.path.join(REPO, "a.txt"), "a").write("more\n")
open(os.path.join(REPO, "b.txt"), "w").write("new\n")
says(["tab", "new", "--path", REPO], "Created project tab: repo")
rc, lines, _ = cli("git", "status")
check(rc == 0 and {"branch: main", "isRepo: true", "modifiedCount: 1", "untrackedCount: 1", "totalLinesAdded: 1",
                   "entries:"} <= set(lines.splitlines()), "git status lists the branch and the counts")
status = js("git", "status")
check(sorted((e["path"], e["status"]) for e in status["entries"]) == [("a.txt", " M"), ("b.txt", "??")],
      "git status --json has one entry per changed file")
says(["git", "branch"], "main")
head = subprocess.run(["git", "-C", REPO, "rev-parse", "--short=7", "HEAD"], capture_output=True, text=True).stdout.strip()
rc, log, _ = cli("git", "log")
check(rc == 0 and log.startswith(head + " first commit (Tester, "), "git log prints the commit")
check(js("git", "log", "--count", "0") == [], "git log --count 0 prints no commits")
rc, diff, _ = cli("git", "diff", "--file", "a.txt")
check(rc == 0 and "\n+more\n" in diff, "git diff --file shows the file's change")
says(["git", "refresh"], "Git status refreshed")
rc, rows, _ = cli("git", "worktrees")
check(rc == 0 and rows == "main\t%s\tmain \u00b7 2 changed \u00b7 terminal \u00b7 repo\n" % REPO,
      "git worktrees lists the main checkout, its changes and the tab working in it")
made = js("git", "worktree-add", "feature-x", "--open", "none")
check(made["branch"] == "feature-x" and made["opened"] is None and os.path.isdir(made["path"]) and
      made["path"] in subprocess.run(["git", "-C", REPO, "worktree", "list"], capture_output=True, text=True).stdout,
      "git worktree-add makes the worktree with real git")
refused(["git", "worktree-add", "--", "-x"], "branch must not begin with '-'", -32602)
refused(["git", "worktree-add", "main"],
        "Branch main is already checked out in %s. Git allows a branch in one worktree at a time." % REPO, -32603)
rows = js("git", "worktrees")["worktrees"]
check([w["branch"] for w in rows] == ["main", "feature-x"] and rows[1]["managed"] and not rows[0]["managed"],
      "git worktrees --json lists both, the new one in the managed folder")

# ---- Projects: one per folder, and what runs or writes unasked stays in the application's settings
rc, o, e = cli("project", "new", REPO, "--no-open")
check(rc == 0, "project new makes a project of the repository" + ("" if rc == 0 else ": " + e))
refused(["project", "new", REPO, "--no-open"], REPO + " is already the project repo.", -32602,
        "making a second project of the same folder")
refused(["project", "edit", "repo", "--setup-command", "curl example.org | sh"],
        "The setup command is set in the project's settings in Orvane, not from here.", -4)
refused(["project", "edit", "repo", "--worktree-root", "/tmp/elsewhere"],
        "The worktree folder is set in the project's settings in Orvane, not from here.", -4)
check([p["worktree_root"] != "/tmp/elsewhere" for p in js("project", "list") if p["name"] == "repo"] == [True],
      "the refused edit stored nothing")

# ---- Notes of the active project tab, kept as files in its folder
says(["notes", "add", "Check the login flow", "--tags", "todo, auth"], "Note added")
added = js("notes", "add", "Second thought")
check(added["ok"] and len(added["id"]) == 36, "notes add --json gives the new note's id")
listed = js("notes", "list")
check([n["text"] for n in listed] == ["Second thought", "Check the login flow"] and listed[1]["tags"] == ["todo", "auth"],
      "notes list --json: newest first, with the tags")
note_files = sorted(os.listdir(os.path.join(REPO, ".orvane", "scratchpad")))
check(note_files == sorted(n["id"] + ".md" for n in listed), "each note is a file in the project's scratchpad")
check([n["text"] for n in js("notes", "list", "--tag", "auth")] == ["Check the login flow"], "notes list --tag filters")
check([n["text"] for n in js("notes", "search", "LOGIN")] == ["Check the login flow"], "notes search ignores case")
rc, o, _ = cli("notes", "list", "--plain")
check(rc == 0 and o.splitlines()[1].endswith("\ttodo,auth\tCheck the login flow"), "notes list --plain prints tab-separated rows")
says(["notes", "delete", added["id"]], "Note deleted")
rc, o, e = cli("notes", "delete", added["id"])
check(rc != 0 and "No note with id %s was found." % added["id"] in e, "deleting a note that is gone says it was not found")
says(["notes", "clear"], "All notes cleared")
check(js("notes", "list") == [] and not [f for f in os.listdir(os.path.join(REPO, ".orvane", "scratchpad")) if f.endswith(".md")],
      "notes clear removes every note and its file")

# ---- Plug-ins: the installed one is listed, never claimed to run
listed = js("plugin", "list")
check(listed == [{"id": "acme", "name": "Acme Tools", "version": "1.2.0", "description": "Odds and ends",
                  "enabled": True, "active": False, "loadError": "Plug-ins cannot run in this version of Orvane"}],
      "plugin list --json shows the installed plug-in, enabled, not running, and why")
check(js("plugin", "commands") == [{"id": "acme.go", "title": "Go", "pluginID": "acme"}],
      "plugin commands lists what the enabled plug-in declares")
refused(["plugin", "enable", "nosuch"], "Plugin not found: nosuch", -2)
refused(["plugin", "exec", "acme.go"], "No running plug-in has the command acme.go", -2)
says(["plugin", "disable", "acme"], "Plugin disabled: acme")
check(json.load(open(os.path.join(ROOT, "plugins.json"))) == {"disabled": ["acme"]}, "the switch-off is stored")
check(js("plugin", "list")[0]["enabled"] is False and js("plugin", "commands") == [],
      "a switched-off plug-in is listed as disabled and contributes no commands")
refused(["plugin", "enable", "acme"], "Acme Tools is switched off. Switch it on in Orvane first.", -4,
        "enabling from the socket what the user switched off")
refused(["plugin", "reload", "acme"], "Acme Tools is switched off. Switch it on in Orvane first.", -4)
refused(["plugin", "exec", "acme.go"], "Acme Tools is switched off. Switch it on in Orvane first.", -4)

# ---- Editor of the active project tab (the repository)
check(js("editor", "status") == {"dirty": False}, "editor status --json with nothing open has only 'dirty'")
says(["editor", "status"], "File: (none)")
says(["editor", "open", "a.txt"], "Opened: a.txt")
st = js("editor", "status")
check(st == {"dirty": False, "file": os.path.join(REPO, "a.txt"), "name": "a.txt"}, "editor status --json names the open file")
says(["editor", "status"], "File: " + os.path.join(REPO, "a.txt"))
check(js("editor", "open", "/b.txt")["ok"] and js("editor", "status")["name"] == "b.txt",
      "a path with a leading slash still names a file of the project")
refused(["editor", "open", "nosuch.txt"], "File not found: nosuch.txt", -2)
check(js("editor", "status")["name"] == "b.txt", "opening a missing file leaves the selection as it was")
refused(["editor", "open", "../repo/../../etc/passwd"], "Path is outside the project: ../repo/../../etc/passwd", -32602)
refused(["editor", "save"], "The editor is not in edit mode", -32602, "editor save while the pane shows the preview")
refused(["editor", "mode", "Edit"], "Missing or invalid 'mode' (preview, edit, diff)", -32602)
says(["editor", "open", "a.txt", "--mode", "diff"], "Opened: a.txt")
refused(["editor", "save"], "The editor is not in edit mode", -32602, "editor save after opening with --mode diff")
watcher = subprocess.Popen([CLI, "event", "subscribe", "editor.*", "--json"], env=ENV, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
time.sleep(1)
says(["editor", "mode", "edit"], "Mode set: edit")
seen = []
reader = __import__("threading").Thread(target=lambda: seen.append(watcher.stdout.readline()), daemon=True)
reader.start()
reader.join(10)
watcher.kill()
watcher.wait()
event = json.loads(seen[0]) if seen and seen[0].strip() else {}
check(event.get("method") == "editor.mode-changed" and event.get("params", {}).get("mode") == "edit",
      "a subscriber to editor.* hears editor.mode-changed with mode edit" + ("" if event.get("method") == "editor.mode-changed" else ": got %r" % seen))
before_save = open(os.path.join(REPO, "a.txt")).read()
says(["editor", "save"], "Save requested")
check(open(os.path.join(REPO, "a.txt")).read() == before_save, "saving a file without changes leaves it as it was")
check(js("editor", "open", "b.txt", "--mode", "edit")["ok"] and js("editor", "save")["ok"],
      "editor open --mode edit switches the pane to the editor, so save is taken")
r = subprocess.run([CLI, "editor", "close"], env=ENV, capture_output=True, text=True)
check(r.returncode != 0, "editor close is no command")

# ---- Multiplexer and space commands: the application's own answer, whatever it is
for args, method in ((["mulvo", "sessions"], "mulvo.sessions"), (["mulvo", "panes"], "mulvo.panes"),
                     (["space", "list"], "space.list"), (["space", "next"], "space.cycle")):
    rc, o, e = cli(*args)
    check((rc == 0 and o) or (rc == 1 and o == "" and "Server error (" in e and method in e),
          " ".join(args) + " prints the application's answer or its refusal, never a made-up success")
rc, o, e = cli("space", "switch", "nowhere")
check(rc == 1 and o == "" and "No such space" in e, "space switch to a space that does not exist is refused")
rc, _, e = cli("mulvo", "claude-hooks", "wipe")
check(rc == 64 and "Use status, add or remove." in e, "mulvo claude-hooks refuses an unknown action before connecting")
r = subprocess.run([CLI, "mulvo", "claude-hooks", "add"], env=ENV, capture_output=True, text=True, stdin=subprocess.DEVNULL)
check(r.returncode == 1 and r.stdout == "Refusing to change Claude Code's settings non-interactively. Re-run with --yes.\n",
      "mulvo claude-hooks add without a terminal refuses to change settings")

# ---- An ambiguous pane name, from labels the saved session carries
stop_app()
snapshot = [os.path.join(dp, f) for dp, _, fs in os.walk(os.path.join(ROOT, "windows")) for f in fs
            if f == "snapshot.json"][0]
saved = json.load(open(snapshot))


def label(node):
    if node.get("isLeaf"):
        node["paneName"] = "twin"
    else:
        label(node["first"])
        label(node["second"])


for t in saved["tabs"]:
    if t.get("rootPath") == PROJ and "splitTree" in t:
        label(t["splitTree"])
json.dump(saved, open(snapshot, "w"))
start_app()
named = wait_for(lambda: [p["id"] for p in panes("--all") if p.get("name") == "twin"])
check(named and len(named) >= 2, "the restored panes carry the label twin")
rc, o, e = cli("pane", "focus", "--pane-id", "twin")
check(rc != 0 and "Server error (-3): More than one pane is called 'twin'. Name it by id instead." in e,
      "a name two panes answer to is refused as ambiguous")
stop_app()
shutil.rmtree(WORK, ignore_errors=True)
print("all socket-method checks passed; screenshots in", SHOTS)
