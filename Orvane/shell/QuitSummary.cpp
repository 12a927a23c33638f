/*
 * Counts what a quit or a window close affects and words the alerts from those counts. Callers
 * feed tab snapshots into add, and the text methods then read the totals without changing them.
 * QuitSummary gathers job names, busy agents and unsaved canvases; SessionInventory counts the
 * shells that stay alive. Both take a canvas tab's shell state from canvasShells and any other
 * tab's from the session itself.
 */
#include "shell/QuitSummary.h"

#include <filesystem>
#include <fmt/format.h>

namespace orvane {
namespace {
std::string joinFirstThree(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    return out;
}
} // namespace

// seenJobs belongs to the caller, and the same set must be passed for all tabs of one summary so
// that a job name is listed once across them.
void QuitSummary::add(const TabSnapshot& tab, std::set<std::string>& seenJobs) {
    ++tabs;
    // A canvas never saved to a file has no path to name it by. Unlike jobs, these names are not
    // made unique, so two untitled canvases give two entries.
    if (tab.isCanvasTab && tab.drawing && tab.drawing->isDirty) {
        std::string name = "Untitled Canvas";
        if (tab.drawing->filePath) name = std::filesystem::path(*tab.drawing->filePath).filename().string();
        unsaved.push_back(name);
    }
    // running counts panes while jobs holds distinct names. Panes running vim, vim and make give
    // running 3 and jobs vim, make.
    auto record = [&](const std::string& job) {
        ++running;
        if (seenJobs.insert(job).second) jobs.push_back(job);
    };
    for (const auto& session : tab.panes) {
        if (tab.canvasEngine) {
            // Canvas shells are looked up by session id; a session without an entry adds nothing.
            auto it = tab.canvasShells.find(session.id);
            if (it == tab.canvasShells.end()) continue;
            if (it->second.foregroundJobName) record(*it->second.foregroundJobName);
            continue;
        }
        // A pane with a mulvo session name adds neither an agent nor a job to the summary.
        if (session.mulvoSessionName) continue;
        if (session.agentBusy) ++agents;
        if (session.foregroundJobName) record(*session.foregroundJobName);
    }
}

std::string QuitSummary::alertBody() const {
    std::vector<std::string> paragraphs;
    if (running >= 1) {
        std::string list = joinFirstThree(jobs);
        // jobs.size() is unsigned, so the subtraction is made only past three names. Five names a
        // to e give "a, b, c and 2 more".
        if (jobs.size() > 3) list += fmt::format(" and {} more", jobs.size() - 3);
        // The wording follows the number of panes, not of names: two panes both running vim read
        // "2 panes are running: vim."
        if (running == 1)
            paragraphs.push_back("One pane is running " + list + ". Quitting kills it.");
        else
            paragraphs.push_back(
                fmt::format("{} panes are running: {}. Quitting kills them.", running, list));
    }
    if (agents >= 1) {
        if (agents == 1)
            paragraphs.push_back("An AI agent is still working or waiting on you.");
        else
            paragraphs.push_back(fmt::format("{} AI agents are still working or waiting on you.", agents));
    }
    if (!unsaved.empty()) {
        std::string p = "Unsaved changes in " + joinFirstThree(unsaved);
        p += unsaved.size() <= 3 ? std::string(".") : fmt::format(" and {} more.", unsaved.size() - 3);
        paragraphs.push_back(p);
    }
    // The same condition as !isWarning(). With 4 tabs and spaces at 2 it reads "4 tabs across 2
    // spaces will close, and reopen at next launch." add never sets spaces, so the caller has to.
    if (running == 0 && agents == 0 && unsaved.empty()) {
        std::string p = tabs == 1 ? std::string("1 tab") : fmt::format("{} tabs", tabs);
        if (spaces > 1) p += fmt::format(" across {} spaces", spaces);
        paragraphs.push_back(p + " will close, and reopen at next launch.");
    } else {
        paragraphs.push_back("Spaces and tabs reopen at next launch. What is running does not.");
    }
    std::string body;
    for (std::size_t i = 0; i < paragraphs.size(); ++i)
        body += (i ? "\n\n" : "") + paragraphs[i];
    return body;
}

void SessionInventory::add(const TabSnapshot& tab) {
    ++tabs;
    for (const auto& session : tab.panes) {
        if (tab.canvasEngine) {
            auto it = tab.canvasShells.find(session.id);
            if (it == tab.canvasShells.end()) continue;
            const auto& c = it->second;
            // A canvas shell counts as running only when it was started, has no exit status, has a
            // PTY host and its child has not exited. An agent is counted only inside a shell that
            // passes.
            if (c.started && !c.exitStatus && c.hasPtyHost && !session.childExited) {
                ++canvasShells;
                if (session.agentBusy) ++agentsMidTurn;
            }
            continue;
        }
        if (session.isStarted && !session.childExited) {
            ++liveShells;
            if (session.agentBusy) ++agentsMidTurn;
        }
    }
}

SessionInventory SessionInventory::inventory(const std::vector<std::vector<TabSnapshot>>& windows) {
    SessionInventory inv;
    for (const auto& tabs : windows)
        for (const auto& tab : tabs)
            inv.add(tab);
    return inv;
}

std::string SessionInventory::closeBody() const {
    std::vector<std::string> lines;
    // Both kinds of shell are one thing to the user, so the sheet adds them up; closingNote keeps
    // them apart.
    auto terminals = liveShells + canvasShells;
    if (terminals == 1)
        lines.push_back("One terminal keeps running in the background, out of sight.");
    else if (terminals > 1)
        lines.push_back(fmt::format("{} terminals keep running in the background, out of sight.", terminals));
    if (agentsMidTurn == 1)
        lines.push_back("An AI agent is mid-turn and carries on without a window to show it.");
    else if (agentsMidTurn > 1)
        lines.push_back(fmt::format("{} AI agents are mid-turn and carry on without a window to show them.",
                                    agentsMidTurn));
    // This line is added in either case, so the body is never empty even with no terminals and no
    // agents.
    lines.push_back(terminals == 0
                        ? "Orvane stays running. Opening it again brings the tabs back."
                        : "Orvane stays running. Opening it again brings the tabs back, with those "
                          "terminals still in them.");
    std::string body;
    for (std::size_t i = 0; i < lines.size(); ++i)
        body += (i ? "\n\n" : "") + lines[i];
    return body;
}

std::string SessionInventory::closingNote(const std::string& reason) const {
    return fmt::format(
        "window closing ({}). {} tab(s), {} live shell(s), {} Canvas shell(s), {} agent(s) "
        "mid-turn. The app stays up: those shells keep running, and reopening puts them back in "
        "their panes.",
        reason, tabs, liveShells, canvasShells, agentsMidTurn);
}

} // namespace orvane
