#pragma once

#include "platform/OrvaneNotificationCenter.h"
#include "platform/ui/OrvaneGtk.h"
#include "shell/OrvaneAppStateCoordinator.h"
#include "shell/views/CommandPaletteView.h"
#include "shell/views/WelcomeTabView.h"
#include "shell/views/WindowChrome.h"

#include <memory>

namespace orvane {

// A main window: chrome, the tab strip and the active tab's page (the welcome tab until the
// workspace's tabs exist), the command palette overlay, and its state provider.
class MainWindow : public Gtk::ApplicationWindow {
public:
    MainWindow(const Glib::RefPtr<Gtk::Application>& app, UUID windowID);
    ~MainWindow() override;
    const UUID& windowID() const { return windowID_; }
    void togglePalette();
    bool isPaletteShown() const { return backdrop_.get_visible(); }
    void closeActiveTab();
    // Adds the welcome tab when the window has no tab yet; called once it is on screen.
    void showInitialContent();
    // Opens what was handed to the application before this window's content existed.
    void adoptPendingItems();
    std::shared_ptr<OrvaneAppStateCoordinator> coordinator() const { return coordinator_; }

private:
    struct Tab {
        UUID id = UUID::random();
        std::string title;
        Gtk::Widget* page = nullptr;
        Gtk::Widget* button = nullptr;
    };
    void addTab(const std::string& title, Gtk::Widget* page);
    void selectTab(std::size_t index);
    void addWelcomeTab();
    void transformWelcomeTab(const WelcomeTabPayload& payload);
    void openWebLink(const std::string& url);
    void openDrawing(const std::string& path);
    bool isKeyMain() const;
    Gtk::Widget* placeholderPage(const std::string& title, const std::string& detail);

    UUID windowID_;
    std::shared_ptr<OrvaneAppStateCoordinator> coordinator_;
    Gtk::HeaderBar header_;
    ProjectPillMenuButton* titlePill_ = nullptr;
    WindowChromeState chrome_;
    WindowFullScreenObserver fullScreen_{chrome_};
    WindowConfigurator configurator_{*this};
    Gtk::Overlay overlay_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box tabStrip_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Stack pages_;
    Gtk::Box backdrop_;
    CommandPaletteView palette_;
    std::vector<Tab> tabs_;
    std::size_t active_ = 0;
    std::vector<OrvaneObservation> observations_;
};

} // namespace orvane
