#!/usr/bin/python3
"""SSH hosts as a person uses them, on a display of its own with a loopback sshd: the connect panel
opened from the keyboard lists a host of ~/.ssh/config; its settings button opens the SSH page, where
a bookmark is added in the editor and tested against the sshd with a passphrase-protected key (a wrong
passphrase fails, the right one works, and nothing is kept before Save); Save keeps the bookmark and
its passphrase; a configuration host becomes a bookmark; the panel then finds the bookmark, and Return
opens an SSH project tab whose shell runs over ssh without asking, the passphrase handed over by
orvane-cli's askpass mode; three panes share one login and the remote agent is installed on the host.
Then the host goes away (its master and sshd killed): the tab says so, and once sshd is back the tab
reconnects and every pane's shell answers over ssh again. Last, a bookmark for a second sshd that takes
a password is tested from the editor (wrong, then right) and cancelled, leaving nothing kept.

Usage: ssh_ui_e2e.py BIN_DIR [SHOT_DIR]."""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import LoopbackSSHD, Socket, free_port, on_own_display, tab_rows, wait_for  # noqa: E402

# A display, session bus and accessibility bus of our own, so the test runs beside the others.
on_own_display("ORVANE_SSH_E2E_DISPLAY", "orvane-ssh-e2e-run-")

import pyatspi  # noqa: E402
import app_window  # noqa: E402
import host_walkthrough  # noqa: E402
from app_window import app_root, check, fail, key, log, shot, toplevel, window_id, xdo  # noqa: E402,F401

BIN = os.path.abspath(sys.argv[1])
WORK, SHOTS, HOME, ROOT, ENV = host_walkthrough.prepare("orvane-ssh-e2e-")
with open(os.path.join(HOME, ".ssh", "config"), "w") as f:
    f.write("Host e2e-alias\n  HostName 127.0.0.1\n  User nobody\n")

procs, cleanups = [], []
app_window.use(ENV, lambda: app_proc.pid, SHOTS)
PASSPHRASE = "pp-secret 42"


def type_text(text):
    xdo("type", "--delay", "15", "--", text)


# ---- Loopback sshd; the user's key gets a passphrase

sshd = LoopbackSSHD(WORK, cleanups)
procs.append(sshd.process)
SSH_PORT, SSH_DIR, USER, KEY = sshd.port, sshd.dir, sshd.user, sshd.key
subprocess.run(["ssh-keygen", "-q", "-p", "-P", "", "-N", PASSPHRASE, "-f", KEY], check=True)


# A second sshd that checks a password. sshd without PAM reads the system's password file, so this
# one sees a private copy: in a mount namespace of its own a throw-away shadow file with a test
# password for this account is mounted over /etc/shadow. Nothing on the machine changes, and the
# namespace goes with the process.
PASSWORD = "pw-secret 7"
PW_PORT = free_port()
pw_hash = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=PASSWORD, capture_output=True,
                         text=True, check=True).stdout.strip()
with open(os.path.join(SSH_DIR, "shadow"), "w") as f:
    f.write("%s:%s:19000:0:99999:7:::\n" % (USER, pw_hash))
os.chmod(os.path.join(SSH_DIR, "shadow"), 0o600)
with open(os.path.join(SSH_DIR, "sshd_password_config"), "w") as f:
    f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nUsePAM no\nStrictModes no\nPasswordAuthentication yes\n"
            "KbdInteractiveAuthentication no\nPubkeyAuthentication no\nPermitRootLogin yes\nPidFile %s\n" %
            (PW_PORT, os.path.join(SSH_DIR, "host"), os.path.join(SSH_DIR, "sshd_password.pid")))
procs.append(subprocess.Popen(
    ["unshare", "--mount", "--propagation", "private", "sh", "-c",
     'mount --bind "$0" /etc/shadow && exec /usr/sbin/sshd -D -e -f "$1"',
     os.path.join(SSH_DIR, "shadow"), os.path.join(SSH_DIR, "sshd_password_config")],
    stderr=open(os.path.join(SSH_DIR, "sshd_password.log"), "w")))
cleanups.append(lambda: subprocess.run(["ssh-keygen", "-R", "[127.0.0.1]:%d" % PW_PORT], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL))


cleanups.append(lambda: host_walkthrough.stop_agent_daemons(os.path.join(SSH_DIR, "remote-home")))


def restart_sshd():
    sshd.process = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", os.path.join(SSH_DIR, "sshd_config")],
                                    stderr=open(os.path.join(SSH_DIR, "sshd.log"), "a"))
    procs.append(sshd.process)


ACCOUNT = "%s@127.0.0.1" % USER

