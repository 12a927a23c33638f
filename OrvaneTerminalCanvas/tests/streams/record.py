#!/usr/bin/env python3
"""Records the byte streams of real programs on an 80x24 pseudo-terminal.

Each stream is one program run with typed input; what it printed is kept as NAME.bin.
Run again to refresh the fixtures: ./record.py [NAME...]
"""
import fcntl, os, pty, select, struct, sys, tempfile, termios, time

HERE = os.path.dirname(os.path.abspath(__file__))
ENV = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "PS1": "rec$ ",
       "HOME": tempfile.mkdtemp(), "PATH": "/usr/bin:/bin", "COLUMNS": "80", "LINES": "24"}


def record(argv, steps, settle=0.6):
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(argv[0], argv, ENV)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    out = bytearray()

    def drain(seconds):
        end = time.time() + seconds
        while time.time() < end:
            r, _, _ = select.select([fd], [], [], 0.05)
            if r:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    return
                if not data:
                    return
                out.extend(data)

    drain(settle)
    for text, wait in steps:
        os.write(fd, text.encode())
        drain(wait)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return bytes(out)


def notes():
    path = os.path.join(ENV["HOME"], "notes.txt")
    with open(path, "w") as f:
        for i in range(1, 61):
            f.write(f"line {i} of the file, with a tab\there and caf\u00e9 \u2713\n")
    return path


BASH = ["bash", "--norc", "--noprofile", "-i"]

STREAMS = {
    "shell": lambda: record(BASH, [
        ("for i in $(seq 1 30); do echo \"row $i $(printf '%*s' $i x)\"; done\r", 0.5),
        ("printf 'wide \\u65e5\\u672c\\u8a9e|\\ttab|%0100d\\n' 7\r", 0.4),
        ("echo abc\x08\x08XY; echo back\x1b[Dspace\r", 0.4),
        ("echo done-shell\r", 0.4)]),
    "colour": lambda: record(BASH, [
        ("ls --color=always -la /usr/bin | head -n 12\r", 0.5),
        ("for c in 31 32 33 34 35 36; do printf '\\033[1;%sm bold%s \\033[0;48;5;%sm bg \\033[0m\\n' $c $c $c; done\r", 0.5),
        ("printf '\\033[38;2;10;200;30mrgb\\033[0m \\033[4:3mcurl\\033[0m end-colour\\n'\r", 0.4)]),
    "vim": lambda: record(["vim", "-u", "NONE", "-N", "-i", "NONE", "-n", notes()], [
        ("", 0.8), ("20Gdd", 0.4), ("ojust typed \u65e5\u672c\x1b", 0.4), (":set number\r", 0.4),
        ("\x05\x05\x05", 0.4), ("\x04", 0.4), ("Gkk", 0.4)]),
    "top": lambda: record(["top", "-d", "5"], [("", 1.5)]),
    "htop": lambda: record(["htop", "-d", "50"], [("", 2.0)]),
    "wide": lambda: record(BASH, [
        ("printf '\\u65e5\\u672c\\u8a9e \\u00e9 e\\u0301 a\\u0300\\u0316 \\ud55c\\uae00 \\U0001F600 end\\n'\r", 0.4),
        ("printf '%77s\\u65e5\\u672c\\n' x\r", 0.4),
        ("printf '%79s\\u65e5|\\n' y\r", 0.4),
        ("printf 'tab\\t\\u8a9e\\tz\\n'\r", 0.4)]),
    "regions": lambda: record(BASH, [
        ("clear; seq 1 22; printf '\\033[5;15r\\033[15;1H'; for i in 1 2 3 4; do printf 'in-region %s\\n' $i; done; "
         "printf '\\033[5;1H\\033M\\033MRI\\033[2L\\033[1M\\033[r\\033[24;1H'\r", 0.6),
        ("printf '\\033[3;1Hxyzzy\\033[3;2H\\033[2P\\033[4@++\\033[10;5H\\033[K\\033[11;40H\\033[1K\\033[12;3H\\033[5X\\033[24;1H'\r", 0.6)]),
    "altscreen": lambda: record(BASH, [
        ("seq 1 10; echo before-alt\r", 0.4),
        ("less " + notes() + "\r", 0.6), ("  ", 0.4), ("q", 0.4),
        ("echo after-alt\r", 0.4)]),
    "reflow": lambda: record(BASH, [
        ("for i in $(seq 1 12); do printf 'long %02d %s|\\n' $i \"$(printf 'word%.0s ' $(seq 1 $((i*3))))\"; done\r", 0.6),
        ("printf '\\u65e5\\u672c\\u8a9e%.0s' $(seq 1 40); echo\r", 0.4),
        ("echo short-line; printf 'no newline at the end '\r", 0.4)]),
}

if __name__ == "__main__":
    for name in sys.argv[1:] or STREAMS:
        data = STREAMS[name]()
        with open(os.path.join(HERE, name + ".bin"), "wb") as f:
            f.write(data)
        print(name, len(data))
