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


def log(*a):
    print(*a, flush=True)


def shot(name):
    path = os.path.join(SHOTS, name + ".png")
    subprocess.run(["import", "-window", "root", path], env=ENV, stderr=subprocess.DEVNULL)
    return path


def fail(msg):
    shot("failure")
    log("FAIL:", msg, "(screenshots in %s)" % SHOTS)
    raise SystemExit(1)


def check(cond, msg):
    if not cond:
        fail(msg)
    log("ok:", msg)


def wait_for(fn, timeout=15.0, step=0.2):
    from e2e_support import wait_for as shared_wait
    return shared_wait(fn, timeout, step)


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], env=ENV, check=False)


def key(*keys):
    xdo("key", "--clearmodifiers", *keys)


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

def app_root():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        try:
            if a and a.get_process_id() == app.pid:
                return a
        except Exception:
            continue
    return None


def showing(a):
    p = a
    while p is not None and p.getRoleName() != "application":
        if not p.getState().contains(pyatspi.STATE_VISIBLE):
            return False
        p = p.parent
    return True


def find(name, role=None, root=None, exact=True):
    """A control on screen (every ancestor visible) by its accessible name."""
    root = root or app_root()
    if root is None:
        return None

    def match(a):
        try:
            if role and a.getRoleName() != role:
                return False
            n = a.name or ""
            return (n == name if exact else name in n) and showing(a)
        except Exception:
            return False
    return pyatspi.findDescendant(root, match)


def wait_find(name, role=None, root=None, timeout=15, exact=True):
    a = wait_for(lambda: find(name, role, root() if callable(root) else root, exact), timeout)
    if not a:
        fail("no control named %r (%s)" % (name, role))
    return a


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


def center(acc):
    # GTK gives extents relative to its toplevel; the X window's position is added.
    ext = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    _, x, y = window_geometry()
    return x + ext.x + ext.width // 2, y + ext.y + ext.height // 2


def extents(acc):
    return acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)


def click(acc, button=1):
    x, y = center(acc)
    xdo("mousemove", x, y)
    time.sleep(0.15)
    xdo("click", button)
    time.sleep(0.4)


def drag(source, target, dy=0):
    x, y = center(source)
    tx, ty = center(target)
    ty += dy
    xdo("mousemove", x, y)
    time.sleep(0.1)
    xdo("mousedown", 1)
    for i in range(1, 26):
        xdo("mousemove", x + (tx - x) * i // 25, y + (ty - y) * i // 25)
        time.sleep(0.03)
    time.sleep(0.3)
    xdo("mouseup", 1)
    time.sleep(0.5)


def choose(name):
    """A popover menu's item chosen with the keys, as by a person who opened it."""
    item = wait_find(name, "menu item")
    menu = item.parent
    while menu is not None and menu.getRoleName() != "menu":
        menu = menu.parent
    items = []

    def collect(a):
        for i in range(a.childCount):
            c = a.getChildAtIndex(i)
            if c.getRoleName() == "menu item":
                st = c.getState()
                if st.contains(pyatspi.STATE_VISIBLE) and st.contains(pyatspi.STATE_SENSITIVE):
                    items.append(c.name)
            else:
                collect(c)
    collect(menu)
    xdo("mousemove", 1590, 990)
    time.sleep(0.3)
    for _ in range(items.index(name)):
        key("Down")
        time.sleep(0.04)
    key("Return")
    time.sleep(0.5)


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