# A Secret Service of this session only, its login keyring unlocked.
KEYRING_RUN = os.path.join(WORK, "keyring-run")
os.makedirs(KEYRING_RUN, mode=0o700)
keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                            "--control-directory=" + KEYRING_RUN], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=dict(ENV, XDG_DATA_HOME=os.path.join(HOME, ".local/share")))
keyring.stdin.write(b"orvane-test")
keyring.stdin.close()
procs.append(keyring)


def secret_service_up():
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"], capture_output=True,
                       text=True)
    return "true" in r.stdout


def kept_secret():
    # What ssh would be told: the askpass mode answers from the keyring (or its fallback file).
    r = subprocess.run([os.path.join(BIN, "orvane-cli"), "ssh-askpass", "Enter passphrase for key:"],
                       env=dict(ENV, ORVANE_SSH_ACCOUNT=ACCOUNT), capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else None


# ---- The application through its accessibility tree

app_proc = None


def find(name, role=None, window=None, exact=True):
    return app_window.find(name, role, exact=exact, window=window)


def wait_find(name, role=None, window=None, timeout=20, exact=True):
    return app_window.wait_find(name, role, timeout, exact, window)


def click(acc, title):
    app_window.click(acc, title=title)


def click_named(name, title, role="push button"):
    click(wait_find(name, role, title), title)


def fill(name, title, text):
    click(wait_find(name, "text", title), title)
    key("ctrl+a")
    type_text(text)


def sensitive(name, title, role="push button"):
    a = find(name, role, title)
    return a is not None and a.getState().contains(pyatspi.STATE_SENSITIVE)


def tabs():
    # "tab.list" over the socket, as any client speaks it.
    return tab_rows(Socket(ROOT, "orvane-e2e.sock").call("tab.list")["result"])


def logins():
    with open(os.path.join(SSH_DIR, "sshd.log")) as f:
        return f.read().count("Accepted publickey")


def bookmarks():
    with open(os.path.join(ROOT, "config.json")) as f:
        return json.load(f).get("orvane.ssh.bookmarks", [])


try:
    if not wait_for(secret_service_up, 20):
        fail("the Secret Service did not start")
    out = open(os.path.join(WORK, "app.log"), "w")
    app_proc = subprocess.Popen([os.path.join(BIN, "orvane-app")], env=ENV, stdout=out, stderr=subprocess.STDOUT)
    procs.append(app_proc)
    check(wait_for(lambda: window_id("Orvane") and app_root(), 40), "the main window maps")
    wait_find("Open Project", "push button", timeout=30)
    xdo("windowactivate", "--sync", window_id("Orvane"))

    # The panel from the keyboard: the configuration host is offered.
    key("ctrl+shift+s")
    wait_find("Host", "text", "SSH Connect")
    check(find("FROM SSH CONFIG", "label", "SSH Connect"), "the panel heads the configuration hosts")
    check(find("e2e-alias", "push button", "SSH Connect"), "the panel lists the ~/.ssh/config host")
    check(not sensitive("Open Project", "SSH Connect"), "Open is disabled with nothing typed or chosen")
    shot("01-panel")

    # Its settings button opens the SSH page.
    click_named("SSH Settings", "SSH Connect")
    wait_find("No bookmarks yet", "label", "Settings")
    check(find("1 host(s) found", "label", "Settings"), "the SSH page counts the configuration hosts")
    shot("02-ssh-page")

    # A new bookmark, tested before it is saved.
    click_named("Add Bookmark", "Settings")
    ed = "New SSH Bookmark"
    wait_find("Host", "text", ed)
    check(not sensitive("Test", ed), "Test waits for a host")
    fill("Name", ed, "Loopback")
    fill("Host", ed, "-oProxyCommand=x")
    check(not sensitive("Test", ed) and not sensitive("Save Bookmark", ed), "a host read as an option is refused")
    fill("Host", ed, "127.0.0.1")
    fill("User", ed, USER)
    fill("Port", ed, "70000")
    check(not sensitive("Save Bookmark", ed), "a port past 65535 is refused")
    fill("Port", ed, str(SSH_PORT))
    click(wait_find("Method", ["combo box", "push button", "toggle button"], ed), ed)
    time.sleep(0.5)
    key("Down")
    key("Down")
    key("Return")
    wait_find("Key File", "text", ed)
    fill("Key File", ed, KEY)
    fill("Passphrase", ed, "wrong one")
    click_named("Test", ed)
    wait_find("Connection failed", "label", ed, timeout=30)
    shot("03-test-failed")
    click_named("Dismiss", ed)
    check(wait_for(lambda: not find("Connection failed", "label", ed), 5), "the banner is dismissed")
    fill("Passphrase", ed, PASSPHRASE)
    click_named("Test", ed)
    wait_find("Connection successful", "label", ed, timeout=30)
    check(find("SSH connection to 127.0.0.1 is working.", "label", ed), "the banner names the host")
    shot("04-test-ok")
    check(kept_secret() is None and not bookmarks(), "a test keeps neither the passphrase nor the bookmark")

    click_named("Save Bookmark", ed)
    check(wait_for(lambda: not toplevel(ed), 10), "Save closes the editor")
    saved = wait_for(lambda: bookmarks(), 10)
    check(saved and saved[0]["host"] == "127.0.0.1" and saved[0]["port"] == SSH_PORT and
          saved[0]["authMethod"] == "key" and saved[0]["identityFile"] == KEY, "the bookmark is stored: %s" % saved)
    check(kept_secret() == PASSPHRASE, "Save keeps the passphrase where the askpass helper finds it")
    check(PASSPHRASE not in open(os.path.join(ROOT, "config.json")).read(), "the passphrase is not in the file")
    wait_find("Loopback", "label", "Settings")
    listed = subprocess.run([os.path.join(BIN, "orvane-cli"), "ssh", "bookmarks"], env=ENV, capture_output=True,
                            text=True)
    check(listed.returncode == 0 and "127.0.0.1" in listed.stdout and PASSPHRASE not in listed.stdout,
          "orvane-cli ssh bookmarks lists the new bookmark: %r" % listed.stdout)

    # A configuration host becomes a bookmark.
    click_named("Bookmark e2e-alias", "Settings")
    wait_find("e2e-alias saved", None, "Settings")
    check(wait_for(lambda: len(bookmarks()) == 2 and bookmarks()[1]["host"] == "e2e-alias", 10),
          "the alias is saved as a bookmark")
    shot("05-saved")

    logins_before = logins()

    # The panel finds the bookmark; Return opens its tab, logged in with the kept passphrase.
    xdo("windowactivate", "--sync", window_id("Orvane"))
    key("ctrl+shift+s")
    host = wait_find("Host", "text", "SSH Connect")
    check(find("SAVED", "label", "SSH Connect"), "the panel heads the saved hosts")
    check(not find("FROM SSH CONFIG", "label", "SSH Connect"), "a saved alias leaves the configuration list")
    time.sleep(0.5)
    type_text("loop")
    check(wait_for(lambda: find("Loopback 127.0.0.1", "push button", "SSH Connect")) and
          not find("e2e-alias", "push button", "SSH Connect"), "typing filters the hosts")
    key("Down")
    shot("06-panel-filtered")
    key("Return")
    check(wait_for(lambda: not toplevel("SSH Connect"), 10), "the panel closes after connecting")
    tab = wait_for(lambda: [t for t in tabs() if t["name"] == ACCOUNT], 20)
    check(tab, "the SSH tab opened: %s" % [t["name"] for t in tabs()])
    # The settings window steps aside (there is no window manager to raise the main window).
    xdo("windowmove", window_id("Settings"), 1100, 0)
    time.sleep(3)
    main = window_id("Orvane")
    xdo("windowfocus", "--sync", main)
    geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", main], env=ENV, capture_output=True,
                         text=True).stdout
    vals = dict(line.split("=") for line in geo.split() if "=" in line)
    xdo("mousemove", int(vals["X"]) + 500, int(vals["Y"]) + 400)
    xdo("click", 1)
    time.sleep(0.5)
    shot("07-ssh-tab")
    type_text("echo $SSH_CONNECTION > %s/ssh.txt\n" % WORK)
    check(wait_for(lambda: "127.0.0.1" in open(os.path.join(WORK, "ssh.txt")).read(), 30),
          "the tab's shell runs over ssh without asking for the passphrase")
    shot("08-ssh-shell")

    # Two more panes on the host: they join the first pane's control master, no new login.
    for n in (2, 3):
        key("ctrl+shift+d")
        time.sleep(3)
        type_text("echo pane%d $SSH_CONNECTION > %s/pane%d.txt\n" % (n, WORK, n))
        check(wait_for(lambda: "127.0.0.1" in open(os.path.join(WORK, "pane%d.txt" % n)).read(), 30),
              "pane %d runs its shell over ssh" % n)
    shot("09-three-panes")
    check(logins() == logins_before + 1, "one login served the three panes (%d logins)" % (logins() - logins_before))

    # The project tab put the remote agent and the shell script on a host whose PATH has neither.
    remote_bin = os.path.join(SSH_DIR, "remote-home", ".orvane", "bin")
    check(wait_for(lambda: os.access(os.path.join(remote_bin, "orvane-remote-agent"), os.X_OK), 60),
          "the remote agent was installed on the host")
    check(wait_for(lambda: os.access(os.path.join(remote_bin, "orvane-shell-bootstrap-v4"), os.X_OK), 30),
          "the shell bootstrap script was installed on the host")

    # The host goes away: the master and sshd die, and the tab says its connection was lost.
    xdo("windowmove", window_id("Settings"), 1600, 0)  # off the screen: the banner's button is not under it
    masters = []
    folder = os.path.join(ROOT, "ssh")
    for name in os.listdir(folder):
        r = subprocess.run(["ssh", "-o", "ControlPath=" + os.path.join(folder, name), "-O", "check", "x"],
                           capture_output=True, text=True)
        masters += [int(w[5:].rstrip(")")) for w in r.stderr.split() if w.startswith("(pid=")]
    check(masters, "the tab's control master runs")
    sshd.process.kill()
    sshd.process.wait(5)
    for pid in masters:
        os.kill(pid, 9)
    def lost():
        # Lost and waiting for the user, or retrying on its own: either way the tab says so.
        return find("SSH connection lost", "label", "Orvane", exact=False) or \
            find("Reconnecting, out of touch", "label", "Orvane", exact=False)
    check(wait_for(lost, 40), "the tab shows that its connection was lost")
    shot("10-connection-lost")
    time.sleep(3)
    check(lost(), "the tab still says so while the host is down")

    # The host comes back; the tab (or the user's Reconnect) brings the panes back over a new login.
    restart_sshd()
    check(wait_for(lambda: subprocess.run(["ssh-keyscan", "-p", str(SSH_PORT), "127.0.0.1"], capture_output=True)
                   .returncode == 0, 20), "sshd answers again")
    logins_before = logins()
    # A retry of the tab's own may have come first; otherwise the user asks.
    if find("Reconnect", "push button", "Orvane"):
        click_named("Reconnect", "Orvane")
    check(wait_for(lambda: not lost(), 150), "the banner goes once the tab is back")
    time.sleep(2)
    xdo("mousemove", int(vals["X"]) + 300, int(vals["Y"]) + 400)
    xdo("click", 1)
    time.sleep(0.5)
    type_text("echo back $SSH_CONNECTION > %s/back.txt\n" % WORK)
    check(wait_for(lambda: "127.0.0.1" in open(os.path.join(WORK, "back.txt")).read(), 30),
          "a shell of the reconnected tab runs over ssh again")
    check(logins() >= logins_before + 1, "the reconnect logged in anew")
    # The split panes came back too: the shell of each leaf answers over ssh. The terminals have no
    # accessible names, so each is clicked where the screenshots show it (three even columns).
    for n, x in ((2, 835), (3, 1070)):
        xdo("mousemove", int(vals["X"]) + x, int(vals["Y"]) + 460)
        xdo("click", 1)
        time.sleep(0.5)
        type_text("echo again%d $SSH_CONNECTION > %s/again%d.txt\n" % (n, WORK, n))
        check(wait_for(lambda: "127.0.0.1" in open(os.path.join(WORK, "again%d.txt" % n)).read(), 30),
              "split pane %d runs its shell over ssh again" % n)
    shot("11-reconnected")

    # A host that takes a password: tested from the editor, a wrong one refused, the right one works.
    xdo("windowmove", window_id("Settings"), 1100, 0)
    click_named("Add Bookmark", "Settings")
    wait_find("Host", "text", ed)
    fill("Name", ed, "Password host")
    fill("Host", ed, "127.0.0.1")
    fill("User", ed, USER)
    fill("Port", ed, str(PW_PORT))
    click(wait_find("Method", ["combo box", "push button", "toggle button"], ed), ed)
    time.sleep(0.5)
    key("Down")
    key("Return")
    fill("Password", ed, "not it")
    click_named("Test", ed)
    wait_find("Connection failed", "label", ed, timeout=30)
    click_named("Dismiss", ed)
    fill("Password", ed, PASSWORD)
    click_named("Test", ed)
    wait_find("Connection successful", "label", ed, timeout=30)
    shot("12-password-test-ok")
    check(open(os.path.join(SSH_DIR, "sshd_password.log")).read().count("Accepted password") == 1,
          "the password host let the test in once, by its password")
    click_named("Cancel", ed)
    check(wait_for(lambda: not toplevel(ed), 10), "Cancel closes the editor")
    check(len(bookmarks()) == 2 and kept_secret() == PASSPHRASE, "a cancelled editor keeps neither bookmark nor password")
    log("PASS")
finally:
    host_walkthrough.finish(cleanups, procs, WORK, log)
