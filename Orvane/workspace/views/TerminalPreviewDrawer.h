#pragma once

#include "workspace/views/PaneViewSupport.h"
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class TabFinder;
class FilePreviewPane;
class FinderViewModel;

// The preview of the file selected in a tab's file browser: a header with the file's name, the
// pane's modes and its actions over the file's text, read-only in the preview, editable in the
// editor, or its uncommitted changes. Each given action is offered only when it was given.
class FilePreviewPaneView : public Gtk::Box {
public:
    struct Fields {
        std::function<std::shared_ptr<TabFinder>()> model;
        bool isExpanded = true;
        std::function<void(const std::string&)> onAddReference;
        std::function<void()> onClose;
        std::function<void()> onHeaderDoubleClick;
    };
    explicit FilePreviewPaneView(Fields fields);
    ~FilePreviewPaneView() override;
    // Reads the model's selection again; the file is read anew only when it or the mode changed.
    void refresh();
    const std::optional<std::filesystem::path>& shownFile() const { return shown_; }
    // Told when the model selects a file, so the owner can open the drawer.
    std::function<void()> onSelectionChanged;

private:
    FinderViewModel* finder() const;
    void bind();
    void show(bool force);
    void requestMode(const char* mode);
    void requestSave();
    void showDirty();
    Fields fields_;
    std::shared_ptr<FilePreviewPane> pane_;
    int observation_ = 0;
    std::optional<std::filesystem::path> shown_;
    int shownMode_ = -1;
    bool shownOnce_ = false, filling_ = false;
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label name_, unsaved_;
    Gtk::ToggleButton previewMode_, editMode_, diffMode_;
    Gtk::Button save_, addReference_, close_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TextView text_;
    ViewLifetime life_; // last: its handlers stop before the members go
};

// The drawer beside a tab's panes that frames the file preview: an opaque text-coloured surface
// with 12-point rounded corners, a 2-point border laid over its edge (in the dark scheme the
// separator colour, otherwise the accent colour), and a soft shadow.
class TerminalPreviewDrawer : public Gtk::Overlay {
public:
    TerminalPreviewDrawer(std::function<std::shared_ptr<TabFinder>()> model, std::function<void()> onClose,
                          std::function<void(const std::string&)> onAddReference = {},
                          std::function<void()> onHeaderDoubleClick = {});
    ~TerminalPreviewDrawer() override;
    void refresh() { pane_.refresh(); }
    FilePreviewPaneView& pane() { return pane_; }

private:
    void applyScheme(bool dark);
    FilePreviewPaneView pane_;
    Gtk::Box border_;
    sigc::connection schemeWatch_;
    ViewLifetime life_; // last: its handlers stop before the members go
};

} // namespace orvane
