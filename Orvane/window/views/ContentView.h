#pragma once

#include "platform/OrvaneNotificationCenter.h"
#include "platform/ui/OrvaneGtk.h"
#include "shell/OrvaneAppStateCoordinator.h"
#include "shell/WelcomeTabModel.h"
#include "shell/views/ShellViewHelpers.h"
#include "window/WindowWorkspace.h"

#include <map>
#include <set>
#include <memory>

namespace orvane {

class WarmTerminalTab;
class WindowProjects;
class WindowSessionTabs;

// The content of a main window: the crash-recovery banner, the tab strip and the tab deck
// (a stack that keeps every mounted tab's widgets alive). It owns the window's workspace, fills
// the window's socket coordinator and carries out the application's commands when its window
// is the key main window.
class ContentView : public Gtk::Box {
public:
    ContentView(Gtk::ApplicationWindow& window, UUID windowID);
    ~ContentView() override;

    WindowWorkspace& workspace() { return *workspace_; }
    std::shared_ptr<OrvaneAppStateCoordinator> coordinator() const { return coordinator_; }

    // Restores the window's session (or shows the welcome tab); called once the window maps.
    void restoreSession();
    // Whether this window acts on application commands now.
    std::function<bool()> isKeyMain;
    // Which tabs the tab strip shows (the sidebar shows one space at a time); all without it.
    std::function<bool(const ProjectTab&)> showsInStrip;
    // The order Alt+digit and Ctrl+Page Up/Down follow when the sidebar gives one.
    std::function<std::vector<UUID>()> navigationOrder;
    WindowProjects* projects() { return projects_.get(); }
    // Title of the active tab, for the window's header.
    std::function<void(const std::string&)> onTitleChange;

    // ---- Opening tabs
    WindowWorkspace::TabRef openFreeTerminal(const FreeTerminalTarget& target, bool replaceWelcome = false);
    WindowWorkspace::TabRef openProject(const std::filesystem::path& folder, bool replaceWelcome = false);
    WindowWorkspace::TabRef openWebTab(std::optional<std::string> url, bool replaceWelcome = false,
                                       bool privateProfile = false);
    WindowWorkspace::TabRef reopenWebTab(const WebTabInfo& record);
    WindowWorkspace::TabRef openTmuxSession(const std::string& session, bool replaceWelcome = false,
                                            const std::optional<std::filesystem::path>& folder = std::nullopt);
    // A session chosen in the tmux sessions sheet: looks up its folder, then opens its tab.
    void openTmuxFromLauncher(const std::string& session, std::optional<UUID> welcomeID);
    void showTmuxSessions(bool replaceWelcome);
    void showSSHConnect(bool replaceWelcome);
    void showSSHConnectPanel();
    void showProjectPicker(bool replaceWelcome);

    // ---- Tab operations with their sheets
    void confirmCloseTab(const WindowWorkspace::TabRef& tab);
    void showRename(const WindowWorkspace::TabRef& tab);
    void confirmFreeze(const WindowWorkspace::TabRef& tab);
    // The tab's own menu (right click on the tab): rename, pin, freeze or wake, pause or resume, close.
    std::vector<ClosureNSMenuItem> tabMenuItems(const WindowWorkspace::TabRef& tab);

    // Builds a tab's page without showing it, so switching to it later is instant.
    void prewarmTab(const WindowWorkspace::TabRef& tab) { refreshPage(tab); }

    void showCrashBanner(std::size_t windowCount);
    bool isCrashBannerShown() const { return banner_.get_visible(); }

private:
    void rebuildStrip();
    void showActive();
    Gtk::Widget* makePage(const WindowWorkspace::TabRef& tab);
    void refreshPage(const WindowWorkspace::TabRef& tab);
    void dropStalePages();
    void transformWelcomeTab(const UUID& welcomeID, const WelcomeTabPayload& payload);
    void configureCoordinator();
    void observeCommands();
    void handlePaneCommand(const std::string& id);
    void handleTabCommand(const std::string& command);
    void installKeyMonitor();
    bool onKey(guint keyval, guint keycode, Gdk::ModifierType state);
    void place(const WindowWorkspace::TabRef& tab, bool replaceWelcome);
    void rememberProject(const std::filesystem::path& folder);
    void showMessage(const std::string& title, const std::string& text);
    std::optional<UUID> welcomeToReplace(bool replaceWelcome) const;

    struct Page {
        Gtk::Overlay* overlay = nullptr;
        Gtk::Widget* content = nullptr;
        Gtk::Widget* cover = nullptr;
        const ProjectTab* tab = nullptr;
        std::optional<UUID> treeID;
        TabHibernation hibernation = TabHibernation::live;
        bool frozenWeb = false;
        bool followsTab = false;
    };

    Gtk::ApplicationWindow& window_;
    std::unique_ptr<WindowWorkspace> workspace_;
    std::shared_ptr<OrvaneAppStateCoordinator> coordinator_;
    // This window as the home of panes sent to windows of their own.
    Gtk::Box banner_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Label bannerTitle_;
    Gtk::Box notice_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Label noticeText_;
    Gtk::ScrolledWindow stripScroll_;
    Gtk::Box strip_{Gtk::Orientation::HORIZONTAL, 2};
    Gtk::Stack deck_;
    struct StripItem {
        Gtk::Box* item = nullptr;
        Gtk::Button* select = nullptr;
        Gtk::Button* close = nullptr;
        bool pinned = false;
        bool shown = false, shownActive = false;
        std::string shownLabel, shownDescription;
    };
    std::map<UUID, StripItem> stripItems_;
    std::vector<UUID> stripOrder_;
    std::map<UUID, Page> pages_;
    std::vector<OrvaneObservation> observations_;
    std::optional<OrvaneObservation> agentRunWatch_;
    std::optional<UUID> noticedFocusedLeaf_;
    void wakeTab(const UUID& id);
    std::optional<SavedWindowFrame> windowFrame() const;
    void applySavedFrame(const SavedWindowFrame& saved);
    void sweepFrozenScrollbackOnce();
    static std::set<ContentView*>& openViews();
    sigc::connection bannerTimer_;
    sigc::connection checkpointTimer_;
    bool restored_ = false;
    // Project hubs, task tabs and the project commands; gone before the rest of the view.
    std::unique_ptr<WindowProjects> projects_;
    std::unique_ptr<WindowSessionTabs> sessionTabs_;
    // The spare terminal tab for the active tab's folder.
    std::unique_ptr<WarmTerminalTab> warm_;
};

} // namespace orvane
