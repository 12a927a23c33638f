#!/usr/bin/env bash
# Projects and tasks against the running application, with real git and a real socket client:
# a damaged projects.json loses only its bad records (kept for the next write, copied aside),
# "project.create" makes a project from a repository folder with its setup candidates, and the
# task methods list, rename, close and delete the stored tasks; the file on disk follows.
set -u
# A bus of its own: another test's application with the same profile on a shared bus would take
# this one's launch as a second instance.
if [ -z "${ORVANE_PROJECTS_OWN_BUS:-}" ]; then
  exec env -u DBUS_SESSION_BUS_ADDRESS ORVANE_PROJECTS_OWN_BUS=1 dbus-run-session -- "$0" "$@"
fi
BIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK=$(mktemp -d /tmp/orvane-projects-e2e-XXXXXX)
trap 'kill -9 ${PID:-} 2>/dev/null; rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" ORVANE_PROFILE=e2e GDK_BACKEND=x11
ROOT="$HOME/.orvane-e2e"
mkdir -p "$ROOT"
echo '{"orvane.quit.confirm": false}' > "$ROOT/config.json"
fail() { echo "FAIL: $*"; cat "$WORK/app.log"; exit 1; }

REPO="$WORK/repo"
. "$HERE/fixture.sh"
make_repo "$REPO"

# The seeded projects live in a folder of their own: one folder makes one project.
mkdir -p "$WORK/seeded"
python3 - "$ROOT/projects.json" "$WORK/seeded" <<'PY'
import json, sys
def task(i, title, kind="terminal"):
    return {"id": f"00000000-0000-4000-8000-00000000000{i}", "title": title, "kind": kind, "status": "active",
            "createdAt": "2025-03-14T09:26:53Z", "order": i, "workspace": {"kind": "projectPath"}}
good = {"id": "10000000-0000-4000-8000-000000000000", "name": "Seeded", "primaryPath": sys.argv[2],
        "extraPaths": [], "colorHex": "#5856D6", "icon": {"kind": "symbol", "value": "folder"},
        "isExpanded": True, "isArchiveExpanded": False, "order": 1, "createdAt": "2025-03-14T09:26:53Z",
        "tasks": [task(1, "alpha"), task(2, "beta"), task(3, "gamma", kind="notes")]}
broken = dict(good, id="20000000-0000-4000-8000-000000000000", name="Broken", tasks=[])
del broken["isArchiveExpanded"]
json.dump({"schemaVersion": 1, "projects": [good, broken]}, open(sys.argv[1], "w"))
PY
cp "$ROOT/projects.json" "$WORK/original.json"

"$BIN/orvane-app" > "$WORK/app.log" 2>&1 &
PID=$!
for i in $(seq 1 300); do ls "$ROOT"/*.sock >/dev/null 2>&1 && [ -s "$ROOT/auth-token" ] && break; sleep 0.1; done
ls "$ROOT"/*.sock >/dev/null 2>&1 || fail "no socket"
for i in $(seq 1 100); do [ -f "$ROOT/projects.unreadable.json" ] && break; sleep 0.1; done
cmp -s "$ROOT/projects.unreadable.json" "$WORK/original.json" || fail "damaged file not copied aside"

HERE_DIR="$HERE" python3 - "$ROOT" "$REPO" <<'PY' || fail "socket checks"
import json, os, sys, time
sys.path.insert(0, os.environ["HERE_DIR"])
from socket_client import Client
root, repo = sys.argv[1], sys.argv[2]
c = Client(root)

projects = c.result("project.list")
assert [p["name"] for p in projects] == ["Seeded"], projects
tasks = c.result("task.list", {"project": "Seeded"})
assert [t["title"] for t in tasks] == ["alpha", "beta"], tasks

# A project from a sub-folder of a repository is rooted at the repository, with its setup candidates.
made = c.result("project.create", {"path": repo + "/node_modules", "name": "Repo", "open": False})
assert made["path"] == repo and made["name"] == "Repo", made
assert c.error("project.create", {"path": repo, "open": False})["message"] == repo + " is already the project Repo."
assert [(e["path"], e["mode"]) for e in made["setup_entries"]] == [(".env", "symlink"), ("node_modules", "symlink")], made
assert c.error("project.create", {"path": repo + "/nope"})["message"] == repo + "/nope is not a directory"

# Rename, close and delete through the store; errors as agents see them.
renamed = c.result("task.rename", {"title": "alpha", "project": "Seeded", "new_title": "Alpha two"})
assert renamed["title"] == "Alpha two", renamed
closed = c.result("task.close", {"title": "beta"})
assert closed["status"] == "closed" and closed["archived"] is False, closed
assert c.error("task.delete", {"id": "00000000-0000-4000-8000-00000000000f"})["code"] == -2
assert c.result("task.delete", {"title": "Alpha two"}) == {"ok": True}
assert c.error("task.create", {"project": "Seeded", "title": "x", "kind": "Terminal"})["message"] == \
    "Unknown kind 'Terminal'. Use terminal, canvas or browser."
refusal = c.error("task.create", {"project": "Seeded", "title": "x", "agent": "claude"})
assert refusal["code"] == -4 and "config set" not in refusal["message"], refusal
outside = c.error("task.create", {"project": "Seeded", "title": "x", "worktree": "/tmp"})
assert "is not a worktree of this project's repository" in outside["message"], outside
assert c.error("task.frobnicate")["message"] == "Method not found: task.frobnicate"

# The file follows within the save delay, and the unreadable records ride along.
deadline = time.time() + 5
while time.time() < deadline:
    doc = json.load(open(os.path.join(root, "projects.json")))
    names = [p["name"] for p in doc["projects"]]
    if "Repo" in names:
        break
    time.sleep(0.1)
seeded = [p for p in doc["projects"] if p["name"] == "Seeded"][0]
assert [t["title"] for t in seeded["tasks"]] == ["beta", "gamma"], seeded["tasks"]
assert [t["status"] for t in seeded["tasks"]][0] == "closed"
assert "Broken" in names and "Repo" in names, names
print("socket checks passed")
PY
kill -TERM $PID
wait $PID
echo "projects e2e passed"
