"""A socket client standing for one phone: it sends the phone's methods over the application's
socket and keeps the events it is sent."""
import base64, json, os, socket, struct, time

from ui_steps import fail  # noqa: E402

ROOT = os.path.join(os.environ["HOME"], ".orvane-e2e")


class Phone:
    """A socket client that keeps the events it is sent."""

    def __init__(self, device):
        self.device = device
        self.s = socket.socket(socket.AF_UNIX)
        self.s.connect(os.path.join(ROOT, "orvane-e2e.sock"))
        self.s.settimeout(10)
        self.n = 0
        self.events = []
        self.buf = b""
        token = open(os.path.join(ROOT, "auth-token")).read().strip()
        self.call("auth", {"token": token})

    def call(self, method, params=None):
        self.n += 1
        p = dict(params or {})
        if self.device and method != "auth":
            p["deviceId"] = self.device
        body = json.dumps({"jsonrpc": "2.0", "id": self.n, "method": method, "params": p}).encode()
        self.s.sendall(struct.pack(">I", len(body)) + body)
        while True:
            m = self._next(10)
            if m is None:
                fail("%s: no answer to %s" % (self.device, method))
            if m.get("id") == self.n:
                return m

    def ok(self, method, params=None):
        r = self.call(method, params)
        if "error" in r:
            fail("%s %s: %r" % (method, params, r["error"]))
        return r["result"]

    def error(self, method, params=None):
        r = self.call(method, params)
        if "error" not in r:
            fail("%s %s answered %r" % (method, params, r))
        return (r["error"]["code"], r["error"]["message"])

    def drain(self, seconds=0.3):
        end = time.time() + seconds
        while time.time() < end:
            self._next(max(0.01, end - time.time()))

    def _next(self, timeout):
        self.s.settimeout(timeout)
        while True:
            if len(self.buf) >= 4:
                n = struct.unpack(">I", self.buf[:4])[0]
                if len(self.buf) >= 4 + n:
                    m = json.loads(self.buf[4:4 + n])
                    self.buf = self.buf[4 + n:]
                    if "id" not in m:
                        self.events.append(m)
                        continue
                    return m
            try:
                chunk = self.s.recv(65536)
            except socket.timeout:
                return None
            if not chunk:
                return None
            self.buf += chunk

    def named(self, kind):
        return [e["params"] for e in self.events if e["method"] == kind]

    def output(self):
        return b"".join(base64.b64decode(p["data"]) for p in self.named("terminal.output")).decode("utf-8", "replace")


def b64(text):
    return base64.b64encode(text.encode()).decode()
