/*
 * Works out what an uninstall would take away and packs each step as a label plus a function that
 * does the work later. build() reads files and fills actions_ without changing the disk. The
 * finders for shell files, TOML and JSON turn what they find into actions through addRewrite and
 * addRemoval, while the command-line link pushes its own. The text read during build() travels
 * inside a rewrite and is compared with the file again when it runs. Give a file at most one
 * rewrite, since a second would find the content changed by the first.
 */
#include "UninstallPlan.h"

#include "OrvaneVersion.h"

#include "AtomicFileWriter.h"
#include "HookText.h"
#include "jsonc/JsoncDocument.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// A line of nothing but spaces and tabs gives an empty string, which is how strippingOrvaneBlock
// recognises a blank separator line.
std::string trimSpacesTabs(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Keeps the piece after the last newline even when it is empty: "a\nb\n" gives "a", "b" and "".
// joinLines therefore restores the text exactly, and a file without our block compares equal and
// gets no action.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}



// Refuses to write over a file that is read-only or that changed since it was listed.
std::expected<void, std::string> checkUnchanged(const fs::path& path,
                                                const std::optional<std::string>& original) {
    // lstat looks at the link and not at its target, so a settings file that is itself a symlink
    // is refused as not regular.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(std::string("No such file"));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("Not a regular file"));
    // The write bits of owner, group and others are tested together: 0444 is refused, 0644 passes.
    // The bits decide, not the rights of the process, so root is refused too.
    if ((st.st_mode & 0222) == 0) return std::unexpected(std::string("The file is read-only"));
    // Both sides are optionals, so an empty result from readWholeFile also counts as a change.
    if (original && readWholeFile(path) != original)
        return std::unexpected(std::string("The file changed since it was listed; run uninstall again"));
    return {};
}

} // namespace

Plan::Plan(fs::path root, bool removeCLISymlink, fs::path cliLinkPath, std::vector<fs::path> ownTools)
    : root_(std::move(root)), removeCLISymlink_(removeCLISymlink), cliLinkPath_(std::move(cliLinkPath)),
      ownTools_(std::move(ownTools)) {}

std::vector<fs::path> Plan::thisInstallationsTools() {
    std::vector<fs::path> tools{fs::path(kOrvaneInstallBinDir) / "orvane-cli"};
    std::error_code ec;
    // When the link can't be read, the list keeps just the installed path and the uninstall goes
    // on with that.
    if (auto running = fs::read_symlink("/proc/self/exe", ec); !ec) tools.push_back(running);
    return tools;
}

fs::path Plan::homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// Trailing slashes go first, so a home of "/home/a/" still turns "/home/a/.zshrc" into "~/.zshrc".
// The character after the prefix must be a slash, which leaves "/home/ab/x" as it is. A home of
// "/" shortens nothing.
std::string Plan::tildePath(const fs::path& path) {
    std::string home = homeDirectory().string();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    std::string p = path.string();
    if (home.size() > 1 && p.starts_with(home) && (p.size() == home.size() || p[home.size()] == '/'))
        return "~" + p.substr(home.size());
    return p;
}

