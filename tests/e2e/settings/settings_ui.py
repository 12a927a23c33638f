#!/usr/bin/python3
"""Drives the real settings window as a person does: found through the accessibility tree,
clicked and typed into with xdotool, checked in the stored files, in the window itself and on
screenshots. Arguments: BIN_DIR SHOT_DIR."""
import json, os, subprocess, sys, time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ui_steps import fail, wait, xdo  # noqa: E402

BIN, SHOTS = sys.argv[1], sys.argv[2]
HOME = os.environ["HOME"]
ROOT = os.path.join(HOME, ".orvane-e2e")
CONFIG = os.path.join(ROOT, "config.json")
DEFAULTS = os.path.join(os.environ["XDG_CONFIG_HOME"], "orvane", "defaults.json")
os.makedirs(SHOTS, exist_ok=True)


def read(path):
    try:
        with open(path) as f:
            return json.load(f)
    except Exception:
        return {}


def stored(key, path=CONFIG):
    return read(path).get(key)


def expect_stored(key, pred, what, path=CONFIG):
    wait(lambda: pred(stored(key, path)), "%s (%s is %r)" % (what, key, stored(key, path)))


def cli(*args):
    r = subprocess.run([os.path.join(BIN, "orvane-cli"), *args], capture_output=True, text=True, timeout=10)
    if r.returncode != 0:
        fail("orvane-cli %s: %s %s" % (" ".join(args), r.stdout, r.stderr))
    return r.stdout


def app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "orvane-app":
            return a
    return None


def window(name):
    a = app()
    if a is None:
        return None
    for w in a:
        # The main window's title carries its active tab's name: "Welcome — Orvane".
        named = w is not None and (w.name == name or (name == "Orvane" and w.name.endswith(" — Orvane")))
        if named and (w.getState().contains(pyatspi.STATE_VISIBLE)
                                                 or w.getRoleName() == "dialog"):
            return w
    return None


def walk(node):
    """The node and its descendants that are on screen: a hidden widget hides its subtree."""
    if not node.getState().contains(pyatspi.STATE_VISIBLE) and node.getRoleName() != "dialog":
        return
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def find(name, role=None, win="Settings", timeout=8.0):
    def look():
        w = window(win)
        if w is None:
            return None
        for n in walk(w):
            if n.name == name and (role is None or n.getRoleName() == role):
                return n
        return None
    found = None
    try:
        found = wait(look, "%s %r in %s" % (role or "control", name, win), timeout) if False else None
        end = time.time() + timeout
        while time.time() < end and found is None:
            try:
                found = look()
            except Exception:
                found = None
            if found is None:
                time.sleep(0.1)
    finally:
        if found is None:
            a = app()
            if a is not None:
                print("windows:", [(w.name, w.getRoleName()) for w in a if w is not None])
            w = window(win)
            if w is not None:
                print("controls on screen:", [(n.getRoleName(), n.name) for n in walk(w) if n.name][:200])
    if found is None:
        fail("timed out waiting for %s %r in %s" % (role or "control", name, win))
    return found


def geometry(win):
    # The main window's title carries its active tab's name.
    title = " — Orvane$" if win == "Orvane" else "^%s$" % win
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title, "getwindowgeometry"],
                         capture_output=True, text=True).stdout
    x = y = w = h = 0
    for line in out.splitlines():
        if "Position:" in line:
            x, y = (int(v) for v in line.split("Position:")[1].split("(")[0].strip().split(","))
        if "Geometry:" in line:
            w, h = (int(v) for v in line.split("Geometry:")[1].strip().split("x"))
    return x, y, w, h


