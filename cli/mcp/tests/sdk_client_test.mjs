// The published MCP SDK client against `orvane-cli mcp`, with the socket server's test host
// as the application. Usage: node sdk_client_test.mjs <bin dir> <sdk folder>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

const [binDir, sdkDir] = process.argv.slice(2);
const require = createRequire(path.join(sdkDir, "node_modules", "x.js"));
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = require("@modelcontextprotocol/sdk/client/stdio.js");
const { InitializeResultSchema } = require("@modelcontextprotocol/sdk/types.js");

const home = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-mcp-"));
fs.mkdirSync(path.join(home, ".orvane"), { mode: 0o700 });
// The user allowed script evaluation in Settings, not history.
fs.writeFileSync(path.join(home, ".orvane", "config.json"),
                 JSON.stringify({ "orvane.agentTools.allowBrowserEval": true }), { mode: 0o600 });
const env = { PATH: process.env.PATH, HOME: home };

function startHost() {
  const host = spawn(path.join(binDir, "orvane-ipc-test-server"), [], { env, stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let out = "";
    host.stdout.on("data", (d) => {
      out += d;
      if (out.includes("ready ")) resolve(host);
    });
    host.on("exit", () => reject(new Error("test host ended early")));
  });
}

async function connect(extraEnv = {}) {
  const transport = new StdioClientTransport({
    command: path.join(binDir, "orvane-cli"), args: ["mcp"], env: { ...env, ...extraEnv }, stderr: "inherit",
  });
  const client = new Client({ name: "orvane-test", version: "1.0.0" });
  await client.connect(transport);
  return { client, transport };
}

const text = (result) => result.content[0].text;
const failures = [];
async function check(name, body) {
  try {
    await body();
    console.log(`ok   ${name}`);
  } catch (e) {
    failures.push(name);
    console.log(`FAIL ${name}\n${e.stack}`);
  }
}

// Without the application the handshake, the list and the guidance pages still answer.
await check("offline: handshake, list and skills answer; other tools say the application is not running", async () => {
  const { client } = await connect();
  assert.equal(client.getServerVersion().name, "orvane");
  const { tools } = await client.listTools();
  assert.ok(tools.some((t) => t.name === "panes"));
  assert.ok(!tools.some((t) => t.name === "browser_eval"), "consent rows drop out without the application");
  const pages = JSON.parse(text(await client.callTool({ name: "skills", arguments: { action: "list" } })));
  assert.equal(pages.length, 11);
  const notes = await client.callTool({ name: "notes_list", arguments: {} });
  assert.equal(notes.isError, true);
  assert.equal(text(notes), "Orvane is not running, so this tool has nothing to act on.");
  await client.close();
});

