#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace orvane {

// A size-limited diagnostic log: time-stamped lines appended; past the limit the file is cut
// to its last `keepBytes`, starting after the first line feed of that tail.
class BreadcrumbLog {
public:
    BreadcrumbLog(std::filesystem::path file, std::uintmax_t maxBytes, std::uintmax_t keepBytes);
    void note(const std::string& message);
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::uintmax_t maxBytes_, keepBytes_;
    std::mutex mutex_;
};

} // namespace orvane
