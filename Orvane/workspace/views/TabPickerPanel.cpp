/*
 * Shows a popover with a searchable tab list beside a column of running agents. The constructor
 * builds both columns and fills the agent one once; fill makes the tab list at construction and
 * again on each change of the search, ranked when there is a query and in runs by project or group
 * when there is none. rows_ ties each tab row to its tab and is what clicks and the Enter key
 * read. Whatever is chosen, the popover closes first and the callback runs from an idle handler.
 */
#include "workspace/views/TabPickerPanel.h"

#include "foundation/FuzzyMatcher.h"
#include "projects/OrvaneProjectStore.h"
#include "workspace/ProjectTabStripDecorations.h"
#include "workspace/TabGroupStore.h"

#include <cctype>

namespace orvane {

namespace {

// What the fuzzy search is given for one tab. id is the tab's index in the list being ranked,
// which leads a match back to its tab.
struct TabEntry {
    std::size_t id;
    std::string path;
    std::u32string nameLower, nameChars;
};

} // namespace

// Returns the tabs in the search's order and leaves out those the search does not return. A query
// that comes to nothing once prepared gives all tabs unchanged, in the order given. Tabs must not
// be null, as their names are read directly.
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
                               std::function<void(const UUID&)> onSelectTab, std::function<void()> onSettings,
                               std::vector<TabPickerAgent> agents,
                               std::function<void(const TabPickerAgent&)> onSelectAgent)
    : tabs_(std::move(tabs)), activeTabID_(activeTabID), onSelectTab_(std::move(onSelectTab)),
      onSettings_(std::move(onSettings)), agents_(std::move(agents)), onSelectAgent_(std::move(onSelectAgent)) {
    add_css_class("orvane-tab-picker");
    search_.set_placeholder_text("Find a tab");
    setAccessibleLabel(search_, "Find Tab");
    box_.append(search_);
    list_.set_selection_mode(Gtk::SelectionMode::NONE);
    list_.set_activate_on_single_click(true);
    setAccessibleLabel(list_, "Tabs");
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // The list is as tall as its rows up to 420 pixels and scrolls beyond that.
    scroll->set_propagate_natural_height(true);
    scroll->set_max_content_height(420);
    scroll->set_min_content_width(320);
    scroll->set_child(list_);
    box_.append(*scroll);
    box_.set_size_request(320, -1);
    columns_.append(box_);
    columns_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
    agentsBox_.set_size_request(300, -1);
    agentsBox_.add_css_class("orvane-picker-agents");
    columns_.append(agentsBox_);
    set_child(columns_);
    fillAgents();
    // The idle handler gets copies of the callback and the id, so it does not need the panel or
    // its rows any more when it runs.
    auto pick = [this](const UUID& id) {
        popdown();
        // After the popover has gone, so the tab's focus is not taken back.
        Glib::signal_idle().connect_once([select = onSelectTab_, id] { select(id); });
    };
    // Tab rows are found by pointer in rows_. The settings row is not in there and is known by its
    // widget name; headers and dividers cannot be activated at all.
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
    // Enter opens the first tab row: the best match of a search, or the first tab when the search
    // is empty. With no match rows_ is empty and nothing happens.
    search_.signal_activate().connect([this, pick] {
        if (!rows_.empty()) pick(rows_.front().second);
    });
    fill();
    signal_show().connect([this] { search_.grab_focus(); });
}

void TabPickerPanel::fill() {
    while (auto* child = list_.get_first_child()) list_.remove(*child);
    // Has to be cleared together with the list, since it holds plain pointers to the rows just
    // removed.
    rows_.clear();
    std::string query = search_.get_text();
    auto ranked = rankTabsForPicker(query, tabs_);
    // Adds the row to the list and to rows_ together, so the first entry of rows_ is the topmost
    // tab.
    auto addRow = [this](const std::shared_ptr<ProjectTab>& tab, bool inGroup) {
        auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        auto* label = Gtk::make_managed<Gtk::Label>(tab->name);
        label->set_xalign(0);
        label->set_hexpand(true);
        label->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        box->set_margin_start(inGroup ? 20 : 8);
        box->set_margin_end(12);
        box->append(*label);
        auto* kind = Gtk::make_managed<Gtk::Label>(tabKindBadge(*tab));
        kind->add_css_class("orvane-tab-kind");
        box->append(*kind);
        row->set_child(*box);
        row->add_css_class("orvane-tab-row");
        if (tab->id == activeTabID_) row->add_css_class("active");
        setAccessibleLabel(*row, tab->name);
        setAccessibleSelected(*row, tab->id == activeTabID_);
        list_.append(*row);
        rows_.emplace_back(row, tab->id);
    };
    // Tests the raw text, not the prepared query, so text that prepares to nothing still gives the
    // flat list, with all tabs in their usual order.
    if (!query.empty()) {
        // Ranked: best first, no runs.
        for (const auto& t : ranked) addRow(t, false);
    } else {
        // Runs in the window's order: a project's stretch of tabs under its header, a group's
        // under the group's, loose tabs under none.
        auto header = [this](const std::string& title, const std::string& label, std::size_t count) {
            auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
            auto* name = Gtk::make_managed<Gtk::Label>(title);
            name->set_xalign(0);
            name->set_hexpand(true);
            name->add_css_class("orvane-picker-header");
            box->append(*name);
            auto* n = Gtk::make_managed<Gtk::Label>(std::to_string(count));
            n->add_css_class("dim-label");
            box->append(*n);
            box->set_margin_start(8);
            box->set_margin_end(12);
            auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
            row->set_child(*box);
            // Keeps a click on the header from reaching the activation handler.
            row->set_activatable(false);
            setAccessibleLabel(*row, label);
            list_.append(*row);
        };
        auto upper = [](std::string text) {
            for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return text;
        };
        auto& projects = OrvaneProjectStore::shared();
        // Each pass takes one run, from i up to but not including end. Two tabs of a project, two
        // of a group and a loose one give the runs 0 to 2, 2 to 4 and 4 to 5. Only neighbours
        // join, so a project whose tabs lie apart gets a header for each stretch.
        for (std::size_t i = 0; i < tabs_.size();) {
            const auto& first = tabs_[i];
            std::size_t end = i + 1;
            // A project outranks a group: the group of a tab with a project is not looked at.
            if (first->projectID) {
                while (end < tabs_.size() && tabs_[end]->projectID == first->projectID) ++end;
            } else {
                while (end < tabs_.size() && !tabs_[end]->projectID && tabs_[end]->groupID() == first->groupID()) ++end;
            }
            if (i > 0) {
                auto* divider = Gtk::make_managed<Gtk::ListBoxRow>();
                divider->set_child(*Gtk::make_managed<Gtk::Separator>());
                divider->set_activatable(false);
                list_.append(*divider);
            }
            // Either lookup can come back empty; the run then gets no header and its tabs are not
            // indented.
            auto group = first->projectID ? std::nullopt : TabGroupStore::shared().group(first->groupID());
            const auto* project = first->projectID ? projects.project(first->projectID) : nullptr;
            if (group) header(upper(group->name), "Group " + group->name, end - i);
            else if (project) header(upper(project->name), "Project " + project->name, end - i);
            for (std::size_t k = i; k < end; ++k) addRow(tabs_[k], group || project);
            i = end;
        }
    }
    // Added at each fill, even when no tab matches. It stays out of rows_, so Enter in the search
    // cannot choose it.
    auto* settings = Gtk::make_managed<Gtk::ListBoxRow>();
    settings->set_name("settings");
    auto* label = Gtk::make_managed<Gtk::Label>("Settings…");
    label->set_xalign(0);
    label->set_margin_start(8);
    settings->set_child(*label);
    setAccessibleLabel(*settings, "Settings…");
    list_.append(*settings);
}