def origin(win):
    return geometry(win)[:2]


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def reveal(node, win):
    """Scrolls the pane with the wheel until the control is inside the window."""
    height = extents(window(win)).height
    for _ in range(60):
        e = extents(node)
        if e.y >= 0 and e.y + e.height <= height:
            return
        ox, oy = origin(win)
        xdo("mousemove", str(ox + 600), str(oy + height // 2))
        xdo("click", "5" if e.y + e.height > height else "4")
        time.sleep(0.08)
    fail("could not scroll %r into view" % node.name)


def click(node, win="Settings"):
    reveal(node, win)
    e = extents(node)
    ox, oy = origin(win)
    xdo("mousemove", str(ox + e.x + e.width // 2), str(oy + e.y + e.height // 2))
    time.sleep(0.1)
    xdo("click", "1")
    time.sleep(0.4)


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def pane(title):
    click(find(title, "push button"))
    wait(lambda: find(title, "label"), "pane " + title)
    time.sleep(0.5)


def pick(picker_name, index):
    """Opens a picker and chooses its entry at index with the keyboard (the list opens at the top)."""
    click(find(picker_name, "combo box"))
    time.sleep(0.5)
    for _ in range(index):
        xdo("key", "Down")
        time.sleep(0.05)
    xdo("key", "Return")
    time.sleep(0.5)


def shoot(name):
    subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")], check=True)


def pixel(x, y):
    """The colour on screen at x, y as "#rrggbb"."""
    shot = os.path.join(SHOTS, "probe.png")
    subprocess.run(["import", "-window", "root", shot], check=True)
    out = subprocess.run(["convert", shot, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                         capture_output=True, text=True).stdout
    return "#" + out.split("#")[2][:6].lower() if out.count("#") >= 2 else ""


def brightness(node, win="Settings"):
    """The mean lightness (0 to 1) of a control as drawn on screen."""
    shot = os.path.join(SHOTS, "probe.png")
    subprocess.run(["import", "-window", "root", shot], check=True)
    e = extents(node)
    ox, oy = origin(win)
    out = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (e.width, e.height, ox + e.x, oy + e.y),
                          "-colorspace", "gray", "-format", "%[fx:mean]", "info:"], capture_output=True, text=True)
    return float(out.stdout)


def near(colour, expected, slack=6):
    if len(colour) != 7:
        return False
    return all(abs(int(colour[i:i + 2], 16) - int(expected[i:i + 2], 16)) <= slack for i in (1, 3, 5))


def terminal_colour():
    """The colour of an empty spot of the terminal in the main window, beside the settings window."""
    x, y, w, h = geometry("Orvane")
    return pixel(x + w - 80, y + h // 2)


def expect_terminal(colour, what):
    wait(lambda: near(terminal_colour(), colour), "%s (the terminal shows %s)" % (what, terminal_colour()))


wait(lambda: window("Orvane"), "the main window")
# A running terminal, to see settings reach it.
click(find("Plain Terminal", "push button", win="Orvane"), win="Orvane")
wait(lambda: window("Terminal — Orvane"), "the plain terminal tab")
time.sleep(1.5)

# Open by the shortcut, from the main window.
xdo("mousemove", "600", "400")
time.sleep(0.3)
xdo("key", "ctrl+shift+comma")
wait(lambda: window("Settings"), "the settings window after Ctrl+Shift+comma")
find("General", "label")

# General: a key alone is refused, a chord is recorded and stored.
click(find("Alt+Esc", "push button"))
find("Type a shortcut", "push button")
xdo("key", "k")
find("Add a modifier", "push button")
xdo("key", "ctrl+alt+k")
find("Ctrl+Alt+K", "push button")
expect_stored("orvane.hotkey.label", lambda v: v == "K", "the recorded key")
expect_stored("orvane.hotkey.modifiers", lambda v: v == 0x40000 | 0x80000, "the recorded modifiers")
if stored("orvane.hotkey.keyCode") != 40:
    fail("key code %r" % stored("orvane.hotkey.keyCode"))
if stored("orvane.hotkey.enabled"):
    fail("recording switched the shortcut on")
# Escape alone leaves it as it was.
click(find("Ctrl+Alt+K", "push button"))
xdo("key", "Escape")
find("Ctrl+Alt+K", "push button")

# A change over the socket shows at once in the open window.
quit_switch = find("Ask before quitting", "check box")
if not checked(quit_switch):
    fail("Ask before quitting starts off")
cli("config", "set", "orvane.quit.confirm", "false")
wait(lambda: not checked(find("Ask before quitting", "check box")), "the switch to follow config set")
click(find("Ask before quitting", "check box"))
expect_stored("orvane.quit.confirm", lambda v: v is True, "the switch turned back on")

# Appearance: the Dark card.
pane("Appearance")
click(find("Dark", "push button"))
expect_stored("orvane.appearance.mode", lambda v: v == "dark", "the dark mode")
click(find("Light", "push button"))
expect_stored("orvane.appearance.mode", lambda v: v == "light", "the light mode")
# An installed icon pack: chosen, then removed after its confirmation.
click(find("Mocha", "check box"))
expect_stored("orvane.fileIconPack", lambda v: v == "mocha", "the icon pack")
click(find("Remove Mocha", "push button"))
click(find("Remove", "label", win="Remove Icon Pack"), win="Remove Icon Pack")
wait(lambda: not os.path.exists(os.path.join(ROOT, "icon-packs", "mocha")), "the pack folder to go")
expect_stored("orvane.fileIconPack", lambda v: v is None, "no active icon pack")
if not checked(find("System (default)", "check box")):
    fail("System is not chosen after removing the active pack")
# The System card follows the desktop's scheme while the window is open (the app itself stays light).
system_card = find("System", "push button")
reveal(system_card, "Settings")
light_card = brightness(system_card)


def say_desktop(scheme):
    with open(os.environ["PORTAL_COMMANDS"], "a") as f:
        f.write(scheme + "\n")


say_desktop("dark")
wait(lambda: brightness(system_card) < light_card - 0.2, "the System card to turn dark with the desktop")
shoot("appearance-system-card-dark-desktop")
say_desktop("light")
wait(lambda: brightness(system_card) > light_card - 0.05, "the System card to turn light again")
if stored("orvane.appearance.mode") != "light":
    fail("the desktop's switch changed the stored mode")

# Terminal: size, scrollback, a light theme found by its card.
pane("Terminal")
wait(lambda: find("Family", "combo box").getState().contains(pyatspi.STATE_SENSITIVE), "the font list")
pick("Size", 7)  # 16 pt
expect_stored("orvane.terminal.font", lambda v: v and v.get("size") == 16, "the font size")
pick("Scrollback", 3)  # 25 MB
expect_stored("orvane.terminal.scrollbackLimit", lambda v: v == 25000000, "the scrollback")
click(find("Light themes", "push button"))
click(find("Solarized Light", "push button"))
expect_stored("orvane.terminal.theme.selection",
              lambda v: v and v.get("preset", {}).get("name") == "Solarized Light", "the theme selection")
expect_stored("orvane.terminal.theme.colors", lambda v: v and v.get("background") == "#fdf6e3", "the theme colours")
expect_terminal("#fdf6e3", "the running terminal in the chosen theme")
# Custom colours: text that is no colour is refused; a colour is stored.
pick("Theme", 1)
field = find("Background hex", "text")
click(field)
xdo("key", "ctrl+a")
xdo("type", "#12zz")
time.sleep(0.5)
if stored("orvane.terminal.theme.colors").get("background") != "#fdf6e3":
    fail("unreadable colour text was stored")
xdo("key", "ctrl+a")
xdo("type", "#204060")
expect_stored("orvane.terminal.theme.colors", lambda v: v and v.get("background") == "#204060", "a typed colour")
expect_stored("orvane.terminal.theme.selection", lambda v: v and "custom" in v, "the custom selection")
expect_terminal("#204060", "the running terminal in the typed colour")
shoot("terminal-reaches-running-terminal")
# Over the socket, the scrollback picker follows.
cli("config", "set", "orvane.terminal.scrollbackLimit", "50000000")
wait(lambda: find("50 MB", "label"), "the scrollback picker to show 50 MB")



# The Claude Code hooks row: added after the question, then removed; the user's settings stay.
CLAUDE = os.path.join(HOME, ".claude", "settings.json")


def ours_in_claude():
    hooks = read(CLAUDE).get("hooks", {})
    return any("/hooks/claude-mulvo-notify.sh" in h.get("command", "")
               for groups in hooks.values() for g in groups for h in g.get("hooks", []))


def user_settings_kept():
    doc = read(CLAUDE)
    return doc.get("model") == "opus" and doc.get("permissions") == {"allow": ["Bash(ls)"]}


find("Off: Claude in a mulvo server started outside Orvane is read from its screen. Adding Orvane's hooks to "
     "Claude Code's settings makes it exact.", "label")
click(find("Add Claude Code hooks", "push button"))
find("Add Orvane's Hooks to Claude Code?", "label", win="Claude Code Hooks")
shoot("claude-hooks-question")
click(find("Cancel", "label", win="Claude Code Hooks"), win="Claude Code Hooks")
time.sleep(0.5)
if ours_in_claude():
    fail("Cancel added the hooks")
click(find("Add Claude Code hooks", "push button"))
click(find("Add Hooks", "label", win="Claude Code Hooks"), win="Claude Code Hooks")
wait(ours_in_claude, "Orvane's hook in Claude Code's settings")
if not user_settings_kept():
    fail("the user's Claude settings changed: %r" % read(CLAUDE))
find("In Claude Code's settings: Claude reports its exact state from mulvo panes whose server was started "
     "outside Orvane.", "label")
click(find("Remove Claude Code hooks", "push button"))
click(find("Remove", "label", win="Claude Code Hooks"), win="Claude Code Hooks")
wait(lambda: not ours_in_claude(), "the hook gone from Claude Code's settings")
if not user_settings_kept() or "hooks" in read(CLAUDE):
    fail("removing left more than the user's own settings: %r" % read(CLAUDE))
find("Add Claude Code hooks", "push button")

# Preview: a palette card.
pane("Preview")
click(find("Dark themes", "push button"))
click(find("Gruvbox Dark", "push button"))
expect_stored("orvane.preview.theme.selection",
              lambda v: v and v.get("preset", {}).get("name") == "Gruvbox Dark", "the preview theme")
expect_stored("orvane.preview.theme.colors", lambda v: v and v.get("keyword") == "#fb4934", "the preview colours")

# Editor: the built-in editor's rows and an external editor badge.
pane("Editor")
click(find("Edit files in the preview pane", "check box"))
expect_stored("orvane.editor.builtInEnabled", lambda v: v is True, "the built-in editor")
find("Default mode", "label")
click(find("Visual Studio Code", "push button"))
expect_stored("orvane.external.editor", lambda v: v and v.get("bundleIdentifier") == "code.desktop",
              "the external editor")
click(find("Use none", "push button"))
expect_stored("orvane.external.editor", lambda v: v is None, "no external editor")
# A custom editor named in its sheet; Add waits for both fields.
click(find("Add Custom Editor", "push button"))
sheet = "Add Custom Editor"
click(find("Name", "text", win=sheet), win=sheet)
xdo("type", "Kate")
if find("Add", "push button", win=sheet).getState().contains(pyatspi.STATE_SENSITIVE):
    fail("Add is offered with an empty application ID")
click(find("Application ID", "text", win=sheet), win=sheet)
xdo("type", "org.kde.kate.desktop")
click(find("Add", "push button", win=sheet), win=sheet)
expect_stored("orvane.external.customEditors",
              lambda v: v == [{"name": "Kate", "bundleIdentifier": "org.kde.kate.desktop", "isCustom": True}],
              "the custom editor")
find("Not installed", "label")

# Git: grouping as a tree, kept in the user defaults.
pane("Git")
pick("Grouping", 1)
expect_stored("orvane.git.viewMode", lambda v: v == "tree", "the git grouping", DEFAULTS)
pick("View style", 1)
expect_stored("orvane.git.diffViewStyle", lambda v: v == "inline", "the diff style", DEFAULTS)


# Notes: add a tag, rename it in its sheet.
def tag_names():
    return [t.get("displayName") for t in (stored("orvane.noteTags", DEFAULTS) or [])]


pane("Notes")
click(find("Add Tag", "push button"))
wait(lambda: tag_names() == ["Bug", "Todo", "Idea", "Reference", "New Tag"], "the new tag (%r)" % tag_names())
click(find("Edit New Tag", "push button"))
name = find("Tag name", "text", win="Edit Tag")
click(name, win="Edit Tag")
xdo("key", "ctrl+a")
xdo("type", "Urgent")
click(find("flag", "push button", win="Edit Tag"), win="Edit Tag")
click(find("Save", "push button", win="Edit Tag"), win="Edit Tag")
wait(lambda: tag_names()[-1] == "Urgent", "the renamed tag (%r)" % tag_names())
if stored("orvane.noteTags", DEFAULTS)[-1].get("icon") != "flag":
    fail("the picked icon was not stored")

# Privacy: crash reports off; an agent permission on; the MCP switch follows config set.
pane("Privacy")
click(find("Crash reporting", "check box"))
expect_stored("orvane.crash.optOut", lambda v: v is True, "the crash opt-out")
consent = find("Allow agents to type into each other's panes", "check box")
if checked(consent):
    fail("typing into other panes starts allowed")
click(consent)
expect_stored("orvane.agentTools.allowPaneSend", lambda v: v is True, "the pane-send permission")
if not checked(find("Let agents use Orvane", "check box")):
    fail("the MCP switch starts off")
cli("config", "set", "orvane.agentTools.mcpEnabled", "false")
wait(lambda: not checked(find("Let agents use Orvane", "check box")), "the MCP switch to follow config set")
click(find("Let agents use Orvane", "check box"))
expect_stored("orvane.agentTools.mcpEnabled", lambda v: v is True, "the MCP switch back on")
# A change made while another pane is shown is in that pane when it is opened.
cli("config", "set", "orvane.quit.confirm", "false")
time.sleep(0.5)
pane("General")
if checked(find("Ask before quitting", "check box")):
    fail("the General pane opened without the change made while it was not shown")
click(find("Ask before quitting", "check box"))
expect_stored("orvane.quit.confirm", lambda v: v is True, "the switch turned back on")

# The command palette's entry switches the open window to its pane.
xdo("mousemove", "1100", "450")
time.sleep(0.3)
xdo("key", "ctrl+shift+p")
time.sleep(0.8)
xdo("type", "Preferences: Git")
time.sleep(0.5)
xdo("key", "Return")
wait(lambda: find("Configure how git changes are displayed", "label", timeout=1), "the palette to open the Git pane")

# Every pane in light and in dark.
for mode in ("light", "dark"):
    cli("config", "set", "orvane.appearance.mode", mode)
    time.sleep(0.8)
    for title in ("General", "Appearance", "Terminal", "Preview", "Editor", "Notes", "Git", "Privacy"):
        pane(title)
        shoot("%s-%s" % (title.lower(), mode))
        if title in ("Terminal", "Preview"):
            # The theme area at the foot of the pane.
            ox, oy = origin("Settings")
            xdo("mousemove", str(ox + 600), str(oy + 400))
            for _ in range(25):
                xdo("click", "5")
            time.sleep(0.4)
            shoot("%s-%s-themes" % (title.lower(), mode))
print("settings window: every pane changed its setting")
