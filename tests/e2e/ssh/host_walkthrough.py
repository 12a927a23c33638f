"""What the SSH walk-throughs share: a throw-away home with the application's storage root, the
environment the application runs with, the host's agent daemons stopped, and the ending."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid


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


def host_repository(folder):
    """Makes `folder` a git repository on the host with one commit; answers the git command line."""
    os.makedirs(folder)
    git = ["git", "-C", folder, "-c", "user.name=t", "-c", "user.email=t@example.invalid"]
    subprocess.run(git + ["init", "-q", "-b", "main"], check=True)
    open(os.path.join(folder, "README.md"), "w").write("on the host\n")
    subprocess.run(git + ["add", "-A"], check=True)
    subprocess.run(git + ["commit", "-q", "-m", "first"], check=True)
    return git


def add_loopback_bookmark(root, sshd, remote_directory="~/proj"):
    """Saves a "Loopback" bookmark of the test's sshd in config.json; answers its id."""
    bookmark = str(uuid.uuid4()).upper()
    with open(os.path.join(root, "config.json")) as f:
        settings = json.load(f)
    settings["orvane.ssh.bookmarks"] = [{"id": bookmark, "name": "Loopback", "host": "127.0.0.1",
                                         "user": sshd.user, "port": sshd.port, "authMethod": "key",
                                         "identityFile": sshd.key, "remoteDirectory": remote_directory}]
    with open(os.path.join(root, "config.json"), "w") as f:
        json.dump(settings, f)
    return bookmark


def launch(bin_dir, env, work):
    """Starts orvane-app with its output in the test's app.log; answers the process."""
    return subprocess.Popen([os.path.join(bin_dir, "orvane-app")], env=env,
                            stdout=open(os.path.join(work, "app.log"), "a"), stderr=subprocess.STDOUT)


def wait_ready(root):
    """Waits for the launched application's main window and socket."""
    from app_window import app_root, check, window_id
    from e2e_support import wait_for
    check(wait_for(lambda: window_id("Orvane") and app_root(), 40), "the main window maps")
    wait_for(lambda: os.path.exists(os.path.join(root, "orvane-e2e.sock")), 20)


def palette(text):
    """Runs a command of the main window's palette by its text."""
    from app_window import key, type_text, window_id, xdo
    xdo("windowfocus", "--sync", window_id("Orvane"))
    key("ctrl+shift+p")
    time.sleep(0.6)
    type_text(text)
    time.sleep(0.4)
    key("Return")
    time.sleep(0.6)
