#pragma once

// A temporary HOME per test, removed afterwards, so tests run in parallel.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace orvane::testing {

class TestHome {
public:
    TestHome() {
        // Short: socket paths must stay under the 104-byte limit.
        std::string templ = "/tmp/orvh-XXXXXX";
        path_ = ::mkdtemp(templ.data());
    }
    ~TestHome() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

    void write(const std::filesystem::path& relative, const std::string& content) const {
        auto p = path_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace orvane::testing
