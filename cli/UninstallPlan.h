#pragma once

#include "JSONValue.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

// What uninstall would remove, worked out without touching anything. Each step
// recognises only what the workspace wrote (a marker or an exact path), so the
// user's own entries in the same files stay.
class Plan {
public:
    struct Action {
        std::string label;
        std::function<std::expected<void, std::string>()> perform;
    };

    Plan(std::filesystem::path root, bool removeCLISymlink,
         std::filesystem::path cliLinkPath = "/usr/local/bin/orvane",
         std::vector<std::filesystem::path> ownTools = thisInstallationsTools());

    // The tool of this installation: its installed copy and the program that runs now.
    static std::vector<std::filesystem::path> thisInstallationsTools();

    void build();
    const std::vector<Action>& actions() const { return actions_; }
    const std::filesystem::path& root() const { return root_; }

    // HOME when set and not empty, else the user's home folder.
    static std::filesystem::path homeDirectory();
    static std::string strippingOrvaneBlock(const std::string& text);
    static bool group(const JSONValue& group, const std::string& marker);
    // A path under the home folder written with "~" in front.
    static std::string tildePath(const std::filesystem::path& path);

private:
    void addStorageArtifacts();
    void addShellRC();
    void addCodexMcp();
    void addJSONHooks(const std::filesystem::path& path, const std::string& marker, const std::string& label);
    void addMcpServer(const std::filesystem::path& path, const std::string& containerKey,
                      const std::string& label,
                      const std::function<std::optional<std::string>(const JSONValue&)>& commandOf);
    void addCLISymlink();

    void addRewrite(const std::string& label, const std::filesystem::path& path, const std::string& original,
                    std::string content);
    void addRemoval(const std::string& label, const std::filesystem::path& path,
                    std::optional<std::string> original);

    std::filesystem::path root_;
    bool removeCLISymlink_;
    std::filesystem::path cliLinkPath_;
    std::vector<std::filesystem::path> ownTools_;
    std::vector<Action> actions_;
};

} // namespace orvane
