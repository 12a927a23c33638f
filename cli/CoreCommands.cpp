/*
 * Answers the commands about the tool and its installation. Status and version share one path:
 * withClient opens a connection, callOrFail sends a single request, and its error is passed on
 * unchanged, or the result is printed and 0 returned. The link and completion commands work
 * locally, without asking the workspace, and report their own failures.
 */
#include "CoreCommands.h"

#include "CompletionScripts.h"
#include "HookText.h"
#include "OrvaneVersion.h"
#include "OutputFormatter.h"

#include <filesystem>
#include <unistd.h>

namespace orvane {

std::string toolVersion() {
    return kOrvaneVersion;
}

CommandResult StatusCommand::run() const {
    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, "status.ping");
        if (!result) return std::unexpected(result.error());
        if (globals.json)
            printLine(OutputFormatter::json(*result));
        else if (result->is_string() && *result == "pong")
            printLine("Orvane is running");
        else
            printLine("Orvane responded: " + OutputFormatter::json(*result));
        return 0;
    });
}

std::vector<std::string> VersionCommand::versionLines(const JSONValue& result) {
    // A result that is not an object gives no lines, so run() prints nothing and still returns 0.
    if (!result.is_object()) return {};
    auto text = [&](const char* key) {
        auto it = result.find(key);
        return (it != result.end() && it->is_string()) ? it->get<std::string>() : std::string("unknown");
    };
    std::string version = text("version");
    std::vector<std::string> lines = {"Orvane " + version + " (build " + text("build") + ")"};
    // The second line appears when the two versions differ: "1.2" from the workspace and "1.3"
    // here print "Orvane 1.2 (build 7)", then "CLI 1.3".
    if (version != toolVersion()) lines.push_back("CLI " + toolVersion());
    return lines;
}

CommandResult VersionCommand::run() const {
    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, "status.version");
        if (!result) return std::unexpected(result.error());
        if (globals.json) {
            printLine(OutputFormatter::json(*result));
        } else {
            for (const auto& line : versionLines(*result))
                printLine(line);
        }
        return 0;
    });
}

std::string InstallCLICommand::sourcePath(const std::string& programPath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The installed copy wins over a build tree's, as the workspace installs it.
    fs::path installed = fs::path(kOrvaneInstallBinDir) / "orvane-cli";
    fs::path started;
    // A slash means the program was started by path. A relative one is resolved against the
    // current folder and tidied as text: "./build/../orvane-cli" in /home/u becomes
    // /home/u/orvane-cli.
    if (programPath.find('/') != std::string::npos) {
        started = fs::absolute(programPath, ec).lexically_normal();
    } else {
        // Found through PATH: a bare name would make a link that points nowhere.
        started = fs::read_symlink("/proc/self/exe", ec);
    }
    if (started != installed && fs::is_regular_file(installed, ec)) return installed.string();
    return started.string();
}

CommandResult InstallCLICommand::run() const {
    namespace fs = std::filesystem;
    std::string source = sourcePath(programPath);
    std::error_code ec;
    if (!fs::exists(kLinkFolder, ec)) {
        fs::create_directories(kLinkFolder, ec);
        if (ec) return runFailure(std::string("Could not create ") + kLinkFolder + ": " + ec.message());
    }
    // A dangling link from an earlier install is replaced too.
    if (fs::exists(fs::symlink_status(kLinkPath, ec))) {
        // create_symlink fails when the name is taken, so the old entry must go first. Removing a
        // link leaves its target alone.
        fs::remove(kLinkPath, ec);
        if (ec) return runFailure(std::string("Could not remove ") + kLinkPath + ": " + ec.message());
    }
    fs::create_symlink(source, kLinkPath, ec);
    if (ec) return runFailure(std::string("Could not create ") + kLinkPath + ": " + ec.message());
    printLine(std::string("Installed: ") + kLinkPath + " -> " + source);
    return 0;
}

CommandResult CompletionsCommand::run(const CommandShape& tree) const {
    // Lowercasing lets "ZSH" match, while the error message repeats the name as it was typed.
    auto text = CompletionScripts::script(tree, HookText::lowercased(shell));
    if (!text) return validationFailure("Unknown shell: " + shell + ". Use zsh, bash, or fish.");
    std::fwrite(text->data(), 1, text->size(), stdout);
    return 0;
}

} // namespace orvane
