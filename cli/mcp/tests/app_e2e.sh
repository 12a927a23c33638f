#!/usr/bin/env bash
# The real application on the display it is given: the published MCP SDK client talks to
# `orvane-cli mcp` beside it, and the device commands answer with --json and plain output.
# Usage: app_e2e.sh <bin dir> <sdk folder>
set -u
BIN="$1"; SDK="$2"
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
WORK=$(mktemp -d /tmp/orvane-mcp-app-XXXXXX)
trap 'kill $PID 2>/dev/null; sleep 0.5; kill -9 $PID 2>/dev/null; rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" ORVANE_TRACE_STARTUP=1 ORVANE_PROFILE=e2e
mkdir -p "$HOME/.orvane-e2e"
echo '{"orvane.quit.confirm": false}' > "$HOME/.orvane-e2e/config.json"
fail() { echo "FAIL: $*"; cat "$WORK/app.log"; exit 1; }

"$BIN/orvane-app" > "$WORK/app.log" 2>&1 &
PID=$!
for _ in $(seq 1 300); do grep -q "main window mapped" "$WORK/app.log" && break; sleep 0.1; done
grep -q "main window mapped" "$WORK/app.log" || fail "main window never mapped"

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
const refused = await client.callTool({ name: "browser_eval", arguments: { script: "1" } });
assert.equal(refused.isError, true);
await client.close();
console.log("mcp client against the application: ok");
JS
node "$WORK/client.mjs" "$BIN" "$SDK" || fail "the MCP client against the application"
echo ok
