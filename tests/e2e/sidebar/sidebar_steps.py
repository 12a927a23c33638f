"""What the sidebar walk-throughs share on top of tests/e2e/ui_steps.py and e2e_support.py: a
display, bus and home of their own, the application started there, controls that are on screen
found by name, right clicks, drags, popover menus and sheets driven as a person does.

configure(sys.argv[1], "NAME") first (it re-runs the script under its own Xvfb and bus)."""
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "projects"))
import app_window  # noqa: E402
from app_window import app_root, check, key, log, shot, xdo  # noqa: E402,F401

BIN = WORK = SHOTS = HOME = ROOT = None
ENV = {}
app = None
pyatspi = None


def configure(bin_dir, name, shots=None):
    """A display, session bus and runtime folder of the script's own, so it runs beside the others."""
    global BIN, WORK, SHOTS, HOME, ROOT, ENV, pyatspi
    flag = "ORVANE_%s_DISPLAY" % name.upper()
    if os.environ.get(flag) != "1":
        runtime = tempfile.mkdtemp(prefix="orvane-%s-run-" % name)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        env[flag] = "1"
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1600x1000x24",
                                        sys.executable] + sys.argv, env)
    import pyatspi as atspi  # needs the session bus above
    pyatspi = atspi
    BIN = os.path.abspath(bin_dir)
    WORK = tempfile.mkdtemp(prefix="orvane-%s-" % name)
    SHOTS = shots or os.path.join(WORK, "shots")
    os.makedirs(SHOTS, exist_ok=True)
    HOME = os.path.join(WORK, "home")
    ROOT = os.path.join(HOME, ".orvane-e2e")
    os.makedirs(ROOT)
    ENV.update(os.environ, HOME=HOME, XDG_CONFIG_HOME=os.path.join(HOME, ".config"), ORVANE_PROFILE="e2e",
               GDK_BACKEND="x11", GTK_A11Y="atspi", NO_AT_BRIDGE="0", WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1",
               SHOTS=SHOTS)
    # ui_steps' xdotool and screenshots run in this process's environment.
    os.environ["SHOTS"] = SHOTS
    with open(os.path.join(ROOT, "config.json"), "w") as f:
        json.dump({"orvane.quit.confirm": False, "orvane.window.confirmClose": False}, f)
    app_window.use(ENV, lambda: app.pid, SHOTS, fail=fail, settle=0.4, window_of=lambda acc: window_geometry()[0])


def fail(msg):
    shot("failure")
    log("FAIL:", msg, "(screenshots in %s)" % SHOTS)
    raise SystemExit(1)


def wait_for(fn, timeout=15.0, step=0.2):
    from e2e_support import wait_for as shared_wait
    return shared_wait(fn, timeout, step)


def cli(*args, json_out=True):
    r = subprocess.run([os.path.join(BIN, "orvane-cli")] + list(args) + (["--json"] if json_out else []), env=ENV,
                       capture_output=True, text=True, timeout=20)
    if r.returncode != 0:
        return None if json_out else r
    return json.loads(r.stdout) if json_out else r


def rpc(method, params=None):
    from socket_client import Client
    return Client(ROOT).result(method, params or {})


def tabs():
    from e2e_support import tab_rows
    return tab_rows(rpc("tab.list"))


def start_app():
    global app
    app = subprocess.Popen([os.path.join(BIN, "orvane-app")], env=ENV,
                           stdout=open(os.path.join(WORK, "app.log"), "w"), stderr=subprocess.STDOUT)
    check(wait_for(lambda: os.path.exists(os.path.join(ROOT, "orvane-e2e.sock")) and window_geometry(), 40),
          "the main window maps")
    wait_for(app_root, 20)
    focus_window()
    return app


def stop_app():
    if app:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()


# ---- The accessibility tree

def find(name, role=None, root=None, exact=True):
    """A control on screen (every ancestor visible) by its accessible name."""
    return app_window.find(name, role, root, exact)


def wait_find(name, role=None, root=None, timeout=15, exact=True):
    return app_window.wait_find(name, role, timeout, exact, root=root)


def row(name):
    return find(name, "list item")


def window_geometry():
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)], env=ENV, capture_output=True,
                       text=True)
    for wid in r.stdout.split():
        name = subprocess.run(["xdotool", "getwindowname", wid], env=ENV, capture_output=True, text=True).stdout
        if "Orvane" in name:
            geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=ENV, capture_output=True,
                                 text=True).stdout
            vals = dict(line.split("=") for line in geo.split() if "=" in line)
            return wid, int(vals["X"]), int(vals["Y"])
    return None


def focus_window():
    wid = window_geometry()[0]
    xdo("windowactivate", "--sync", wid)
    xdo("windowfocus", "--sync", wid)


center = app_window.center


def extents(acc):
    return acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)


click = app_window.click
drag = app_window.drag


def choose(name):
    """A popover menu's item chosen with the keys, as by a person who opened it."""
    app_window.choose_menu_item(name, away=(1590, 990), step=0.04, settle=0.5)


def answer_sheet(title, text, action):
    sheet = wait_for(lambda: find(title, "dialog") or find(title, "frame"), 10)
    check(sheet is not None, "the %r sheet opens" % title)
    field = wait_for(lambda: find("", "text", root=sheet) or pyatspi.findDescendant(
        sheet, lambda a: a.getRoleName() in ("text", "entry")), 5)
    if field:
        click(field)
    key("ctrl+a")
    xdo("type", "--delay", "20", text)
    time.sleep(0.2)
    button = wait_for(lambda: find(action, "push button", root=sheet, exact=False), 5)
    click(button)
    time.sleep(0.4)


def press(acc):
    """A control in a popover, pressed through its accessibility action: under X11 GTK 4.8 places
    a popover's children in its parent window's coordinates, so the pointer cannot be aimed."""
    acc.queryAction().doAction(0)
    time.sleep(0.4)


def serve_pages(titles, default="Loopback Page"):
    """Pages on loopback, each with the title `titles` gives its path (else `default`); answers
    the server (shut it down at the end) and its address."""
    import http.server
    import threading

    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            title = titles.get(self.path, default)
            body = ("<html><head><title>%s</title></head><body><h1>%s</h1></body></html>" % (title, title)).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d" % server.server_address[1]
