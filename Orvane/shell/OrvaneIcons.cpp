/*
 * Translates symbol names into icon theme names through one constant table. iconName and isMapped
 * both search that table by exact name, so they agree on what is known. iconName hides a miss
 * behind a generic icon, while isMapped reports it.
 */
#include "shell/OrvaneIcons.h"

#include <map>

namespace orvane::OrvaneIcons {
namespace {
// The table sits behind a function so that it is built on first use, whatever order other files'
// static objects start in. That first construction is thread-safe in C++, and as the map is const
// afterwards, later lookups need no lock.
const std::map<std::string, std::string>& table() {
    // Keys must be unique: a std::map built from a list keeps one entry per key, so a second line
    // for the same symbol would be dropped without an error. Values may repeat, as "gearshape" and
    // "gearshape.fill" both give "emblem-system-symbolic", so an icon name cannot be turned back
    // into its symbol.
    static const std::map<std::string, std::string> t = {
        {"gearshape", "emblem-system-symbolic"},
        {"gearshape.fill", "emblem-system-symbolic"},
        {"terminal", "utilities-terminal-symbolic"},
        {"terminal.fill", "utilities-terminal-symbolic"},
        {"apple.terminal", "utilities-terminal-symbolic"},
        {"network", "network-wired-symbolic"},
        {"rectangle.connected.to.line.below", "view-dual-symbolic"},
        {"plus.square", "tab-new-symbolic"},
        {"arrow.triangle.branch", "media-playlist-shuffle-symbolic"},
        {"globe", "web-browser-symbolic"},
        {"eyeglasses", "view-reveal-symbolic"},
        {"doc.badge.plus", "document-new-symbolic"},
        {"folder", "folder-symbolic"},
        {"folder.fill", "folder-symbolic"},
        {"xmark.square", "window-close-symbolic"},
        {"rectangle.righthalf.inset.filled", "view-dual-symbolic"},
        {"rectangle.bottomhalf.inset.filled", "view-paged-symbolic"},
        {"arrow.right.square", "go-next-symbolic"},
        {"arrow.left.square", "go-previous-symbolic"},
        {"sidebar.right", "sidebar-show-right-symbolic"},
        {"arrow.up.left.and.arrow.down.right", "view-fullscreen-symbolic"},
        {"ladybug", "dialog-warning-symbolic"},
        {"sparkles", "starred-symbolic"},
        {"questionmark.circle", "help-about-symbolic"},
        {"square.stack.3d.up", "view-grid-symbolic"},
        {"chevron.left", "go-previous-symbolic"},
        {"chevron.right", "go-next-symbolic"},
        {"chevron.down", "pan-down-symbolic"},
        {"macwindow", "window-new-symbolic"},
        {"magnifyingglass", "system-search-symbolic"},
        {"arrow.clockwise", "view-refresh-symbolic"},
        {"arrow.counterclockwise", "object-rotate-left-symbolic"},
        {"paintbrush.fill", "applications-graphics-symbolic"},
        {"doc.text.fill", "text-x-generic-symbolic"},
        {"pencil.and.outline", "document-edit-symbolic"},
        {"note.text", "accessories-text-editor-symbolic"},
        {"note.text.badge.plus", "document-new-symbolic"},
        {"brain.head.profile.fill", "applications-science-symbolic"},
        {"puzzlepiece.extension", "application-x-addon-symbolic"},
        {"iphone.gen3", "phone-symbolic"},
        {"iphone", "phone-symbolic"},
        {"iphone.radiowaves.left.and.right", "phone-symbolic"},
        {"bolt.slash", "network-offline-symbolic"},
        {"cup.and.saucer.fill", "weather-clear-night-symbolic"},
        {"lock.shield", "security-high-symbolic"},
        {"trash", "user-trash-symbolic"},
        {"number", "format-text-bold-symbolic"},
        {"equal", "format-justify-fill-symbolic"},
        {"rectangle.split.3x1", "view-columns-symbolic"},
        {"rectangle.split.1x2", "view-paged-symbolic"},
        {"rectangle.split.2x1", "view-dual-symbolic"},
        {"rectangle.split.2x2", "view-grid-symbolic"},
        {"arrow.left.arrow.right", "object-flip-horizontal-symbolic"},
        {"pencil", "document-edit-symbolic"},
        {"pencil.and.scribble", "document-edit-symbolic"},
        {"rectangle.portrait.and.arrow.right", "window-new-symbolic"},
        {"play.rectangle", "media-playback-start-symbolic"},
        {"square.and.arrow.down", "document-save-symbolic"},
        {"slider.horizontal.3", "preferences-system-symbolic"},
        {"server.rack", "network-server-symbolic"},
        {"camera", "camera-photo-symbolic"},
        {"record.circle", "media-record-symbolic"},
        {"arrow.up.right", "go-up-symbolic"},
        {"arrow.right", "go-next-symbolic"},
        // Sidebar: spaces, groups and rows.
        {"square.stack", "view-paged-symbolic"},
        {"ellipsis", "view-more-symbolic"},
        {"xmark", "window-close-symbolic"},
        {"plus", "list-add-symbolic"},
        {"star", "starred-symbolic"},
        {"bolt", "weather-storm-symbolic"},
        {"flag", "emblem-important-symbolic"},
    };
    return t;
}
} // namespace

// Matching is exact and case-sensitive, with no fallback from a variant to its base name.
// "folder.fill" works because it has its own entry, whereas "folder.badge.plus" has none and gets
// the generic icon, as does an empty symbol.
std::string iconName(const std::string& symbol) {
    // One find serves both the test and the value. Indexing with [] is not possible on the const
    // map, and it would add an entry for an unknown name if it were.
    auto it = table().find(symbol);
    return it == table().end() ? std::string("application-x-executable-symbolic") : it->second;
}

// Tells a real mapping from the generic icon, which iconName returns without any sign of a miss.
// For "trash" this is true; for "snowflake" it is false.
bool isMapped(const std::string& symbol) {
    return table().contains(symbol);
}

} // namespace orvane::OrvaneIcons
