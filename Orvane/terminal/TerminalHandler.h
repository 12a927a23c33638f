#pragma once

// The "terminal" namespace of the local socket: agents and the command-line tool type into
// panes, wait on them, read them and hand results to each other through it.
#include "OrvaneUUID.h"
#include "ipc/OrvaneIPCRouter.h"
#include "workspace/PaneWritePolicy.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

class GhosttySession;
class ProjectTab;

// One window's tabs as the terminal methods see them.
struct PaneWindow {
    UUID windowID;
    std::vector<std::shared_ptr<ProjectTab>> tabs;
    std::optional<UUID> activeTabID;
};

// The pane a request works on: the split leaf's id and the session it shows.
struct PaneTarget {
    UUID paneID;
    std::shared_ptr<GhosttySession> session;
    std::shared_ptr<ProjectTab> tab;
};

class TerminalHandler : public OrvaneIPCNamespaceHandler, public std::enable_shared_from_this<TerminalHandler> {
public:
    // The windows to search, the one the request names (or the front one) first; none when the
    // request names a window that is not open. Main thread. By default the socket server's
    // registered windows; the window's coordinator may take its place.
    using WindowsSource = std::function<std::optional<std::vector<PaneWindow>>(const JSONValue& params)>;

    TerminalHandler();
    void setWindowsSource(WindowsSource source);
    // Where the user's consent to typing into other panes is read; by default the settings file.
    void setConsentSource(std::function<bool()> source);

    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;

    struct KeyEvent {
        int keyCode = 0;
        int mods = 0;
        std::uint32_t unshifted = 0;
    };
    // Bytes of the key names, or the first word that is not a key (as written).
    struct Translated {
        std::optional<std::string> bytes;
        std::string badWord;
    };
    static Translated translateKeys(const std::string& keys);
    static std::optional<KeyEvent> keyEvent(const std::string& name);

    // Pane lookup across windows, main thread.
    struct NameLookup {
        enum class Kind { found, ambiguous, none } kind = Kind::none;
        std::optional<PaneTarget> target;
        std::vector<UUID> paneIDs;
    };
    NameLookup lookup(const std::string& name, const std::vector<PaneWindow>& windows) const;
    std::expected<PaneTarget, IPCError> resolve(const JSONValue& params) const;
    static std::optional<IPCError> occupancyRefusal(const JSONValue& params, const PaneTarget& target);
    static std::string occupancyToken(const PaneTarget& target);

    // "cd -- '<path>'" with every single quote closed, written in double quotes and reopened.
    static std::string cdCommand(const std::string& directory);
    // A pane name as given, trimmed and lower-cased; none when it breaks the naming rule.
    static std::optional<std::string> normalisedName(const std::string& name);
    // The text with terminal control sequences removed.
    static std::string stripControlSequences(std::string_view text);
    // Trailing blank lines dropped, then the last `lines` kept (none or below 1 keeps all).
    static std::string lastLines(const std::string& text, std::optional<long> lines);

private:
    struct Caller {
        std::optional<pid_t> peer;
    };
    void onMain(const std::string& action, const JSONValue& params, std::optional<std::int64_t> id,
                const IPCConnectionRef& connection, Caller caller);
    std::optional<IPCError> writeRefusal(PaneWritePolicy::Kind kind, const JSONValue& params,
                                         const PaneTarget& target, const Caller& caller) const;
    std::optional<UUID> claimedPane(const JSONValue& params, const Caller& caller) const;
    std::string announced(const std::string& text, const JSONValue& params, const PaneTarget& target,
                          const Caller& caller) const;
    std::vector<PaneWindow> windows(const JSONValue& params) const;

    WindowsSource windowsSource_;
    std::function<bool()> consent_;
};

} // namespace orvane
