#pragma once

#include <filesystem>
#include <string>

namespace orvane {

// Puts the command "orvane" on the search path: a symbolic link to orvane-cli beside the
// application's executable, in ~/.local/bin, or in /usr/local/bin through pkexec when asked.
// What already stands at the target is replaced only when it is a symbolic link to an
// orvane-cli (our own link, possibly from another copy).
class OrvaneCLIInstaller {
public:
    enum class Outcome { installed, alreadyInstalled, toolNotFound, targetOccupied, failed, cancelled };
    struct Result {
        Outcome outcome;
        std::string title;
        std::string message;
        bool warning = false;
        bool showAlert() const { return outcome != Outcome::cancelled; }
    };

    static std::filesystem::path toolPath();
    static std::filesystem::path userLink();
    static std::filesystem::path systemLink() { return "/usr/local/bin/orvane"; }

    // Installs the link at `link` for the tool at `tool`; `privileged` runs the step through pkexec.
    static Result install(const std::filesystem::path& tool, const std::filesystem::path& link,
                          bool privileged);
    static Result install(bool systemWide) {
        return install(toolPath(), systemWide ? systemLink() : userLink(), systemWide);
    }
};

} // namespace orvane
