"""Pieces the end-to-end tests of the application share: waiting, the loopback sshd with
throw-away keys and the application's socket spoken as any client speaks it."""
import json
import os
import pwd
import shutil
import socket
import struct
import subprocess
import time


def wait_for(fn, timeout=20.0, step=0.2):
    end = time.time() + timeout
    while time.time() < end:
        try:
            v = fn()
            if v:
                return v
        except Exception:
            pass
        time.sleep(step)
    return None


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


class LoopbackSSHD:
    """An sshd on 127.0.0.1 that lets this account in with a key of its own. `cleanups` gets
    what must run at the end (ssh keeps host keys under the account's home, not $HOME)."""

    def __init__(self, work, cleanups):
        self.port = free_port()
        self.dir = os.path.join(work, "ssh")
        self.user = pwd.getpwuid(os.getuid()).pw_name
        self.key = os.path.join(self.dir, "user")
        os.makedirs(os.path.join(self.dir, "remote-home"))
        for k in ("host", "user"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(self.dir, k)], check=True)
        shutil.copy(self.key + ".pub", os.path.join(self.dir, "authorized_keys"))
        with open(os.path.join(self.dir, "sshd_config"), "w") as f:
            f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nAuthorizedKeysFile %s\nUsePAM no\nStrictModes no\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                    "PermitRootLogin yes\nPidFile %s\nSetEnv HOME=%s\n" %
                    (self.port, os.path.join(self.dir, "host"), os.path.join(self.dir, "authorized_keys"),
                     os.path.join(self.dir, "sshd.pid"), os.path.join(self.dir, "remote-home")))
        if os.getuid() == 0:
            os.makedirs("/run/sshd", exist_ok=True)
        self.forget_host_key()
        cleanups.append(self.forget_host_key)
        self.process = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", os.path.join(self.dir, "sshd_config")],
                                        stderr=open(os.path.join(self.dir, "sshd.log"), "w"))

    def forget_host_key(self):
        subprocess.run(["ssh-keygen", "-R", "[127.0.0.1]:%d" % self.port], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


class Socket:
    """One authenticated connection to the application's socket."""

    def __init__(self, root, name):
        self.s = socket.socket(socket.AF_UNIX)
        self.s.connect(os.path.join(root, name))
        self.n = 0
        token = open(os.path.join(root, "auth-token")).read().strip()
        r = self.call("auth", {"token": token})
        assert r.get("result", {}).get("status") == "ok", r

    def call(self, method, params=None):
        self.n += 1
        body = json.dumps({"jsonrpc": "2.0", "id": self.n, "method": method, "params": params or {}}).encode()
        self.s.sendall(struct.pack(">I", len(body)) + body)
        while True:
            n = struct.unpack(">I", self._read(4))[0]
            reply = json.loads(self._read(n))
            if reply.get("id") == self.n:
                return reply

    def _read(self, n):
        out = b""
        while len(out) < n:
            chunk = self.s.recv(n - len(out))
            if not chunk:
                raise IOError("socket closed")
            out += chunk
        return out


def tab_rows(result):
    """The rows of a "tab.list" answer, with the fields the tests read filled in: "kind" (the
    tab's type), "hibernation" (live, frozen or paused) and "pinned"."""
    rows = result.get("tabs", []) if isinstance(result, dict) else list(result or [])
    for t in rows:
        t.setdefault("kind", t.get("type"))
        t["hibernation"] = "frozen" if t.get("frozen") else "paused" if t.get("paused") else "live"
        t.setdefault("pinned", False)
    return rows


def on_own_display(marker, prefix):
    """Runs this script again, once, under a display, session bus and runtime folder of its own
    (the accessibility bus lives there); `marker` names the variable that says it already does."""
    if os.environ.get(marker) == "1":
        return
    import sys
    import tempfile
    runtime = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    env[marker] = "1"
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    code = subprocess.call(["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1600x1000x24",
                            sys.executable] + sys.argv, env=env)
    shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(code)


class ProfileHome:
    """A throw-away home for one run of the application under the "e2e" profile: `work` (the
    test's folder), `home`, `root` (the profile's folder, holding `config.json` with `config`),
    `shots` (from the variable `shots_var`, else a new folder that is kept) and `env` for the
    application and orvane-cli, with `extra_env` added and no inherited pane id."""

    def __init__(self, prefix, shots_var, config, extra_env=None):
        import tempfile
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.home = os.path.join(self.work, "home")
        self.root = os.path.join(self.home, ".orvane-e2e")
        self.shots = os.environ.get(shots_var) or tempfile.mkdtemp(prefix=prefix.replace("-e2e-", "-shots-"))
        os.makedirs(self.root)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        ORVANE_PROFILE="e2e", ORVANE_TRACE_STARTUP="1", **(extra_env or {}))
        self.env.pop("ORVANE_PANE_ID", None)
        with open(os.path.join(self.root, "config.json"), "w") as f:
            json.dump(config, f)


class PaneApp:
    """orvane-app started for a pane test in its main window: a home of its own with the e2e
    profile's `settings` and an empty project folder "proj", `cli` speaking to its socket, and the
    pane helpers (`pane_ui`) told where screenshots go, how to find the app and what to print
    when a step fails (the end of the app's log)."""

    def __init__(self, bin_dir, prefix, shots_variable, settings, pane_ui):
        import tempfile
        self.bin = bin_dir
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.shots = os.environ.get(shots_variable) or tempfile.mkdtemp(prefix=prefix + "shots-")
        os.makedirs(self.shots, exist_ok=True)
        self.home = os.path.join(self.work, "home")
        self.root = os.path.join(self.home, ".orvane-e2e")
        self.project = os.path.join(self.home, "proj")
        os.makedirs(self.root)
        os.makedirs(self.project)
        with open(os.path.join(self.root, "config.json"), "w") as f:
            json.dump(settings, f)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        ORVANE_PROFILE="e2e", SHELL="/bin/bash", GDK_BACKEND="x11", GTK_A11Y="atspi",
                        NO_AT_BRIDGE="0", GTK_USE_PORTAL="0", WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")
        self.socket = os.path.join(self.root, "orvane-e2e.sock")
        self.log_path = os.path.join(self.work, "app.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([os.path.join(bin_dir, "orvane-app")], env=self.env, stdout=self.log,
                                     stderr=subprocess.STDOUT, cwd=self.home)
        pane_ui.SHOTS = self.shots
        pane_ui.find_app = self.app
        pane_ui.on_fail = self.failed

    def app(self):
        from ui_steps import app_of_process
        return app_of_process(self.proc.pid)

    def failed(self, message):
        self.log.flush()
        print(open(self.log_path).read()[-3000:])
        shutil.copy(self.log_path, self.shots)

    def cli(self, *args):
        return subprocess.run([os.path.join(self.bin, "orvane-cli")] + list(args) + ["--socket", self.socket],
                              env=self.env, capture_output=True, text=True, timeout=20)


def shown_on_screen(acc):
    """GTK marks what is on screen VISIBLE: a hidden tab's panes keep their size but not that."""
    import pyatspi
    while acc is not None and acc.getRoleName() != "application":
        if not acc.getState().contains(pyatspi.STATE_VISIBLE):
            return False
        acc = acc.parent
    return True
