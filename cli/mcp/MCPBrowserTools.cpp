// The browser rows of the MCP tool table: page-level tools act on the pane given, else on
// the active browser tab or the web pane of the active project tab.
#include "mcp/MCPTool.h"

namespace orvane::MCPTools {

namespace {

using namespace MCPArgs;


// Built on the first call and then shared, so the pane argument reads the same in each tool that
// takes one.
const JSONValue& paneProp() {
    static const JSONValue p = prop("string", "Pane id to target (from pane_list). Omit to use the focused pane, "
                                              "or the tab's only web pane.");
    return p;
}

// One row of the table before it becomes an MCPTool. Rows are filled by position, so a field added
// in the middle would shift the values of the rows below; add new ones at the end with a default.
struct Spec {
    const char* name;
    const char* description;
    // The application method to call. Two tools may share one and differ in the "action" they
    // send, as the history and permission pairs do.
    const char* method;
    // Arguments by name, without pane_id, which make() adds. An empty {} is allowed and becomes an
    // empty object there.
    JSONValue properties;
    std::vector<std::string> required;
    // Turns the tool's arguments into the method's parameters. It may be null for a tool that
    // sends no more than the pane, and it may throw to stop the call before anything is sent.
    std::function<JSONValue(const JSONValue&)> build;
    // Set for tools whose answer carries words written by the page's author.
    bool untrusted = false;
    // The key that the tool's consent hangs on; left unset for tools that name none.
    std::optional<std::string> consent;
    // Governs both the pane_id argument in the schema and its forwarding in the call, so the two
    // can't drift apart. Turn it off for tools that don't act on a pane.
    bool sendsPane = true;
};

// Builds the tool from its row: the schema from the properties, and an invoke function that
// collects the parameters and passes them to callMethod.
MCPTool make(Spec spec) {
    MCPTool tool;
    tool.name = spec.name;
    tool.description = spec.description;
    // Works on a copy that is certain to be an object, so the pane argument can be added even when
    // the row gave no properties.
    JSONValue props = spec.properties.is_object() ? spec.properties : JSONValue::object();
    if (spec.sendsPane) props["pane_id"] = paneProp();
    tool.schema = schema(props, spec.required);
    tool.returnsUntrustedContent = spec.untrusted;
    tool.consentKey = spec.consent;
    // Captures its own copies, because the Spec ends with this function while the tool is invoked
    // later.
    tool.invoke = [method = std::string(spec.method), build = spec.build,
                   sendsPane = spec.sendsPane](IPCClient& client, const JSONValue& args) {
        JSONValue params = JSONValue::object();
        // The pane goes in first and the builder's values are merged over it, so on an equal key
        // the builder wins.
        if (sendsPane) addPane(params, args);
        if (build) params.update(build(args));
        return callMethod(client, method, params);
    };
    return tool;
}

// A handle wins when both are given. An empty "ref" counts as absent, so
// {"ref":"","selector":"#ok"} sends the selector. With neither, the complaint is about the missing
// selector, as that is the one asked for with requiredString.
JSONValue refOrSelector(const JSONValue& args) {
    if (auto ref = nonEmptyString(args, "ref")) return {{"ref", *ref}};
    return {{"selector", requiredString(args, "selector")}};
}

// One text for each tool that takes a handle, so they describe it alike.
const char* kRef = "A handle from browser_snapshot, e.g. @f0e12.";

} // namespace

// Makes a new list on each call, in the order written here. The tools that target a pane go
// through make(); the private tab at the end is put together by hand.
std::vector<MCPTool> browserTools() {
    std::vector<MCPTool> rows;
    rows.push_back(make({"browser_navigate",
                         "Navigate the active browser tab, or the web pane of the active project tab, to a URL.",
                         "browser.navigate", {{"url", prop("string", "URL to open.")}}, {"url"},
                         [](const JSONValue& a) { return JSONValue{{"url", requiredString(a, "url")}}; }}));
    // The empty braces stand for no properties and no required names, and nullptr for no builder,
    // so pane_id is the one argument. The final true marks the answer as page content, because
    // titles and selected text come from the page.
    rows.push_back(make({"browser_info",
                         "State of the active browser tab, or of the web pane of the active project tab: URL, title, "
                         "loading, zoom, profile, whether it is a private pane, whether the load failed (error_page "
                         "plus error_url), live camera/microphone capture, and the link, image or text the user "
                         "currently has under the cursor or selected.",
                         "browser.state", {}, {}, nullptr, true}));
    rows.push_back(make({"browser_text",
                         "Extract the visible text content of the page in the active browser tab, or in the web pane "
                         "of the active project tab.",
                         "browser.text", {}, {}, nullptr, true}));
    rows.push_back(make({"browser_html",
                         "Get the full HTML of the page in the active browser tab, or in the web pane of the active "
                         "project tab.",
                         "browser.html", {}, {}, nullptr, true}));
    // The two values at the end mark the result as page content and tie the tool to its own
    // consent key, since it runs the script it is given inside the page.
    rows.push_back(make({"browser_eval",
                         "Evaluate JavaScript in the active browser tab, or in the web pane of the active project "
                         "tab, and return the result.",
                         "browser.eval", {{"script", prop("string", "JavaScript to evaluate.")}}, {"script"},
                         [](const JSONValue& a) { return JSONValue{{"script", requiredString(a, "script")}}; },
                         true, "orvane.agentTools.allowBrowserEval"}));
        // A page's title, selection and script results are the page author's words: fenced too.
    // The application answers with the PNG itself, so the description says base64, not a path.
    rows.push_back(make({"browser_screenshot",
                         "Screenshot the active browser tab, or the web pane of the active project tab; returns the "
                         "PNG as base64 text (data, with format and length), not a file path.",
                         "browser.screenshot", {}, {}, nullptr}));
    // Nothing is listed as required, because either argument will do and the schema list can't say
    // so. refOrSelector does that check when the tool is called.
    rows.push_back(make({"browser_click",
                         "Click something in the browser pane. Give either a 'ref' handle from browser_snapshot "
                         "(preferred: it addresses the exact element, works inside cross-origin iframes, and fails "
                         "loudly if the page has moved on) or a CSS selector when you already know the DOM.",
                         "browser.click",
                         {{"ref", prop("string", kRef)},
                          {"selector", prop("string", "CSS selector of the element to click. Use it only if you "
                                                      "have no handle.")}},
                         {}, refOrSelector}));
    // Takes a handle only, so unlike the click tool it can name "ref" as required and needs no
    // selector fallback.
    rows.push_back(make({"browser_scroll_to",
                         "Scroll a handle from browser_snapshot into view. Use it when a snapshot says a list has "
                         "more below: the rows that are not rendered yet have no handle, so scroll and take another "
                         "snapshot.",
                         "browser.scroll-to", {{"ref", prop("string", kRef)}}, {"ref"},
                         [](const JSONValue& a) { return JSONValue{{"ref", requiredString(a, "ref")}}; }}));
    rows.push_back(make({"browser_snapshot",
                         "The page as a list of the things you can act on, each with a handle: links, buttons, "
                         "fields, headings and the contents of iframes. Take one BEFORE clicking or typing, then "
                         "pass the handle back as 'ref'. It is the cheap way to see a page: measured on real pages "
                         "it is 12 to 240 times smaller than browser_html, and unlike browser_text every line of it "
                         "can be acted on. Handles stop working when the page navigates or the element goes: an "
                         "action on a dead handle fails and tells you to take a new snapshot, it never clicks "
                         "something else.",
                         "browser.snapshot",
                         {{"max_nodes", prop("integer", "Stop after this many elements (default 1500).")}}, {},
                         [](const JSONValue& a) {
                             // The limit is passed on only when it is a JSON integer: 200 is sent,
                             // while "200" or 2.5 is dropped without an error and the call goes
                             // out with no limit of its own.
                             JSONValue p = JSONValue::object();
                             if (a.contains("max_nodes") && a["max_nodes"].is_number_integer())
                                 p["max_nodes"] = a["max_nodes"];
                             return p;
                         },
                         true}));
    rows.push_back(make({"browser_type",
                         "Type into a field in the browser pane. Give either a 'ref' handle from browser_snapshot "
                         "(preferred) or a CSS selector.",
                         "browser.type",
                         {{"ref", prop("string", kRef)},
                          {"selector", prop("string", "CSS selector of the target element. Use it only if you have "
                                                      "no handle.")},
                          {"text", prop("string", "Text to type.")}},
                         {"text"}, [](const JSONValue& a) {
                             // Starts from the handle or the selector and adds the text to the
                             // same object. Only "text" is required in the schema, for the same
                             // reason as in the click tool.
                             JSONValue p = refOrSelector(a);
                             p["text"] = requiredString(a, "text");
                             return p;
                         }}));
    rows.push_back(make({"browser_wait_for",
                         "Wait for an element to appear in the active browser tab, or in the web pane of the active "
                         "project tab.",
                         "browser.waitFor",
                         {{"selector", prop("string", "CSS selector to wait for.")},
                          {"timeout", prop("number", "Timeout in seconds (default 5).")}},
                         {"selector"}, [](const JSONValue& a) {
                             // The selector is the one argument that must be there. The timeout is
                             // added only when given, so the application's own default holds
                             // otherwise.
                             JSONValue p{{"selector", requiredString(a, "selector")}};
                             if (auto t = optionalInt(a, "timeout")) p["timeout"] = *t;
                             return p;
                         }}));
    // The matches quote the page, so the result is marked as page content.
    rows.push_back(make({"browser_find",
                         "Find elements matching a text query in the active browser tab, or in the web pane of the "
                         "active project tab; returns matching elements with selectors.",
                         "browser.find", {{"query", prop("string", "Text to search for in the page.")}}, {"query"},
                         [](const JSONValue& a) { return JSONValue{{"query", requiredString(a, "query")}}; }, true}));
    rows.push_back(make({"browser_capture",
                         "Report or control camera and microphone use by the page in the active browser tab, or in "
                         "the web pane of the active project tab. Use action=status to check whether a page is "
                         "recording, mute/unmute to silence the devices while keeping the session alive, and stop "
                         "to revoke them (the page must ask again to record).",
                         "browser.capture",
                         {{"action", prop("string", "status (default), mute, unmute or stop.",
                                          std::vector<std::string>{"status", "mute", "unmute", "stop"})}},
                         {}, [](const JSONValue& a) {
                             // A missing action, or one that isn't a string, becomes "status",
                             // which only reports. A malformed call therefore can't mute or stop a
                             // recording. The contains test comes first because args is const and
                             // reading an absent key from it is not allowed.
                             return JSONValue{{"action", a.contains("action") && a["action"].is_string()
                                                             ? a["action"]
                                                             : JSONValue("status")}};
                         }}));
    // History belongs to no pane, so sendsPane is off. Since fields go by position, the two before
    // it have to be written out as well.
    Spec history{"browser_history",
                 "Browsing history, most recent first. Optionally narrowed by a substring of the title or URL. Pages "
                 "visited in private tabs never appear.",
                 "browser.history",
                 {{"query", prop("string", "Substring to match against the title or URL. Omit for the full list.")},
                  {"limit", prop("integer", "Maximum number of entries (default 50).")}},
                 {},
                 [](const JSONValue& a) {
                     // Names the action because browser_history_forget calls the same method with
                     // "delete" or "clear". Both filters are left out when absent, and an empty
                     // query counts as absent, which gives the unfiltered list.
                     JSONValue p{{"action", "list"}};
                     if (auto q = nonEmptyString(a, "query")) p["query"] = *q;
                     if (auto l = optionalInt(a, "limit")) p["limit"] = *l;
                     return p;
                 },
                 false, "orvane.agentTools.allowBrowserHistory", false};
    rows.push_back(make(history));
    // Shares its consent key with browser_history, so one consent covers both reading and
    // forgetting.
    Spec forget{"browser_history_forget",
                "Remove browsing history: one exact URL, every entry for a host, or all of it. Destructive and not "
                "undoable, so pass exactly what the user asked to forget.",
                "browser.history",
                {{"url", prop("string", "Exact URL to forget.")},
                 {"host", prop("string", "Forget every entry whose host matches.")},
                 {"all", prop("boolean", "Forget the entire history. Only use when the user asked for exactly "
                                         "that.")}},
                {},
                [](const JSONValue& a) {
                    // Sends one kind of deletion per call, tried in the order all, host, url; with
                    // both a host and a url, only the host is sent. "all" must be the JSON value
                    // true: the string "true" doesn't match and falls through to the other two.
                    if (a.contains("all") && a["all"] == true) return JSONValue{{"action", "clear"}};
                    if (auto h = nonEmptyString(a, "host")) return JSONValue{{"action", "delete"}, {"host", *h}};
                    if (auto u = nonEmptyString(a, "url")) return JSONValue{{"action", "delete"}, {"url", *u}};
                    // Thrown while the parameters are being built, so a call without a target
                    // never reaches the application.
                    throw MCPToolError("Provide url, host, or all=true");
                },
                false, "orvane.agentTools.allowBrowserHistory", false};
    rows.push_back(make(forget));
    rows.push_back(make({"browser_permissions",
                         "What each site is allowed to do in the browser: camera, microphone and notifications, per "
                         "site. Omit host to report the site in the focused pane.",
                         "browser.permissions",
                         {{"host", prop("string", "Host to report (e.g. example.com). Omit for every recorded site.")}},
                         {}, [](const JSONValue& a) {
                             // A host asks for that site's record with "get". Without one, or with
                             // an empty one, the action is "list".
                             if (auto h = nonEmptyString(a, "host")) return JSONValue{{"action", "get"}, {"host", *h}};
                             return JSONValue{{"action", "list"}};
                         }}));
    // Uses the same method as browser_permissions, told apart by the "set" action. The allowed
    // words for kind and decision stand in the schema, and "ask" travels like the other two
    // decisions.
    rows.push_back(make({"browser_permission_set",
                         "Allow or deny the camera, the microphone or notifications for a site, or set it back to "
                         "asking. Affects what the browser does next time the site asks; a page already recording "
                         "keeps its devices until stopped with browser_capture.",
                         "browser.permissions",
                         {{"kind", prop("string", "Capability to change.",
                                        std::vector<std::string>{"camera", "microphone", "notifications"})},
                          {"decision", prop("string", "granted, denied, or ask to forget the answer.",
                                            std::vector<std::string>{"granted", "denied", "ask"})},
                          {"host", prop("string", "Host to apply it to. Omit to use the site in the focused pane.")}},
                         {"kind", "decision"}, [](const JSONValue& a) {
                             JSONValue p{{"action", "set"}};
                             p["kind"] = requiredString(a, "kind");
                             p["decision"] = requiredString(a, "decision");
                             // An empty host is treated as left out. The parameters then carry no
                             // host, and the pane is what points at the site.
                             if (auto h = nonEmptyString(a, "host")) p["host"] = *h;
                             return p;
                         }}));
    // Built without make() because its invoke makes two calls and needs the first one's answer for
    // the second. It opens a new tab, so there is no pane_id to offer.
    MCPTool privateTab;
    privateTab.name = "browser_open_private";
    privateTab.description = "Open a new browser tab in the private profile: in-memory data store shared only with "
                             "other private tabs, no history, no recent-tab entry, and nothing about the pages "
                             "persisted across a restart.";
    privateTab.schema = schema({{"url", prop("string", "URL to open. Omit for the configured homepage.")}}, {});
    privateTab.invoke = [](IPCClient& client, const JSONValue& a) {
        // Set here and not read from the arguments, so a caller can't use this tool to open an
        // ordinary tab.
        JSONValue p{{"private", true}};
        // Without a url the parameter is left out, and the choice of page falls to the
        // application.
        if (auto u = nonEmptyString(a, "url")) p["url"] = *u;
        JSONValue tab = callMethod(client, "tab.new", p);
        // The new tab is brought to the front only if the answer holds a string id; any other
        // shape skips the step. The result of the activation is dropped on purpose, as the tab is
        // already open by then.
        if (tab.is_object() && tab.contains("id") && tab["id"].is_string())
            (void)client.call("tab.activate", {{"id", tab["id"]}});
        // The answer of the first call, with the id the caller needs to address the tab later.
        return tab;
    };
    rows.push_back(std::move(privateTab));
    return rows;
}

} // namespace orvane::MCPTools
