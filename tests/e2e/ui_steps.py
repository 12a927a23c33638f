"""What the window walk-throughs share: failing with a reason, waiting for a condition, xdotool."""
import subprocess
import sys
import time


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def wait(cond, what, timeout=8.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            v = cond()
            if v:
                return v
        except Exception:
            pass
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)
