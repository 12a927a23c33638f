"""Builds 50 tabs of 4 panes in orvane-app and 200 tmux panes, then times the listings."""
import json, os, subprocess, sys, time

bin_dir, work, tmux_sock, client_dir = sys.argv[1:5]
sys.path.insert(0, client_dir)
from socket_client import Client  # noqa: E402

home = os.path.join(work, "home")
root = os.path.join(home, ".orvane-e2e")
os.makedirs(root)
with open(os.path.join(root, "config.json"), "w") as f:
    json.dump({"orvane.quit.confirm": False}, f)
env = dict(os.environ, HOME=home, ORVANE_PROFILE="e2e", ORVANE_TRACE_STARTUP="1")
env.pop("ORVANE_PANE_ID", None)
log = open(os.path.join(work, "app.log"), "w")
app = subprocess.Popen([os.path.join(bin_dir, "orvane-app")], env=env, stdout=log, stderr=subprocess.STDOUT)
try:
    for _ in range(300):
        if "main window mapped" in open(os.path.join(work, "app.log")).read() and \
                os.path.exists(os.path.join(root, "orvane-e2e.sock")):
            break
        time.sleep(0.1)
    c = Client(root)
    for i in range(50):
        folder = os.path.join(work, "p%02d" % i)
        os.makedirs(folder)
        c.result("tab.new", {"path": folder})
        for d in ("v", "h", "v"):
            c.result("pane.split", {"dir": d})
    n = len(c.result("pane.list", {"all": True}))
    tabs = len([t for t in c.result("tab.list") if t["type"] == "project"])
    print("orvane: %d project tabs, %d panes" % (tabs, n))

    tmux = ["tmux", "-L", tmux_sock, "-f", "/dev/null"]
    shell = "exec sleep 100000"
    subprocess.run(tmux + ["new-session", "-d", "-x", "200", "-y", "60", shell], check=True)
    for i in range(50):
        if i:
            subprocess.run(tmux + ["new-window", "-d", shell], check=True)
        for _ in range(3):
            subprocess.run(tmux + ["split-window", "-d", "-t", ":%d" % i, shell], check=True)
    count = len(subprocess.run(tmux + ["list-panes", "-a"], capture_output=True, text=True).stdout.splitlines())
    print("tmux: %d panes" % count)

    def median(fn, runs=30):
        fn()
        xs = []
        for _ in range(runs):
            t0 = time.perf_counter()
            fn()
            xs.append((time.perf_counter() - t0) * 1000)
        return sorted(xs)[len(xs) // 2]

    pane = median(lambda: c.result("pane.list", {"all": True}))
    tab = median(lambda: c.result("tab.list"))
    cli = median(lambda: subprocess.run([os.path.join(bin_dir, "orvane-cli"), "pane", "list", "--all", "--json"],
                                        env=env, capture_output=True, check=True))
    theirs = median(lambda: subprocess.run(tmux + ["list-panes", "-a"], capture_output=True, check=True))
    for name, value in (("pane", pane), ("tab", tab), ("cli", cli), ("tmux", theirs)):
        print("value %s %.2f" % (name, value))
    for name, value in (("paneRatio", pane / theirs), ("tabRatio", tab / theirs), ("cliRatio", cli / theirs)):
        print("value %s %.2f" % (name, value))
finally:
    app.terminate()
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()
