/*
 * Walks and edits the pane tree by recursion, with a leaf or a split at each node. Most edits go
 * through a few helpers: mapLeaves swaps leaves in place, filterLeaves drops them and closes the
 * gaps, and rebuilt puts new children under a split that keeps its ID, direction and ratio. A
 * leaf's ID belongs to its place in the tree, so changing, renaming or swapping what it shows
 * leaves the ID alone. Edits given an unknown ID return an equal tree instead of failing. The end
 * of the code turns pointer positions and raw values into drop zones and presets, and builds even
 * chains.
 */
#include "workspace/SplitNode.h"

#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "workspace/TerminalPane.h"

#include <algorithm>
#include <functional>

namespace orvane {

using Node = SplitNode;

// Null when the pane shows another kind of content. The raw pointer does not keep the pane alive;
// sessionPtr does, for callers that hold on to it.
TerminalPane* Node::PaneContent::session() const {
    auto* p = std::get_if<std::shared_ptr<TerminalPane>>(&model);
    return p ? p->get() : nullptr;
}
WebBrowserViewModel* Node::PaneContent::webModel() const {
    auto* p = std::get_if<std::shared_ptr<WebBrowserViewModel>>(&model);
    return p ? p->get() : nullptr;
}
CanvasViewModel* Node::PaneContent::canvasModel() const {
    auto* p = std::get_if<std::shared_ptr<CanvasViewModel>>(&model);
    return p ? p->get() : nullptr;
}
std::shared_ptr<TerminalPane> Node::PaneContent::sessionPtr() const {
    auto* p = std::get_if<std::shared_ptr<TerminalPane>>(&model);
    return p ? *p : nullptr;
}
std::shared_ptr<WebBrowserViewModel> Node::PaneContent::webPtr() const {
    auto* p = std::get_if<std::shared_ptr<WebBrowserViewModel>>(&model);
    return p ? *p : nullptr;
}
std::shared_ptr<CanvasViewModel> Node::PaneContent::canvasPtr() const {
    auto* p = std::get_if<std::shared_ptr<CanvasViewModel>>(&model);
    return p ? *p : nullptr;
}
bool Node::PaneContent::sameModel(const PaneContent& other) const {
    // Must come first: std::get below throws when the two variants hold different kinds. After it
    // only identity counts, so two models with equal contents are still different.
    if (model.index() != other.model.index()) return false;
    return std::visit(
        [&](const auto& mine) {
            using P = std::decay_t<decltype(mine)>;
            return mine.get() == std::get<P>(other.model).get();
        },
        model);
}

Node Node::leaf(PaneContent content, std::optional<std::string> name, UUID id) {
    return Node{LeafData{id, std::move(content), std::move(name)}};
}

// The children are moved into shared const nodes, so later trees can point at the same subtrees
// without copying them.
Node Node::split(SplitDirection direction, double ratio, Node first, Node second, UUID id) {
    return Node{SplitData{id, direction, ratio, std::make_shared<const Node>(std::move(first)),
                          std::make_shared<const Node>(std::move(second))}};
}

const UUID& Node::nodeID() const {
    if (auto* l = leafData()) return l->id;
    // A node that is not a leaf is a split, so the pointer needs no null check here or in the
    // walks below.
    return splitData()->id;
}

namespace {

void collect(const Node& n, std::vector<Node::LeafData>& out) {
    if (auto* l = n.leafData()) {
        out.push_back(*l);
        return;
    }
    auto* s = n.splitData();
    collect(*s->first, out);
    collect(*s->second, out);
}

// Passes the same callable down both sides, so a lambda that counts or collects keeps one running
// state.
template <typename F> void eachLeaf(const Node& n, F&& f) {
    if (auto* l = n.leafData()) {
        f(*l);
        return;
    }
    eachLeaf(*n.splitData()->first, f);
    eachLeaf(*n.splitData()->second, f);
}

// Keeping the split's ID lets callers go on addressing the same split, for instance through
// updatingRatio, after an edit below it.
Node rebuilt(const Node::SplitData& s, Node first, Node second) {
    return Node{Node::SplitData{s.id, s.direction, s.ratio, std::make_shared<const Node>(std::move(first)),
                                std::make_shared<const Node>(std::move(second))}};
}

// Rebuilds the tree leaf by leaf; a leaf mapper answers the new leaf node.
Node mapLeaves(const Node& n, const std::function<Node(const Node::LeafData&)>& f) {
    if (auto* l = n.leafData()) return f(*l);
    auto* s = n.splitData();
    // First before second: the mapper may count leaves in order.
    auto first = mapLeaves(*s->first, f);
    auto second = mapLeaves(*s->second, f);
    return rebuilt(*s, std::move(first), std::move(second));
}

// A split that loses one side vanishes, and the other side takes its place with its own ID and
// ratio. Losing both sides gives nullopt, which travels up until a surviving sibling is found or
// the whole tree is gone.
std::optional<Node> filterLeaves(const Node& n, const std::function<bool(const Node::LeafData&)>& keep) {
    if (auto* l = n.leafData()) {
        if (keep(*l)) return n;
        return std::nullopt;
    }
    auto* s = n.splitData();
    auto a = filterLeaves(*s->first, keep);
    auto b = filterLeaves(*s->second, keep);
    if (a && b) return rebuilt(*s, std::move(*a), std::move(*b));
    if (a) return a;
    if (b) return b;
    return std::nullopt;
}

} // namespace

std::vector<Node::LeafData> Node::allLeaves() const {
    std::vector<LeafData> out;
    collect(*this, out);
    return out;
}

std::vector<std::shared_ptr<TerminalPane>> Node::allSessions() const {
    std::vector<std::shared_ptr<TerminalPane>> out;
    eachLeaf(*this, [&](const LeafData& l) {
        // Panes of another kind, and terminal panes with an empty pointer, are left out, so the
        // list can be shorter than allLeaves.
        if (auto s = l.content.sessionPtr()) out.push_back(std::move(s));
    });
    return out;
}

int Node::leafCount() const {
    if (isLeaf()) return 1;
    return splitData()->first->leafCount() + splitData()->second->leafCount();
}

int Node::webLeafCount() const {
    int n = 0;
    eachLeaf(*this, [&](const LeafData& l) { n += l.content.webModel() ? 1 : 0; });
    return n;
}

int Node::canvasLeafCount() const {
    int n = 0;
    eachLeaf(*this, [&](const LeafData& l) { n += l.content.canvasModel() ? 1 : 0; });
    return n;
}

bool Node::containsLeaf(const UUID& id) const {
    return findLeaf(id).has_value();
}

// Only leaf IDs match. The ID of a split gives nullopt, and containsLeaf is then false.
std::optional<Node::LeafData> Node::findLeaf(const UUID& id) const {
    if (auto* l = leafData()) return l->id == id ? std::optional<LeafData>(*l) : std::nullopt;
    if (auto f = splitData()->first->findLeaf(id)) return f;
    return splitData()->second->findLeaf(id);
}

// Finds the split that directly holds the given node, which may be a leaf or another split. In A |
// (B / C), asking for B gives the inner split and asking for the inner split gives the root. The
// root itself has no parent, so it gives nullopt, as does an unknown ID.
std::optional<UUID> Node::splitID(const UUID& above) const {
    auto* s = splitData();
    if (!s) return std::nullopt;
    if (s->first->nodeID() == above || s->second->nodeID() == above) return s->id;
    if (auto f = s->first->splitID(above)) return f;
    return s->second->splitID(above);
}

std::optional<Node::LeafData> Node::nextLeaf(const UUID& after) const {
    auto leaves = allLeaves();
    if (leaves.empty()) return std::nullopt;
    // Wraps at the end: after index 2 of 3 leaves comes (2 + 1) % 3 = 0. A lone leaf is its own
    // successor, and an unknown ID falls out of the loop to the first leaf.
    for (std::size_t i = 0; i < leaves.size(); ++i)
        if (leaves[i].id == after) return leaves[(i + 1) % leaves.size()];
    return leaves.front();
}

std::optional<Node::LeafData> Node::previousLeaf(const UUID& before) const {
    auto leaves = allLeaves();
    if (leaves.empty()) return std::nullopt;
    for (std::size_t i = 0; i < leaves.size(); ++i)
        if (leaves[i].id == before) return leaves[(i + leaves.size() - 1) % leaves.size()];
    return leaves.back();
}

// Puts a new split where the target leaf was, with the old leaf first and the new one second at
// equal shares. The old leaf keeps its ID and name; the new one gets a random ID and no name.
Node Node::insertingContent(PaneContent content, const UUID& at, SplitDirection direction) const {
    if (auto* l = leafData()) {
        if (l->id != at) return *this;
        return split(direction, 0.5, *this, leaf(std::move(content)));
    }
    auto* s = splitData();
    // Goes down only the side that holds the target, so the other side is carried over as it is.
    // The content is copied on the way down, which shares the model and does not duplicate it.
    if (s->first->containsLeaf(at))
        return rebuilt(*s, s->first->insertingContent(content, at, direction), *s->second);
    if (s->second->containsLeaf(at))
        return rebuilt(*s, *s->first, s->second->insertingContent(content, at, direction));
    return *this;
}

Node Node::inserting(std::shared_ptr<TerminalPane> s, const UUID& at, SplitDirection d) const {
    return insertingContent(PaneContent::terminal(std::move(s)), at, d);
}
Node Node::inserting(std::shared_ptr<WebBrowserViewModel> m, const UUID& at, SplitDirection d) const {
    return insertingContent(PaneContent::web(std::move(m)), at, d);
}
Node Node::inserting(std::shared_ptr<CanvasViewModel> m, const UUID& at, SplitDirection d) const {
    return insertingContent(PaneContent::canvas(std::move(m)), at, d);
}

// Places a leaf or a whole subtree beside the target with its IDs unchanged. It does not take the
// moved node out of this tree, so a caller moving a pane within one tree has to remove it first,
// or its IDs would occur twice.
Node Node::insertingExisting(const Node& moved, const UUID& at, DropZone zone) const {
    if (auto* l = leafData()) {
        if (l->id != at) return *this;
        auto dir = (zone == DropZone::left || zone == DropZone::right) ? SplitDirection::horizontal
                                                                       : SplitDirection::vertical;
        // The first child is the left or upper one, so a drop on the left or top edge puts the
        // moved node first. A drop on top gives a vertical split of moved, then target.
        bool movedFirst = zone == DropZone::top || zone == DropZone::left;
        return movedFirst ? split(dir, 0.5, moved, *this) : split(dir, 0.5, *this, moved);
    }
    auto* s = splitData();
    if (s->first->containsLeaf(at))
        return rebuilt(*s, s->first->insertingExisting(moved, at, zone), *s->second);
    if (s->second->containsLeaf(at))
        return rebuilt(*s, *s->first, s->second->insertingExisting(moved, at, zone));
    return *this;
}

// Gives nullopt when the removed leaf was the only one, so the caller has to decide what an empty
// tab means.
std::optional<Node> Node::removing(const UUID& leafID) const {
    return filterLeaves(*this, [&](const LeafData& l) { return l.id != leafID; });
}

std::optional<Node> Node::prunedToTerminalLeaves() const {
    return filterLeaves(*this, [](const LeafData& l) { return l.content.session() != nullptr; });
}

Node Node::replacingWebViewModel(const UUID& at, std::shared_ptr<WebBrowserViewModel> with) const {
    return mapLeaves(*this, [&](const LeafData& l) {
        // A matching ID on a pane that is not a web pane changes nothing, so a late replacement
        // cannot overwrite a terminal or canvas.
        if (l.id != at || !l.isWeb()) return Node{l};
        return Node{LeafData{l.id, PaneContent::web(with), l.paneName}};
    });
}

// Stores the ratio exactly as given; the limits in resizingLeafInner are not applied here. A
// leaf's ID matches no split and changes nothing.
Node Node::updatingRatio(const UUID& id, double ratio) const {
    auto* s = splitData();
    if (!s) return *this;
    Node out = rebuilt(*s, s->first->updatingRatio(id, ratio), s->second->updatingRatio(id, ratio));
    // Written into the fresh node, which nobody else holds yet, so the original tree keeps its old
    // ratio.
    if (s->id == id) std::get<SplitData>(out.node).ratio = ratio;
    return out;
}

// Passing nullopt clears the name.
Node Node::updatingPaneName(const UUID& leafID, std::optional<std::string> name) const {
    return mapLeaves(*this, [&](const LeafData& l) {
        if (l.id != leafID) return Node{l};
        return Node{LeafData{l.id, l.content, name}};
    });
}

// Halves each split, which is not the same as equal panes: A | (B | C) becomes 1/2, 1/4 and 1/4.
// buildEvenChain is the one that gives equal shares.
Node Node::equalized() const {
    auto* s = splitData();
    if (!s) return *this;
    Node out = rebuilt(*s, s->first->equalized(), s->second->equalized());
    std::get<SplitData>(out.node).ratio = 0.5;
    return out;
}

// Trades content and name while both leaf IDs stay where they are. A caller that tracks focus by
// leaf ID therefore stays on the same place, now showing the other pane. If either ID is missing,
// nothing changes.
Node Node::swappingLeaves(const UUID& a, const UUID& b) const {
    auto la = findLeaf(a), lb = findLeaf(b);
    if (!la || !lb) return *this;
    return mapLeaves(*this, [&](const LeafData& l) {
        if (l.id == a) return Node{LeafData{l.id, lb->content, lb->paneName}};
        if (l.id == b) return Node{LeafData{l.id, la->content, la->paneName}};
        return Node{l};
    });
}

// Fills the leaves in order from contents, with index as the caller's cursor, which moves on by
// one for each leaf filled. With 3 leaves, 2 contents and index 0, the first two leaves are
// replaced, the third keeps its pane and index ends at 2. A filled leaf beyond the end of names
// loses its name.
Node Node::withReplacedContents(const std::vector<PaneContent>& contents,
                                const std::vector<std::optional<std::string>>& names,
                                std::size_t& index) const {
    return mapLeaves(*this, [&](const LeafData& l) {
        if (index >= contents.size()) return Node{l};
        Node out{LeafData{l.id, contents[index], index < names.size() ? names[index] : std::nullopt}};
        ++index;
        return out;
    });
}

// Gives the change to the nearest split above the leaf that runs in the asked direction. The
// children are tried first, and the flag tells the splits above that the resize is already done,
// so just one ratio changes.
std::pair<Node, bool> Node::resizingLeafInner(const UUID& leafID, SplitDirection direction,
                                              double delta) const {
    auto* s = splitData();
    if (!s) return {*this, false};
    auto [a, ha] = s->first->resizingLeafInner(leafID, direction, delta);
    auto [b, hb] = s->second->resizingLeafInner(leafID, direction, delta);
    if (ha || hb) return {rebuilt(*s, std::move(a), std::move(b)), true};
    if (s->direction != direction) return {*this, false};
    double ratio;
    // The ratio is the first child's share, so growing a leaf on the second side means lowering
    // it: from 0.5, a delta of 0.1 gives 0.6 for a first-side leaf and 0.4 for a second-side one.
    if (s->first->containsLeaf(leafID))
        ratio = s->ratio + delta;
    else if (s->second->containsLeaf(leafID))
        ratio = s->ratio - delta;
    else
        return {*this, false};
    Node out = *this;
    // The limits keep either side from shrinking below 15 percent: 0.5 + 0.5 becomes 0.85. The
    // call still counts as handled when the ratio was already at its limit.
    std::get<SplitData>(out.node).ratio = std::clamp(ratio, 0.15, 0.85);
    return {out, true};
}

Node::DropZone Node::calculateDropZone(double px, double py, double width, double height) {
    // Written as a negated test so that NaN sizes are caught along with zero and negative ones
    // before the division.
    if (!(width > 0) || !(height > 0)) return DropZone::bottom;
    double x = px / width, y = py / height;
    // Distances to each edge as a fraction of the pane, so a wide pane does not favour top and
    // bottom. The point (90, 40) in 100 by 100 gives 0.9, 0.1, 0.4 and 0.6, so right wins.
    std::pair<double, DropZone> edges[] = {
        {x, DropZone::left}, {1 - x, DropZone::right}, {y, DropZone::top}, {1 - y, DropZone::bottom}};
    auto best = edges[0];
    for (auto& e : edges)
        if (e.first < best.first) best = e;
    return best.second;
}

std::string_view toRaw(SplitNode::DropZone zone) {
    switch (zone) {
    case SplitNode::DropZone::top:
        return "top";
    case SplitNode::DropZone::bottom:
        return "bottom";
    case SplitNode::DropZone::left:
        return "left";
    case SplitNode::DropZone::right:
        return "right";
    }
    // Reached only by a value outside the enum.
    return "bottom";
}

// Compares against toRaw, so both directions share one set of names. The match is exact, including
// case.
std::optional<SplitNode::DropZone> dropZoneFromRaw(std::string_view raw) {
    for (auto z : {SplitNode::DropZone::top, SplitNode::DropZone::bottom, SplitNode::DropZone::left,
                   SplitNode::DropZone::right})
        if (toRaw(z) == raw) return z;
    return std::nullopt;
}

std::optional<LayoutPreset> layoutPresetFromRaw(int raw) {
    // The bounds have to follow the enum's first and last values, or the cast would yield a preset
    // without a name.
    if (raw >= 1 && raw <= 5) return static_cast<LayoutPreset>(raw);
    return std::nullopt;
}

// Builds from the last leaf backwards, giving each new first leaf its share of what remains. For
// three leaves the inner split gets 1/2 and the outer 1/3, so each leaf ends up with a third. An
// empty list is not allowed, since back() needs an element; a single leaf is returned as it is.
SplitNode LayoutPresets::buildEvenChain(const std::vector<SplitNode>& leaves, SplitDirection direction) {
    std::size_t n = leaves.size();
    SplitNode chain = leaves.back();
    for (std::size_t k = n - 1; k-- > 0;)
        chain = SplitNode::split(direction, 1.0 / static_cast<double>(n - k), leaves[k], std::move(chain));
    return chain;
}

} // namespace orvane
