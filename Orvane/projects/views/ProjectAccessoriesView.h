#pragma once

// The strip at the foot of a project's file panel: the tab's prompt attachments and the
// folder's git state (a folding git section, or a banner while git is asked or when the folder
// is no repository). It owns no data: the panel hands it the file model, the attachments and
// the switches it keeps, and rebuilds it when one of them changes.
#include "finder/FileAttachmentManager.h"
#include "finder/FinderViewModel.h"

#include <gtkmm.h>

#include <functional>
#include <memory>

namespace orvane {

struct AccessoriesSwitches {
    std::shared_ptr<bool> isPreviewOpen = std::make_shared<bool>(false);
    std::shared_ptr<bool> attachExpanded = std::make_shared<bool>(true);
    std::shared_ptr<bool> gitExpanded = std::make_shared<bool>(false);
};

class ProjectAccessoriesView : public Gtk::Box {
public:
    ProjectAccessoriesView(std::shared_ptr<FinderViewModel> finder, std::shared_ptr<FileAttachmentManager> attachments,
                           AccessoriesSwitches switches, bool isCanvasContext,
                           std::function<void(const std::string&)> onSendCommand = {},
                           std::function<void(const std::string&)> onAddReference = {});
    void rebuild();
    // Told after the view changed one of the switches or the file model.
    std::function<void()> onChange;

private:
    void toggled();
    Gtk::Widget* gitStatusBanner(const std::string& text, bool showSpinner);
    std::weak_ptr<FinderViewModel> finder_;
    std::shared_ptr<FileAttachmentManager> attachments_;
    AccessoriesSwitches switches_;
    bool isCanvasContext_;
    std::function<void(const std::string&)> onSendCommand_, onAddReference_;
};

} // namespace orvane
