#pragma once

#include "JSONValue.h"
#include "ssh/SSHConnectionInfo.h"
#include "terminal/TerminalTabHost.h"
#include "workspace/TabModels.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

class RemoteAgentConnection;

struct AttachedFile {
    UUID id;
    std::string originalName;
    std::string sanitizedName;
    std::filesystem::path tempURL;
    std::int64_t fileSize = 0;
    std::optional<std::chrono::system_clock::time_point> creationDate;
};

// The prompt attachments of an SSH tab: staged in a private local folder and copied to
// ".orvane/attachments" of the remote project, through the agent when it is connected and
// over the control connection otherwise. Main thread, except the blocking addFiles below.
class SSHAttachmentManager : public TabAttachments,
                             public RemoteAttachmentUploader,
                             public std::enable_shared_from_this<SSHAttachmentManager> {
public:
    SSHAttachmentManager(SSHConnectionInfo info, std::shared_ptr<std::weak_ptr<TabFinder>> finderBox,
                         std::shared_ptr<std::weak_ptr<RemoteAgentConnection>> agentBox,
                         std::optional<std::filesystem::path> stagingFolder);

    static constexpr int maxFiles = 100;
    static constexpr std::int64_t maxFileSizeBytes = 50'000'000;
    static constexpr std::int64_t maxAgentUploadBytes = 600'000;

    std::vector<AttachedFile> attachedFiles;
    std::vector<std::pair<std::string, std::string>> lastSkipped;

    // Stages and uploads on the calling thread and waits for each upload. Called on the main
    // thread it hands the work to a worker instead, so the interface never waits on a host.
    void addFiles(const std::vector<std::string>& paths) override;
    // Stages and uploads on a worker; the list changes, and the report arrives, on the main
    // thread. The report's files are the staged copies' local paths.
    void addFiles(const std::vector<std::string>& paths,
                  std::function<void(const AddReport&)> completion) override;
    bool uploadsToHost() const override { return true; }
    // Where the attachment staged at that local path lives on the host.
    std::optional<std::string> remotePath(const std::string& attachedFile) const override;
    void remove(const UUID& fileID);
    void cleanup() override;
    void adoptRemoteFile(const std::string& name, std::int64_t size,
                         std::chrono::system_clock::time_point created) override;
    std::optional<std::string> remotePath(const AttachedFile& file) const;
    // Where staged copies live; none when no private folder could be made.
    const std::optional<std::filesystem::path>& stagingFolder() const { return staging_; }

    // A name that may be one file in the attachment folder; unsafe characters become "_".
    static std::optional<std::string> sanitizedName(const std::string& original);
    static bool isSafeName(const std::string& name);

private:
    // What uploads need of the tab's models, taken on the thread that owns them.
    struct Route {
        SSHConnectionInfo info;
        std::optional<std::filesystem::path> staging;
        std::shared_ptr<RemoteAgentConnection> agent;
        std::string workspaceID;
        std::optional<std::string> remoteRoot;
    };
    Route route() const;
    // Checks, stages and uploads one file: the attached file, or why it was skipped.
    static std::variant<AttachedFile, std::string> prepare(const std::string& path, const Route& route);
    static bool upload(const AttachedFile& file, const Route& route);
    std::optional<std::string> remoteRoot() const;
    SSHConnectionInfo info_;
    std::shared_ptr<std::weak_ptr<TabFinder>> finderBox_;
    std::shared_ptr<std::weak_ptr<RemoteAgentConnection>> agentBox_;
    std::optional<std::filesystem::path> staging_;
    std::vector<std::string> removedNames_;
    // Files handed to a worker and not yet back: they count against maxFiles.
    int inFlight_ = 0;
    // Set by cleanup: a worker still running stages and uploads nothing more.
    std::shared_ptr<std::atomic<bool>> cleanedUp_ = std::make_shared<std::atomic<bool>>(false);
};

namespace SSHAttachmentStaging {

// The per-user staging root: "orvane-ssh-attachments-<uid>" in the temporary folder, made
// 0700 and used only when it is a real folder of ours that nobody else can enter.
std::optional<std::filesystem::path> stagingRoot(const std::filesystem::path& temporaryFolder);
std::optional<std::filesystem::path> stagingRoot();
// Removes staging folders unchanged for more than 24 hours (in the background unless told).
void sweepStale(const std::filesystem::path& root, bool wait = false);

std::shared_ptr<SSHAttachmentManager>
makeManager(const SSHConnectionInfo& info, std::shared_ptr<std::weak_ptr<TabFinder>> finderBox,
            std::shared_ptr<std::weak_ptr<RemoteAgentConnection>> agentBox);
// The agent's listing of the remote folder: the first 100 entries, files only.
void adoptListing(TabAttachments& manager, const JSONValue& list);

// "mkdir -p -- <folder> && cat > <file>" for one attachment.
std::string uploadCommand(const std::string& remoteRoot, const std::string& name);

} // namespace SSHAttachmentStaging
} // namespace orvane
