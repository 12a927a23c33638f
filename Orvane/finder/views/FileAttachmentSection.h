#pragma once

// The file panel's list of a tab's prompt attachments, under a header that folds it.
#include "finder/FileAttachmentManager.h"

#include <gtkmm.h>

#include <functional>
#include <memory>

namespace orvane {

class FileAttachmentSection : public Gtk::Box {
public:
    // `expanded` belongs to the panel, so it outlives this view.
    FileAttachmentSection(std::shared_ptr<FileAttachmentManager> attachments, std::shared_ptr<bool> expanded,
                          std::function<void(const std::string&)> onAddReference,
                          std::function<void(const std::string&)> onRevealRemote);

private:
    void rebuild();
    std::shared_ptr<FileAttachmentManager> attachments_;
    std::shared_ptr<bool> expanded_;
    std::function<void(const std::string&)> onAddReference_, onRevealRemote_;
    Gtk::Button header_;
    Gtk::Box rows_{Gtk::Orientation::VERTICAL, 0};
};

} // namespace orvane
