/*
 * Removes the integrations found by a Plan, after showing them and getting consent. The plan is
 * built once and the same list is used for display and for removal, so what the user agrees to is
 * what gets performed. Nothing is changed before the dry-run and confirmation steps have passed.
 * The storage folder is only named in the output as left in place.
 */
#include "UninstallCommand.h"

#include "OrvaneStoragePaths.h"
#include "OrvaneVersion.h"
#include "UninstallPlan.h"

#include <iostream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

// An unset or empty profile means the default folder ".orvane", and a profile "work" gives
// ".orvane-work". The name is joined unchecked, so run() validates it before calling this.
std::filesystem::path UninstallCommand::storageRoot() const {
    if (!profile || profile->empty()) return Plan::homeDirectory() / ".orvane";
    return Plan::homeDirectory() / (".orvane-" + *profile);
}

CommandResult UninstallCommand::run() const {
    // The profile becomes part of a path: it may not climb out of the home folder.
    if (profile && !profile->empty() && !OrvaneStoragePaths::isSafeProfileName(*profile))
        return validationFailure("Invalid profile name: " + *profile);

    Plan plan(storageRoot(), cli);
    plan.build();
    if (plan.actions().empty()) {
        printLine("Nothing to remove: no Orvane integrations found.");
        return 0;
    }
    printLine("The following will be removed:");
    printLine("");
    for (const auto& action : plan.actions())
        printLine("  \u2022 " + action.label);
    printLine("");
    printLine("Left untouched: your Orvane data in " + storageRoot().string() +
              " (settings, history, notes, plugins, credentials).");
    // Tested before the confirmation, so a dry run asks nothing and changes nothing even together
    // with yes.
    if (dryRun) {
        printLine("");
        printLine("Dry run: nothing was changed.");
        return 0;
    }
    if (!yes) {
        // Without a terminal on stdin nobody can answer the question, so the command stops with
        // code 1 instead of taking piped input as consent.
        if (!::isatty(STDIN_FILENO)) {
            printLine("");
            printLine("Refusing to modify files non-interactively. Re-run with --yes.");
            return 1;
        }
        printLine("");
        std::fputs("Proceed? [y/N] ", stdout);
        // The prompt has no newline, so it could stay in the buffer while the program waits for
        // input.
        std::fflush(stdout);
        std::string answer;
        // End of input counts as an empty answer, which falls to the default of no.
        if (!std::getline(std::cin, answer)) answer.clear();
        // Trims spaces and tabs, so "  YES " ends up as "yes" after lowercasing. An answer made
        // only of blanks has no first character to find and becomes empty.
        std::size_t b = answer.find_first_not_of(" \t");
        std::size_t e = answer.find_last_not_of(" \t");
        answer = b == std::string::npos ? "" : answer.substr(b, e - b + 1);
        for (auto& c : answer)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (answer != "y" && answer != "yes") {
            printLine("Aborted.");
            return 0;
        }
    }
    printLine("");
    // Actions run in plan order, and a failed one is reported with its error without stopping
    // those after it.
    for (const auto& action : plan.actions()) {
        auto done = action.perform();
        if (done)
            printLine("  \u2713 " + action.label);
        else
            printLine("  \u2717 " + action.label + ": " + done.error());
    }
    printLine("");
    printLine("Done. Restart your terminals (or open a new one) for the shell changes to take effect.");
    // The installed workspace puts its integrations back on its next launch.
    std::string app = std::string(kOrvaneInstallBinDir) + "/orvane-app";
    struct stat st {};
    // lstat does not follow links, so a symbolic link at this path is not a regular file and
    // brings no note; neither does a missing file.
    if (::lstat(app.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // /usr belongs to the package manager (copies installed by hand go to /usr/local): a
        // packaged copy is removed through it, since files deleted by hand confuse it.
        if (std::string_view(kOrvaneInstallBinDir) == "/usr/bin")
            printLine(std::string("Note: Orvane is still installed in ") + kOrvaneInstallBinDir +
                      " (the orvane package) and will reinstall these on its next launch. Remove the "
                      "package first (sudo apt remove orvane) if you want them gone for good.");
        else
            printLine(std::string("Note: Orvane is still installed in ") + kOrvaneInstallBinDir +
                      " and will reinstall these on its next launch. Delete the app first if you want them "
                      "gone for good.");
    }
    return 0;
}


} // namespace orvane
