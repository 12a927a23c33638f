#pragma once

// The tab picker: a popover over the window's tabs of the space shown, in runs under their group
// headers, with a search field that ranks the tabs by name as the user types. Return or a click
// picks a tab; the settings row opens the settings.
#include "platform/ui/OrvaneGtk.h"
#include "workspace/ProjectTab.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvane {

// The tabs a query keeps, best first; all of them, in their order, for an empty query.
std::vector<std::shared_ptr<ProjectTab>> rankTabsForPicker(const std::string& query,
                                                           const std::vector<std::shared_ptr<ProjectTab>>& tabs);

class TabPickerPanel : public Gtk::Popover {
public:
    TabPickerPanel(std::vector<std::shared_ptr<ProjectTab>> tabs, std::optional<UUID> activeTabID,
                   std::function<void(const UUID&)> onSelectTab, std::function<void()> onSettings);

private:
    void fill();

    std::vector<std::shared_ptr<ProjectTab>> tabs_;
    std::optional<UUID> activeTabID_;
    std::function<void(const UUID&)> onSelectTab_;
    std::function<void()> onSettings_;
    Gtk::Box box_{Gtk::Orientation::VERTICAL, 4};
    Gtk::SearchEntry search_;
    Gtk::ListBox list_;
    std::vector<std::pair<Gtk::ListBoxRow*, UUID>> rows_;
};

} // namespace orvane
