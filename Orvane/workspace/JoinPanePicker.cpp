#include "workspace/JoinPanePicker.h"

#include "workspace/ProjectTab.h"
#include "workspace/TerminalPane.h"

#include <cmath>
#include <filesystem>

namespace orvane {

std::vector<JoinPanePicker::Row> JoinPanePicker::rows(const std::vector<std::shared_ptr<ProjectTab>>& tabs,
                                                      const ProjectTab& current) {
    std::vector<Row> out;
    for (auto& tab : tabs) {
        if (!tab || tab->id == current.id || tab->tabKind != TabKind::project || !tab->splitRoot) continue;
        bool sameEngine = tab->terminalEngine == current.terminalEngine;
        for (auto& leaf : tab->splitRoot->allLeaves()) {
            auto* session = leaf.content.session();
            if (!session) continue;
            Row row{tab, leaf, tab->name, "", true, std::nullopt};
            if (sameEngine) {
                row.detail = leaf.paneName ? *leaf.paneName
                                           : std::filesystem::path(session->workingDirectory.value_or(""))
                                                 .filename()
                                                 .string();
            } else {
                row.detail = "Another terminal engine";
                row.reason = "Another terminal engine";
                row.isEnabled = false;
            }
            out.push_back(std::move(row));
        }
    }
    return out;
}

bool JoinPanePicker::join(const UUID& leafID, ProjectTab& from, ProjectTab& into,
                          const std::function<void(ProjectTab&)>& removeTab) {
    if (from.id == into.id || from.terminalEngine != into.terminalEngine) return false;
    if (!from.splitRoot) return false;
    auto leaf = from.splitRoot->findLeaf(leafID);
    if (!leaf || !leaf->content.session()) return false;
    from.resumeIfPausedBeforePaneChange();
    into.resumeIfPausedBeforePaneChange();
    std::shared_ptr<TerminalPane> session;
    std::optional<std::string> paneName = leaf->paneName;
    if (from.splitRoot->leafCount() > 1) {
        auto taken = from.extractLeaf(leafID);
        if (!taken) return false;
        session = taken->first;
        paneName = taken->second;
    } else {
        // The tab's only pane leaves: the tab goes with it, its shell does not.
        session = leaf->content.sessionPtr();
        from.splitRoot.reset();
        from.syncWebBrowserWithTree(false);
        if (removeTab) removeTab(from);
    }
    into.adoptCanvasSession(session, from);
    // A name stays with its own tab: it is not carried into a tree the pane joins, only into a
    // tab that has no panes yet.
    return into.adoptReturningSession(session, into.focusedLeafID(), into.splitRoot ? std::nullopt : paneName);
}

std::optional<RemoteGridLetterbox::Placement>
RemoteGridLetterbox::place(std::optional<std::pair<double, double>> held, double W, double H) {
    if (!held) return std::nullopt;
    auto [w, h] = *held;
    if (!(w > 0 && h > 0)) return std::nullopt;
    if (std::abs(w - W) <= 2 && std::abs(h - H) <= 2) return std::nullopt;
    // A grid taller than the pane keeps its bottom rows (the prompt) in view.
    return Placement{w, h, h > H};
}

} // namespace orvane
