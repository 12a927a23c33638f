/*
 * Turns in-process notifications into named events with JSON parameters and hands them to an
 * outlet. startObserving stores the outlet and registers the handlers; a handler gathers
 * parameters, chooses a window and calls emit, which builds the IPCEvent and broadcasts it. A
 * value that is missing or of the wrong type is left out of the event. The handlers use this
 * object and its outlet when a notification arrives, so the outlet is stored before they are
 * registered, and stopObserving ends their work.
 */
#include "foundation/OrvaneEventBus.h"


namespace orvane {

namespace {

// An identifier passed as the notification's object.
std::optional<UUID> objectID(const OrvaneNotification& n) {
    // The pointer form of any_cast gives null for an empty object or another type, where the
    // reference form would throw.
    if (const auto* id = std::any_cast<UUID>(&n.object)) return *id;
    return std::nullopt;
}

// User information is JSON, so identifiers travel there as their canonical text.
std::optional<UUID> infoID(const OrvaneNotification& n, const char* key) {
    if (!n.userInfo.is_object()) return std::nullopt;
    auto it = n.userInfo.find(key);
    if (it == n.userInfo.end() || !it->is_string()) return std::nullopt;
    return UUID::parse(it->get_ref<const std::string&>());
}

// Gives none for a missing key or a value that is not text; numbers are not converted.
std::optional<std::string> infoString(const OrvaneNotification& n, const char* key) {
    if (!n.userInfo.is_object()) return std::nullopt;
    auto it = n.userInfo.find(key);
    if (it == n.userInfo.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> infoInteger(const OrvaneNotification& n, const char* key) {
    if (!n.userInfo.is_object()) return std::nullopt;
    auto it = n.userInfo.find(key);
    if (it == n.userInfo.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

// Without an identifier the key is left out, so receivers must treat it as optional and will not
// see null.
void putID(JSONValue& params, const char* key, const std::optional<UUID>& id) {
    if (id) params[key] = id->uuidString();
}

void putString(JSONValue& params, const char* key, const std::optional<std::string>& value) {
    if (value) params[key] = *value;
}

} // namespace

// Created on first use and never deleted, so handlers that captured it stay valid while the
// process shuts down.
OrvaneEventBus& OrvaneEventBus::shared() {
    static OrvaneEventBus* instance = new OrvaneEventBus();
    return *instance;
}

// The token is kept because stopObserving needs it to remove the handler again.
void OrvaneEventBus::observe(const std::string& name, Handler handler) {
    observers_.push_back(OrvaneNotificationCenter::shared().addObserver(name, std::move(handler)));
}

// Clearing the tokens makes a second call do nothing. The outlet stays set, so emit can still
// broadcast.
void OrvaneEventBus::stopObserving() {
    for (auto token : observers_)
        OrvaneNotificationCenter::shared().removeObserver(token);
    observers_.clear();
}

// Gives none when the outlet has no lookup for tabs, just as when the lookup finds no window.
std::optional<UUID> OrvaneEventBus::windowID(const UUID& owningTab) const {
    return outlet_.windowOfTab ? outlet_.windowOfTab(owningTab) : std::nullopt;
}

std::optional<UUID> OrvaneEventBus::keyWindow() const {
    return outlet_.keyWindow ? outlet_.keyWindow() : std::nullopt;
}

// The task's own id is the notification's object, while the other fields come from its user
// information. If none of them is present the result is an empty object.
JSONValue OrvaneEventBus::taskParams(const OrvaneNotification& n) {
    JSONValue p = JSONValue::object();
    putID(p, "id", objectID(n));
    putID(p, "project_id", infoID(n, "projectID"));
    putString(p, "kind", infoString(n, "kind"));
    putID(p, "tab_id", infoID(n, "tabID"));
    return p;
}

// The window is added before the check for empty parameters, and replaces a "windowID" already
// there. So "pane.closed" carries just the window when there is a key window, and leaves params
// unset when there is none.
void OrvaneEventBus::emit(const std::string& event, JSONValue params, const std::optional<UUID>& windowID) {
    if (windowID) params["windowID"] = windowID->uuidString();
    IPCEvent e;
    e.method = event;
    if (!params.empty()) e.params = std::move(params);
    if (outlet_.broadcast) outlet_.broadcast(e);
}

// Call stopObserving before calling this again: observers are added, not replaced, and each
// notification would otherwise be broadcast twice.
void OrvaneEventBus::startObserving(Outlet outlet) {
    outlet_ = std::move(outlet);
    auto empty = [] { return JSONValue::object(); };
    // The window that holds the tab named by the object, else the key window.
    auto owningWindow = [this](const std::optional<UUID>& tab) {
        // A tab that no window claims falls through to the key window, as a missing tab does.
        if (tab)
            if (auto id = windowID(*tab)) return id;
        return keyWindow();
    };

    // Tabs are announced by their window once they exist (a request may be refused or cancelled).
    observe("orvane.project.created", [=, this](const OrvaneNotification& n) {
        JSONValue p = empty();
        putID(p, "id", objectID(n));
        putString(p, "name", infoString(n, "name"));
        emit("project.created", std::move(p), keyWindow());
    });
    observe("orvane.project.removed", [=, this](const OrvaneNotification& n) {
        JSONValue p = empty();
        putID(p, "id", objectID(n));
        emit("project.removed", std::move(p), keyWindow());
    });
    observe("orvane.task.created",
            [=, this](const OrvaneNotification& n) { emit("task.created", taskParams(n), keyWindow()); });
    observe("orvane.task.opened", [=, this](const OrvaneNotification& n) {
        // The window named in the notification goes first, since the task may open in one that is
        // not key; a missing or malformed identifier falls back to the key window.
        auto window = infoID(n, "windowID");
        emit("task.opened", taskParams(n), window ? window : keyWindow());
    });
    observe("orvane.task.closed",
            [=, this](const OrvaneNotification& n) { emit("task.closed", taskParams(n), keyWindow()); });
    observe("orvane.task.deleted",
            [=, this](const OrvaneNotification& n) { emit("task.deleted", taskParams(n), keyWindow()); });
    // The direction comes from which notification arrived; its contents are not read.
    observe("orvane.toggleSplitVertical", [=, this](const OrvaneNotification&) {
        emit("pane.created", JSONValue{{"direction", "vertical"}}, keyWindow());
    });
    observe("orvane.toggleSplitHorizontal", [=, this](const OrvaneNotification&) {
        emit("pane.created", JSONValue{{"direction", "horizontal"}}, keyWindow());
    });
    observe("orvane.closeSplitPane",
            [=, this](const OrvaneNotification&) { emit("pane.closed", empty(), keyWindow()); });
    // The object is the tab, used both as a parameter and to find the window, so the event names
    // the tab's window even when another one is key.
    observe("orvane.requestCloseWebPane", [=, this](const OrvaneNotification& n) {
        JSONValue p = empty();
        putID(p, "tabID", objectID(n));
        putID(p, "leafID", infoID(n, "leafID"));
        emit("pane.close-requested", std::move(p), owningWindow(objectID(n)));
    });
    observe("orvane.extractWebPaneToTab", [=, this](const OrvaneNotification& n) {
        JSONValue p = empty();
        putID(p, "tabID", objectID(n));
        putID(p, "leafID", infoID(n, "leafID"));
        emit("pane.extracted", std::move(p), owningWindow(objectID(n)));
    });
    // The window is looked up from the source tab, not from the target it merges into.
    observe("orvane.mergeWebTabIntoTab", [=, this](const OrvaneNotification& n) {
        JSONValue p = empty();
        putID(p, "sourceTabID", objectID(n));
        putID(p, "targetTabID", infoID(n, "targetTabID"));
        emit("pane.merged", std::move(p), owningWindow(objectID(n)));
    });
    observe("orvane.editorSetMode", [=, this](const OrvaneNotification& n) {
        JSONValue p = empty();
        putString(p, "mode", infoString(n, "mode"));
        emit("editor.mode-changed", std::move(p), keyWindow());
    });
    // The directory arrives under "pwd" and leaves under "path". The event does not say which
    // terminal changed, and its window is the key window.
    observe("orvane.ghostty.pwdChanged", [=, this](const OrvaneNotification& n) {
        JSONValue p = empty();
        putString(p, "path", infoString(n, "pwd"));
        emit("terminal.cwd-changed", std::move(p), keyWindow());
    });
    observe("orvane.shellDidExit", [=, this](const OrvaneNotification& n) {
        JSONValue p = empty();
        putID(p, "sessionID", infoID(n, "sessionID"));
        emit("terminal.shell-exited", std::move(p), keyWindow());
    });
}

} // namespace orvane
