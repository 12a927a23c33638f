/*
 * Turns a pane's id into a drag payload and back, and keeps the one leaf being dragged for the
 * process. begin and end update that leaf first, then call the change handler, then post the
 * notification, so a listener that asks activeLeafID sees the new state.
 */
#include "workspace/PaneDrag.h"

#include "JSONValue.h"
#include "platform/OrvaneNotificationCenter.h"

namespace orvane {

std::string PaneTransfer::encoded() const {
    return JSONValue({{"leafID", leafID.uuidString()}}).dump();
}

std::optional<PaneTransfer> PaneTransfer::decode(std::string_view json) {
    // Malformed JSON throws in parse; the catch turns it into the same empty result as a wrong
    // shape.
    try {
        auto value = JSONValue::parse(json);
        if (!value.is_object()) return std::nullopt;
        auto it = value.find("leafID");
        if (it == value.end() || !it->is_string()) return std::nullopt;
        auto id = UUID::parse(it->get<std::string>());
        if (!id) return std::nullopt;
        return PaneTransfer{*id};
    } catch (...) {
        return std::nullopt;
    }
}

namespace {
std::optional<UUID>& active() {
    static std::optional<UUID> leaf;
    return leaf;
}
std::function<void(bool)>& changeHandler() {
    static std::function<void(bool)> handler;
    return handler;
}
} // namespace

void PaneDragSessionState::setChangeHandler(std::function<void(bool active)> handler) {
    changeHandler() = std::move(handler);
}

const std::optional<UUID>& PaneDragSessionState::activeLeafID() {
    return active();
}

void PaneDragSessionState::begin(const UUID& leaf) {
    bool was = active().has_value();
    active() = leaf;
    if (!was && changeHandler()) changeHandler()(true);
    OrvaneNotificationCenter::shared().post(PaneNotifications::paneDragDidStart, leaf);
}

void PaneDragSessionState::end() {
    // Copied before the reset, as the end notification still needs the id; a second end finds none
    // and stays silent.
    auto leaf = active();
    active().reset();
    if (leaf && changeHandler()) changeHandler()(false);
    if (leaf) OrvaneNotificationCenter::shared().post(PaneNotifications::paneDragDidEnd, *leaf);
}

} // namespace orvane
