#pragma once

#include <string>
#include <vector>

namespace orvane {

class OrvaneConfigFile;

// A most-recently-used list of paths kept in the configuration file.
class RecentPathsStore {
public:
    RecentPathsStore(OrvaneConfigFile& config, std::string key, std::string onlyExtension = {});

    const std::string key;
    static constexpr int maxItems = 10;
    const std::vector<std::string>& projects() const { return projects_; }

    void add(const std::string& path);
    void save(std::vector<std::string> list);

private:
    std::vector<std::string> read();
    bool accepts(const std::string& path) const;
    OrvaneConfigFile& config_;
    std::string extension_;
    std::vector<std::string> projects_;
};

// Folders opened as projects, most recent first.
class RecentProjectsStore : public RecentPathsStore {
public:
    explicit RecentProjectsStore(OrvaneConfigFile& config)
        : RecentPathsStore(config, "orvane.recent.projects") {}
    static RecentProjectsStore& shared();
};

// Drawing files opened as drawing tabs; only ".excalidraw" paths.
class RecentCanvasProjectsStore : public RecentPathsStore {
public:
    explicit RecentCanvasProjectsStore(OrvaneConfigFile& config)
        : RecentPathsStore(config, "orvane.recent.canvas.projects", "excalidraw") {}
    static RecentCanvasProjectsStore& shared();
};

} // namespace orvane
