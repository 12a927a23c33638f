/*
 * Keeps a small shell script on disk that ssh can run for its prompts, and rewrites it only when
 * its text or its owner-execute bit is not what the current tool path calls for.
 */
#include "ssh/SSHAskpass.h"

#include "AtomicFileWriter.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "shell/OrvaneCLIInstaller.h"
#include "ssh/RemoteShell.h"

#include <cstdlib>

namespace orvane::SSHAskpass {

namespace fs = std::filesystem;

std::string helperScript(const fs::path& tool) {
    return "#!/bin/sh\n# Answers ssh's password and passphrase prompts from the keyring.\nexec " +
           RemoteShell::quote(tool.string()) + " ssh-askpass \"$@\"\n";
}

std::optional<std::string> ensureHelper() {
    fs::path tool;
    // Only an absolute override counts; a relative or empty value falls back to the installer's
    // path.
    if (const char* env = std::getenv("ORVANE_CLI"); env && env[0] == '/') tool = env;
    else tool = OrvaneCLIInstaller::toolPath();
    std::error_code ec;
    if (!fs::is_regular_file(tool, ec)) return std::nullopt;
    auto path = OrvaneStorageIdentity::storageRoot() / "ssh-askpass.sh";
    auto text = helperScript(tool);
    if (readWholeFile(path) != text || (fs::status(path, ec).permissions() & fs::perms::owner_exec) == fs::perms::none) {
        fs::create_directories(path.parent_path(), ec);
        if (!AtomicFileWriter::write(path, text)) return std::nullopt;
        // This call resets ec, so the check below no longer sees an error from create_directories.
        fs::permissions(path, fs::perms::owner_all, ec);
        if (ec) return std::nullopt;
    }
    return path.string();
}

} // namespace orvane::SSHAskpass