const host = await startHost();
try {
  const { client, transport } = await connect({ ORVANE_PANE_ID: "pane-under-test" });

  await check("each protocol version is negotiated; an unknown one falls back to the default", async () => {
    for (const [asked, answered] of [["2025-06-18", "2025-06-18"], ["2025-03-26", "2025-03-26"],
                                     ["2024-11-05", "2024-11-05"], ["1999-01-01", "2025-06-18"]]) {
      const r = await client.request({ method: "initialize", params: {
        protocolVersion: asked, capabilities: {}, clientInfo: { name: "t", version: "1" } } }, InitializeResultSchema);
      assert.equal(r.protocolVersion, answered, asked);
      assert.deepEqual(r.capabilities, { tools: {} });
      assert.deepEqual(r.serverInfo, { name: "orvane", version: "2026.11" });
    }
  });

  await check("tools/list follows the user's consent and carries schemas", async () => {
    const { tools } = await client.listTools();
    const names = tools.map((t) => t.name);
    assert.equal(names[0], "panes");
    assert.ok(names.includes("browser_eval"), "allowed in settings");
    assert.ok(!names.includes("browser_history") && !names.includes("browser_history_forget"));
    assert.ok(!names.some((n) => n.startsWith("sim_")));
    for (const t of tools) {
      assert.equal(t.inputSchema.type, "object", t.name);
      assert.ok(Array.isArray(t.inputSchema.required), t.name);
    }
    const panes = tools[0];
    assert.deepEqual(panes.inputSchema.required, ["action"]);
    assert.deepEqual(panes.inputSchema.properties.action.enum,
                     ["current", "list", "read", "send", "wait", "report", "name", "prompt", "spawn"]);
  });

  await check("calls whose methods the application lacks report its answer as a failure", async () => {
    const cases = [
      ["notes_list", {}, "Server error (-32601): Method not found: notes.list"],
      ["project_list", {}, "Server error (-32601): Method not found: project.list"],
      ["task_list", { project: "p" }, "Server error (-32601): Method not found: task.list"],
      ["panes", { action: "list" }, "Server error (-32601): Method not found: pane.list"],
      ["panes", { action: "read", pane_id: "p1" }, "Server error (-32601): Method not found: terminal.read"],
      ["browser_eval", { script: "1+1" }, "Server error (-32601): Method not found: browser.eval"],
    ];
    for (const [name, args, expected] of cases) {
      const r = await client.callTool({ name, arguments: args });
      assert.equal(r.isError, true, name);
      assert.equal(text(r), expected, name);
    }
  });

  await check("tool refusals come back as tool errors, with the reason and no way around", async () => {
    const cases = [
      ["browser_history", {}, "Unknown tool: browser_history. This tool is turned off in Orvane, and only the user can turn it on."],
      ["nope", {}, "Unknown tool: nope"],
      ["panes", { action: "send" }, "Typing into another pane is turned off, and only the user can turn it on. Reading, listing and waiting all work without it."],
      ["panes", { action: "sends" }, "Unknown action: sends. Use current, list, read, send or wait."],
      ["panes", { action: "wait" }, "wait needs 'pane_id': waiting on your own pane would block you until the timeout, since you are the one who would have to answer."],
      ["notes_add", {}, "Missing required argument: text"],
      ["canvas_set_scene", { scene: "42" }, "scene is not valid JSON"],
      ["awake_on", { duration_seconds: "10" }, "duration_seconds must be a number"],
      ["skills", { action: "get", id: "orvane.panse" }, "No page with id 'orvane.panse'. Did you mean: orvane.panes, orvane.canvas? Use action 'list' to see them all."],
    ];
    for (const [name, args, expected] of cases) {
      const r = await client.callTool({ name, arguments: args });
      assert.equal(r.isError, true, name);
      assert.equal(text(r), expected, name);
    }
  });

  await check("skills search and get answer with the application running", async () => {
    const hits = JSON.parse(text(await client.callTool({ name: "skills", arguments: { action: "search", query: "panes" } })));
    assert.equal(hits[0].id, "orvane.panes");
    assert.deepEqual(JSON.parse(text(await client.callTool({ name: "skills", arguments: { action: "search", query: "how do I" } }))), []);
    const page = JSON.parse(text(await client.callTool({ name: "skills", arguments: { action: "get", id: "ORVANE.PANES" } })));
    assert.equal(page.id, "orvane.panes");
    assert.ok(page.body.length > 0);
  });

  await check("a stuck wait is cancelled while ping still answers, and its connection is let go", async () => {
    const sockets = () => fs.readdirSync(`/proc/${transport.pid}/fd`)
      .filter((fd) => { try { return fs.readlinkSync(`/proc/${transport.pid}/fd/${fd}`).startsWith("socket:"); } catch { return false; } }).length;
    // The standard streams are socket pairs too; the calls' connections come on top.
    const idle = sockets();
    // A stopped application takes the connection and never answers.
    process.kill(host.pid, "SIGSTOP");
    try {
      const abort = new AbortController();
      const waiting = client.callTool({ name: "panes", arguments: { action: "wait", pane_id: "p2", timeout: 600 } },
                                      undefined, { signal: abort.signal, timeout: 700000 });
      let settled = false;
      waiting.then(() => { settled = true; }, () => { settled = true; });
      await new Promise((r) => setTimeout(r, 300));
      const started = Date.now();
      await client.ping();
      assert.ok(Date.now() - started < 2000, "ping answered while the wait was stuck");
      assert.equal(settled, false, "the wait is still waiting");
      assert.equal(sockets(), idle + 1, "the wait holds a connection");
      abort.abort("test cancels");
      await assert.rejects(waiting);
      for (let i = 0; i < 50 && sockets() > idle; ++i) await new Promise((r) => setTimeout(r, 50));
      assert.equal(sockets(), idle, "the cancelled call closed its connection");
    } finally {
      process.kill(host.pid, "SIGCONT");
    }
    // The server goes on serving after the cancellation.
    const r = await client.callTool({ name: "skills", arguments: { action: "list" } });
    assert.equal(r.isError, undefined);
  });

  await client.close();
} finally {
  host.kill("SIGTERM");
}
fs.rmSync(home, { recursive: true, force: true });
if (failures.length) {
  console.log(`${failures.length} failed: ${failures.join("; ")}`);
  process.exit(1);
}
