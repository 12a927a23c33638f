/*
 * Turns the tab, terminal-engine and split enums into fixed text and back. Text that matches
 * nothing becomes unknown for a tab kind but an empty optional for the other two, which leaves the
 * fallback to the caller.
 */
#include "foundation/TabKind.h"

namespace orvane {

std::string_view toRaw(TabKind kind) {
    switch (kind) {
    case TabKind::project:
        return "project";
    case TabKind::webBrowser:
        return "webBrowser";
    case TabKind::canvas:
        return "canvas";
    case TabKind::welcome:
        return "welcome";
    case TabKind::projectHub:
        return "projectHub";
    case TabKind::unknown:
        return "unknown";
    }
    return "unknown";
}

TabKind tabKindFromRaw(std::string_view raw) {
    // Compares with toRaw's own texts, so the two directions cannot drift apart. A new kind must
    // also join this list, or its text reads back as unknown.
    for (auto k :
         {TabKind::project, TabKind::webBrowser, TabKind::canvas, TabKind::welcome, TabKind::projectHub})
        if (toRaw(k) == raw) return k;
    return TabKind::unknown;
}

std::string_view toRaw(TerminalEngine engine) {
    return engine == TerminalEngine::canvas ? "canvas" : "ghostty";
}

std::optional<TerminalEngine> terminalEngineFromRaw(std::string_view raw) {
    if (raw == "ghostty") return TerminalEngine::ghostty;
    if (raw == "canvas") return TerminalEngine::canvas;
    return std::nullopt;
}

std::string_view toRaw(SplitDirection direction) {
    return direction == SplitDirection::vertical ? "vertical" : "horizontal";
}

std::optional<SplitDirection> splitDirectionFromRaw(std::string_view raw) {
    if (raw == "vertical") return SplitDirection::vertical;
    if (raw == "horizontal") return SplitDirection::horizontal;
    return std::nullopt;
}

} // namespace orvane
