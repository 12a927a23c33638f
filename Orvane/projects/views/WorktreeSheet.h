#pragma once

// The worktrees of one repository, read from git each time the sheet is shown: open one as a
// terminal or a tmux session, remove one this application made (after asking), or compose a
// new one from a typed branch. The sheet stores nothing.
#include "projects/worktrees/WorktreeHub.h"

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class WorktreeSheet : public Gtk::Window {
public:
    using OnOpen = std::function<void(const std::string& path, const std::string& branch, WorktreeOpenMode mode)>;
    using OpenTabs = std::function<std::vector<WorktreeTabFolders>()>;
    WorktreeSheet(WorktreeContext context, OnOpen onOpen, std::function<void()> onDismiss, OpenTabs openTabs);
    ~WorktreeSheet() override;

    void reload();

    // The text that names a row's checkout: its branch, "detached at <7>" or "(bare)".
    static std::string rowLabel(const WorktreeRow& row);
    static std::string shortPath(const std::string& path, const std::string& home);
    // What the composer's action will do, for the typed name.
    struct ComposerState {
        std::string typed;
        bool isExisting = false;
        bool isBlocked = false;
        bool canCreate = false;
        std::string hint;
    };
    static ComposerState compose(const std::string& field, const std::vector<WorktreeRow>& rows,
                                 const std::vector<std::string>& branches, const std::string& base,
                                 WorktreeOpenMode mode, bool creating, bool haveRoot);

private:
    void applyLoad(const GitResult<WorktreeListing>& result);
    void remove(const WorktreeRow& row);
    void create();
    void refresh();
    void rebuildRows();
    void rebuildBases();
    Gtk::Widget* rowView(const WorktreeRow& row);
    WorktreeOpenMode mode() const;
    std::string base() const;

    WorktreeContext context_;
    OnOpen onOpen_;
    std::function<void()> onDismiss_;
    OpenTabs openTabs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::optional<std::string> repoRoot_;
    std::vector<WorktreeRow> rows_;
    std::vector<std::string> branches_;
    bool loading_ = true;
    std::optional<std::string> failure_;
    bool keepFailureOnce_ = false;
    bool creating_ = false;
    std::string chosenBase_;

    Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Label subtitle_;
    Gtk::Spinner loadingSpinner_;
    Gtk::Button reloadButton_;
    Gtk::Entry branch_;
    Gtk::Label branchChip_;
    Gtk::DropDown base_;
    Gtk::Box baseBox_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::DropDown mode_;
    Gtk::Spinner creatingSpinner_;
    Gtk::Button action_;
    Gtk::Label message_;
    Gtk::Label countBadge_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 6};
    bool fillingBases_ = false;
};

WorktreeSheet* presentWorktreeSheet(Gtk::Window* parent, WorktreeContext context, WorktreeSheet::OnOpen onOpen,
                                    WorktreeSheet::OpenTabs openTabs);

} // namespace orvane
