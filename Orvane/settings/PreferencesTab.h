#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The panes of the settings window; the raw value is also the sidebar title.
enum class PreferencesTab {
    general,
    appearance,
    terminal,
    preview,
    editor,
    webBrowser,
    notes,
    bots,
    plugins,
    git,
    ssh,
    mobileDevices,
    power,
    privacy
};

enum class PreferencesTabGroup { general, workspace, connections };

struct PreferencesTabInfo {
    PreferencesTab tab;
    std::string key;   // the identifier callers use ("terminal", "webBrowser")
    std::string title; // the raw value ("Terminal", "Web Browser")
    std::string icon;
    PreferencesTabGroup group;
};

// Every tab, in declaration order.
const std::vector<PreferencesTabInfo>& allPreferencesTabs();
const PreferencesTabInfo& info(PreferencesTab tab);
const char* toRaw(PreferencesTabGroup group);
// The sidebar: each group with its tabs, in group order then declaration order.
std::vector<std::pair<PreferencesTabGroup, std::vector<PreferencesTab>>> preferencesSidebar();
// Exact, case-sensitive match of the raw value.
std::optional<PreferencesTab> preferencesTabFromRaw(const std::string& raw);
// A tab from a caller's key or raw value, as requests name them.
std::optional<PreferencesTab> preferencesTabFromKey(const std::string& key);

} // namespace orvane
