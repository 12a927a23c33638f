#include "mcp/SkillPages.h"

namespace orvane::SkillPages {

namespace {

SkillPage page(std::string id, std::string title, std::string summary, std::vector<std::string> keywords) {
    // Bodies arrive with the skills command; until then a page is its heading.
    std::string body = "# " + title;
    return {std::move(id),       std::move(title), std::move(summary),
            std::move(keywords), std::move(body),  "orvane"};
}

} // namespace

const std::vector<SkillPage>& all() {
    static const std::vector<SkillPage> pages = {
        page("orvane.workspace", "The workspace, and how to address it",
             "What a window, space, tab and pane are, how to name one, and the two rules that apply to every "
             "command.",
             {"orvane", "cli", "json", "ids", "pane id", "space", "window", "help", "socket"}),
        page("orvane.panes", "Panes: splitting, moving and reading the layout",
             "Open a browser or a drawing beside your terminal, find what is next to you, and rearrange "
             "without "
             "asking the user to.",
             {"split", "layout", "zoom", "resize", "neighbours", "neighbors", "browser pane", "canvas pane",
              "detach", "tab"}),
        page("orvane.agents", "Talking to the agent in another pane",
             "Read what another agent said, send it something, wait for its reply, and hand your own result "
             "back. "
             "Includes the rules that make it safe.",
             {"agent",          "subagent", "team",      "transcript",  "wait",       "reply",
              "occupancy",      "report",   "handoff",   "collaborate", "panes tool", "name",
              "address",        "prompt",   "ask",       "delegate",    "result",     "spawn",
              "start an agent", "event",    "subscribe", "state",       "menu bar",   "focus"}),
        page("orvane.browser", "The browser in the window",
             "Drive a real browser pane: snapshot what can be clicked, act on it by handle, read the page, "
             "and keep "
             "sessions apart with profiles.",
             {"web", "page", "url", "eval", "javascript", "screenshot", "click", "selector", "snapshot",
              "ref", "handle", "iframe", "form", "profile", "private", "cookies", "history"}),
        page("orvane.canvas", "Drawing on the canvas",
             "Push Excalidraw scenes the user can then edit by hand, and the three rules without which the "
             "boxes "
             "come out empty.",
             {"excalidraw", "diagram", "draw", "scene", "elements", "set-scene", "arrows", "text"}),
        page("orvane.simulator", "The iOS Simulator",
             "Boot a device, screenshot it, drive it tap by tap, and the coordinate rule that makes every "
             "tap land "
             "in the wrong place if you miss it.",
             {"ios", "simulator", "simctl", "tap", "swipe", "screenshot", "device", "app", "push",
              "deep link"}),
        page("orvane.devserver", "When you start a server in a pane",
             "What the user sees when something you ran starts listening on a port, and what that means for "
             "how "
             "you report it.",
             {"dev server", "port", "localhost", "vite", "npm run dev", "listening", "stop", "preview"}),
        page("orvane.projects", "Projects, tasks and git",
             "The folders the user works in, the tasks that hang off them, and what each destructive verb "
             "actually "
             "destroys.",
             {"project", "task", "worktree", "git", "branch", "diff", "status", "close", "remove"}),
        page("orvane.deliverables", "Handing something to the user",
             "Files, notes and the editor: how to put a result somewhere the user will actually find it.",
             {"attach", "file", "report", "deliver", "notes", "editor", "open file", "screenshot"}),
        page("orvane.attention", "Getting attention, and keeping the Mac awake",
             "How to interrupt the user well, and how to stop a long job dying with the screen.",
             {"notify", "notification", "attention", "awake", "sleep", "long running", "build"}),
        page("orvane.mulvo", "mulvo inside Orvane",
             "Which mulvo panes Orvane shows and what their agents are doing, and how to open a mulvo "
             "session, "
             "workspace or pane in Orvane without starting anything.",
             {"mulvo", "session", "workspace", "pane", "multiplexer", "agent", "worktree", "attach"}),
    };
    return pages;
}

} // namespace orvane::SkillPages
