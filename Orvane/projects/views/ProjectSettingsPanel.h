#pragma once

// A project's settings: name, colour, where new worktrees go and how their branches are
// named, when closed tasks are archived, the setup entries of new worktrees and the command
// run in a new worktree.
#include "OrvaneUUID.h"
#include "projects/OrvaneProjectStore.h"

#include <gtkmm.h>

#include <vector>

namespace orvane {

class ProjectSettingsPanel : public Gtk::Box {
public:
    ProjectSettingsPanel(OrvaneProjectStore& store, const UUID& projectID);
    // False, with the reason shown, when a field holds something that cannot be saved.
    bool save();

    // Text for the archive field: a whole number of days, empty for the default; anything
    // else is refused rather than taken as "never".
    static std::optional<std::optional<int>> parseArchiveDays(const std::string& text);

private:
    struct EntryRow {
        Gtk::CheckButton* enabled;
        Gtk::Entry* path;
        Gtk::DropDown* mode;
    };
    void addEntryRow(const SetupEntry& entry);
    Gtk::Entry* field(const std::string& label, const std::string& value);

    OrvaneProjectStore& store_;
    UUID projectID_;
    Gtk::Grid grid_;
    int row_ = 0;
    Gtk::Entry* name_ = nullptr;
    Gtk::Entry* color_ = nullptr;
    Gtk::Entry* root_ = nullptr;
    Gtk::Entry* prefix_ = nullptr;
    Gtk::Entry* archive_ = nullptr;
    Gtk::Entry* command_ = nullptr;
    Gtk::Box entries_{Gtk::Orientation::VERTICAL, 4};
    std::vector<EntryRow> rows_;
    Gtk::Button addEntry_;
    Gtk::Label error_;
    Gtk::Button save_;
};

// Opens the panel in a window of its own, transient for parent; it frees itself when closed.
Gtk::Window* presentProjectSettingsWindow(Gtk::Window* parent, const UUID& projectID);

} // namespace orvane
