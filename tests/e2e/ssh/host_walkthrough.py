"""What the SSH walk-throughs share: a throw-away home with the application's storage root, the
environment the application runs with, the host's agent daemons stopped, and the ending."""
import json
import os
import shutil
import sys
import tempfile


def prepare(prefix, settings=None):
    """Answers (WORK, SHOTS, HOME, ROOT, ENV); `settings` go into the storage root's config.json
    beside the ones that keep quitting and closing from asking."""
    work = tempfile.mkdtemp(prefix=prefix)
    shots = sys.argv[2] if len(sys.argv) > 2 else os.path.join(work, "shots")
    os.makedirs(shots, exist_ok=True)
    home = os.path.join(work, "home")
    root = os.path.join(home, ".orvane-e2e")
    os.makedirs(root)
    os.makedirs(os.path.join(home, ".ssh"))
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), ORVANE_PROFILE="e2e",
               GDK_BACKEND="x11", GTK_A11Y="atspi", NO_AT_BRIDGE="0")
    env.pop("TMUX", None)
    with open(os.path.join(root, "config.json"), "w") as f:
        json.dump(dict({"orvane.quit.confirm": False, "orvane.window.confirmClose": False}, **(settings or {})), f)
    return work, shots, home, root, env


def stop_agent_daemons(remote_home):
    # The host's agent daemons would wait minutes for a client: they go with the test.
    run = os.path.join(remote_home, ".orvane", "run")
    for name in os.listdir(run) if os.path.isdir(run) else []:
        if name.endswith(".pid"):
            try:
                os.kill(int(open(os.path.join(run, name)).read().strip()), 15)
            except (ValueError, OSError):
                pass


def finish(cleanups, procs, work, log):
    for c in cleanups:
        try:
            c()
        except Exception:
            pass
    for p in reversed(procs):
        try:
            p.kill()
            p.wait(5)
        except Exception:
            pass
    if os.environ.get("ORVANE_KEEP_E2E") != "1":
        shutil.rmtree(work, ignore_errors=True)
    else:
        log("kept", work)
