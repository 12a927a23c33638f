#pragma once

#include "platform/OrvaneNotificationCenter.h"
#include "platform/ui/OrvaneGtk.h"
#include "shell/OrvaneAppStateCoordinator.h"
#include "shell/views/CommandPaletteView.h"
#include "shell/views/WindowChrome.h"
#include "window/views/ContentView.h"
#include "workspace/views/MainWindowPaneHome.h"
#include "workspace/views/ProjectTabStrip.h"

#include <memory>

namespace orvane {

// A main window: chrome, the window's content view (tab strip, tab deck and the tabs' panes),
// the command palette overlay, and its state provider.
class MainWindow : public Gtk::ApplicationWindow {
public:
    MainWindow(const Glib::RefPtr<Gtk::Application>& app, UUID windowID);
    ~MainWindow() override;
    const UUID& windowID() const { return windowID_; }
    void togglePalette();
    bool isPaletteShown() const { return backdrop_.get_visible(); }
    void closeActiveTab();
    // Restores the window's session, or shows the welcome tab; called once it is on screen.
    void showInitialContent();
    // Opens what was handed to the application before this window's content existed.
    void adoptPendingItems();
    std::shared_ptr<OrvaneAppStateCoordinator> coordinator() const { return content_.coordinator(); }
    ContentView& content() { return content_; }
    ProjectTabStrip& sidebar() { return sidebar_; }

private:
    bool isKeyMain() const;
    void disableUnbuiltCommands();

    UUID windowID_;
    Gtk::HeaderBar header_;
    ProjectPillMenuButton* titlePill_ = nullptr;
    WindowChromeState chrome_;
    WindowFullScreenObserver fullScreen_{chrome_};
    WindowConfigurator configurator_{*this};
    Gtk::Overlay overlay_;
    ContentView content_;
    // The sidebar and the content side by side; the content comes first in the tree.
    Gtk::Grid columns_;
    ProjectTabStrip sidebar_{*this, content_};
    Gtk::Box backdrop_;
    CommandPaletteView palette_;
    std::string title_;
    std::vector<OrvaneObservation> observations_;
    std::unique_ptr<MainWindowPaneHome> paneHome_;
};

} // namespace orvane
