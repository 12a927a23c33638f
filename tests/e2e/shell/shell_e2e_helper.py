#!/usr/bin/python3
"""What the shell's end-to-end tests ask of the running application, as its users reach it:
windows and alerts through the accessibility tree, and socket requests as a client sends them.

  dialog NAME [SECONDS]        print the text of the alert named NAME once it is on screen
  press DIALOG BUTTON          press the button of that alert, as a click does
  count NAME                   print how many windows named NAME are on screen
  request METHOD JSON          send one request over the socket (auth first) and print the reply
  brightness PNG               print the mean brightness (0..255) of the window area of a screenshot
"""
import json, os, socket, struct, sys, time


def windows():
    import pyatspi
    desk = pyatspi.Registry.getDesktop(0)
    for app in desk:
        if app is None or app.name != "orvane-app":
            continue
        for w in app:
            if w is not None:
                yield w


def texts(node, out):
    try:
        if node.getRoleName() == "label" and node.name:
            out.append(node.name)
        for child in node:
            if child is not None:
                texts(child, out)
    except Exception:
        pass
    return out


def find_dialog(name, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        for w in windows():
            if w.name == name:
                return w
        time.sleep(0.2)
    return None


def find_button(node, label):
    if node.getRoleName() in ("push button", "button"):
        # GTK names a button after its label, at times twice ("OK OK").
        if node.name == label or node.name == label + " " + label:
            return node
    for child in node:
        if child is None:
            continue
        found = find_button(child, label)
        if found:
            return found
    return None


def request(method, params):
    root = os.environ["ORVANE_ROOT"]
    sock_path = next(os.path.join(root, f) for f in os.listdir(root) if f.endswith(".sock"))
    token = open(os.path.join(root, "auth-token")).read().strip()
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(10)
    s.connect(sock_path)

    def send(i, m, p):
        body = json.dumps({"jsonrpc": "2.0", "id": i, "method": m, "params": p}).encode()
        s.sendall(struct.pack(">I", len(body)) + body)

    def receive():
        head = b""
        while len(head) < 4:
            head += s.recv(4 - len(head))
        n = struct.unpack(">I", head)[0]
        body = b""
        while len(body) < n:
            body += s.recv(n - len(body))
        return json.loads(body)

    send(1, "auth", {"token": token})
    receive()
    send(2, method, params)
    return receive()


def brightness(png):
    import subprocess
    # The main window sits at the top left of the bare X server; its body is what is sampled.
    out = subprocess.run(["convert", png, "-crop", "900x400+60+300", "-colorspace", "Gray",
                          "-format", "%[fx:255*mean]", "info:"], capture_output=True, text=True)
    return float(out.stdout)


def main():
    cmd = sys.argv[1]
    if cmd == "dialog":
        w = find_dialog(sys.argv[2], float(sys.argv[3]) if len(sys.argv) > 3 else 15)
        if not w:
            sys.exit("no window named " + sys.argv[2])
        print("\n".join(texts(w, [])))
    elif cmd == "press":
        import pyatspi, subprocess
        # A real click in the middle of the button, where a person would press it; the alert
        # may be found before it is drawn, so a click that did not land is made again.
        for attempt in range(5):
            w = find_dialog(sys.argv[2], 10 if attempt == 0 else 1)
            if not w:
                return
            button = find_button(w, sys.argv[3])
            if not button:
                sys.exit("no button " + sys.argv[3])
            time.sleep(0.5)
            # Raised first: with no window manager a later window may cover it. The button's place
            # inside its window plus the window's place on the screen is where the pointer goes.
            ids = subprocess.run(["xdotool", "search", "--name", "^" + sys.argv[2] + "$"],
                                 capture_output=True, text=True).stdout.split()
            origin = (0, 0)
            if ids:
                subprocess.run(["xdotool", "windowraise", ids[-1]])
                geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ids[-1]],
                                          capture_output=True, text=True).stdout
                values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
                origin = (int(values.get("X", 0)), int(values.get("Y", 0)))
            box = button.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            x, y = origin[0] + box.x + box.width // 2, origin[1] + box.y + box.height // 2
            subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
            time.sleep(0.5)
        if find_dialog(sys.argv[2], 0.5):
            sys.exit("the alert stayed after pressing " + sys.argv[3])
    elif cmd == "count":
        print(sum(1 for w in windows() if w.name == sys.argv[2]))
    elif cmd == "request":
        print(json.dumps(request(sys.argv[2], json.loads(sys.argv[3]))))
    elif cmd == "brightness":
        print(brightness(sys.argv[2]))


main()
