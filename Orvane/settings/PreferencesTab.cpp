/*
 * Builds one static table of settings tabs from the command palette's panes and answers every
 * lookup from it. Panes and enum values are paired by position alone, so the palette's list and
 * PreferencesTab must keep the same order and length. The sidebar is the same table filtered once
 * per group.
 */
#include "settings/PreferencesTab.h"

#include "shell/CommandPaletteModel.h"

namespace orvane {

namespace {
// Groups do not follow declaration order: power and privacy are declared last but belong to the
// general group. A tab not named here, such as git or a newly added one, falls into connections.
PreferencesTabGroup groupOf(PreferencesTab tab) {
    switch (tab) {
    case PreferencesTab::general:
    case PreferencesTab::appearance:
    case PreferencesTab::power:
    case PreferencesTab::privacy:
        return PreferencesTabGroup::general;
    case PreferencesTab::terminal:
    case PreferencesTab::preview:
    case PreferencesTab::editor:
    case PreferencesTab::webBrowser:
    case PreferencesTab::notes:
        return PreferencesTabGroup::workspace;
    default:
        return PreferencesTabGroup::connections;
    }
}
} // namespace

const std::vector<PreferencesTabInfo>& allPreferencesTabs() {
    // The command palette lists the same panes; one table serves both.
    static const std::vector<PreferencesTabInfo> tabs = [] {
        std::vector<PreferencesTabInfo> v;
        int i = 0;
        for (const auto& pane : CommandPaletteModel::preferencePanes()) {
            auto tab = static_cast<PreferencesTab>(i++);
            v.push_back({tab, pane.key, pane.title, pane.icon, groupOf(tab)});
        }
        return v;
    }();
    return tabs;
}

const PreferencesTabInfo& info(PreferencesTab tab) {
    // The enum value is the index; at() throws if the table is shorter than the enum.
    return allPreferencesTabs().at(static_cast<std::size_t>(tab));
}

const char* toRaw(PreferencesTabGroup group) {
    switch (group) {
    case PreferencesTabGroup::general:
        return "General";
    case PreferencesTabGroup::workspace:
        return "Workspace";
    case PreferencesTabGroup::connections:
        return "Tools & connections";
    }
    return "";
}

std::vector<std::pair<PreferencesTabGroup, std::vector<PreferencesTab>>> preferencesSidebar() {
    std::vector<std::pair<PreferencesTabGroup, std::vector<PreferencesTab>>> out;
    for (auto group :
         {PreferencesTabGroup::general, PreferencesTabGroup::workspace, PreferencesTabGroup::connections}) {
        std::vector<PreferencesTab> tabs;
        for (const auto& t : allPreferencesTabs())
            if (t.group == group) tabs.push_back(t.tab);
        out.emplace_back(group, std::move(tabs));
    }
    return out;
}

std::optional<PreferencesTab> preferencesTabFromRaw(const std::string& raw) {
    for (const auto& t : allPreferencesTabs())
        if (t.title == raw) return t.tab;
    return std::nullopt;
}

// Keys are searched through the whole table before titles, so "webBrowser" matches here and "Web
// Browser" only in the fallback.
std::optional<PreferencesTab> preferencesTabFromKey(const std::string& key) {
    for (const auto& t : allPreferencesTabs())
        if (t.key == key) return t.tab;
    return preferencesTabFromRaw(key);
}

} // namespace orvane
