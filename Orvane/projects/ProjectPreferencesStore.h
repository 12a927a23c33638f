#pragma once

#include "workspace/SavedTabState.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace orvane {

struct Color;

// A folder's display name, colour and side-card layout, kept in its ".orvane/config.json".
struct ProjectPreferences {
    std::optional<std::string> name;
    std::optional<std::string> color;
    std::optional<SavedGutterState> gutter;
    bool operator==(const ProjectPreferences&) const = default;
};

class ProjectPreferencesStore {
public:
    static ProjectPreferencesStore& shared();

    ProjectPreferences preferences(const std::string& path);
    std::optional<std::string> name(const std::string& path);
    void setName(const std::string& name, const std::string& path);
    void setColor(const Color& color, const std::string& path);
    std::optional<SavedGutterState> gutterLayout(const std::string& path);
    void setGutterLayout(const std::optional<SavedGutterState>& gutter, const std::string& path);

    static std::filesystem::path configFileURL(const std::string& path, bool creatingDirectory);
    // The cache key: the path standardised ("." and ".." resolved, no trailing "/").
    static std::string standardisedPath(const std::string& path);

private:
    void store(const std::string& key, const ProjectPreferences& prefs);
    std::mutex lock_;
    std::map<std::string, ProjectPreferences> cache_;
    // Folders whose file could not be read: never overwritten in this session.
    std::set<std::string> readOnly_;
};

} // namespace orvane
