#!/usr/bin/python3
"""orvane-cli's terminal commands against the real application's own terminal tab: what is sent
runs in the shell on screen, waits end on its output, reads return it, the folder follows the
shell, and a server started in the pane shows as its foreground program. Argument: BIN_DIR."""
import json, os, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from ui_steps import click, fail, must, shoot, title, wait  # noqa: E402

BIN = sys.argv[1]


def cli(*args, status=0):
    r = subprocess.run([os.path.join(BIN, "orvane-cli"), *args], capture_output=True, text=True, timeout=30)
    if r.returncode != status:
        fail("orvane-cli %s gave %d: %s %s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r.stdout


click(must("Plain Terminal", "push button"))
wait(lambda: title() == "Terminal — Orvane", "the terminal tab")
time.sleep(1.5)

if cli("terminal", "send", "--to-shell", "echo app-$((6*7))") != "Sent\n":
    fail("send did not say Sent")
waited = cli("terminal", "wait", "--for", "text", "--text", "app-42", "--timeout", "10")
if not waited.startswith("text after "):
    fail("wait: %r" % waited)
screen = json.loads(cli("terminal", "read", "--json"))
if "app-42" not in screen["text"] or screen["source"] != "screen":
    fail("read: %r" % screen)
shoot("cli-send-and-read")

# The folder changes when the shell has moved, and the pane says so.
cli("terminal", "cd", "/tmp")
wait(lambda: cli("terminal", "cwd").strip() == "/tmp", "the pane's folder to become /tmp", timeout=10)

# A program started in the pane is what the pane's info names as running in it.
cli("terminal", "send", "--to-shell", "python3 -m http.server 0 --bind 127.0.0.1")
cli("terminal", "wait", "--for", "text", "--text", "Serving HTTP", "--timeout", "15")
wait(lambda: json.loads(cli("terminal", "info", "--json")).get("foregroundJob") in ("python3", "python"),
     "the info to name python3 in the foreground", timeout=10)
shoot("cli-server-running")
cli("terminal", "send-keys", "ctrl-c")
cli("terminal", "wait", "--for", "text", "--text", "KeyboardInterrupt", "--timeout", "10")
print("terminal commands: sent, waited, read, moved and inspected the app's own terminal")
