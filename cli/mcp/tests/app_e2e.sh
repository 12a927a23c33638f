#!/usr/bin/env bash
# The real application on the display it is given: the published MCP SDK client talks to
# `orvane-cli mcp` beside it: the pane tool opens a pane, types into it, waits for its output
# and reads it; the device commands answer with --json and plain output.
# Usage: app_e2e.sh <bin dir> <sdk folder>
set -u
BIN="$1"; SDK="$2"
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
WORK=$(mktemp -d /tmp/orvane-mcp-app-XXXXXX)
trap 'kill $PID 2>/dev/null; sleep 0.5; kill -9 $PID 2>/dev/null; rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" ORVANE_TRACE_STARTUP=1 ORVANE_PROFILE=e2e
mkdir -p "$HOME/.orvane-e2e"
echo '{"orvane.quit.confirm": false, "orvane.agentTools.allowPaneSend": true}' > "$HOME/.orvane-e2e/config.json"
mkdir -p "$WORK/proj"
fail() { echo "FAIL: $*"; cat "$WORK/app.log"; exit 1; }

"$BIN/orvane-app" > "$WORK/app.log" 2>&1 &
PID=$!
for _ in $(seq 1 300); do grep -q "main window mapped" "$WORK/app.log" && break; sleep 0.1; done
grep -q "main window mapped" "$WORK/app.log" || fail "main window never mapped"
for _ in $(seq 1 100); do [ -S "$HOME/.orvane-e2e/orvane-e2e.sock" ] && break; sleep 0.1; done
opened=$("$BIN/orvane-cli" tab new --path "$WORK/proj" 2>&1) || fail "tab new: $opened"

json=$("$BIN/orvane-cli" device list --json 2>&1) || fail "device list --json: $json"
[ "$json" = "[]" ] || fail "device list --json printed: $json"
plain=$("$BIN/orvane-cli" device list 2>&1) || fail "device list: $plain"
[ "$plain" = "No paired devices" ] || fail "device list printed: $plain"

applied=$("$BIN/orvane-cli" theme light 2>&1) || fail "theme light: $applied"
[ "$applied" = "Theme applied: light" ] || fail "theme light printed: $applied"
refused=$("$BIN/orvane-cli" theme apply Dark 2>&1) && fail "theme apply Dark succeeded: $refused"
case "$refused" in "Error: Server error ("*) ;; *) fail "theme apply Dark said: $refused" ;; esac

cat > "$WORK/client.mjs" <<'JS'
import assert from "node:assert/strict";
import path from "node:path";
import { createRequire } from "node:module";
const [bin, sdk] = process.argv.slice(2);
const require = createRequire(path.join(sdk, "node_modules", "x.js"));
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");
const client = new Client({ name: "orvane-app-test", version: "1.0.0" });
await client.connect(new StdioClientTransport({ command: path.join(bin, "orvane-cli"), args: ["mcp"], env: process.env }));
assert.equal(client.getServerVersion().name, "orvane");
await client.ping();
const { tools } = await client.listTools();
assert.equal(tools[0].name, "panes");
assert.ok(!tools.some((t) => t.name === "browser_eval"), "script evaluation is off until the user allows it");
const pages = JSON.parse((await client.callTool({ name: "skills", arguments: { action: "list" } })).content[0].text);
assert.ok(pages.length >= 11);
// A tool either answers or reports the application's refusal; it never claims a success it did not have.
for (const [name, args] of [["project_list", {}], ["notes_list", {}], ["panes", { action: "list" }]]) {
  const r = await client.callTool({ name, arguments: args });
  if (r.isError) assert.match(r.content[0].text, /^Server error \(-?\d+\): /, name);
  else JSON.parse(r.content[0].text.replace(/^<other-pane-output>[\s\S]*?---\n/, "").replace(/\n---\n<\/other-pane-output>$/, ""));
}
// The pane tool end to end: a new pane beside the project's, a command typed there, its output
// waited for and read back inside the fences.
const fenced = (r) => {
  assert.ok(!r.isError, r.content[0].text);
  const t = r.content[0].text;
  assert.match(t, /^<other-pane-output>[\s\S]*\n---\n[\s\S]*\n---\n<\/other-pane-output>$/);
  return t;
};
const listed = (r) => {
  assert.ok(!r.isError, r.content[0].text);
  return JSON.parse(r.content[0].text.replace(/^<other-pane-output>[\s\S]*?---\n/, "").replace(/\n---\n<\/other-pane-output>$/, ""));
};
const before = listed(await client.callTool({ name: "panes", arguments: { action: "list" } }));
const split = await client.callTool({ name: "panes", arguments: { action: "spawn", agent: "shell" } });
assert.ok(!split.isError, split.content[0].text);
const after = listed(await client.callTool({ name: "panes", arguments: { action: "list" } }));
assert.equal(after.length, before.length + 1, "the split opened one pane");
const pane = after.find((p) => !before.some((b) => b.id === p.id)).id;
const sent = await client.callTool({ name: "panes", arguments: { action: "send", pane_id: pane, to_shell: true, text: "echo mcp-$((6*7))" } });
assert.ok(!sent.isError, sent.content[0].text);
const waited = fenced(await client.callTool({ name: "panes", arguments: { action: "wait", pane_id: pane, for: "text", text: "mcp-42", timeout: 20 } }));
assert.match(waited, /"outcome": *"text"/, "the wait ends on the text, not on its time-out");
const read = fenced(await client.callTool({ name: "panes", arguments: { action: "read", pane_id: pane, source: "screen" } }));
assert.match(read, /mcp-42/, "the command's output is read back from the new pane");
// The notes, project and task tools answer from the application's stores.
const ok = (r, what) => {
  assert.ok(!r.isError, what + ": " + r.content[0].text);
  return r.content[0].text;
};
ok(await client.callTool({ name: "notes_add", arguments: { text: "kept by mcp-7" } }), "notes_add");
assert.match(ok(await client.callTool({ name: "notes_list", arguments: {} }), "notes_list"), /kept by mcp-7/);
assert.ok(Array.isArray(JSON.parse(ok(await client.callTool({ name: "project_list", arguments: {} }), "project_list"))));
ok(await client.callTool({ name: "task_list", arguments: { all: true } }), "task_list");
const refused = await client.callTool({ name: "browser_eval", arguments: { script: "1" } });
assert.equal(refused.isError, true);
await client.close();
console.log("mcp client against the application: ok");
JS
node "$WORK/client.mjs" "$BIN" "$SDK" || fail "the MCP client against the application"
echo ok
