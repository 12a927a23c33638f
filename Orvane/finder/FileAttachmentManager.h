#pragma once

// The files a tab hands to an agent with its next prompt. Main thread.
#include <functional>
#include <string>
#include <vector>

namespace orvane {

class FileAttachmentManager {
public:
    const std::vector<std::string>& paths() const { return paths_; }
    // A path already attached is not added twice.
    void add(const std::string& path);
    void remove(const std::string& path);
    // Told after every change.
    std::function<void()> onChange;

private:
    std::vector<std::string> paths_;
};

} // namespace orvane
