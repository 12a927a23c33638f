#pragma once

#include "terminal/GhosttyConfig.h"
#include "terminal/patches/TerminalSurface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class TerminalSurface;

// Action tags of the pane engine, as its surfaces report them.
namespace GhosttyActionTag {
inline constexpr int newSplit = 4;
inline constexpr int desktopNotification = 32;
inline constexpr int setTitle = 33;
inline constexpr int pwd = 37;
inline constexpr int mouseShape = 38;
inline constexpr int mouseVisibility = 39;
inline constexpr int ignored48 = 48;
inline constexpr int closeRequest = 51;
inline constexpr int bell = 52;
inline constexpr int ignored53 = 53;
inline constexpr int openURL = 57;
inline constexpr int childExited = 58;
inline constexpr int progressReport = 59;
inline constexpr int commandFinished = 61;
inline constexpr int programStatus = 70;
} // namespace GhosttyActionTag

struct GhosttyTarget {
    enum class Tag { app = 0, surface = 1 };
    Tag tag = Tag::app;
    const TerminalSurface* surface = nullptr;
};

// One action with its payload; which fields carry meaning depends on the tag.
struct GhosttyAction {
    int tag = 0;
    std::optional<std::string> text;  // title, path, URL, program-status body
    std::optional<std::string> text2; // notification body
    std::int64_t number = 0;          // split direction, shape, visibility, progress state, exit code
    std::int64_t number2 = 0;         // progress percentage
    std::uint64_t duration = 0;
};

// The clipboard and prompts of the platform, given by the user-interface layer.
class TerminalClipboard {
public:
    virtual ~TerminalClipboard() = default;
    virtual void setText(const std::string& text) = 0;
    virtual void readText(std::function<void(std::optional<std::string>)> done) = 0;
    // Asks whether the program in the named pane may read the clipboard.
    virtual void confirmRead(const std::string& paneName, std::function<void(bool)> done) = 0;
};

// The pane engine's one application object: its configuration and the callbacks through
// which surfaces report to the application.
class GhosttyApp {
public:
    static GhosttyApp& shared();

    void initialize();
    bool isInitialized() const { return isInitialized_; }
    // The application exists (initialisation succeeded).
    bool hasApp() const { return hasApp_; }
    std::shared_ptr<const GhosttyConfig> config() const { return config_; }
    void updateConfig(std::shared_ptr<const GhosttyConfig> config);
    // The terminal settings changed: a fresh configuration goes to the application and to
    // every observer (the live views). Nothing happens before the application exists.
    void applyThemeChange();
    std::uint64_t addConfigObserver(std::function<void(const GhosttyConfig&)> fn);
    void removeConfigObserver(std::uint64_t token);

    std::shared_ptr<GhosttyConfig> buildConfig();
    std::string generateConfigContent() const;
    void reportConfigDiagnostics(const GhosttyConfig& config);

    // May run on any thread; every effect is scheduled on the main queue.
    bool handleAction(GhosttyTarget target, const GhosttyAction& action);

    // The record given to every new surface.
    TerminalRuntime runtime();

    // Hooks of the layers above; each may stay empty. The settings come from the
    // application's settings model unless replaced.
    std::function<GhosttyConfigInputs()> settingsProvider;
    std::function<void(int shape)> cursorShapeHandler;
    std::function<void()> hideCursorHandler;
    std::function<bool()> isApplicationActive;
    TerminalClipboard* clipboard = nullptr;
    // Where the configuration file is written: a folder only this user can enter.
    std::filesystem::path privateTemporaryFolder();

    // Session-facing callbacks of the runtime record (main thread).
    void closeSurface(void* userdata, bool processAlive);
    void clipboardReadRequested(TerminalSurface& surface, const std::string& selection);

    // Fires when "orvane.ghostty.openURL" arrives without a surface.
    std::function<void(const std::string& url)> openURLWithoutSession;

private:
    GhosttyApp();
    bool isInitialized_ = false;
    bool hasApp_ = false;
    std::shared_ptr<const GhosttyConfig> config_;
    std::vector<std::uint64_t> appObservers_;
    std::filesystem::path temporaryFolder_;
    std::map<std::uint64_t, std::function<void(const GhosttyConfig&)>> configObservers_;
    std::uint64_t nextConfigObserver_ = 1;
};

// Notification names declared by the terminal bridge.
namespace GhosttyNotification {
inline constexpr const char* pwdChanged = "orvane.ghostty.pwdChanged";
inline constexpr const char* programStatus = "orvane.ghostty.programStatus";
inline constexpr const char* bell = "orvane.ghostty.bell";
inline constexpr const char* titleChanged = "orvane.ghostty.titleChanged";
inline constexpr const char* desktopNotification = "orvane.ghostty.desktopNotification";
inline constexpr const char* childExited = "orvane.ghostty.childExited";
inline constexpr const char* commandFinished = "orvane.ghostty.commandFinished";
inline constexpr const char* progressReport = "orvane.ghostty.progressReport";
inline constexpr const char* openURL = "orvane.ghostty.openURL";
inline constexpr const char* tabProcessesExited = "orvane.tab.processesExited";
inline constexpr const char* tabProcessStarted = "orvane.tab.processStarted";
inline constexpr const char* terminalAnalyzeRequested = "orvane.terminal.analyzeRequested";
inline constexpr const char* terminalCommandAssistantRequested = "orvane.terminal.commandAssistantRequested";
inline constexpr const char* checkForUpdates = "orvane.checkForUpdates";
inline constexpr const char* toggleSplitHorizontal = "orvane.toggleSplitHorizontal";
inline constexpr const char* toggleSplitVertical = "orvane.toggleSplitVertical";
inline constexpr const char* closeActiveTab = "orvane.closeActiveTab";
inline constexpr const char* shellDidExit = "orvane.shellDidExit";
inline constexpr const char* agentRunChanged = "orvane.agentRunChanged";
inline constexpr const char* agentDidFinish = "orvane.agentDidFinish";
inline constexpr const char* aiNotificationToast = "orvane.aiNotificationToast";
inline constexpr const char* terminalThemeDidChange = "orvane.terminalThemeDidChange";
} // namespace GhosttyNotification

// The surface handle as it travels in user information.
std::uint64_t surfaceHandle(const TerminalSurface* surface);

} // namespace orvane
