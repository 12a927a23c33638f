/*
 * Declares the welcome tab's model and the values it passes to the view and the window. The view
 * sets query and filter, reads the recents and hints, and reports a choice, which leaves the model
 * as a WelcomeTabPayload through onTransform. The recents themselves live in RecentStores and are
 * shared between models.
 */
#pragma once

#include "shell/RecentStores.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

// The request the welcome tab hands to its window.
struct WelcomeTabPayload {
    // The kind decides which fields count: path for a project or canvas file, url or webTab for
    // the web kinds, sshHost for the SSH kinds. A free terminal reads target, with path for a
    // folder or sshHost and targetName for a host.
    enum class Kind {
        openLocalProject,
        openWebTab,
        reopenWebTab,
        openCanvasFile,
        openSSHBookmark,
        openSSHConfig,
        openFreeTerminal,
        openLocalProjectPicker,
        openCanvasPicker,
        newCanvasFile,
        sshQuickConnect,
        openTmuxSessions
    };
    enum class TerminalTarget { folder, ssh, local };
    Kind kind = Kind::openLocalProjectPicker;
    std::string path;               // project folder or drawing file
    std::optional<std::string> url; // openWebTab; none asks for the home page
    std::optional<WebTabInfo> webTab;
    std::optional<SSHHostEntry> sshHost;
    TerminalTarget target = TerminalTarget::local; // openFreeTerminal
    std::string targetName;
};

enum class RecentKind { project, web, canvas, ssh };
enum class RecentFilter { all, projects, web, canvas, ssh };
std::string toRaw(RecentFilter filter);
std::optional<RecentFilter> recentFilterFromRaw(const std::string& raw);

// One row of the list. The id is unique across kinds through its prefix, and timestamp is filled
// only for web tabs.
struct RecentItem {
    std::string id;
    RecentKind kind;
    std::string name;
    std::string path;
    std::string timestamp;
    WelcomeTabPayload payload;
};

// Hue is in degrees.
struct WelcomeHue {
    double hue;
    double chroma;
};

struct QuickAction {
    std::string title, subtitle, icon;
    std::vector<std::string> shortcut;
    WelcomeHue hue;
    WelcomeTabPayload payload;
};

struct RGB {
    double r, g, b;
};
// OKLCH lightness, chroma and hue in degrees to an opaque sRGB colour.
RGB oklch(double L, double C, double hueDegrees);
std::string toHex(RGB c);

// The welcome tab's model: recents, filter, selection, command bar; the view draws it.
class WelcomeTabModel {
public:
    std::string searchQuery;
    RecentFilter activeFilter = RecentFilter::all;
    // Index into filteredRecents, not allRecents; empty means nothing is selected.
    std::optional<int> selectedRecentIndex;

    // May be unset; the model checks before each call.
    std::function<void(const WelcomeTabPayload&)> onTransform;

    std::vector<RecentItem> allRecents() const;
    std::vector<RecentItem> filteredRecents() const;
    std::map<RecentFilter, int> counts() const;
    bool hasClearableRecents() const;
    struct Hint {
        std::string icon, label;
    };
    std::optional<Hint> commandBarHint() const;
    bool activateSelection();
    void moveSelection(int step);
    void removeRecent(const RecentItem& item);
    void clearAll();
    std::optional<std::function<void()>> plainAction(const RecentItem& item) const;

    // The comparison comes before the assignment, so setting the same text again keeps the
    // selection, while new text clears an index that belonged to the old list.
    void setSearchQuery(const std::string& q) {
        if (q != searchQuery) selectedRecentIndex.reset();
        searchQuery = q;
    }
    // Follows the same rule as setSearchQuery.
    void setFilter(RecentFilter f) {
        if (f != activeFilter) selectedRecentIndex.reset();
        activeFilter = f;
    }

    static std::vector<QuickAction> quickActions(bool mulvoInstalled);
    static std::string homeForm(const std::string& path);
    static bool looksLikeURL(const std::string& text);
    static std::optional<std::string> resolveURL(const std::string& text);
    static std::string relativeDate(std::time_t when, std::time_t now);
};

} // namespace orvane