// Called once, from the constructor. It only appends, so a second call would double the column;
// the agents and their states are those of the moment the panel was made.
void TabPickerPanel::fillAgents() {
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    header->add_css_class("orvane-picker-agents-header");
    header->append(*makeSymbolImage("sparkles", 12));
    auto* title = Gtk::make_managed<Gtk::Label>("AGENTS");
    title->set_xalign(0);
    title->set_hexpand(true);
    title->add_css_class("orvane-picker-header");
    header->append(*title);
    if (!agents_.empty()) {
        auto* n = Gtk::make_managed<Gtk::Label>(std::to_string(agents_.size()));
        n->add_css_class("dim-label");
        header->append(*n);
    }
    agentsBox_.append(*header);
    if (agents_.empty()) {
        auto* none = Gtk::make_managed<Gtk::Label>(
            "No agent is running in this space. Start one from the toolbar, or in any terminal.");
        none->set_wrap(true);
        none->set_xalign(0);
        none->set_max_width_chars(36);
        none->add_css_class("dim-label");
        none->add_css_class("orvane-picker-agents-empty");
        agentsBox_.append(*none);
        return;
    }
    setAccessibleLabel(agentList_, "Agents");
    for (const auto& agent : agents_) {
        auto state = tabPickerAgentState(*agent.session);
        std::string label = tabPickerAgentStateLabel(state);
        std::string path;
        // The separator goes in only once path has text: "Work" and "Build" become "Work › Build".
        for (const auto& part : agent.path) path += (path.empty() ? "" : " \u203A ") + part;
        // A button per agent: a click (or a screen reader's press) opens it.
        auto* row = Gtk::make_managed<Gtk::Button>();
        row->add_css_class("flat");
        row->add_css_class("orvane-picker-agent");
        if (agent.tabID == activeTabID_) row->add_css_class("active");
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        auto* mark = Gtk::make_managed<Gtk::Box>();
        mark->add_css_class("orvane-picker-agent-mark");
        auto* icon = makeSymbolImage("sparkles", 12);
        icon->set_hexpand(true);
        mark->append(*icon);
        box->append(*mark);
        auto* text = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        text->set_hexpand(true);
        auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* name = Gtk::make_managed<Gtk::Label>(agent.name);
        name->set_xalign(0);
        name->set_hexpand(true);
        top->append(*name);
        auto* badge = Gtk::make_managed<Gtk::Label>();
        // One label serves twice: a label "Idle" would show as "● IDLE" and give the style class
        // "idle".
        std::string upper = label;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        badge->set_text("\u25CF " + upper);
        badge->add_css_class("orvane-agent-state");
        for (auto& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        badge->add_css_class(label);
        top->append(*badge);
        text->append(*top);
        auto* where = Gtk::make_managed<Gtk::Label>(path);
        where->set_xalign(0);
        where->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        where->add_css_class("dim-label");
        text->append(*where);
        box->append(*text);
        box->set_margin_start(12);
        box->set_margin_end(12);
        row->set_child(*box);
        setAccessibleLabel(*row, agent.name + " in " + path);
        setAccessibleDescription(*row, upper);
        // The agent is captured by value, so the idle call does not depend on the panel or its
        // agent list. Without a callback the popover stays open.
        row->signal_clicked().connect([this, agent] {
            if (!onSelectAgent_) return;
            popdown();
            Glib::signal_idle().connect_once([select = onSelectAgent_, agent] { select(agent); });
        });
        agentList_.append(*row);
    }
    agentsBox_.append(agentList_);
}

} // namespace orvane
