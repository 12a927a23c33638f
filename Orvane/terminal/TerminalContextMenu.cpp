/*
 * Builds the right-click menu of a terminal pane and carries out what its items ask for. The
 * builder takes ready-made entries out of the pane menu by title, adds tmux, AI and notes items
 * where the pane and settings allow them, and leaves the larger actions to notifications. Selected
 * text bound for the notes goes out as such a notification and is picked up by an observer
 * installed once. The tmux items depend on key bindings read from the tmux command, whose key
 * names are turned into bytes and typed into the session.
 */
#include "terminal/TerminalContextMenu.h"

#include "foundation/AppSettings.h"
#include "ipc/OrvaneAppStateProvider.h"
#include "ipc/OrvaneIPCServer.h"
#include "notes/NotesStore.h"
#include "platform/OrvaneNotificationCenter.h"
#include "terminal/GhosttySession.h"
#include "workspace/PaneDrag.h"
#include "workspace/ProjectTab.h"

#include <glib.h>

#include <cctype>
#include <sstream>

namespace orvane {

namespace {

// Matches the exact title at one level only. The pointer leads into the vector passed in, so
// callers copy the entry or its perform function before that vector changes.
const PaneMenuEntry* findEntry(const std::vector<PaneMenuEntry>& entries, const std::string& title) {
    for (auto& e : entries)
        if (e.title == title) return &e;
    return nullptr;
}

} // namespace

std::vector<PaneMenuEntry> TerminalContextMenu::make(const Pane& pane) {
    using E = PaneMenuEntry;
    std::vector<E> out;
    auto& session = pane.session;
    out.push_back(E::action("Copy", true, pane.copy));
    out.push_back(E::action("Paste", true, pane.paste));

    // The bindings come from the tmux on this machine, so a session on an SSH host is left out:
    // its server may use other keys.
    if (session && session->tmuxSessionName && !session->sshHost) {
        auto bindings = queryTmuxBindings();
        // The items hold the session weakly, so an open menu does not keep a closed terminal
        // alive; choosing one then does nothing.
        std::weak_ptr<TerminalPane> weak = session;
        // tmux reads its prefix and then the split key, as if typed.
        auto typeKeys = [weak, bindings](std::string key) {
            return [weak, bindings, key] {
                if (auto s = std::dynamic_pointer_cast<GhosttySession>(weak.lock()))
                    s->sendInputRaw(tmuxKeyBytes(bindings.prefixKey) + tmuxKeyBytes(key));
            };
        };
        out.push_back(E::divider());
        // Disabled and without an action, this entry serves as a heading for the two tmux splits,
        // whose titles appear again below for the pane's own splits.
        out.push_back(E::action("tmux", false, {}));
        out.push_back(E::action("Split Vertically", true, typeKeys(bindings.splitHKey)));
        out.push_back(E::action("Split Horizontally", true, typeKeys(bindings.splitVKey)));
    }

    out.push_back(E::divider());
    if (auto* rename = findEntry(pane.paneMenu, "Rename Pane...")) out.push_back(*rename);
    // The pane menu's terminal splits are this menu's own two split items.
    if (auto* terminal = findEntry(pane.paneMenu, "Split with Terminal")) {
        if (auto* right = findEntry(terminal->entries, "Pane Right"))
            out.push_back(E::action("Split Vertically", true, right->perform));
        if (auto* below = findEntry(terminal->entries, "Pane Below"))
            out.push_back(E::action("Split Horizontally", true, below->perform));
    }
    auto tab = pane.tab.lock();
    UUID leaf = pane.leafID;
    std::weak_ptr<ProjectTab> weakTab = pane.tab;
    // The tab may change while the menu is open, so the leaf is looked up again on choosing. Focus
    // moves to it before the notification goes out.
    out.push_back(E::action("Break to New Tab", tab && tab->isSplit(), [weakTab, leaf] {
        auto t = weakTab.lock();
        if (!t || !t->splitRoot || !t->splitRoot->containsLeaf(leaf)) return;
        t->setFocusedLeafID(leaf);
        OrvaneNotificationCenter::shared().post(PaneNotifications::paneBreakRequested, leaf);
    }));
    out.push_back(E::action("Move to New Window", true, [weakTab, leaf] {
        auto t = weakTab.lock();
        if (!t || !t->splitRoot || !t->splitRoot->containsLeaf(leaf)) return;
        OrvaneNotificationCenter::shared().post(PaneNotifications::paneBreakRequested, leaf,
                                                JSONValue({{"window", true}}));
    }));
    for (auto* title : {"Split with Browser", "Split with Canvas"})
        if (auto* sub = findEntry(pane.paneMenu, title)) out.push_back(*sub);
    if (auto* close = findEntry(pane.paneMenu, "Close Pane")) out.push_back(*close);

    auto& settings = AppSettings::shared();
    bool analysis = settings.aiTerminalAnalysis(), assistant = settings.aiCommandAssistant();
    bool selected = pane.selectedText && !pane.selectedText->empty();
    if (pane.aiAvailable && (analysis || assistant)) {
        out.push_back(E::divider());
        std::optional<UUID> id;
        if (session) id = session->id;
        if (analysis && selected)
            out.push_back(E::action("Analyze Selection", true, [id, text = *pane.selectedText] {
                OrvaneNotificationCenter::shared().post("orvane.terminal.analyzeRequested",
                                                        id ? std::any(*id) : std::any(),
                                                        JSONValue({{"selectedText", text}}));
            }));
        if (assistant)
            out.push_back(E::action("AI Command Assistant", true, [id] {
                OrvaneNotificationCenter::shared().post("orvane.terminal.commandAssistantRequested",
                                                        id ? std::any(*id) : std::any());
            }));
    }
    if (selected && settings.enableNotes() && tab && tab->notesStore) {
        // The observer must exist before the item can be chosen, or the posted text would reach
        // nobody here.
        installNoteTaker();
        out.push_back(E::divider());
        out.push_back(E::action("Add to Notes", true, [weakTab, text = *pane.selectedText] {
            // When the tab has gone by now, the notification carries no tabID and the observer
            // drops it.
            JSONValue info = JSONValue::object();
            if (auto t = weakTab.lock()) info["tabID"] = t->id.uuidString();
            OrvaneNotificationCenter::shared().post("orvane.addNoteFromTerminal", text, info);
        }));
    }
    return out;
}

// The observer is kept for the life of the program. The static pointer guards against a second
// one, which would add the same note twice.
void TerminalContextMenu::installNoteTaker() {
    static OrvaneObservation* taker = nullptr;
    if (taker) return;
    // The note goes to the notes of the tab the text was selected in.
    taker = new OrvaneObservation("orvane.addNoteFromTerminal", [](const OrvaneNotification& n) {
        auto* text = std::any_cast<std::string>(&n.object);
        auto id = n.userInfo.contains("tabID") && n.userInfo["tabID"].is_string()
                      ? UUID::parse(n.userInfo["tabID"].get<std::string>())
                      : std::nullopt;
        if (!text || text->empty() || !id) return;
        for (auto& provider : OrvaneIPCServer::shared().allProviders())
            for (auto& tab : provider ? provider->tabsGetter() : std::vector<std::shared_ptr<ProjectTab>>{})
                if (tab && tab->id == *id)
                    if (auto store = std::dynamic_pointer_cast<NotesStore>(tab->notesStore)) {
                        if (auto failed = store->addNote(*text, {}, {}); !failed.empty())
                            g_warning("the selection was not added to the notes: %s", failed.c_str());
                        // Ends the search once a store has been tried, even if adding failed, so
                        // the note cannot land twice when two providers list the same tab.
                        return;
                    }
    });
}

namespace {

// Runs tmux without a shell and waits for it. A failed start or a nonzero exit gives an empty
// string, which the callers take as no answer. The argv pointers lead into args, so args must not
// change once they are collected.
std::string run(const std::string& tmux, std::vector<std::string> args) {
    args.insert(args.begin(), tmux);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    std::string text;
    if (g_spawn_sync(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &out,
                     nullptr, &status, nullptr) &&
        g_spawn_check_wait_status(status, nullptr) && out)
        text = out;
    g_free(out);
    return text;
}

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

} // namespace

TerminalContextMenu::TmuxSplitBindings TerminalContextMenu::queryTmuxBindings(const std::string& tmux) {
    TmuxSplitBindings b;
    if (auto prefix = trimmed(run(tmux, {"show-options", "-gv", "prefix"})); !prefix.empty()) b.prefixKey = prefix;
    // "bind-key -T prefix % split-window -h": the key is the word after the table.
    std::istringstream keys(run(tmux, {"list-keys", "-T", "prefix"}));
    // For "bind-key -T prefix % split-window -h" the table name is word 2, the key word 3 and the
    // command word 4; the scan from word 5 finds -h, so "%" becomes the side-by-side key.
    // Searching for the table name allows for flags before it. When several keys split the same
    // way, the last one listed wins.
    for (std::string line; std::getline(keys, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        std::size_t at = 0;
        while (at < w.size() && w[at] != "prefix") ++at;
        // The bounds test comes first, so a line without the table name, where at equals the word
        // count, is skipped before any word is read.
        if (at + 2 >= w.size() || w[at + 2] != "split-window") continue;
        bool sideBySide = false;
        for (std::size_t i = at + 3; i < w.size(); ++i)
            if (w[i] == "-h") sideBySide = true;
        (sideBySide ? b.splitHKey : b.splitVKey) = w[at + 1];
    }
    return b;
}

std::string TerminalContextMenu::tmuxKeyBytes(const std::string& name) {
    if (name.size() > 2 && (name.starts_with("C-") || name.starts_with("c-"))) {
        // Lower case first, so "C-B" and "C-b" agree: b is 98, and 98 - 96 gives byte 2.
        auto c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(name[2])));
        // Control of a letter and of `{|}~ is the character 96 below it; other names give nothing.
        if (c >= 96 && c < 128) return std::string(1, static_cast<char>(c - 96));
        return "";
    }
    // Quoting is peeled from both ends: \% becomes %, and "|" in double quotes becomes a bare bar.
    // A name made only of quoting characters ends up empty and is settled from the untouched name:
    // \" has two characters and gives its last, '"' has three and gives its middle one.
    std::string t = name;
    auto strip = [](char c) { return c == '\'' || c == '"' || c == '\\'; };
    while (!t.empty() && strip(t.front())) t.erase(t.begin());
    while (!t.empty() && strip(t.back())) t.pop_back();
    // An escaped or quoted quote or backslash ("\"" or '"') is that character itself.
    if (t.empty() && !name.empty()) t = name.size() >= 3 ? name.substr(1, 1) : name.substr(name.size() - 1);
    return t.empty() ? "" : t.substr(0, 1);
}

} // namespace orvane
