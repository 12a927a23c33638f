/*
 * Takes a snapshot of a live pane tree as saved nodes, writes and reads those nodes as JSON, and
 * answers questions about their leaves. Trees are handled recursively, and leaf queries go through
 * one shared walk. Nodes may be shared between trees, so stripping web addresses builds new nodes
 * instead of changing existing ones. The older browser tree has its own reader and writer and is
 * converted into the common node type with a profile supplied by the caller.
 */
#include "workspace/SavedSplitNode.h"

#include "workspace/JSONWriter.h"

#include "browser/WebBrowserProfile.h"
#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "workspace/ProjectTab.h"
#include "workspace/SplitNode.h"
#include "workspace/TerminalPane.h"

namespace orvane {

namespace {
bool samePtr(const SavedSplitNodePtr& a, const SavedSplitNodePtr& b) {
    return SavedSplitNodeEq::same(a, b);
}

// raw must hold a value, so callers test it first. The last dereference relies on fail throwing
// for an unknown name.
SplitDirection readDirection(const RecordReader& r, const char* key, std::optional<std::string> raw) {
    auto d = splitDirectionFromRaw(*raw);
    if (!d) r.fail(key, "unknown split direction");
    return *d;
}
} // namespace

// Children are compared through samePtr, so a subtree shared by both sides is accepted without
// being walked, while separate copies are compared field by field. Ratios must match exactly, with
// no tolerance.
bool SavedSplitNode::operator==(const SavedSplitNode& o) const {
    return isLeaf == o.isLeaf && direction == o.direction && ratio == o.ratio && samePtr(first, o.first) &&
           samePtr(second, o.second) && paneName == o.paneName && tmuxSessionName == o.tmuxSessionName &&
           sessionID == o.sessionID && paneKind == o.paneKind && webURL == o.webURL &&
           webProfileID == o.webProfileID && canvasFilePath == o.canvasFilePath && agentID == o.agentID &&
           agentSessionID == o.agentSessionID && workingDirectory == o.workingDirectory &&
           scrollbackFile == o.scrollbackFile && mulvoSessionName == o.mulvoSessionName &&
           mulvoTerminalID == o.mulvoTerminalID && mulvoOnTabHost == o.mulvoOnTabHost &&
           coreTerminal == o.coreTerminal;
}

// Builds a fresh tree from the live one. A leaf is tried as web, then canvas, then terminal
// session, and each kind fills only its own fields. scrollbackFile is left empty here.
SavedSplitNodePtr SavedSplitNode::from(const SplitNode& live) {
    auto out = std::make_shared<SavedSplitNode>();
    if (auto* s = live.splitData()) {
        out->isLeaf = false;
        out->direction = s->direction;
        out->ratio = s->ratio;
        out->first = from(*s->first);
        out->second = from(*s->second);
        return out;
    }
    auto& leaf = *live.leafData();
    out->paneName = leaf.paneName;
    if (auto* web = leaf.content.webModel()) {
        out->paneKind = "web";
        out->webURL = web->currentURL;
        out->webProfileID = web->profileID();
        return out;
    }
    if (auto* canvas = leaf.content.canvasModel()) {
        out->paneKind = "canvas";
        out->canvasFilePath = canvas->filePath;
        return out;
    }
    auto* s = leaf.content.session();
    // A leaf with no content of a known kind still keeps its place in the tree, with just its pane
    // name.
    if (!s) return out;
    out->tmuxSessionName = s->tmuxSessionName;
    out->sessionID = s->id;
    auto tab = s->parentTab.lock();
    const auto& core = s->coreTerminalAddress;
    // A slash in the address marks a remote core terminal, the same test hasRemoteCoreTerminal
    // applies later. The address is then stored alone, without the mulvo fields, and this case
    // comes first so that it holds for SSH tabs too.
    if (core && core->find('/') != std::string::npos) {
        out->coreTerminal = core;
    } else if ((!tab || !tab->sshConnection) && !s->sshHost) {
        out->coreTerminal = core;
        out->mulvoSessionName = s->mulvoSessionName;
        if (s->mulvoSessionName) out->mulvoTerminalID = s->mulvoTerminalID;
    } else if (tab && tab->isScratch && tab->sshConnection && s->mulvoSessionName) {
        out->mulvoSessionName = s->mulvoSessionName;
        out->mulvoTerminalID = s->mulvoTerminalID;
        out->mulvoOnTabHost = true;
    }
    // A run that can be resumed now wins. Otherwise the run this session was restored with is
    // carried over, so saving again before the agent is detected doesn't lose it; once the child
    // has exited it is dropped.
    if (auto run = s->resumableAgentRun()) {
        out->agentID = run->agentID;
        out->agentSessionID = run->sessionID;
    } else if (!s->childExited() && s->restoredAgentRun) {
        out->agentID = s->restoredAgentRun->agentID;
        out->agentSessionID = s->restoredAgentRun->sessionID;
    }
    // The directory is left out for a session with its own SSH host or launch command. A session
    // in an SSH tab that has neither still stores it.
    if (!s->sshHost && !s->launchCommand) out->workingDirectory = s->workingDirectory;
    return out;
}

// Visits leaves depth first, first before second, which gives callers a stable order. Missing
// children are skipped, and fn has no way to end the walk early.
void SavedSplitNode::forEachLeaf(const std::function<void(const SavedSplitNode&)>& fn) const {
    if (isLeaf) {
        fn(*this);
        return;
    }
    if (first) first->forEachLeaf(fn);
    if (second) second->forEachLeaf(fn);
}

bool SavedSplitNode::isPrivateWebLeaf() const {
    return isLeaf && paneKind == "web" && webProfileID == WebBrowserProfile::privateProfileID();
}

std::optional<std::string> SavedSplitNode::firstNonPrivateWebURL() const {
    std::optional<std::string> found;
    forEachLeaf([&](const SavedSplitNode& n) {
        // The walk can't stop, so the test on found keeps the earliest match from being
        // overwritten by later leaves.
        if (!found && n.paneKind == "web" && !n.isPrivateWebLeaf() && n.webURL) found = n.webURL;
    });
    return found;
}

int SavedSplitNode::webLeafCount() const {
    int count = 0;
    forEachLeaf([&](const SavedSplitNode& n) { count += n.paneKind == "web" ? 1 : 0; });
    return count;
}

// Splits themselves are not counted: a split holding one leaf and another split of two leaves
// gives 3.
int SavedSplitNode::leafCount() const {
    int count = 0;
    forEachLeaf([&](const SavedSplitNode&) { ++count; });
    return count;
}

bool SavedSplitNode::hasPrivateWebURL() const {
    bool found = false;
    // The test is whether webURL holds a value, not what the text is; a private leaf whose address
    // was already reset doesn't count.
    forEachLeaf([&](const SavedSplitNode& n) { found = found || (n.isPrivateWebLeaf() && n.webURL); });
    return found;
}

bool SavedSplitNode::hasRemoteCoreTerminal() const {
    bool found = false;
    forEachLeaf([&](const SavedSplitNode& n) {
        found = found || (n.coreTerminal && n.coreTerminal->find('/') != std::string::npos);
    });
    return found;
}

SavedSplitNodePtr
SavedSplitNode::withoutWebURLs(const std::function<bool(const SavedSplitNode&)>& where) const {
    // The copy still points at the original children, so each one is replaced by its own rebuilt
    // copy. The original tree stays untouched, and where is asked about the original leaf. Leaves
    // that keep their address are copied as well.
    auto out = std::make_shared<SavedSplitNode>(*this);
    if (first) out->first = first->withoutWebURLs(where);
    if (second) out->second = second->withoutWebURLs(where);
    if (isLeaf && where(*this)) out->webURL.reset();
    return out;
}

SavedSplitNodePtr SavedSplitNode::withoutWebURLs() const {
    return withoutWebURLs([](const SavedSplitNode&) { return true; });
}

SavedSplitNodePtr SavedSplitNode::withoutPrivateWebURLs(const SavedSplitNodePtr& tree) {
    // The null test must come first. Returning the same pointer when nothing needs stripping
    // spares the copy and lets later comparisons succeed on identity alone.
    if (!tree || !tree->hasPrivateWebURL()) return tree;
    return tree->withoutWebURLs([](const SavedSplitNode& n) { return n.isPrivateWebLeaf(); });
}

// Appends this node and its subtree to the caller's writer. A missing child gets no key at all,
// which fromJSON reads back as a null pointer. Key names must stay in step with fromJSON.
void SavedSplitNode::write(JSONWriter& w) const {
    w.beginObject();
    w.field("isLeaf", isLeaf);
    if (direction) w.field("direction", toRaw(*direction));
    w.field("ratio", ratio);
    if (first) {
        w.key("first");
        first->write(w);
    }
    if (second) {
        w.key("second");
        second->write(w);
    }
    w.field("paneName", paneName);
    w.field("tmuxSessionName", tmuxSessionName);
    w.field("sessionID", sessionID);
    w.field("paneKind", paneKind);
    w.field("webURL", webURL);
    w.field("webProfileID", webProfileID);
    w.field("canvasFilePath", canvasFilePath);
    w.field("agentID", agentID);
    w.field("agentSessionID", agentSessionID);
    w.field("workingDirectory", workingDirectory);
    w.field("scrollbackFile", scrollbackFile);
    w.field("mulvoSessionName", mulvoSessionName);
    w.field("mulvoTerminalID", mulvoTerminalID);
    w.field("mulvoOnTabHost", mulvoOnTabHost);
    w.field("coreTerminal", coreTerminal);
    w.endObject();
}

OrderedJSON SavedSplitNode::toJSON() const {
    std::string out;
    JSONWriter w(out);
    write(w);
    return OrderedJSON::parse(out);
}

// Only isLeaf is required. A split isn't refused for lacking a child, so code that walks the
// result has to test first and second for null. A failure in a nested node propagates and abandons
// the whole tree.
SavedSplitNodePtr SavedSplitNode::fromJSON(const nlohmann::json& value) {
    RecordReader r(value, "SavedSplitNode");
    auto out = std::make_shared<SavedSplitNode>();
    out->isLeaf = r.requiredFlag("isLeaf");
    if (auto d = r.string("direction")) out->direction = readDirection(r, "direction", d);
    out->ratio = r.number("ratio");
    if (auto* f = r.raw("first")) out->first = fromJSON(*f);
    if (auto* s = r.raw("second")) out->second = fromJSON(*s);
    out->paneName = r.string("paneName");
    out->tmuxSessionName = r.string("tmuxSessionName");
    out->sessionID = r.uuid("sessionID");
    out->paneKind = r.string("paneKind");
    out->webURL = r.string("webURL");
    out->webProfileID = r.uuid("webProfileID");
    out->canvasFilePath = r.string("canvasFilePath");
    out->agentID = r.string("agentID");
    out->agentSessionID = r.string("agentSessionID");
    out->workingDirectory = r.string("workingDirectory");
    out->scrollbackFile = r.string("scrollbackFile");
    out->mulvoSessionName = r.string("mulvoSessionName");
    out->mulvoTerminalID = r.string("mulvoTerminalID");
    out->mulvoOnTabHost = r.flag("mulvoOnTabHost");
    out->coreTerminal = r.string("coreTerminal");
    return out;
}

// Compares by value all the way down; a null child equals only another null child.
bool SavedBrowserSplitNode::operator==(const SavedBrowserSplitNode& o) const {
    auto same = [](const SavedBrowserSplitNodePtr& a, const SavedBrowserSplitNodePtr& b) {
        return (!a || !b) ? (!a && !b) : *a == *b;
    };
    return isLeaf == o.isLeaf && direction == o.direction && ratio == o.ratio && same(first, o.first) &&
           same(second, o.second) && paneName == o.paneName && url == o.url;
}

// The old form stored no pane kind or profile, so each leaf becomes a web pane and all of them get
// the one profileID. A split with two URLs yields a split with two web leaves; a pane name on the
// split itself is not carried over.
SavedSplitNodePtr SavedBrowserSplitNode::asSplitNode(const UUID& profileID) const {
    auto out = std::make_shared<SavedSplitNode>();
    out->isLeaf = isLeaf;
    if (isLeaf) {
        out->paneName = paneName;
        out->paneKind = "web";
        out->webURL = url;
        out->webProfileID = profileID;
        return out;
    }
    out->direction = direction;
    out->ratio = ratio;
    if (first) out->first = first->asSplitNode(profileID);
    if (second) out->second = second->asSplitNode(profileID);
    return out;
}

void SavedBrowserSplitNode::write(JSONWriter& w) const {
    w.beginObject();
    w.field("isLeaf", isLeaf);
    if (direction) w.field("direction", toRaw(*direction));
    w.field("ratio", ratio);
    if (first) {
        w.key("first");
        first->write(w);
    }
    if (second) {
        w.key("second");
        second->write(w);
    }
    w.field("paneName", paneName);
    w.field("url", url);
    w.endObject();
}

OrderedJSON SavedBrowserSplitNode::toJSON() const {
    std::string out;
    JSONWriter w(out);
    write(w);
    return OrderedJSON::parse(out);
}

// Follows the same rules as the reader of the common node: isLeaf is required, an unknown
// direction fails, and missing children stay null.
SavedBrowserSplitNodePtr SavedBrowserSplitNode::fromJSON(const nlohmann::json& value) {
    RecordReader r(value, "SavedBrowserSplitNode");
    auto out = std::make_shared<SavedBrowserSplitNode>();
    out->isLeaf = r.requiredFlag("isLeaf");
    if (auto d = r.string("direction")) out->direction = readDirection(r, "direction", d);
    out->ratio = r.number("ratio");
    if (auto* f = r.raw("first")) out->first = fromJSON(*f);
    if (auto* s = r.raw("second")) out->second = fromJSON(*s);
    out->paneName = r.string("paneName");
    out->url = r.string("url");
    return out;
}

} // namespace orvane