void Plan::build() {
    // Starting from an empty list lets build() run again without doubling the steps. The calls
    // below also fix the order in which actions() lists them.
    actions_.clear();
    fs::path home = homeDirectory();
    std::string hooksFolder = (root_ / "hooks").string();
    addStorageArtifacts();
    addShellRC();
    addCodexMcp();
    // The marker is looked for inside each hook's command. Codex entries are known by a fixed
    // text, whatever root they belong to; the other two calls pass a path under root_, so entries
    // that point into another root don't match.
    addJSONHooks(home / ".codex/hooks.json", "# orvane-notify-hook",
                 "~/.codex/hooks.json: Orvane hook entries");
    addJSONHooks(home / ".gemini/antigravity-cli/hooks.json", hooksFolder,
                 "~/.gemini/antigravity-cli/hooks.json: Orvane hook entries");
    // Antigravity's hooks are named groups; ours is "orvane-notify".
    if (auto original = readWholeFile(home / ".gemini/config/hooks.json")) {
        // A document that doesn't parse, or has no such group, adds no action. If the group was
        // all the file held, the file goes; otherwise the edited text is written back.
        auto doc = JsoncDocument::parse(*original);
        if (doc && doc->remove({"orvane-notify"})) {
            const char* label = "~/.gemini/config/hooks.json: Orvane hook entries";
            if (doc->value().empty())
                addRemoval(label, home / ".gemini/config/hooks.json", *original);
            else
                addRewrite(label, home / ".gemini/config/hooks.json", *original, doc->text());
        }
    }
    for (const char* plugin : {".config/opencode/plugin/orvane-notify.js", ".opencode/plugins/orvane-notify.js"}) {
        std::error_code ec;
        // symlink_status doesn't follow links, so a plugin link whose target is gone is still
        // found.
        if (fs::exists(fs::symlink_status(home / plugin, ec)))
            addRemoval(tildePath(home / plugin), home / plugin, std::nullopt);
    }
    addJSONHooks(home / ".claude/settings.json", (root_ / "hooks" / "claude-mulvo-notify.sh").string(),
                 "~/.claude/settings.json: Orvane's mulvo hook entries");
    addMcpServer(home / ".gemini/settings.json", "mcpServers", "~/.gemini/settings.json: mcpServers.orvane",
                 [](const JSONValue& entry) -> std::optional<std::string> {
                     auto c = entry.find("command");
                     if (c == entry.end() || !c->is_string()) return std::nullopt;
                     return c->get<std::string>();
                 });
    auto plainCommand = [](const JSONValue& entry) -> std::optional<std::string> {
        auto c = entry.find("command");
        if (c == entry.end() || !c->is_string()) return std::nullopt;
        return c->get<std::string>();
    };
    addMcpServer(home / ".gemini/config/mcp_config.json", "mcpServers",
                 "~/.gemini/config/mcp_config.json: mcpServers.orvane", plainCommand);
    addMcpServer(home / ".copilot/mcp-config.json", "mcpServers", "~/.copilot/mcp-config.json: mcpServers.orvane",
                 plainCommand);
    // Here the command is a list with the program first, so its first element is what gets
    // compared with root_/bin/orvane.
    addMcpServer(home / ".config/opencode/opencode.json", "mcp",
                 "~/.config/opencode/opencode.json: mcp.orvane",
                 [](const JSONValue& entry) -> std::optional<std::string> {
                     auto c = entry.find("command");
                     if (c == entry.end() || !c->is_array() || c->empty() || !(*c)[0].is_string())
                         return std::nullopt;
                     return (*c)[0].get<std::string>();
                 });
    addCLISymlink();
}

void Plan::addRewrite(const std::string& label, const fs::path& path, const std::string& original,
                      std::string content) {
    // The function holds copies of the path and both texts, because it runs after build() has
    // returned and its locals are gone.
    actions_.push_back({label, [path, original, content]() -> std::expected<void, std::string> {
                            if (auto ok = checkUnchanged(path, original); !ok) return ok;
                            struct stat st {};
                            unsigned mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
                            // Keep the file's own rights: agents' settings may be private.
                            auto written = AtomicFileWriter::write(path, content, {.mode = mode});
                            if (!written) return std::unexpected(describe(written.error()));
                            return {};
                        }});
}

void Plan::addRemoval(const std::string& label, const fs::path& path, std::optional<std::string> original) {
    // Without an original nothing is compared; that form is used for files and folders that belong
    // to the workspace as a whole. remove_all takes folders too, removes a symlink and not its
    // target, and reports no error for a path that is already gone.
    actions_.push_back({label, [path, original]() -> std::expected<void, std::string> {
                            if (original)
                                if (auto ok = checkUnchanged(path, original); !ok) return ok;
                            std::error_code ec;
                            fs::remove_all(path, ec);
                            if (ec) return std::unexpected(ec.message());
                            return {};
                        }});
}

void Plan::addStorageArtifacts() {
    // Only these names are removed from the root, so anything else there, such as config.json,
    // stays. A new artifact has to be added here to be uninstalled.
    for (const char* name :
         {"shims", "bin", "hooks", "shell-integration.zsh", "claude-mcp.json", "claude-settings.json",
          "claude-chrome-settings.json", "copilot-plugin"}) {
        fs::path item = root_ / name;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(item, ec))) addRemoval(tildePath(item), item, std::nullopt);
    }
}

