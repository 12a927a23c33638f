/*
 * Draws a collapsible list of the attached files under a header that shows their count. The
 * widgets hold no state of their own: rebuild() recreates the header's content and the rows from
 * the manager and the shared expanded flag. Clicks go out through the two callbacks. It does not
 * subscribe to the manager's onChange, so a changed list appears only after the next rebuild().
 */
#include "finder/views/FileAttachmentSection.h"

#include "platform/ui/OrvaneGtk.h"

#include <filesystem>

namespace orvane {

// The expanded flag must not be null, as it is read without a check, while the manager may be.
// Sharing the flag lets the open or closed state outlast this widget when its owner keeps the
// pointer.
FileAttachmentSection::FileAttachmentSection(std::shared_ptr<FileAttachmentManager> attachments,
                                             std::shared_ptr<bool> expanded,
                                             std::function<void(const std::string&)> onAddReference,
                                             std::function<void(const std::string&)> onRevealRemote)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), attachments_(std::move(attachments)), expanded_(std::move(expanded)),
      onAddReference_(std::move(onAddReference)), onRevealRemote_(std::move(onRevealRemote)) {
    header_.add_css_class("flat");
    append(header_);
    append(rows_);
    header_.signal_clicked().connect([this] {
        *expanded_ = !*expanded_;
        rebuild();
    });
    rebuild();
}

void FileAttachmentSection::rebuild() {
    auto count = attachments_ ? attachments_->paths().size() : 0;
    std::string title = "Attachments (" + std::to_string(count) + ")";
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    face->append(*makeSymbolImage(*expanded_ ? "chevron.down" : "chevron.right", 10));
    auto* label = Gtk::make_managed<Gtk::Label>(title);
    label->add_css_class("heading");
    face->append(*label);
    // Replaces the previous face, which is managed and goes with its parent. The button itself
    // stays, so rebuild() can run from its own click handler.
    header_.set_child(*face);
    setAccessibleLabel(header_, title);
    while (auto* child = rows_.get_first_child()) rows_.remove(*child);
    // Rows are built even while collapsed and are just hidden.
    rows_.set_visible(*expanded_);
    if (!attachments_) return;
    for (const auto& path : attachments_->paths()) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        row->set_margin_start(18);
        auto* open = Gtk::make_managed<Gtk::Button>(std::filesystem::path(path).filename().string());
        open->add_css_class("flat");
        open->set_hexpand(true);
        open->set_tooltip_text(path);
        setAccessibleLabel(*open, "Attachment " + path);
        // Captures a copy of the path: the loop variable refers into the manager's list, which can
        // change while the button still exists.
        open->signal_clicked().connect([this, path] {
            if (onRevealRemote_) onRevealRemote_(path);
        });
        row->append(*open);
        // Checked when the row is built, so the click handler can call the callback without a test
        // of its own.
        if (onAddReference_) {
            auto* reference = Gtk::make_managed<Gtk::Button>();
            reference->set_child(*makeSymbolImage("at", 11));
            reference->add_css_class("flat");
            reference->set_tooltip_text("Add a reference to this file");
            setAccessibleLabel(*reference, "Add a reference to " + path);
            reference->signal_clicked().connect([this, path] { onAddReference_(path); });
            row->append(*reference);
        }
        rows_.append(*row);
    }
}

} // namespace orvane
