#include "workspace/views/TabPickerPanel.h"

#include "foundation/FuzzyMatcher.h"
#include "workspace/TabGroupStore.h"

namespace orvane {

namespace {

struct TabEntry {
    std::size_t id;
    std::string path;
    std::u32string nameLower, nameChars;
};

} // namespace

std::vector<std::shared_ptr<ProjectTab>> rankTabsForPicker(const std::string& query,
                                                           const std::vector<std::shared_ptr<ProjectTab>>& tabs) {
    if (FuzzyMatcher::prepareQuery(query).empty()) return tabs;
    std::vector<TabEntry> entries;
    entries.reserve(tabs.size());
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        auto chars = FuzzyMatcher::characters(tabs[i]->name);
        entries.push_back({i, tabs[i]->name, FuzzyMatcher::lowered(chars), chars});
    }
    std::vector<std::shared_ptr<ProjectTab>> ranked;
    for (const auto& m : FuzzyMatcher::search(query, entries, 0)) ranked.push_back(tabs[m.entry.id]);
    return ranked;
}

TabPickerPanel::TabPickerPanel(std::vector<std::shared_ptr<ProjectTab>> tabs, std::optional<UUID> activeTabID,
                               std::function<void(const UUID&)> onSelectTab, std::function<void()> onSettings)
    : tabs_(std::move(tabs)), activeTabID_(activeTabID), onSelectTab_(std::move(onSelectTab)),
      onSettings_(std::move(onSettings)) {
    add_css_class("orvane-tab-picker");
    search_.set_placeholder_text("Find a tab");
    setAccessibleLabel(search_, "Find Tab");
    box_.append(search_);
    list_.set_selection_mode(Gtk::SelectionMode::NONE);
    list_.set_activate_on_single_click(true);
    setAccessibleLabel(list_, "Tabs");
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll->set_propagate_natural_height(true);
    scroll->set_max_content_height(420);
    scroll->set_min_content_width(260);
    scroll->set_child(list_);
    box_.append(*scroll);
    set_child(box_);
    auto pick = [this](const UUID& id) {
        popdown();
        // After the popover has gone, so the tab's focus is not taken back.
        Glib::signal_idle().connect_once([select = onSelectTab_, id] { select(id); });
    };
    list_.signal_row_activated().connect([this, pick](Gtk::ListBoxRow* row) {
        for (auto& [r, id] : rows_)
            if (r == row) return pick(id);
        if (row && row->get_name() == "settings") {
            popdown();
            Glib::signal_idle().connect_once([settings = onSettings_] {
                if (settings) settings();
            });
        }
    });
    search_.signal_search_changed().connect([this] { fill(); });
    search_.signal_activate().connect([this, pick] {
        if (!rows_.empty()) pick(rows_.front().second);
    });
    fill();
    signal_show().connect([this] { search_.grab_focus(); });
}

void TabPickerPanel::fill() {
    while (auto* child = list_.get_first_child()) list_.remove(*child);
    rows_.clear();
    std::string query = search_.get_text();
    auto ranked = rankTabsForPicker(query, tabs_);
    auto addRow = [this](const std::shared_ptr<ProjectTab>& tab, bool inGroup) {
        auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
        auto* label = Gtk::make_managed<Gtk::Label>(tab->name);
        label->set_xalign(0);
        label->set_margin_start(inGroup ? 20 : 8);
        label->set_margin_end(8);
        row->set_child(*label);
        row->add_css_class("orvane-tab-row");
        if (tab->id == activeTabID_) row->add_css_class("active");
        setAccessibleLabel(*row, tab->name);
        setAccessibleSelected(*row, tab->id == activeTabID_);
        list_.append(*row);
        rows_.emplace_back(row, tab->id);
    };
    if (!query.empty()) {
        // Ranked: best first, no runs.
        for (const auto& t : ranked) addRow(t, false);
    } else {
        // Runs in the sidebar's order: loose tabs and each group's tabs under its header.
        std::set<UUID> shown;
        for (const auto& t : tabs_) {
            auto group = TabGroupStore::shared().group(t->groupID());
            if (!group) {
                addRow(t, false);
                continue;
            }
            if (shown.contains(group->id)) continue;
            shown.insert(group->id);
            auto* header = Gtk::make_managed<Gtk::Label>(group->name);
            header->set_xalign(0);
            header->add_css_class("orvane-picker-header");
            auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
            row->set_child(*header);
            row->set_activatable(false);
            setAccessibleLabel(*row, "Group " + group->name);
            list_.append(*row);
            for (const auto& member : tabs_)
                if (member->groupID() == group->id) addRow(member, true);
        }
    }
    auto* settings = Gtk::make_managed<Gtk::ListBoxRow>();
    settings->set_name("settings");
    auto* label = Gtk::make_managed<Gtk::Label>("Settings…");
    label->set_xalign(0);
    label->set_margin_start(8);
    settings->set_child(*label);
    setAccessibleLabel(*settings, "Settings…");
    list_.append(*settings);
}

} // namespace orvane
