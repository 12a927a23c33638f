#pragma once

// A project's workspace templates: named pane layouts kept as JSON files in the project's
// ".orvane/workspaces" folder, one file per name. Main thread only.
#include "JSONValue.h"
#include "workspace/TabModels.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct SplitNode;

// One node of a template's layout: a split of two nodes, or one pane with its kind,
// command and settings.
struct WorkspaceNode {
    enum class Kind { split, terminal, web, canvas };
    Kind kind = Kind::terminal;
    SplitDirection direction = SplitDirection::horizontal;
    double ratio = 0.5;
    std::shared_ptr<WorkspaceNode> first, second;
    std::optional<std::string> name;
    // Terminal: the command it starts and its folder relative to the project root.
    std::optional<std::string> command, workingDirectory;
    std::optional<std::string> sshHost, tmuxSessionName;
    // Web: the address; canvas: the drawing's path.
    std::optional<std::string> url, filePath;
    bool focus = false;

    // Every pane configuration, depth first.
    std::vector<const WorkspaceNode*> allPanes() const;
    JSONValue toJSON() const;
    // None when the value is no node.
    static std::shared_ptr<WorkspaceNode> fromJSON(const JSONValue& value, int depth = 0);
};

struct StoredWorkspaceTemplate : WorkspaceTemplate {
    std::shared_ptr<WorkspaceNode> tree;
    std::chrono::system_clock::time_point createdAt, updatedAt;
};

class WorkspaceStore : public TabWorkspaceStore {
public:
    explicit WorkspaceStore(std::filesystem::path projectRoot);

    // Reads every template file of the folder; files that do not parse are left alone.
    void load() override;
    // Sorted by name (case aside), then by creation.
    const std::vector<StoredWorkspaceTemplate>& workspaces() const { return workspaces_; }

    // A new template of the live tree; stores nothing.
    static StoredWorkspaceTemplate captureCurrentLayout(const SplitNode& tree, const std::string& name,
                                                        const std::optional<UUID>& focusedLeaf,
                                                        const std::filesystem::path& root);
    // Writes the template's file atomically and puts it in the list; the reason on failure.
    std::optional<std::string> save(StoredWorkspaceTemplate workspace);
    // Removes the template's file and its entry.
    void remove(const UUID& id);

    // The file a template of that name is kept in.
    std::filesystem::path fileFor(const StoredWorkspaceTemplate& workspace) const;
    const std::filesystem::path& folder() const { return folder_; }

    std::pair<std::optional<SplitNode>, std::optional<UUID>>
    toSplitNode(const WorkspaceTemplate& workspace, const std::filesystem::path& root,
                const std::function<std::shared_ptr<WebBrowserViewModel>(std::optional<std::string>)>& makeWebPane,
                int maxWebPanes) override;

    // Every project folder's tabs share one store.
    static std::shared_ptr<WorkspaceStore> shared(const std::filesystem::path& projectRoot);

private:
    void sort();
    std::filesystem::path folder_;
    std::vector<StoredWorkspaceTemplate> workspaces_;
};

} // namespace orvane
