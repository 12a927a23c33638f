#include "shell/views/MainWindow.h"

#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneLog.h"
#include "shell/OpenedItems.h"
#include "shell/ShellCommands.h"
#include "shell/views/ShellViewHelpers.h"

namespace orvane {

MainWindow::MainWindow(const Glib::RefPtr<Gtk::Application>& app, UUID windowID)
    : windowID_(windowID), palette_([this] { togglePalette(); }) {
    set_application(app);
    set_title("Orvane");
    set_default_size(1200, 800);
    set_show_menubar(true);
    add_css_class("orvane-main");

    // The pill stands where the title would be; it lists this window's tabs.
    titlePill_ = Gtk::make_managed<ProjectPillMenuButton>("Orvane", [this](Gtk::Widget& pill) {
        std::vector<ClosureNSMenuItem> items;
        for (const auto& tab : tabs_)
            items.emplace_back(tab.title, std::nullopt, [this, id = tab.id] {
                for (std::size_t i = 0; i < tabs_.size(); ++i)
                    if (tabs_[i].id == id) selectTab(i);
            });
        ClosureMenu(std::move(items)).popup(pill, pill.get_width() / 2.0, pill.get_height());
    });
    titlePill_->add_css_class("orvane-title-pill");
    header_.set_title_widget(*titlePill_);
    chrome_.onChange = [this](bool fullScreen) {
        configurator_.update(tabs_.empty() ? "" : tabs_[active_].title, true, fullScreen, "");
    };
    fullScreen_.attach(this);
    configurator_.applyChrome();
    auto* paletteButton = Gtk::make_managed<Gtk::Button>();
    paletteButton->set_child(*makeSymbolImage("magnifyingglass", 16));
    paletteButton->set_tooltip_text("Command Palette (Ctrl+Shift+P)");
    paletteButton->add_css_class("flat");
    paletteButton->signal_clicked().connect([this] { togglePalette(); });
    header_.pack_end(*paletteButton);
    set_titlebar(header_);

    tabStrip_.add_css_class("orvane-tabstrip");
    content_.append(tabStrip_);
    pages_.set_vexpand(true);
    pages_.set_hexpand(true);
    content_.append(pages_);
    content_.add_css_class("orvane-content");
    overlay_.set_child(content_);

    backdrop_.add_css_class("palette-backdrop");
    backdrop_.set_hexpand(true);
    backdrop_.set_vexpand(true);
    auto click = Gtk::GestureClick::create();
    click->signal_pressed().connect([this](int, double x, double y) {
        // Only a click on the backdrop itself closes; the palette takes its own clicks.
        auto* picked = backdrop_.pick(x, y);
        if (picked == &backdrop_) togglePalette();
    });
    backdrop_.add_controller(click);
    backdrop_.append(palette_);
    palette_.set_hexpand(true);
    backdrop_.set_visible(false);
    overlay_.add_overlay(backdrop_);
    set_child(overlay_);

    coordinator_ = std::make_shared<OrvaneAppStateCoordinator>(windowID_);
    coordinator_->tabIDs = [this] {
        std::vector<UUID> ids;
        for (const auto& t : tabs_)
            ids.push_back(t.id);
        return ids;
    };
    coordinator_->activeTabID = [this]() -> std::optional<UUID> {
        if (active_ < tabs_.size()) return tabs_[active_].id;
        return std::nullopt;
    };
    coordinator_->setActiveTabID = [this](const UUID& id) {
        for (std::size_t i = 0; i < tabs_.size(); ++i)
            if (tabs_[i].id == id) selectTab(i);
    };
    coordinator_->tabSnapshots = [this] { return std::vector<TabSnapshot>(tabs_.size()); };
    OrvaneIPCServer::shared().registerProvider(coordinator_, windowID_);

    auto& c = OrvaneNotificationCenter::shared();
    (void)c;
    observations_.emplace_back("orvane.commandPalette", [this](const OrvaneNotification&) {
        if (isKeyMain()) togglePalette();
    });
    observations_.emplace_back("orvane.newTab", [this](const OrvaneNotification&) {
        if (isKeyMain()) addWelcomeTab();
    });
    observations_.emplace_back("orvane.closeActiveTab", [this](const OrvaneNotification&) {
        if (isKeyMain()) closeActiveTab();
    });
    observations_.emplace_back("orvane.openURLInNewWebTab", [this](const OrvaneNotification& n) {
        if (!isKeyMain()) return;
        if (auto* url = std::any_cast<std::string>(&n.object)) openWebLink(*url);
    });
    observations_.emplace_back("orvane.openExcalidrawFile", [this](const OrvaneNotification& n) {
        if (isKeyMain() && n.userInfo.contains("file")) openDrawing(n.userInfo["file"].get<std::string>());
    });
}

void MainWindow::showInitialContent() {
    // A window always shows a tab: the welcome tab until something else opens.
    if (tabs_.empty()) addWelcomeTab();
}

MainWindow::~MainWindow() {
    OrvaneIPCServer::shared().unregisterProvider(windowID_);
}

bool MainWindow::isKeyMain() const {
    // With one main window at a time, the key main window is this one when it is active or
    // when no other window of ours is.
    if (is_active()) return true;
    auto app = get_application();
    if (!app) return true;
    for (auto* w : app->get_windows())
        if (w->is_active() && dynamic_cast<const MainWindow*>(w)) return false;
    return true;
}

void MainWindow::addTab(const std::string& title, Gtk::Widget* page) {
    Tab tab;
    tab.title = title;
    tab.page = page;
    auto* button = Gtk::make_managed<Gtk::Button>(title);
    button->add_css_class("orvane-tab");
    button->add_css_class("flat");
    tab.button = button;
    auto index = tabs_.size();
    button->signal_clicked().connect([this, id = tab.id] {
        for (std::size_t i = 0; i < tabs_.size(); ++i)
            if (tabs_[i].id == id) selectTab(i);
    });
    tabStrip_.append(*button);
    pages_.add(*page);
    tabs_.push_back(tab);
    selectTab(index);
}

void MainWindow::selectTab(std::size_t index) {
    if (index >= tabs_.size()) return;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (i == index)
            tabs_[i].button->add_css_class("active");
        else
            tabs_[i].button->remove_css_class("active");
        if (auto* w = dynamic_cast<WelcomeTabView*>(tabs_[i].page)) w->setActive(i == index);
    }
    active_ = index;
    pages_.set_visible_child(*tabs_[index].page);
    titlePill_->setTitle(tabs_[index].title);
}

