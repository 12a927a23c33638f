/*
 * Turns a live pane tree into a named template, keeps it as a JSON file and builds live panes from
 * it again. captureCurrentLayout copies the SplitNode tree into WorkspaceNodes; save writes them
 * with toJSON, load reads them with fromJSON, and toSplitNode makes new panes from them.
 * workspaces_ is the state between these steps: load refills it, save and remove update it along
 * with the disk, and toSplitNode looks templates up there by id. Working folders are stored
 * relative to the project and joined to whatever root is passed when the tree is built.
 */
#include "workspace/WorkspaceStore.h"

#include "AtomicFileWriter.h"
#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "JSONValue.h"
#include "workspace/SplitNode.h"
#include "workspace/TerminalPane.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>

namespace orvane {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// Deeper trees than any window can show are not read back.
constexpr int maxDepth = 64;

// Writes UTC in whole seconds, so a date loaded again lacks the fraction it had in memory.
std::string isoDate(Clock::time_point t) {
    std::time_t secs = Clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::optional<Clock::time_point> parseISODate(const std::string& text) {
    std::tm tm{};
    if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) return std::nullopt;
    // timegm reads the fields as UTC, matching gmtime_r above; mktime would shift them by the
    // local time zone.
    return Clock::from_time_t(timegm(&tm));
}

// A value of another type counts as missing, so callers need one fallback for both cases and get
// is not reached with a non-string.
std::optional<std::string> text(const JSONValue& v, const char* key) {
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// An empty optional leaves the key out instead of writing null; text gives nullopt for it on the
// way back.
void put(JSONValue& v, const char* key, const std::optional<std::string>& value) {
    if (value) v[key] = *value;
}

// These words are the file format: fromJSON compares against them, so changing one makes saved
// panes of that kind load as terminals.
std::string_view kindName(WorkspaceNode::Kind k) {
    switch (k) {
    case WorkspaceNode::Kind::split: return "split";
    case WorkspaceNode::Kind::terminal: return "terminal";
    case WorkspaceNode::Kind::web: return "web";
    case WorkspaceNode::Kind::canvas: return "canvas";
    }
    return "terminal";
}

std::shared_ptr<WorkspaceNode> capture(const SplitNode& live, const std::optional<UUID>& focused, const fs::path& root) {
    auto out = std::make_shared<WorkspaceNode>();
    if (auto* s = live.splitData()) {
        out->kind = WorkspaceNode::Kind::split;
        out->direction = s->direction;
        out->ratio = s->ratio;
        out->first = capture(*s->first, focused, root);
        out->second = capture(*s->second, focused, root);
        return out;
    }
    auto& leaf = *live.leafData();
    out->name = leaf.paneName;
    // With no focused leaf given the comparison is false, and no pane is marked.
    out->focus = focused == leaf.id;
    if (auto* web = leaf.content.webModel()) {
        out->kind = WorkspaceNode::Kind::web;
        out->url = web->currentURL;
    } else if (auto* canvas = leaf.content.canvasModel()) {
        out->kind = WorkspaceNode::Kind::canvas;
        out->filePath = canvas->filePath;
    } else if (auto* t = leaf.content.session()) {
        // kind is not set here because its default is already terminal.
        out->command = t->startupCommand;
        out->sshHost = t->sshHost;
        out->tmuxSessionName = t->tmuxSessionName;
        if (t->workingDirectory) {
            // Kept relative to the project, so the template still fits a moved checkout.
            auto rel = fs::path(*t->workingDirectory).lexically_relative(root);
            // With root /p, the folder /p/src gives "src" and /p itself gives ".", both kept. /q
            // gives "../q", which lies outside the project and is dropped; the pane then opens at
            // the root.
            if (!rel.empty() && *rel.begin() != "..") out->workingDirectory = rel.string();
        }
    }
    return out;
}

} // namespace

// The pointers lead into this tree and hold only as long as its nodes live. A pane returns just
// itself.
std::vector<const WorkspaceNode*> WorkspaceNode::allPanes() const {
    if (kind != Kind::split) return {this};
    std::vector<const WorkspaceNode*> out;
    for (auto* child : {first.get(), second.get()})
        if (child) {
            auto sub = child->allPanes();
            out.insert(out.end(), sub.begin(), sub.end());
        }
    return out;
}

JSONValue WorkspaceNode::toJSON() const {
    JSONValue v = {{"kind", kindName(kind)}};
    if (kind == Kind::split) {
        v["direction"] = toRaw(direction);
        v["ratio"] = ratio;
        if (first) v["first"] = first->toJSON();
        if (second) v["second"] = second->toJSON();
        return v;
    }
    put(v, "name", name);
    put(v, "command", command);
    put(v, "workingDirectory", workingDirectory);
    put(v, "sshHost", sshHost);
    put(v, "tmuxSessionName", tmuxSessionName);
    put(v, "url", url);
    put(v, "filePath", filePath);
    // Written only when true, as fromJSON takes a missing focus as false.
    if (focus) v["focus"] = true;
    return v;
}

std::shared_ptr<WorkspaceNode> WorkspaceNode::fromJSON(const JSONValue& v, int depth) {
    // The root has depth 0, so nodes down to depth 64 are read and one at 65 becomes null, which
    // bounds the recursion.
    if (!v.is_object() || depth > maxDepth) return nullptr;
    auto out = std::make_shared<WorkspaceNode>();
    auto kind = text(v, "kind").value_or("terminal");
    if (kind == "split") {
        out->kind = Kind::split;
        out->direction = splitDirectionFromRaw(text(v, "direction").value_or("")).value_or(SplitDirection::horizontal);
        // Keeps both sides visible: 0.01 becomes 0.05 and 0.99 becomes 0.95. A ratio that is no
        // number leaves the default 0.5.
        if (auto r = v.find("ratio"); r != v.end() && r->is_number()) out->ratio = std::clamp(r->get<double>(), 0.05, 0.95);
        out->first = v.contains("first") ? fromJSON(v["first"], depth + 1) : nullptr;
        out->second = v.contains("second") ? fromJSON(v["second"], depth + 1) : nullptr;
        // If one child is unreadable, the other takes the place of the split; if both are, the
        // result is null. A split returned from here therefore has two children, which toSplitNode
        // dereferences without a check.
        if (!out->first || !out->second) return out->first ? out->first : out->second;
        return out;
    }
    // An unknown kind opens as a terminal instead of losing the pane.
    out->kind = kind == "web" ? Kind::web : kind == "canvas" ? Kind::canvas : Kind::terminal;
    out->name = text(v, "name");
    out->command = text(v, "command");
    out->workingDirectory = text(v, "workingDirectory");
    out->sshHost = text(v, "sshHost");
    out->tmuxSessionName = text(v, "tmuxSessionName");
    out->url = text(v, "url");
    out->filePath = text(v, "filePath");
    out->focus = v.value("focus", false) == true;
    return out;
}

WorkspaceStore::WorkspaceStore(fs::path projectRoot) : folder_(std::move(projectRoot) / ".orvane" / "workspaces") {}

std::shared_ptr<WorkspaceStore> WorkspaceStore::shared(const fs::path& projectRoot) {
    // Weak pointers let a store die with its last user; the next call then makes a new one, whose
    // list is empty until load. The normalised key makes /p/./a and /p/a the same store.
    static std::map<fs::path, std::weak_ptr<WorkspaceStore>> stores;
    auto key = projectRoot.lexically_normal();
    if (auto s = stores[key].lock()) return s;
    auto s = std::make_shared<WorkspaceStore>(key);
    stores[key] = s;
    return s;
}

void WorkspaceStore::load() {
    workspaces_.clear();
    // With an error code, a folder that does not exist yet gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(folder_, ec)) {
        if (entry.path().extension() != ".json") continue;
        auto body = readWholeFile(entry.path(), 16 * 1024 * 1024);
        auto parsed = body ? parseJSON(*body) : std::nullopt;
        if (!parsed || !parsed->is_object()) continue;
        auto& v = *parsed;
        auto id = UUID::parse(text(v, "id").value_or(""));
        auto name = text(v, "name");
        auto tree = v.contains("tree") ? WorkspaceNode::fromJSON(v["tree"]) : nullptr;
        if (!id || !name || !tree) continue;
        StoredWorkspaceTemplate t;
        t.id = *id;
        t.name = *name;
        t.tree = tree;
        // Unlike id, name and tree, the dates may be missing or unreadable: createdAt falls back
        // to now, and updatedAt to createdAt.
        t.createdAt = parseISODate(text(v, "createdAt").value_or("")).value_or(Clock::now());
        t.updatedAt = parseISODate(text(v, "updatedAt").value_or("")).value_or(t.createdAt);
        workspaces_.push_back(std::move(t));
    }
    sort();
}

