/*
 * Searches for a command in four stages and returns the first hit. resolve first asks two child
 * processes through run, then probes fixed folders, then nvm's node versions on disk. A stage that
 * fails for whatever reason yields no value, which simply moves the search on.
 */
#include "agents/CommandLocator.h"

#include "OrvaneStoragePaths.h"

#include <algorithm>
#include <glib.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace fs = std::filesystem;

namespace {

// The file type is checked as well because directories usually carry the execute bit and would
// pass access alone.
bool isExecutableFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The trimmed standard output of a program that exited 0; none otherwise.
std::optional<std::string> run(const std::vector<std::string>& args) {
    // The pointers refer to the strings in args, which outlive the synchronous spawn. The list
    // must end with a null pointer.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    // No search-path flag is given, so the first argument must be a path to the program.
    gboolean ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                               nullptr, &status, nullptr);
    // Copied before the buffer is freed; out stays null if the spawn failed.
    std::string text = out ? out : "";
    g_free(out);
    if (!ok || !g_spawn_check_wait_status(status, nullptr) || !g_utf8_validate(text.c_str(), -1, nullptr))
        return std::nullopt;
    auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::nullopt;
    return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

// The account's shell comes from the user database, not from SHELL; a missing or empty entry falls
// back to bash.
std::string loginShell() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell) return pw->pw_shell;
    return "/bin/bash";
}

} // namespace

// Folder order is precedence: a command in both /usr/local/bin and ~/.local/bin resolves to the
// former.
std::optional<std::string> CommandLocator::resolveInFolders(const std::string& name, const fs::path& home) {
    // Homebrew on Linux first, then the system and the installers of npm, Bun, Cargo and Deno.
    const std::vector<fs::path> folders = {"/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin", "/usr/bin", home / ".local/bin",
                                           home / ".npm-global/bin", home / "bin",      home / ".opencode/bin",
                                           home / ".bun/bin",        home / ".cargo/bin", home / ".deno/bin"};
    for (const auto& folder : folders)
        if (isExecutableFile(folder / name)) return (folder / name).string();
    return std::nullopt;
}

std::optional<std::string> CommandLocator::resolveInNvmNodeBins(const std::string& name, const fs::path& home) {
    std::vector<fs::path> versions;
    std::error_code ec;
    // Without nvm the iterator sets ec and the loop does not run, leaving an empty list.
    for (fs::directory_iterator it(home / ".nvm/versions/node", ec), end; !ec && it != end; it.increment(ec))
        if (!it->path().filename().string().starts_with(".")) versions.push_back(it->path());
    // Directory order is unspecified, so sorting makes the choice repeatable. Names compare as
    // text, descending.
    std::sort(versions.begin(), versions.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() > b.filename().string(); });
    for (const auto& v : versions)
        if (isExecutableFile(v / "bin" / name)) return (v / "bin" / name).string();
    return std::nullopt;
}

std::optional<std::string> CommandLocator::resolve(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // The double dash keeps a name that starts with a dash from being read as an option.
    if (auto found = run({"/usr/bin/which", "--", name})) return found;
    // The name is an argument of the script, never part of its text.
    if (auto found = run({loginShell(), "-lc", "command -v -- \"$1\"", "orvane-locate", name})) return found;
    auto home = OrvaneStoragePaths::homeDirectory();
    if (auto found = resolveInFolders(name, home)) return found;
    return resolveInNvmNodeBins(name, home);
}

} // namespace orvane
