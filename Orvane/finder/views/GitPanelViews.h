#pragma once

// The git pieces the file panel is made of: a section that folds, the compact summary of a
// folder's changes for its header, and the list of changed files.
#include "finder/FinderViewModel.h"

#include <gtkmm.h>

#include <functional>
#include <memory>

namespace orvane {

// A header (symbol, title, a trailing view, the fold chevron) over content shown while expanded.
class AccordionSection : public Gtk::Box {
public:
    AccordionSection(const std::string& title, const std::string& symbol, Gtk::Widget* trailing,
                     std::shared_ptr<bool> expanded, Gtk::Widget* content, std::function<void()> onToggle);

private:
    Gtk::Button header_;
};

// "+2 ~1 ?3" for staged, modified and untracked files; "Clean" without changes.
Gtk::Widget* makeGitStatusSummary(const FinderViewModel& finder);

// The changed files of the model's folder; a click shows that file's diff.
class GitTreeView : public Gtk::Box {
public:
    GitTreeView(const FinderViewModel& finder, std::function<void(const GitSnapshot::Entry&)> onShowDiff,
                std::function<void(const std::string&)> onSendCommand);
};

} // namespace orvane