void WorkspaceStore::sort() {
    std::stable_sort(workspaces_.begin(), workspaces_.end(), [](auto& a, auto& b) {
        auto la = a.name, lb = b.name;
        // The unsigned char parameter matters: tolower is undefined for the negative values that
        // bytes of non-ASCII names can have as plain char.
        std::transform(la.begin(), la.end(), la.begin(), [](unsigned char c) { return std::tolower(c); });
        std::transform(lb.begin(), lb.end(), lb.begin(), [](unsigned char c) { return std::tolower(c); });
        if (la != lb) return la < lb;
        return a.createdAt < b.createdAt;
    });
}

StoredWorkspaceTemplate WorkspaceStore::captureCurrentLayout(const SplitNode& tree, const std::string& name,
                                                             const std::optional<UUID>& focusedLeaf,
                                                             const fs::path& root) {
    StoredWorkspaceTemplate t;
    // A new id for each capture, so capturing again under a used name replaces the old template in
    // save through its file name, not its id.
    t.id = UUID::random();
    t.name = name;
    t.createdAt = t.updatedAt = Clock::now();
    t.tree = capture(tree, focusedLeaf, root);
    return t;
}

// Different names can lead to the same file, as "a/b" and "a_b" both give a_b.json. save relies on
// this function to find such entries and drop them from the list.
fs::path WorkspaceStore::fileFor(const StoredWorkspaceTemplate& workspace) const {
    // The name is the user's text: it names one file in the folder and nothing else.
    std::string stem = workspace.name.empty() ? workspace.id.uuidString() : workspace.name;
    for (auto& c : stem)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    // Runs after the separators are replaced: "../x" is ".._x" by now and becomes "_.._x". The
    // prefix also keeps templates from being hidden files.
    if (stem.starts_with(".")) stem.insert(0, "_");
    if (stem.size() > 200) stem.resize(200);
    return folder_ / (stem + ".json");
}

