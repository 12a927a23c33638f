#!/usr/bin/python3
# Waits for the application's notice about the agent hooks, checks that it says why, takes a
# screenshot, and presses its OK button with a real click.
import subprocess, sys, time
import pyatspi

def find(node, pred, depth=0):
    if node is None or depth > 30:
        return None
    try:
        if pred(node):
            return node
        for i in range(node.childCount):
            hit = find(node.getChildAtIndex(i), pred, depth + 1)
            if hit:
                return hit
    except Exception:
        return None
    return None

def texts(node, out, depth=0):
    if node is None or depth > 30:
        return out
    try:
        if node.getRole() == pyatspi.ROLE_LABEL:
            out.append(node.name)
        for i in range(node.childCount):
            texts(node.getChildAtIndex(i), out, depth + 1)
    except Exception:
        pass
    return out

deadline = time.time() + 40
dialog = None
while time.time() < deadline and dialog is None:
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        dialog = find(app, lambda n: n.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT, pyatspi.ROLE_FRAME)
                      and "Agent hooks were not fully installed" in " ".join(texts(n, [])))
        if dialog:
            break
    if dialog is None:
        time.sleep(0.5)
if dialog is None:
    print("no notice found")
    sys.exit(1)
words = " ".join(texts(dialog, []))
if "could not set up the agents' hooks" not in words or "Not a directory" not in words:
    print("the notice does not say why:", words)
    sys.exit(1)
time.sleep(0.5)
subprocess.run(["import", "-window", "root", sys.argv[1]], check=False)
button = find(dialog, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "OK")
if button is None:
    names = []
    def walk(n, d=0):
        try:
            names.append((n.getRoleName(), n.name))
            for i in range(n.childCount):
                walk(n.getChildAtIndex(i), d + 1)
        except Exception:
            pass
    walk(dialog)
    print("no OK button among", names)
    sys.exit(1)
ext = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
subprocess.run(["xdotool", "mousemove", str(ext.x + ext.width // 2), str(ext.y + ext.height // 2), "click", "1"], check=True)
for _ in range(40):
    desktop = pyatspi.Registry.getDesktop(0)
    still = any(find(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "OK" and
                     "Agent hooks" in " ".join(texts(n.parent, []))) for app in desktop)
    if not still:
        sys.exit(0)
    time.sleep(0.25)
print("the notice stayed after OK was clicked")
sys.exit(1)
