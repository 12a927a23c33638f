#pragma once

// The tab picker: a popover over the window's tabs of the space shown, in runs under their group
// or project headers, with a search field that ranks the tabs by name as the user types, and
// beside them the agents running in the space with their state. Return or a click picks a tab;
// a click on an agent brings its tab and pane forward; the settings row opens the settings.
#include "platform/ui/OrvaneGtk.h"
#include "workspace/ProjectTab.h"
#include "workspace/TabPickerAgents.h"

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
                   std::function<void(const UUID&)> onSelectTab, std::function<void()> onSettings,
                   std::vector<TabPickerAgent> agents = {},
                   std::function<void(const TabPickerAgent&)> onSelectAgent = nullptr);

private:
    void fill();
    void fillAgents();

    std::vector<std::shared_ptr<ProjectTab>> tabs_;
    std::optional<UUID> activeTabID_;
    std::function<void(const UUID&)> onSelectTab_;
    std::function<void()> onSettings_;
    std::vector<TabPickerAgent> agents_;
    std::function<void(const TabPickerAgent&)> onSelectAgent_;
    Gtk::Box columns_{Gtk::Orientation::HORIZONTAL, 0};
    Gtk::Box box_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Box agentsBox_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box agentList_{Gtk::Orientation::VERTICAL, 0};
    Gtk::SearchEntry search_;
    Gtk::ListBox list_;
    std::vector<std::pair<Gtk::ListBoxRow*, UUID>> rows_;
};

} // namespace orvane