// Works on its own copy, so the caller's updatedAt does not change. An empty result means success;
// if the write fails, the list stays as it was.
std::optional<std::string> WorkspaceStore::save(StoredWorkspaceTemplate workspace) {
    workspace.updatedAt = Clock::now();
    JSONValue v = {{"id", workspace.id.uuidString()},
                   {"name", workspace.name},
                   {"createdAt", isoDate(workspace.createdAt)},
                   {"updatedAt", isoDate(workspace.updatedAt)},
                   {"tree", workspace.tree ? workspace.tree->toJSON() : JSONValue::object()}};
    std::error_code ec;
    fs::create_directories(folder_, ec);
    auto file = fileFor(workspace);
    auto written = AtomicFileWriter::write(file, v.dump(2) + "\n");
    if (!written) return describe(written.error());
    // One file per name: a template it replaced on disk leaves the list too.
    std::erase_if(workspaces_, [&](auto& t) { return t.id == workspace.id || fileFor(t) == file; });
    workspaces_.push_back(std::move(workspace));
    sort();
    return std::nullopt;
}

void WorkspaceStore::remove(const UUID& id) {
    auto it = std::find_if(workspaces_.begin(), workspaces_.end(), [&](auto& t) { return t.id == id; });
    if (it == workspaces_.end()) return;
    std::error_code ec;
    // The path is worked out from *it, so this has to come before the erase. A file that is
    // already gone is no error here, and the entry leaves the list either way.
    fs::remove(fileFor(*it), ec);
    workspaces_.erase(it);
}

std::pair<std::optional<SplitNode>, std::optional<UUID>>
WorkspaceStore::toSplitNode(const WorkspaceTemplate& workspace, const fs::path& root,
                            const std::function<std::shared_ptr<WebBrowserViewModel>(std::optional<std::string>)>& makeWebPane,
                            int maxWebPanes) {
    // Only the id of the argument is used; the tree comes from the list. A template that was
    // neither loaded nor saved in this store gives two empty results.
    auto it = std::find_if(workspaces_.begin(), workspaces_.end(), [&](auto& t) { return t.id == workspace.id; });
    if (it == workspaces_.end() || !it->tree) return {std::nullopt, std::nullopt};
    std::optional<UUID> focus;
    // One budget for the whole tree, counted down as web panes are built: with a limit of 1 and
    // two web nodes, one of them becomes a terminal.
    int webBudget = maxWebPanes;
    std::function<SplitNode(const WorkspaceNode&)> build = [&](const WorkspaceNode& n) -> SplitNode {
        if (n.kind == WorkspaceNode::Kind::split)
            return SplitNode::split(n.direction, n.ratio, build(*n.first), build(*n.second));
        std::optional<SplitNode> leaf;
        // An empty makeWebPane is allowed and turns web nodes into terminals.
        if (n.kind == WorkspaceNode::Kind::web && webBudget > 0 && makeWebPane) {
            --webBudget;
            leaf = SplitNode::leaf(SplitNode::PaneContent::web(makeWebPane(n.url)), n.name);
        } else {
            // Past the web budget, and for drawings, the pane opens as a terminal in the project.
            auto session = TerminalPane::make();
            auto folder = root;
            if (n.workingDirectory) {
                // Normalised before the check, so that "src/../../x" shows itself as "../x" and
                // falls back to the root. Absolute paths are refused as well, because joining one
                // with / would discard root.
                auto rel = fs::path(*n.workingDirectory).lexically_normal();
                if (!rel.is_absolute() && !rel.empty() && *rel.begin() != "..") folder = root / rel;
            }
            session->workingDirectory = folder.lexically_normal().string();
            session->startupCommand = n.command;
            session->tmuxSessionName = n.tmuxSessionName;
            leaf = SplitNode::leaf(SplitNode::PaneContent::terminal(session), n.name);
        }
        // The first leaf built takes the focus for the time being, and a marked one overrides it.
        // Built in the order A, B (marked), C, the focus goes to A, then B, and C leaves it there.
        if (n.focus || !focus) focus = leaf->nodeID();
        return *leaf;
    };
    // Building sets focus as a side effect, so it has to finish before the pair is made.
    auto tree = build(*it->tree);
    return {std::move(tree), focus};
}

} // namespace orvane
