"""One running orvane-app driven as a person does, for the window walk-throughs: its controls that
are on screen found by accessible name, real clicks, drags and keys through xdotool, popover menus
chosen with the keys, screenshots. use() names the environment, the process and the shot folder.

pyatspi is imported on first use: a script imports this before it has its own session bus."""
import os
import subprocess
import time

ENV = {}
SHOTS = None
_pid = None
_fail = None
_settle = 0.3
_strict = False
_window_of = None


def use(env, pid, shots, fail=None, settle=0.3, strict=False, window_of=None):
    """`pid` answers the application's current process id (it changes on a relaunch); `fail`
    replaces the plain failure (a shot and the message); `settle` is the wait after a click;
    `strict`: a refusal of xdotool ends the test, else it is let pass (with no window manager
    some requests, such as activating a window, are refused); `window_of` answers the X window
    whose place a control's extents are added to (else the window holding it)."""
    global ENV, SHOTS, _pid, _fail, _settle, _strict, _window_of
    ENV, SHOTS, _pid, _fail, _settle, _strict, _window_of = env, shots, pid, fail, settle, strict, window_of


def _atspi():
    import pyatspi
    return pyatspi


def log(*a):
    print(*a, flush=True)


def shot(name):
    path = os.path.join(SHOTS, name + ".png")
    subprocess.run(["import", "-window", "root", path], env=ENV, stderr=subprocess.DEVNULL)
    return path


def fail(msg):
    if _fail:
        _fail(msg)
    shot("failure")
    log("FAIL:", msg)
    raise SystemExit(1)


def check(cond, msg):
    if not cond:
        fail(msg)
    log("ok:", msg)


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], env=ENV, check=_strict)


def key(*keys):
    xdo("key", "--clearmodifiers", *keys)


def type_text(text, delay=20):
    xdo("type", "--delay", delay, text)


# ---- The accessibility tree

def app_root():
    from ui_steps import app_of_process
    return app_of_process(_pid())


def _title_matches(name, title):
    # "Orvane" is the main window, whatever tab its title names first.
    return name == title or (title == "Orvane" and name.endswith("Orvane"))


def toplevel(title):
    """The visible window of the application with that title."""
    root = app_root()
    for i in range(root.childCount if root else 0):
        w = root.getChildAtIndex(i)
        if w and _title_matches(w.name, title) and w.getState().contains(_atspi().STATE_VISIBLE):
            return w
    return None


def find(name, role=None, root=None, exact=True, window=None):
    """A control on screen by its accessible name (or holding it, exact=False), of one of the
    roles, under root, the window titled `window` or the whole application."""
    from ui_steps import find_shown
    if window:
        root = toplevel(window)
        if root is None:
            return None
    return find_shown(root or app_root(), name, role, exact)


def wait_find(name, role=None, timeout=20, exact=True, window=None, root=None):
    """find() until it answers; root may be a function, asked again each time."""
    a = wait_for(lambda: find(name, role, root() if callable(root) else root, exact, window), timeout)
    if not a:
        fail("no control named %r (%s)%s" % (name, role, " in %s" % window if window else ""))
    return a


def wait_for(fn, timeout=20.0, step=0.2):
    from e2e_support import wait_for as shared_wait
    return shared_wait(fn, timeout, step)


def toplevel_of(acc):
    a = acc
    while a is not None and a.parent is not None and a.parent.getRoleName() != "application":
        a = a.parent
    return a


def window_id(title):
    """The X window of the application with that title, or None."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(_pid())], env=ENV, capture_output=True,
                       text=True)
    for wid in r.stdout.split():
        name = subprocess.run(["xdotool", "getwindowname", wid], env=ENV, capture_output=True, text=True).stdout.strip()
        if _title_matches(name, title):
            return wid
    return None


def window_of(acc):
    """The X window whose title is the name of the window holding the control (else the first)."""
    top = toplevel_of(acc)
    wid = window_id(top.name if top is not None else "Orvane")
    if wid:
        return wid
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(_pid())], env=ENV, capture_output=True,
                         text=True).stdout.split()
    return ids[0] if ids else None


def window_position(wid):
    geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=ENV, capture_output=True,
                         text=True).stdout
    vals = dict(line.split("=") for line in geo.split() if "=" in line)
    return int(vals["X"]), int(vals["Y"])


def center(acc, title=None):
    """The middle of a control on screen: GTK gives extents relative to its window, the X window
    (titled `title`, else the one use() names or the one holding the control) gives its place."""
    ext = acc.queryComponent().getExtents(_atspi().WINDOW_COORDS)
    x, y = window_position(window_id(title) if title else (_window_of or window_of)(acc))
    return x + ext.x + ext.width // 2, y + ext.y + ext.height // 2


# ---- The pointer and the keys

def click(acc, button=1, title=None):
    x, y = center(acc, title)
    xdo("mousemove", x, y)
    time.sleep(0.15)
    xdo("click", button)
    time.sleep(_settle)


def click_named(name, role="push button", timeout=20, exact=True, window=None):
    click(wait_find(name, role, timeout, exact, window))


def drag(source, target, dy=0):
    """A press on source, a move in steps to target (dy below its middle) and a release."""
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


def choose_menu_item(name, away=(1580, 980), step=0.05, settle=0.4):
    """A popover menu's item chosen with the keys, as by a person who opened it: the pointer
    leaves the menu to `away` (so no item stays highlighted under it), then Down to the item and
    Return. GTK puts the first item under the focus as the menu opens; the keys skip what is
    greyed out, so only visible, sensitive items of the open menu count."""
    pyatspi = _atspi()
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
    index = items.index(name)
    xdo("mousemove", *away)
    time.sleep(0.3)
    for _ in range(index):
        key("Down")
        time.sleep(step)
    key("Return")
    time.sleep(settle)
