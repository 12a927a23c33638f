#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace orvane {

// An append-only, time-stamped text log that trims itself from the front.
class TerminalBreadcrumbLog {
public:
    TerminalBreadcrumbLog(std::filesystem::path url, std::size_t maxBytes, std::size_t keepBytes)
        : url_(std::move(url)), maxBytes_(maxBytes), keepBytes_(keepBytes) {}
    void note(std::string_view line);
    const std::filesystem::path& url() const { return url_; }

private:
    std::filesystem::path url_;
    std::size_t maxBytes_;
    std::size_t keepBytes_;
    std::mutex lock_;
};

// The terminal bridge's diagnostics log, "terminal-diagnostics.log" under the storage root.
namespace TerminalDiagnostics {
TerminalBreadcrumbLog& log();
} // namespace TerminalDiagnostics

} // namespace orvane
