#pragma once

#include "platform/ui/OrvaneGtk.h"
#include "shell/WelcomeTabModel.h"

namespace orvane {

// The start page of a window: command bar, quick-action cards and recent items. Every choice
// goes to the window through the model's onTransform.
class WelcomeTabView : public Gtk::ScrolledWindow {
public:
    explicit WelcomeTabView(std::function<void(const WelcomeTabPayload&)> onTransform);
    ~WelcomeTabView() override;
    void setActive(bool active);
    WelcomeTabModel& model() { return model_; }
    void focusCommandBar();

private:
    void rebuildRecents();
    void updateHint();
    Gtk::Widget* makeHeroCard(const QuickAction& action);
    Gtk::Widget* makeCard(const QuickAction& action);
    Gtk::Widget* makeIconTile(const std::string& symbol, int size, WelcomeHue hue);
    Gtk::Widget* makeKeyCaps(const std::vector<std::string>& keys);
    Gtk::Widget* makeRow(const RecentItem& item, int index);
    bool onKey(guint keyval, guint keycode, Gdk::ModifierType state);

    WelcomeTabModel model_;
    bool isActive_ = true;
    // Deferred work checks it: a welcome tab goes away as soon as it has been used.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::size_t recentsToken_ = 0;
    std::size_t sshHostsToken_ = 0;
    void later(double seconds, std::function<void()> fn);
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 36};
    Gtk::Entry entry_;
    Gtk::Box hint_{Gtk::Orientation::HORIZONTAL, 5};
    Gtk::Label hintLabel_;
    Gtk::Image hintIcon_;
    Gtk::Box filterBar_{Gtk::Orientation::HORIZONTAL, 2};
    Gtk::Button clearButton_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 0};
    static void flushHueStyles();
};

} // namespace orvane