// Cuts each two-line block and its separator in one pass. For "a\n\n# Orvane\nsource ...\n\nb\n",
// with a source line that matches, the block at index 2 goes, then the blank line at index 1,
// leaving "a\n\nb\n". For "a\n# Orvane\nsource ...\n" the line above is not blank, so the empty
// last piece goes and the result is "a" without a newline.
std::string Plan::strippingOrvaneBlock(const std::string& text) {
    std::vector<std::string> lines = splitLines(text);
    std::size_t i = 0;
    while (i < lines.size()) {
        // The heading alone is no proof: the next line must also contain one of three known texts.
        // A "# Orvane" line above something unrelated, or at the very end of the file, stays.
        if (trimSpacesTabs(lines[i]) == "# Orvane" && i + 1 < lines.size() &&
            (lines[i + 1].find(".orvane/shell-integration.zsh") != std::string::npos ||
             lines[i + 1].find(".orvane/shell-integration.bash") != std::string::npos ||
             lines[i + 1].find("\"$HOME/.orvane/bin:$PATH\"") != std::string::npos)) {
            lines.erase(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(i) + 2);
            // Undo the separator the installer added: a blank line before the block, or, after a
            // last line without its newline, the newline itself.
            if (i > 0 && trimSpacesTabs(lines[i - 1]).empty()) {
                lines.erase(lines.begin() + static_cast<long>(i) - 1);
                // Erasing the line above moved the rest down by one, so i steps back to stay on
                // the line that followed the block.
                --i;
            } else if (i > 0 && i + 1 == lines.size() && lines[i].empty()) {
                lines.erase(lines.begin() + static_cast<long>(i));
            }
            // i is not advanced, because the line now at i has not been looked at yet. A second
            // block right behind the first is caught this way.
            continue;
        }
        ++i;
    }
    return joinLines(lines);
}

void Plan::addShellRC() {
    for (const char* name : {".zshrc", ".bashrc"}) {
        fs::path rc = homeDirectory() / name;
        auto text = readWholeFile(rc);
        if (!text || !HookText::isValidUTF8(*text)) continue;
        std::string stripped = strippingOrvaneBlock(*text);
        if (stripped != *text)
            addRewrite("~/" + std::string(name) + ": the `# Orvane` shell-integration block", rc, *text, stripped);
    }
    // The scripts the blocks sourced, always in the home's own ".orvane" folder.
    for (const char* name : {"shell-integration.zsh", "shell-integration.bash"}) {
        fs::path script = homeDirectory() / ".orvane" / name;
        std::error_code ec;
        if (script.parent_path() != root_ && fs::exists(fs::symlink_status(script, ec)))
            addRemoval(tildePath(script), script, std::nullopt);
    }
}

// Cuts from the first line that starts with "# orvane-mcp" up to the next line that starts with
// "[", or to the end of the file. Blank lines before the next table go with the block, while the
// blank line above the marker stays and keeps the neighbours apart.
void Plan::addCodexMcp() {
    fs::path config = homeDirectory() / ".codex/config.toml";
    auto text = readWholeFile(config);
    if (!text || !HookText::isValidUTF8(*text)) return;
    std::vector<std::string> lines = splitLines(*text);
    std::size_t start = 0;
    while (start < lines.size() && !HookText::trimmed(lines[start]).starts_with("# orvane-mcp"))
        ++start;
    if (start == lines.size()) return;
    std::size_t end = start + 1;
    // Our own table header starts with "[" too, so it is stepped over here; otherwise the loop
    // below would stop on it at once.
    if (end < lines.size() && HookText::trimmed(lines[end]) == "[mcp_servers.orvane]") ++end;
    while (end < lines.size() && !HookText::trimmed(lines[end]).starts_with("["))
        ++end;
    lines.erase(lines.begin() + static_cast<long>(start), lines.begin() + static_cast<long>(end));
    addRewrite("~/.codex/config.toml: [mcp_servers.orvane]", config, *text, joinLines(lines));
}

// Answers true at the first command that contains the marker as a substring. A missing or oddly
// shaped "hooks" value answers false, so unknown layouts are left alone.
bool Plan::group(const JSONValue& group, const std::string& marker) {
    if (!group.is_object()) return false;
    auto hooks = group.find("hooks");
    if (hooks == group.end() || !hooks->is_array()) return false;
    for (const auto& hook : *hooks) {
        if (!hook.is_object()) continue; // only command objects can carry the marker
        auto command = hook.find("command");
        if (command != hook.end() && command->is_string() &&
            command->get_ref<const std::string&>().find(marker) != std::string::npos)
            return true;
    }
    return false;
}

