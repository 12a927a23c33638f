#pragma once

#include "OrvaneUUID.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class GhosttySession;

namespace TerminalTitle {
// The title to show: separators and control characters become spaces, runs of spaces one,
// cut to 80 characters; none when empty.
std::optional<std::string> normalise(const std::optional<std::string>& title);
// Whether the title says more than the pane's folder and name already do.
bool isWorthShowing(const std::optional<std::string>& title, const std::optional<std::string>& directory,
                    const std::optional<std::string>& paneName);
} // namespace TerminalTitle

// Which panes the process monitor watches, and their progress reports.
class TerminalActivityMonitor {
public:
    static TerminalActivityMonitor& shared();
    void registerSession(const std::shared_ptr<GhosttySession>& session);
    void unregister(const UUID& paneID) { sessions.erase(paneID); }
    void noteProgress(const UUID& paneID, bool isActive) { progressActive[paneID] = isActive; }
    // What runs in each pane: the foreground job, and which agent process occupies it. A new
    // occupant moves the occupancy generation on, so tokens and claims of the one before lapse,
    // and a name reserved for it becomes its claim.
    static void poll(const std::vector<std::shared_ptr<GhosttySession>>& sessions);
    void pollRegistered();
    // Polls the registered sessions every 2 s from now on (main thread).
    void start();

    std::map<UUID, std::weak_ptr<GhosttySession>> sessions;
    std::map<UUID, bool> progressActive;
};

// The desktop's short warning sound, for input a pane could not take. The user-interface
// layer installs the player; beeps are counted either way.
namespace SystemBeep {
void beep();
extern std::function<void()> player;
int count();
} // namespace SystemBeep

// Opens links clicked in a terminal. Web links open at once; any other scheme asks first.
namespace TerminalLinkOpener {
void handle(const std::string& url, GhosttySession* session);
// Set by the user-interface layer: asks before opening a link of another scheme.
extern std::function<void(const std::string& url, std::function<void(bool)> done)> confirmOpen;
// Set by the window layer to open in the application's own browser; else the desktop's.
extern std::function<void(const std::string& url, GhosttySession* session)> openInApplication;
bool opensWithoutAsking(const std::string& url);
} // namespace TerminalLinkOpener

} // namespace orvane
