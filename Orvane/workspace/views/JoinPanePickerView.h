#pragma once

#include "workspace/JoinPanePicker.h"

#include "workspace/views/PaneViewSupport.h"
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvane {

// The "Join Pane From..." card over a dimmed window: one row per terminal pane of the window's
// other tabs. Choosing a row closes the card and hands the pane over; a click beside the card
// closes it. The view keeps no rows between showings: they are read afresh each time.
class JoinPanePickerView : public Gtk::Box {
public:
    using OnSelect = std::function<void(const std::shared_ptr<ProjectTab>&, const UUID& leafID)>;
    JoinPanePickerView();
    void present(const std::vector<std::shared_ptr<ProjectTab>>& tabs, const ProjectTab& currentTab, OnSelect onSelect);
    void dismiss();
    bool isPresented() const { return get_visible(); }

private:
    void dropHiddenBody();
    Gtk::Box card_{Gtk::Orientation::VERTICAL};
    Gtk::Widget* body_ = nullptr;
    ViewLifetime life_; // last: its handlers stop before the members go
};

} // namespace orvane