// Handles two layouts: events under a top-level "hooks" object, or events directly at the top. An
// event may hold a list of groups, which is filtered, or one group object, which is removed with
// its key. No action is added unless something was dropped.
void Plan::addJSONHooks(const fs::path& path, const std::string& marker, const std::string& label) {
    auto original = readWholeFile(path);
    if (!original) return;
    // Edited in place: the user's own entries, comments and layout stay byte for byte.
    auto doc = JsoncDocument::parse(*original);
    if (!doc) return;
    JSONValue top = doc->value();
    bool nested = top.contains("hooks") && top["hooks"].is_object();
    JsoncDocument::Path base = nested ? JsoncDocument::Path{"hooks"} : JsoncDocument::Path{};
    // The loop walks this copy because the document itself is edited inside the loop.
    JSONValue hooks = nested ? top["hooks"] : top;
    bool dropped = false;
    for (const auto& [event, value] : hooks.items()) {
        JsoncDocument::Path at = base;
        at.push_back(event);
        // An empty list passes all_of as well, but its size can't change, so it stays. A list with
        // a member that isn't an object is not touched.
        bool allGroups = value.is_array() && std::all_of(value.begin(), value.end(),
                                                         [](const JSONValue& g) { return g.is_object(); });
        if (allGroups) {
            std::size_t before = value.size();
            doc->removeElements(at, [&](const JSONValue& g) { return group(g, marker); });
            auto after = doc->valueAt(at);
            if (after && after->size() != before) {
                dropped = true;
                if (after->empty()) doc->remove(at);
            }
        } else if (value.is_object() && group(value, marker)) {
            dropped = true;
            doc->remove(at);
        }
    }
    if (!dropped) return;
    JSONValue left = doc->value();
    // In the nested layout the file goes only if "hooks" was its single key and is now empty. With
    // {"hooks":{},"v":1} left, the size is 2 and the file is rewritten instead.
    bool nothingLeft = nested ? (left.size() == 1 && left["hooks"].empty()) : left.empty();
    if (nothingLeft) {
        addRemoval(label, path, *original);
        return;
    }
    addRewrite(label, path, *original, doc->text());
}

void Plan::addMcpServer(const fs::path& path, const std::string& containerKey, const std::string& label,
                        const std::function<std::optional<std::string>(const JSONValue&)>& commandOf) {
    auto original = readWholeFile(path);
    if (!original) return;
    auto doc = JsoncDocument::parse(*original);
    if (!doc) return;
    auto entry = doc->valueAt({containerKey, "orvane"});
    if (!entry || !entry->is_object()) return;
    // An empty optional never equals a string, so an entry whose command has an unexpected shape
    // also stays.
    if (commandOf(*entry) != (root_ / "bin" / "orvane").string()) return; // another installation's entry
    doc->remove({containerKey, "orvane"});
    // Drops the container when ours was its last entry. The file itself is kept even if nothing
    // else is in it.
    if (auto container = doc->valueAt({containerKey}); container && container->empty()) doc->remove({containerKey});
    addRewrite(label, path, *original, doc->text());
}

void Plan::addCLISymlink() {
    if (!removeCLISymlink_) return;
    std::error_code ec;
    // A plain file or a missing path at the link's place ends the search here.
    if (!fs::is_symlink(fs::symlink_status(cliLinkPath_, ec))) return;
    std::string target = fs::read_symlink(cliLinkPath_, ec).string();
    if (ec) return;
    // The link install-cli makes points at this installation's tool; a link to another copy of
    // the tool (another prefix, another build) belongs to that installation.
    fs::path resolved = fs::path(target).is_absolute() ? fs::path(target) : cliLinkPath_.parent_path() / target;
    // The plain text comparison comes first and needs no file system. The canonical one then
    // matches paths that differ by a symlinked folder, and an error on either side counts as no
    // match.
    auto same = [&](const fs::path& tool) {
        if (resolved.lexically_normal() == tool.lexically_normal()) return true;
        std::error_code e1, e2;
        auto a = fs::weakly_canonical(resolved, e1), b = fs::weakly_canonical(tool, e2);
        return !e1 && !e2 && a == b;
    };
    bool ours = target.starts_with(root_.string()) ||
                std::any_of(ownTools_.begin(), ownTools_.end(), same);
    if (!ours) return;
    // A local copy, so the function captures the path and not the Plan object.
    fs::path link = cliLinkPath_;
    actions_.push_back(
        {cliLinkPath_.string() + " -> " + target, [link]() -> std::expected<void, std::string> {
             std::error_code e;
             // Removes the link itself; the tool it points at stays.
             fs::remove(link, e);
             if (e) return std::unexpected(e.message());
             return {};
         }});
}

} // namespace orvane
