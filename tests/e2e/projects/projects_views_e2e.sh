#!/usr/bin/env bash
# The dashboard, new-task sheet and settings panel as a person uses them, with real git:
# controls found by their accessible names, real clicks and keys (xdotool), screenshots kept
# under $ORVANE_SCREENSHOTS (default: the work folder) for review.
set -u
# Keys and the pointer go to whatever has focus on a display: this test brings its own.
if [ -z "${ORVANE_OWN_DISPLAY:-}" ]; then
    export ORVANE_OWN_DISPLAY=1
    exec env -u DBUS_SESSION_BUS_ADDRESS dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
BIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK=$(mktemp -d /tmp/orvane-projects-views-XXXXXX)
SHOTS="${ORVANE_SCREENSHOTS:-$WORK/shots}"
mkdir -p "$SHOTS"
# The harness's pane shell goes with it (it outlives a killed parent otherwise).
trap '[ -n "${PID:-}" ] && kill -9 $(pgrep -P "$PID") "$PID" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" ORVANE_PROFILE=e2e GDK_BACKEND=x11 GTK_A11Y=atspi
ROOT="$HOME/.orvane-e2e"
mkdir -p "$ROOT"
fail() { echo "FAIL: $*"; cat "$WORK/harness.log"; exit 1; }

REPO="$WORK/repo"
. "$HERE/fixture.sh"
make_repo "$REPO"
# A worktree that no task owns.
git -C "$REPO" worktree add -q -b spike "$WORK/spike"

python3 - "$ROOT/projects.json" "$REPO" "$WORK/trees" <<'PY'
import json, sys
p = {"id": "10000000-0000-4000-8000-000000000000", "name": "Web App", "primaryPath": sys.argv[2],
     "extraPaths": [], "colorHex": "#5856D6", "icon": {"kind": "symbol", "value": "folder"},
     "isExpanded": True, "isArchiveExpanded": False, "order": 1, "createdAt": "2025-03-14T09:26:53Z",
     "worktreeRootOverride": sys.argv[3],
     "setup": {"entries": [{"path": ".env", "mode": "copy", "isEnabled": True},
                           {"path": "node_modules/", "mode": "symlink", "isEnabled": True}]},
     "tasks": []}
json.dump({"schemaVersion": 1, "projects": [p]}, open(sys.argv[1], "w"))
PY

PORT=$(python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
export ORVANE_HARNESS_DEV_SERVER_PORT=$PORT
# A change for the repository's git section, and a folder outside any repository.
echo notes > "$REPO/notes.txt"
mkdir -p "$WORK/plain"
export ORVANE_HARNESS_PLAIN_FOLDER="$WORK/plain"
"$BIN/projects_views_harness" "$REPO" > "$WORK/harness.log" 2>&1 &
PID=$!
for i in $(seq 1 100); do xdotool search --name "Project Dashboard" >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --name "Project Dashboard" >/dev/null 2>&1 || fail "dashboard window never mapped"

HERE_DIR="$HERE" /usr/bin/python3 - "$ROOT" "$REPO" "$WORK" "$SHOTS" <<'PY' || fail "view checks"
import json, os, subprocess, sys, time
import pyatspi
root, repo, work, shots = sys.argv[1:5]
tree = os.path.join(work, "trees", "orvane-fix-login")

def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a and a.name and "harness" in a.name.lower():
            return a
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a and a.childCount:
            for j in range(a.childCount):
                w = a.getChildAtIndex(j)
                if w and w.name == "Project Dashboard":
                    return a
    return None

def find(name, timeout=10, text=False):
    # Controls by default; text=True finds a label showing the text.
    deadline = time.time() + timeout
    while time.time() < deadline:
        a = app()
        if a:
            hit = pyatspi.findDescendant(
                a, lambda x: x is not None and x.name == name and (x.getRole() == pyatspi.ROLE_LABEL) == text)
            if hit:
                return hit
        time.sleep(0.2)
    raise AssertionError("no control named " + repr(name))

def window_of(acc):
    while acc.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG):
        acc = acc.parent
    return acc.name

def click(name):
    acc = find(name)
    ext = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    wid = subprocess.check_output(["xdotool", "search", "--name", "^" + window_of(acc) + "$"]).split()[0]
    geo = subprocess.check_output(["xdotool", "getwindowgeometry", "--shell", wid]).decode()
    vals = dict(l.split("=") for l in geo.split())
    x = int(vals["X"]) + ext.x + ext.width // 2
    y = int(vals["Y"]) + ext.y + ext.height // 2
    subprocess.check_call(["xdotool", "mousemove", str(x), str(y), "click", "1"])
    time.sleep(0.3)

def type_text(text):
    subprocess.check_call(["xdotool", "type", "--delay", "20", text])

