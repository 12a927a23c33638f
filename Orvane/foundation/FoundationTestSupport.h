/*
 * Gives tests a scratch directory tied to an object's lifetime, made on construction and deleted
 * on destruction.
 */
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace orvane::testing {

// A throw-away folder per test, removed when the test ends.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        // The process id separates test programs running at once; the counter separates folders
        // within one.
        path_ = std::filesystem::temp_directory_path() /
                ("orvane-foundation-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // An earlier process with the same id may have left files here.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        // The error-code overload keeps a failed removal from throwing, which in a destructor
        // would end the program.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace orvane::testing
