"""A small client of the application's socket: 4-byte big-endian frames of JSON-RPC."""
import json
import os
import socket
import struct


class Client:
    def __init__(self, root):
        sock = [f for f in os.listdir(root) if f.endswith(".sock")][0]
        self.s = socket.socket(socket.AF_UNIX)
        self.s.settimeout(20)
        self.s.connect(os.path.join(root, sock))
        self.n = 0
        token = open(os.path.join(root, "auth-token")).read().strip()
        assert self.call("auth", {"token": token})["result"]["status"] == "ok"

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.s.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def call(self, method, params=None):
        self.n += 1
        body = json.dumps({"jsonrpc": "2.0", "id": self.n, "method": method, "params": params or {}}).encode()
        self.s.sendall(struct.pack(">I", len(body)) + body)
        while True:
            (length,) = struct.unpack(">I", self._read(4))
            reply = json.loads(self._read(length))
            if reply.get("id") == self.n:
                return reply

    def result(self, method, params=None):
        reply = self.call(method, params)
        assert "result" in reply, f"{method}: {reply}"
        return reply["result"]

    def error(self, method, params=None):
        reply = self.call(method, params)
        assert "error" in reply, f"{method} should fail: {reply}"
        return reply["error"]