void MainWindow::addWelcomeTab() {
    auto* welcome =
        Gtk::make_managed<WelcomeTabView>([this](const WelcomeTabPayload& p) { transformWelcomeTab(p); });
    addTab("New Tab", welcome);
}

void MainWindow::closeActiveTab() {
    if (tabs_.empty()) return;
    auto tab = tabs_[active_];
    tabStrip_.remove(*tab.button);
    pages_.remove(*tab.page);
    tabs_.erase(tabs_.begin() + static_cast<long>(active_));
    // A space is never left without a tab: the welcome tab takes the empty place.
    if (tabs_.empty())
        addWelcomeTab();
    else
        selectTab(std::min(active_, tabs_.size() - 1));
}

Gtk::Widget* MainWindow::placeholderPage(const std::string& title, const std::string& detail) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    box->add_css_class("orvane-tabpage");
    box->set_valign(Gtk::Align::FILL);
    auto* t = Gtk::make_managed<Gtk::Label>(title);
    t->add_css_class("welcome-title");
    t->set_vexpand(true);
    t->set_valign(Gtk::Align::END);
    box->append(*t);
    auto* d = Gtk::make_managed<Gtk::Label>(detail);
    d->add_css_class("welcome-subhead");
    d->set_vexpand(true);
    d->set_valign(Gtk::Align::START);
    box->append(*d);
    return box;
}

void MainWindow::openWebLink(const std::string& url) {
    OrvaneLog::console("[Orvane] opened " + url + " in a new tab");
    addTab(url, placeholderPage("Web tab", url));
}

void MainWindow::openDrawing(const std::string& path) {
    OrvaneLog::console("[Orvane] opened " + path + " in a new tab");
    addTab(std::filesystem::path(path).filename().string(), placeholderPage("Canvas", path));
}

void MainWindow::transformWelcomeTab(const WelcomeTabPayload& payload) {
    using K = WelcomeTabPayload::Kind;
    switch (payload.kind) {
    case K::openWebTab:
        openWebLink(payload.url.value_or("about:blank"));
        break;
    case K::sshQuickConnect:
        OrvaneNotificationCenter::shared().post("orvane.openSSHConnect");
        break;
    case K::openTmuxSessions:
        ShellCommands::run(*ShellCommands::find("tmux-sessions"));
        break;
    case K::newCanvasFile:
        ShellCommands::run(*ShellCommands::find("new-canvas-file"));
        break;
    case K::openLocalProjectPicker: {
        auto dialog = Gtk::FileChooserNative::create(
            "Open Project", *this, Gtk::FileChooser::Action::SELECT_FOLDER, "Open", "Cancel");
        dialog->signal_response().connect([this, dialog](int r) {
            if (r == Gtk::ResponseType::ACCEPT && dialog->get_file()) {
                auto path = dialog->get_file()->get_path();
                auto list = RecentStores::projects().items();
                std::erase(list, path);
                list.insert(list.begin(), path);
                if (list.size() > 10) list.resize(10);
                RecentStores::projects().save(list);
                addTab(std::filesystem::path(path).filename().string(), placeholderPage("Project", path));
            }
        });
        dialog->show();
        break;
    }
    default:
        OrvaneLog::console("[Orvane] this kind of tab is not available yet");
        break;
    }
}

void MainWindow::togglePalette() {
    bool show = !backdrop_.get_visible();
    backdrop_.set_visible(show);
    if (show) {
        unset_focus();
        palette_.present();
    } else if (active_ < tabs_.size()) {
        if (auto* w = dynamic_cast<WelcomeTabView*>(tabs_[active_].page)) w->focusCommandBar();
    }
}

void MainWindow::adoptPendingItems() {
    showInitialContent();
    auto pending = OpenedItems::shared().takePending();
    for (const auto& d : pending.drawings)
        openDrawing(d.string());
    // Links open on a later turn, after the drawings.
    for (const auto& url : pending.webURLs)
        MainQueue::async([this, url] { openWebLink(url); });
}

} // namespace orvane