def key(*keys):
    subprocess.check_call(["xdotool", "key"] + list(keys))

def shot(name):
    subprocess.check_call(["import", "-window", "root", os.path.join(shots, name)])

def store():
    return json.load(open(os.path.join(root, "projects.json")))["projects"][0]

def wait(cond, what, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            if cond():
                return
        except (OSError, ValueError, KeyError, IndexError):
            pass
        time.sleep(0.2)
    raise AssertionError(what)

# The file panels' accessories strips, moved off the dashboard first (no window manager).
for title, x in (("Repository Files", 800), ("Plain Files", 1200)):
    wait(lambda: subprocess.run(["xdotool", "search", "--name", "^%s$" % title], capture_output=True).returncode == 0,
         title + " never mapped")
    subprocess.check_call(["xdotool", "search", "--name", "^%s$" % title, "windowmove", str(x), "430"])
time.sleep(0.5)
find("Not Git Repository", text=True)
find("Attachments (0)")
find("Attachments (1)")
# Collapsed, the git section is titled by the branch; expanded, "Git", with the changed file.
click("main, collapsed")
click("Show the diff of notes.txt")
find("Preview: diff of notes.txt", text=True)
find("Git, expanded")
shot("accessories.png")
os.remove(os.path.join(repo, "notes.txt"))

# Foreign worktrees are listed.
find("Worktree " + os.path.join(work, "spike"), text=True)

# The settings panel refuses an archive count that is not a whole number.
click("Project Settings")
find("Save Settings")
# Beside the dashboard rather than over it (there is no window manager to place it).
subprocess.check_call(["xdotool", "search", "--name", "^Project Settings$", "windowmove", "800", "0"])
time.sleep(0.5)
click("Archive closed tasks after days")
type_text("soon")
click("Save Settings")
find("Archive after days must be a whole number of days (empty for 30).", text=True)
shot("settings-panel.png")
assert "archiveAfterDays" not in store()
click("Archive closed tasks after days"); key("ctrl+a"); type_text("7")
click("Save Settings")
wait(lambda: store().get("archiveAfterDays") == 7, "archive days not saved")

# A task on its own worktree, from the sheet.
click("New Task")
find("Task name: main", timeout=30, text=True)
click("worktree")
click("Worktree name")
type_text("Fix Login")
find("Task name: orvane/fix-login", text=True)
shot("new-task-sheet.png")
click("Create Task")
wait(lambda: os.path.isdir(tree) and os.path.islink(os.path.join(tree, "node_modules")), "worktree not made")
assert open(os.path.join(tree, ".env")).read() == "A=1\n"
# The link is made first and then ignored, so the exclude block may follow it by a moment.
block = "# Added by Orvane: worktree symlinks of paths ignored as directories\nnode_modules\n"
wait(lambda: block in open(os.path.join(repo, ".git", "info", "exclude")).read(), "exclude block not written")
wait(lambda: store()["tasks"][0]["workspace"]["value"]["branch"] == "orvane/fix-login", "task not stored")
find("Branch of orvane/fix-login: orvane/fix-login", text=True)
shot("dashboard.png")

# Rename in the row, archive, then delete with its worktree and branch.
click("Title of orvane/fix-login")
key("ctrl+a"); type_text("Fix Signup"); key("Return")
wait(lambda: store()["tasks"][0]["title"] == "Fix Signup", "rename not stored")
click("Archive Fix Signup")
wait(lambda: "archivedAt" in store()["tasks"][0], "archive not stored")
click("Delete Fix Signup")
wait(lambda: store()["tasks"] == [], "task not deleted")
assert not os.path.exists(tree), "worktree left behind"
branches = subprocess.check_output(["git", "-C", repo, "branch", "--list", "orvane/fix-login"]).decode()
assert branches.strip() == "", branches
# A web server started in a terminal pane shows as a chip; its stop button ends it.
port = os.environ["ORVANE_HARNESS_DEV_SERVER_PORT"]
subprocess.check_call(["xdotool", "search", "--name", "^Terminal Pane$", "windowmove", "0", "560"])
find("Open http://localhost:%s/ beside this pane" % port, timeout=20)
shot("dev-server-chip.png")
click("Stop the server on port %s, the way Ctrl-C would" % port)
def closed():
    import socket
    s = socket.socket()
    try:
        return s.connect_ex(("127.0.0.1", int(port))) != 0
    finally:
        s.close()
wait(closed, "server still listening")
wait(lambda: not pyatspi.findDescendant(app(), lambda x: x is not None and x.name and x.name.startswith("Open http://localhost:" + port)), "chip still shown")
print("view checks passed")
PY
echo "projects views e2e passed; screenshots in $SHOTS"
