"""The application's socket as the projects tests speak it: the shared client, found by the
socket file in the storage root, with answers asserted as results or errors."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import Socket  # noqa: E402


class Client(Socket):
    def __init__(self, root):
        super().__init__(root, next(f for f in os.listdir(root) if f.endswith(".sock")))
        self.s.settimeout(20)

    def result(self, method, params=None):
        reply = self.call(method, params)
        assert "result" in reply, f"{method}: {reply}"
        return reply["result"]

    def error(self, method, params=None):
        reply = self.call(method, params)
        assert "error" in reply, f"{method} should fail: {reply}"
        return reply["error"]
