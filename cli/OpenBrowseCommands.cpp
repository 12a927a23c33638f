/*
 * Opens a project tab for a folder or a browser tab for an address. Each command turns its options
 * into params and passes them to openTab, which sends tab.new, activates the returned id if asked,
 * and then prints either JSON or the command's own sentence. The folder is checked locally before
 * connecting, so a wrong path fails without a request.
 */
#include "OpenBrowseCommands.h"

#include "HookText.h"
#include "OrvaneStoragePaths.h"
#include "OutputFormatter.h"

#include <unistd.h>

namespace orvane {

namespace {

// Opens the new tab and, unless told not to, brings it to the front.
CommandResult openTab(const GlobalOptions& globals, bool activate, JSONValue params,
                      const std::function<void(const JSONValue&)>& printHuman) {
    return withClient(globals, true, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, "tab.new", std::move(params));
        if (!result) return std::unexpected(result.error());
        if (activate && result->is_object()) {
            auto id = result->find("id");
            // A refused activation leaves the tab open in the background: not an error.
            if (id != result->end() && id->is_string()) (void)client.call("tab.activate", {{"id", *id}});
        }
        if (globals.json)
            printLine(OutputFormatter::json(*result));
        else if (result->is_object())
            printHuman(*result);
        return 0;
    });
}

// Falls back when the reply has no name or one that is not a string; a real name goes through
// printable before it reaches the terminal.
std::string nameOr(const JSONValue& result, const char* fallback) {
    auto name = result.find("name");
    return (name != result.end() && name->is_string()) ? OutputFormatter::printable(name->get_ref<const std::string&>())
                                                        : fallback;
}

} // namespace

// Works on the text alone, so symbolic links are not followed and the folder need not exist. From
// /home/a, "../b/" becomes /home/b.
std::string OpenCommand::resolvedPath(const std::optional<std::string>& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    std::string text = path.value_or(cwd.string());
    if (text == "~" || text.starts_with("~/"))
        text = OrvaneStoragePaths::homeDirectory().string() + text.substr(1);
    fs::path p(text);
    if (!p.is_absolute()) p = cwd / p;
    std::string normal = p.lexically_normal().string();
    // Normalising keeps a trailing slash, so it is cut here; the size test leaves the root "/"
    // whole.
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

CommandResult OpenCommand::run() const {
    std::string folder = resolvedPath(path);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return validationFailure("Path is not a directory: " + folder);
    return openTab(globals, activate, {{"path", folder}}, [&](const JSONValue& result) {
        printLine("Opened project tab: " + nameOr(result, "new project"));
        printLine("    " + folder);
    });
}

std::string BrowseCommand::normalizeURL(const std::string& text) {
    std::string trimmed = HookText::trimmed(text);
    if (trimmed.empty()) return trimmed;
    if (trimmed.find("://") != std::string::npos || trimmed.starts_with("/") || trimmed.starts_with("~"))
        return trimmed;
    return "https://" + trimmed;
}

JSONValue BrowseCommand::params() const {
    JSONValue p = JSONValue::object();
    // Unset options add no key, so the receiver can tell them from given ones.
    if (url) p["url"] = normalizeURL(*url);
    if (privateProfile) p["private"] = true;
    if (profileID) p["profile_id"] = *profileID;
    return p;
}

CommandResult BrowseCommand::run() const {
    return openTab(globals, activate, params(), [&](const JSONValue& result) {
        printLine("Opened browser tab: " + nameOr(result, "new browser"));
    });
}

} // namespace orvane
