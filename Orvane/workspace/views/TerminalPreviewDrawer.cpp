#include "workspace/views/TerminalPreviewDrawer.h"

#include "platform/ui/OrvaneGtk.h"
#include "workspace/TabModels.h"
#include "workspace/views/PaneViewSupport.h"

#include <fstream>
#include <iterator>

namespace orvane {

namespace {

// Larger files show their beginning.
constexpr std::streamsize kPreviewBytes = 512 * 1024;

std::string previewText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "This file cannot be read.";
    std::string bytes(static_cast<std::size_t>(kPreviewBytes), '\0');
    in.read(bytes.data(), kPreviewBytes);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.find('\0') != std::string::npos) return "No preview for binary files.";
    return Glib::ustring(bytes).make_valid();
}

} // namespace

// ---- FilePreviewPaneView

FilePreviewPaneView::FilePreviewPaneView(Fields fields)
    : Gtk::Box(Gtk::Orientation::VERTICAL), fields_(std::move(fields)) {
    set_hexpand(true);
    set_vexpand(true);
    header_.add_css_class("orvane-preview-header");
    name_.set_xalign(0);
    name_.set_hexpand(true);
    name_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    header_.append(name_);
    addReference_.set_label("Add Reference");
    addReference_.set_has_frame(false);
    setAccessibleLabel(addReference_, "Add Reference");
    addReference_.set_visible(static_cast<bool>(fields_.onAddReference));
    addReference_.signal_clicked().connect([this] {
        if (fields_.onAddReference && shown_) fields_.onAddReference(shown_->string());
    });
    header_.append(addReference_);
    close_.set_label("✕");
    close_.set_has_frame(false);
    setAccessibleLabel(close_, "Close preview");
    close_.signal_clicked().connect([this] {
        if (fields_.onClose) fields_.onClose();
    });
    header_.append(close_);
    auto doubleClick = Gtk::GestureClick::create();
    doubleClick->signal_pressed().connect([this](int presses, double, double) {
        if (presses == 2 && fields_.onHeaderDoubleClick) fields_.onHeaderDoubleClick();
    });
    header_.add_controller(doubleClick);
    append(header_);
    append(*Gtk::make_managed<Gtk::Separator>());

    text_.set_editable(false);
    text_.set_cursor_visible(false);
    text_.set_monospace(true);
    text_.set_left_margin(8);
    text_.set_top_margin(6);
    setAccessibleLabel(text_, "File preview");
    scroller_.set_child(text_);
    scroller_.set_vexpand(true);
    append(scroller_);
    refresh();
}

void FilePreviewPaneView::refresh() {
    auto model = fields_.model ? fields_.model() : nullptr;
    std::optional<std::filesystem::path> file = model ? model->selectedFile : std::nullopt;
    if (shownOnce_ && file == shown_) return;
    shownOnce_ = true;
    shown_ = file;
    addReference_.set_sensitive(file.has_value());
    if (!file) {
        name_.set_text("No file selected");
        text_.get_buffer()->set_text("");
        return;
    }
    name_.set_text(file->filename().string());
    name_.set_tooltip_text(file->string());
    text_.get_buffer()->set_text(previewText(*file));
}

// ---- TerminalPreviewDrawer

TerminalPreviewDrawer::TerminalPreviewDrawer(std::function<std::shared_ptr<TabFinder>()> model,
                                             std::function<void()> onClose,
                                             std::function<void(const std::string&)> onAddReference,
                                             std::function<void()> onHeaderDoubleClick)
    : pane_({std::move(model), true, std::move(onAddReference), std::move(onClose), std::move(onHeaderDoubleClick)}) {
    installPaneStyles();
    add_css_class("orvane-preview-drawer");
    set_overflow(Gtk::Overflow::HIDDEN);
    set_hexpand(true);
    set_vexpand(true);
    pane_.set_valign(Gtk::Align::FILL);
    set_child(pane_);
    // The border lies over the content's edge rather than insetting it.
    border_.add_css_class("orvane-preview-drawer-border");
    border_.set_can_target(false);
    add_overlay(border_);
    auto settings = Gtk::Settings::get_default();
    if (settings) {
        applyScheme(settings->property_gtk_application_prefer_dark_theme().get_value());
        schemeWatch_ = settings->property_gtk_application_prefer_dark_theme().signal_changed().connect([this] {
            applyScheme(Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value());
        });
    }
}

TerminalPreviewDrawer::~TerminalPreviewDrawer() {
    schemeWatch_.disconnect();
}

void TerminalPreviewDrawer::applyScheme(bool dark) {
    if (dark)
        border_.add_css_class("dark");
    else
        border_.remove_css_class("dark");
}

} // namespace orvane
