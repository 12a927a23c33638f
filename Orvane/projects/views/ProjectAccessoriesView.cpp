/*
 * Fills a box with the attachment section and a git part, both made afresh from the file model and
 * the switches on each rebuild. The fold and preview flags sit behind shared pointers that are
 * also handed to the child sections, so their values outlive the widgets a rebuild throws away. A
 * click on the git section's fold comes back through an idle callback to a rebuild and then
 * onChange; picking a changed file goes straight to onChange.
 */
#include "projects/views/ProjectAccessoriesView.h"

#include "finder/views/FileAttachmentSection.h"
#include "finder/views/GitPanelViews.h"

namespace orvane {

// The model is kept only weakly, so the strip never prolongs its life, while the attachments are
// held strongly. onChange is still empty during this first rebuild, which does not call it.
ProjectAccessoriesView::ProjectAccessoriesView(std::shared_ptr<FinderViewModel> finder,
                                               std::shared_ptr<FileAttachmentManager> attachments,
                                               AccessoriesSwitches switches, bool isCanvasContext,
                                               std::function<void(const std::string&)> onSendCommand,
                                               std::function<void(const std::string&)> onAddReference)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), finder_(finder), attachments_(std::move(attachments)),
      switches_(std::move(switches)), isCanvasContext_(isCanvasContext), onSendCommand_(std::move(onSendCommand)),
      onAddReference_(std::move(onAddReference)) {
    rebuild();
}

// The returned row is managed and has no parent yet; the container it is appended to takes
// ownership.
Gtk::Widget* ProjectAccessoriesView::gitStatusBanner(const std::string& text, bool showSpinner) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_margin_start(12);
    row->set_margin_end(12);
    row->set_margin_top(8);
    row->set_margin_bottom(8);
    if (showSpinner) {
        auto* spinner = Gtk::make_managed<Gtk::Spinner>();
        spinner->set_spinning(true);
        row->append(*spinner);
    }
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->add_css_class("dim-label");
    label->add_css_class("heading");
    label->set_xalign(0);
    label->set_hexpand(true);
    row->append(*label);
    return row;
}

// The strip is rebuilt first, so the onChange handler already finds it in its new state.
void ProjectAccessoriesView::toggled() {
    rebuild();
    if (onChange) onChange();
}

// Removes every child before looking at the model, so a model that has gone leaves the strip empty
// rather than stale.
void ProjectAccessoriesView::rebuild() {
    while (auto* child = get_first_child()) remove(*child);
    auto finder = finder_.lock();
    if (!finder) return;
    // Over SSH, attachments need the host's agent to reach the files.
    bool remoteWithoutAgent = finder->overSSH && !finder->hasRemoteAgent;
    if (!remoteWithoutAgent && !isCanvasContext_) {
        append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
        std::weak_ptr<FinderViewModel> weak = finder;
        append(*Gtk::make_managed<FileAttachmentSection>(attachments_, switches_.attachExpanded, onAddReference_,
                                                          [weak](const std::string& path) {
                                                              // The panel may have gone meanwhile.
                                                              if (auto f = weak.lock()) f->reveal(path, 0, false);
                                                          }));
    }
    switch (finder->gitProbeOutcome) {
    // An unknown outcome shows the same spinner as a running probe.
    case GitProbeOutcome::probing:
    case GitProbeOutcome::unknown:
        append(*gitStatusBanner("Checking Git…", true));
        break;
    case GitProbeOutcome::notRepo:
        append(*gitStatusBanner("Not Git Repository", false));
        break;
    // A failed probe adds no git row; the attachment section above is unaffected.
    case GitProbeOutcome::failure:
        break;
    case GitProbeOutcome::repo: {
        bool expanded = *switches_.gitExpanded;
        // Folded, the header carries the branch, such as "main", or "Git" when there is none;
        // unfolded it reads "Git".
        std::string title = expanded ? "Git" : finder->gitBranch.value_or("Git");
        std::weak_ptr<FinderViewModel> weak = finder;
        auto isPreviewOpen = switches_.isPreviewOpen;
        auto* tree = Gtk::make_managed<GitTreeView>(
            *finder,
            [this, weak, isPreviewOpen](const GitSnapshot::Entry& entry) {
                auto f = weak.lock();
                if (!f) return;
                // The entry is stored before the flag and onChange, so a handler that opens the
                // preview finds what to show.
                f->pendingDiffEntry = entry;
                *isPreviewOpen = true;
                if (onChange) onChange();
            },
            onSendCommand_);
        append(*Gtk::make_managed<AccordionSection>(title, "arrow.triangle.branch", makeGitStatusSummary(*finder),
                                                     switches_.gitExpanded, tree, [this] {
                                                         // Rebuilt after this click has returned; the
                                                         // slot goes with the view.
                                                         Glib::signal_idle().connect_once(
                                                             sigc::mem_fun(*this, &ProjectAccessoriesView::toggled));
                                                     }));
        break;
    }
    }
}

} // namespace orvane
