/*
 * Builds the file panel's git widgets from values handed in at construction. Nothing here updates
 * in place: a click on a section header flips a shared flag and calls back, and a click on a file
 * row passes its entry to a callback. The summary and the list both read the git status of the
 * model they are given, so after a change in status the owner has to build them again.
 */
#include "finder/views/GitPanelViews.h"

#include "platform/ui/OrvaneGtk.h"

namespace orvane {

// Draws the state that `expanded` has right now: chevron, accessible label and content are fixed
// for the life of the widget.
AccordionSection::AccordionSection(const std::string& title, const std::string& symbol, Gtk::Widget* trailing,
                                   std::shared_ptr<bool> expanded, Gtk::Widget* content,
                                   std::function<void()> onToggle)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    face->append(*makeSymbolImage(*expanded ? "chevron.down" : "chevron.right", 10));
    face->append(*makeSymbolImage(symbol, 11));
    auto* label = Gtk::make_managed<Gtk::Label>(title);
    label->add_css_class("heading");
    label->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    face->append(*label);
    header_.set_child(*face);
    header_.add_css_class("flat");
    header_.set_hexpand(true);
    setAccessibleLabel(header_, title + (*expanded ? ", expanded" : ", collapsed"));
    // The click changes only the flag, so onToggle has to rebuild the section for the fold to
    // show. Holding the shared pointer by value keeps the flag alive without capturing this.
    header_.signal_clicked().connect([expanded, onToggle] {
        *expanded = !*expanded;
        if (onToggle) onToggle();
    });
    top->append(header_);
    if (trailing) top->append(*trailing);
    append(*top);
    // Content enters the tree only while expanded; null gives a section with just its header.
    if (content && *expanded) append(*content);
}

Gtk::Widget* makeGitStatusSummary(const FinderViewModel& finder) {
    const auto& s = finder.gitStatus;
    std::string text;
    if (s.staged) text += "+" + std::to_string(s.staged) + " ";
    if (s.modified) text += "~" + std::to_string(s.modified) + " ";
    if (s.untracked) text += "?" + std::to_string(s.untracked) + " ";
    // Each part ends in a space, so "+2 ?3 " loses its last character. Empty text has to be caught
    // first, because pop_back on an empty string is undefined.
    if (text.empty()) text = "Clean";
    else text.pop_back();
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->add_css_class("dim-label");
    label->add_css_class("caption");
    label->set_margin_end(8);
    setAccessibleLabel(*label, "Git changes: " + text);
    return label;
}

GitTreeView::GitTreeView(const FinderViewModel& finder, std::function<void(const GitSnapshot::Entry&)> onShowDiff,
                         std::function<void(const std::string&)>)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    if (finder.gitStatus.entries.empty()) {
        auto* none = Gtk::make_managed<Gtk::Label>("No changes");
        none->add_css_class("dim-label");
        none->set_margin(6);
        append(*none);
    }
    for (const auto& entry : finder.gitStatus.entries) {
        auto* row = Gtk::make_managed<Gtk::Button>();
        row->add_css_class("flat");
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* status = Gtk::make_managed<Gtk::Label>(entry.status);
        status->add_css_class("monospace");
        line->append(*status);
        auto* path = Gtk::make_managed<Gtk::Label>(entry.path);
        // Long paths lose their beginning, which keeps the file name in view.
        path->set_ellipsize(Pango::EllipsizeMode::START);
        path->set_xalign(0);
        line->append(*path);
        row->set_child(*line);
        setAccessibleLabel(*row, "Show the diff of " + entry.path);
        // Captures a copy of the entry, so a later click does not depend on the model's list.
        row->signal_clicked().connect([onShowDiff, entry] {
            if (onShowDiff) onShowDiff(entry);
        });
        append(*row);
    }
}

} // namespace orvane
