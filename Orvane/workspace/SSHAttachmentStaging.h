#pragma once

#include "JSONValue.h"
#include "ssh/SSHConnectionInfo.h"
#include "workspace/TabModels.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
// over the control connection otherwise.
class SSHAttachmentManager : public TabAttachments {
public:
    SSHAttachmentManager(SSHConnectionInfo info, std::shared_ptr<std::weak_ptr<TabFinder>> finderBox,
                         std::shared_ptr<std::weak_ptr<RemoteAgentConnection>> agentBox,
                         std::optional<std::filesystem::path> stagingFolder);

    static constexpr int maxFiles = 100;
    static constexpr std::int64_t maxFileSizeBytes = 50'000'000;
    static constexpr std::int64_t maxAgentUploadBytes = 600'000;

    std::vector<AttachedFile> attachedFiles;
    std::vector<std::pair<std::string, std::string>> lastSkipped;

    void addFiles(const std::vector<std::string>& paths) override;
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
    bool upload(const AttachedFile& file);
    std::optional<std::string> remoteRoot() const;
    SSHConnectionInfo info_;
    std::shared_ptr<std::weak_ptr<TabFinder>> finderBox_;
    std::shared_ptr<std::weak_ptr<RemoteAgentConnection>> agentBox_;
    std::optional<std::filesystem::path> staging_;
    std::vector<std::string> removedNames_;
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
