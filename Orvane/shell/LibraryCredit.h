#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvane {

struct LibraryCredit {
    std::string name, version, copyright, license, url;

    enum class LicenseType { mit, apache, bsd, silOpenFont, other };
    LicenseType licenseType() const;
    std::string badgeText() const;
    std::string licenseText() const;

    // The whole list, or empty when the file is missing, unreadable, not JSON, or any element
    // lacks one of the five string members.
    static std::vector<LibraryCredit> load(const std::filesystem::path& file);
    static std::vector<LibraryCredit> decode(const std::string& text);
    static std::filesystem::path bundledFile();
};

} // namespace orvane
