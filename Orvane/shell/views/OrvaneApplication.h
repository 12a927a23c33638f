#pragma once

#include "foundation/SettingsEnums.h"
#include "platform/MainQueue.h"
#include "platform/ui/OrvaneGtk.h"
#include "platform/ui/X11HotKey.h"
#include "shell/views/MainWindow.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

namespace orvane {

enum class OrvaneReopenSource { shortcut, menu, reopen, other };
std::string toRaw(OrvaneReopenSource source);

// The application: its menu and commands, the main window host (one main window at a time,
// under the primary window id), launch completion, the quit question and the quit sequence.
class OrvaneApplication : public Gtk::Application {
public:
    static Glib::RefPtr<OrvaneApplication> create(std::vector<std::string> openedItems);
    static OrvaneApplication* current();

    // Shows a main window, opening one when none is shown.
    void ensureWindow(OrvaneReopenSource source);
    bool hasVisibleWindow() const;
    MainWindow* mainWindow() const;
    // Asks (when the setting says so) and then runs the quit sequence and quits.
    void requestQuit();
    // Runs the quit sequence now and ends the main loop.
    void terminate();
    bool isTerminating() const;
    // Applies the appearance setting through the shared appearance manager.
    void applyAppearance();
    // The socket handlers the application serves ("window", and the settings re-read after
    // "config.set"); installed before the server listens, so an early hand-off is answered.
    static void installSocketHandlers();
    // Writes a new drawing file from the template, atomically; the reason when it failed.
    static std::expected<void, std::string> createDrawingFile(const std::filesystem::path& path);

protected:
    OrvaneApplication(std::vector<std::string> openedItems);
    void on_startup() override;
    void on_activate() override;

private:
    void buildMenu();
    void registerServices();
    void didFinishLaunching();
    MainWindow* openMainWindow();
    bool shouldDismissDuplicate() const;
    void runQuitSequence();
    void installCLI();
    // done gets the new or chosen drawing file, or none when the panel was cancelled or the
    // file could not be written; without done a new drawing opens in a tab.
    void promptForNewCanvasFile(std::function<void(std::optional<std::filesystem::path>)> done = {});
    void promptForExistingCanvasFile(std::function<void(std::optional<std::filesystem::path>)> done);
    void promptForDrawingDefaultIfNeeded();
    void reloadHotKey();
    void hotKeyTriggered();
    void applyAppearanceMode(AppAppearanceMode mode);

    std::vector<std::string> openedItems_;
    std::optional<bool> appliedDark_;
    bool isAsking_ = false;
    bool isPrimaryClaimed_ = false;
    std::optional<std::chrono::steady_clock::time_point> primaryClaimedAt_;
    std::optional<UUID> primaryID_;
    MainWindow* main_ = nullptr;
    X11HotKey hotKey_;
    std::vector<OrvaneObservation> observations_;
};

} // namespace orvane
