/*
 * Finds the orvane-cli binary beside the running executable and puts a symbolic link to it at a
 * user or system path. install checks in a fixed order: the tool exists, the link is already
 * right, the target is free or ours. Only then does it write, either directly through
 * std::filesystem or through pkexec for the privileged case. Outcomes come back as a Result with
 * ready alert text instead of as exceptions.
 */
#include "shell/OrvaneCLIInstaller.h"

#include <glib.h>

#include <cstdlib>
#include <unistd.h>

namespace orvane {
namespace fs = std::filesystem;
namespace {

// Looks at the link itself, not at what it points to, so a dangling link still qualifies. Only the
// last path component is compared: a link to /opt/a/orvane-cli counts as ours even when this copy
// runs from /opt/b.
bool isOurLink(const fs::path& link) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(link, ec))) return false;
    auto dest = fs::read_symlink(link, ec);
    return !ec && dest.filename() == "orvane-cli";
}

OrvaneCLIInstaller::Result success(const fs::path& link) {
    return {OrvaneCLIInstaller::Outcome::installed, "CLI Installed",
            "The orvane command is now available at " + link.string() + ".\n\nTry it: orvane status", false};
}

} // namespace

fs::path OrvaneCLIInstaller::toolPath() {
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path() / "orvane-cli";
}

// With HOME unset the result is /.local/bin/orvane.
fs::path OrvaneCLIInstaller::userLink() {
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".local" / "bin" / "orvane";
}

OrvaneCLIInstaller::Result OrvaneCLIInstaller::install(const fs::path& tool, const fs::path& link,
                                                       bool privileged) {
    std::error_code ec;
    if (!fs::is_regular_file(tool, ec))
        return {Outcome::toolNotFound, "CLI Not Found",
                "The orvane-cli binary was not found beside the application.", true};
    // The stored target must equal the tool's path exactly. A link to another copy's orvane-cli
    // therefore passes on to be replaced below.
    if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == tool)
        return {Outcome::alreadyInstalled, "CLI Already Installed",
                "The orvane command is already installed at " + link.string() + ".", false};
    // symlink_status does not follow links, so a dangling link at the target counts as occupied
    // and still has to pass isOurLink.
    bool occupied = fs::exists(fs::symlink_status(link, ec)) &&
                    fs::symlink_status(link, ec).type() != fs::file_type::not_found;
    if (occupied && !isOurLink(link))
        return {Outcome::targetOccupied, "Installation Failed",
                link.string() + " already exists and is not an Orvane link; it was left as it is.", true};

    if (!privileged) {
        fs::create_directories(link.parent_path(), ec);
        if (ec) return {Outcome::failed, "Installation Failed", ec.message(), true};
        // Link under a temporary name, then rename over our old link: never a moment without one.
        auto temp = link.parent_path() / (".orvane-link-" + std::to_string(::getpid()));
        // create_symlink fails on an existing name, so a leftover with the same process id has to
        // go first. The next call overwrites ec, so a failed removal shows up there.
        fs::remove(temp, ec);
        fs::create_symlink(tool, temp, ec);
        if (ec) return {Outcome::failed, "Installation Failed", ec.message(), true};
        fs::rename(temp, link, ec);
        if (ec) {
            fs::remove(temp, ec);
            return {Outcome::failed, "Installation Failed", ec.message(), true};
        }
        return success(link);
    }

    // Paths travel as arguments, never inside a shell string: "ln -sfn" replaces only the
    // link that was checked above to be ours (or nothing).
    std::string dir = link.parent_path().string(), toolText = tool.string(), linkText = link.string();
    // With sh -c, the argument after the script becomes $0, so the directory, tool and link arrive
    // as $1, $2 and $3. The "--" keeps a path starting with a dash from being read as an option.
    // The array only borrows the strings' buffers, so they must outlive the spawn.
    const gchar* mkdirArgv[] = {"pkexec",
                                "/bin/sh",
                                "-c",
                                "mkdir -p -- \"$1\" && ln -sfn -- \"$2\" \"$3\"",
                                "orvane-cli-install",
                                dir.c_str(),
                                toolText.c_str(),
                                linkText.c_str(),
                                nullptr};
    gint status = 0;
    gchar* err = nullptr;
    GError* error = nullptr;
    gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(mkdirArgv), nullptr, G_SPAWN_SEARCH_PATH,
                                nullptr, nullptr, nullptr, &err, &status, &error);
    // err stays null when nothing was spawned, and a std::string cannot be built from null. The
    // text is copied because GLib's buffer is freed next.
    std::string errText = err ? err : "";
    g_free(err);
    if (!ran) {
        std::string message = error ? error->message : "Unknown error";
        if (error) g_error_free(error);
        return {Outcome::failed, "Installation Failed", message, true};
    }
    // True only for a normal exit with status 0, so a failing mkdir also ends up below: "&&" then
    // skips ln and passes its status on.
    if (g_spawn_check_wait_status(status, nullptr)) return success(link);
    // pkexec exits 126 when the password prompt was dismissed, 127 when not authorised.
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127))
        return {Outcome::cancelled, {}, {}, false};
    return {Outcome::failed, "Installation Failed", errText.empty() ? "Unknown error" : errText, true};
}

} // namespace orvane
