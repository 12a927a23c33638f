/*
 * Shows the file selected in a tab's finder as a preview, an editable document or a diff, and
 * frames it in a bordered overlay. The view looks up the finder's FilePreviewPane, observes it and
 * redraws from its mode and document. Typing goes straight to the pane, while mode and save
 * requests leave as notifications and come back as pane changes. The flag filling_ keeps the
 * view's own widget updates from being taken for the user's, so code that fills the buttons or the
 * buffer must run while it is set.
 */
#include "workspace/views/TerminalPreviewDrawer.h"

#include "editor/FilePreviewPane.h"
#include "finder/FinderViewModel.h"
#include "platform/OrvaneNotificationCenter.h"
#include "platform/ui/OrvaneGtk.h"
#include "workspace/TabModels.h"
#include "workspace/views/PaneViewSupport.h"

#include <fstream>
#include <iterator>

namespace orvane {

namespace {

// Larger files show their beginning.
constexpr std::streamsize kPreviewBytes = 512 * 1024;

// Returns either the text to show or a message in its place, so callers have no separate error
// path. One zero byte in the part that was read marks the file as binary; a zero byte beyond the
// first 512 KiB goes unnoticed.
std::string previewText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "This file cannot be read.";
    std::string bytes(static_cast<std::size_t>(kPreviewBytes), '\0');
    in.read(bytes.data(), kPreviewBytes);
    // A short file ends the read early, so the buffer is cut to what arrived: a 10-byte file
    // leaves 10 characters, an empty one leaves an empty string. Without this the zero padding
    // would make every short file look binary.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.find('\0') != std::string::npos) return "No preview for binary files.";
    // The size limit can cut a multi-byte character in half, and GTK text must be valid UTF-8, so
    // broken sequences are replaced here.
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
    unsaved_.set_text("●");
    unsaved_.set_tooltip_text("Unsaved changes");
    setAccessibleLabel(unsaved_, "Unsaved changes");
    unsaved_.set_visible(false);
    header_.append(unsaved_);
    auto* modes = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    modes->add_css_class("linked");
    struct ModeButton {
        Gtk::ToggleButton& button;
        const char* label;
        const char* mode;
    };
    // Each entry holds a reference to a member button, so the handler connected below still points
    // at the real button after this temporary list is gone.
    for (auto [button, label, mode] : {ModeButton{previewMode_, "Preview", "preview"}, ModeButton{editMode_, "Edit", "edit"},
                                       ModeButton{diffMode_, "Diff", "diff"}}) {
        button.set_label(label);
        setAccessibleLabel(button, label);
        // Switching modes emits toggled twice, for the button that goes off and the one that comes
        // on. The get_active test lets just the second through, and filling_ drops the signals
        // that show() causes itself.
        button.signal_toggled().connect(life_.guard([this, &button, mode] {
            if (!filling_ && button.get_active()) requestMode(mode);
        }));
        modes->append(button);
    }
    // Grouping makes the three buttons exclusive, so turning one on turns the others off.
    editMode_.set_group(previewMode_);
    diffMode_.set_group(previewMode_);
    header_.append(*modes);
    save_.set_label("Save");
    setAccessibleLabel(save_, "Save");
    save_.signal_clicked().connect(life_.guard([this] { requestSave(); }));
    header_.append(save_);
    addReference_.set_label("Add Reference");
    addReference_.set_has_frame(false);
    setAccessibleLabel(addReference_, "Add Reference");
    addReference_.set_visible(static_cast<bool>(fields_.onAddReference));
    // The handler uses shown_, the file on screen, rather than asking the finder for its selection
    // again.
    addReference_.signal_clicked().connect(life_.guard([this] {
        if (fields_.onAddReference && shown_) fields_.onAddReference(shown_->string());
    }));
    header_.append(addReference_);
    close_.set_label("✕");
    close_.set_has_frame(false);
    setAccessibleLabel(close_, "Close preview");
    close_.signal_clicked().connect(life_.guard([this] {
        if (fields_.onClose) fields_.onClose();
    }));
    header_.append(close_);
    auto doubleClick = Gtk::GestureClick::create();
    doubleClick->signal_pressed().connect(life_.guard([this](int presses, double, double) {
        if (presses == 2 && fields_.onHeaderDoubleClick) fields_.onHeaderDoubleClick();
    }));
    header_.add_controller(doubleClick);
    append(header_);
    append(*Gtk::make_managed<Gtk::Separator>());

    text_.set_monospace(true);
    text_.set_left_margin(8);
    text_.set_top_margin(6);
    // Typing is the editor's text: the document turns dirty as the buffer changes.
    text_.get_buffer()->signal_changed().connect(life_.guard([this] {
        // show() replaces the buffer's text with filling_ set. Without that test, loading a
        // document would be sent back to the pane as an edit.
        if (filling_ || !pane_ || pane_->mode() != InspectorMode::edit) return;
        pane_->edit(text_.get_buffer()->get_text(true));
    }));
    // The controller sits on the text view, so Ctrl+S is handled while the keyboard is there.
    // Returning true stops the key from travelling on.
    auto keys = Gtk::ShortcutController::create();
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_s, Gdk::ModifierType::CONTROL_MASK),
                                             Gtk::CallbackAction::create(life_.guard([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                 requestSave();
                                                 return true;
                                             }))));
    text_.add_controller(keys);
    scroller_.set_child(text_);
    scroller_.set_vexpand(true);
    append(scroller_);
    refresh();
}

// Handlers are ended first, so no pane change can reach a view that is half destroyed. The pane is
// shared and may live on, so the observation is taken back explicitly.
FilePreviewPaneView::~FilePreviewPaneView() {
    life_.end();
    if (pane_) pane_->unobserve(observation_);
}

FinderViewModel* FilePreviewPaneView::finder() const {
    return FinderViewModel::of(fields_.model ? fields_.model() : nullptr);
}

// Follows the model to its current pane and moves the observation along. After it, pane_ is null
// when there is no finder or no pane for it.
void FilePreviewPaneView::bind() {
    auto* finder = this->finder();
    auto pane = finder ? FilePreviewPane::of(*finder) : nullptr;
    // Refreshes come often, and without this return each one would add another observer to the
    // same pane.
    if (pane == pane_) return;
    if (pane_) pane_->unobserve(observation_);
    pane_ = pane;
    if (!pane_) return;
    observation_ = pane_->observe(life_.guard([this](FilePreviewPane::Change change) {
        showDirty();
        // The view's own typing is already on screen.
        if (change == FilePreviewPane::Change::text || change == FilePreviewPane::Change::saved) return;
        // A selection change forces the redraw, so choosing the same file again reads it again.
        // Other changes redraw when the file or the mode differs from what is shown.
        show(change == FilePreviewPane::Change::selection);
        if (change == FilePreviewPane::Change::selection && onSelectionChanged) onSelectionChanged();
    }));
}

void FilePreviewPaneView::refresh() {
    // Binding comes first because show() takes the mode and the document from pane_.
    bind();
    show(false);
}

void FilePreviewPaneView::show(bool force) {
    auto* finder = this->finder();
    std::optional<std::filesystem::path> file;
    if (finder && finder->selectedItem && finder->selectedItem->kind == ItemKind::file) file = finder->selectedItem->url;
    auto mode = pane_ ? pane_->mode() : InspectorMode::preview;
    // The owning panel refreshes an open drawer every 50 ms. Without this return each pass would
    // read the file again and reset the cursor and the text being edited.
    if (!force && shownOnce_ && file == shown_ && int(mode) == shownMode_) return;
    shownOnce_ = true;
    shown_ = file;
    shownMode_ = int(mode);
    filling_ = true;
    previewMode_.set_active(mode == InspectorMode::preview);
    editMode_.set_active(mode == InspectorMode::edit);
    diffMode_.set_active(mode == InspectorMode::diff);
    auto* document = pane_ ? pane_->document() : nullptr;
    // Edit mode alone is not enough: with no file or no document the text stays read-only, saving
    // is disabled and a message takes the text's place.
    bool editing = mode == InspectorMode::edit && file && document;
    save_.set_visible(mode == InspectorMode::edit);
    save_.set_sensitive(editing);
    addReference_.set_sensitive(file.has_value());
    text_.set_editable(editing);
    text_.set_cursor_visible(editing);
    setAccessibleLabel(text_, mode == InspectorMode::edit ? "Editor" : mode == InspectorMode::diff ? "Changes" : "File preview");
    if (!file) {
        name_.set_text("No file selected");
        text_.get_buffer()->set_text("");
    } else {
        name_.set_text(file->filename().string());
        name_.set_tooltip_text(file->string());
        // Diff mode implies that pane_ is set, since without a pane the mode falls back to preview
        // above.
        if (mode == InspectorMode::diff)
            text_.get_buffer()->set_text(Glib::ustring(pane_->diffText()).make_valid());
        else if (editing)
            text_.get_buffer()->set_text(Glib::ustring(document->text()).make_valid());
        else if (mode == InspectorMode::edit)
            text_.get_buffer()->set_text("This file cannot be edited.");
        else
            text_.get_buffer()->set_text(previewText(*file));
    }
    filling_ = false;
    showDirty();
    // Focus moves to the text just when editing begins or its document is redrawn; a preview or a
    // diff leaves the keyboard where it was.
    if (editing) text_.grab_focus();
}

void FilePreviewPaneView::showDirty() {
    auto* document = pane_ ? pane_->document() : nullptr;
    unsaved_.set_visible(document && document->isDirty());
}

// Modes and saves go through the editor's notifications, so the socket and the drawer agree.
void FilePreviewPaneView::requestMode(const char* mode) {
    auto* finder = this->finder();
    JSONValue info = {{"mode", mode}};
    // The tab ID tells receivers which tab is meant; without a finder or an ID the notification
    // goes out with the mode alone.
    if (finder && finder->tabID) info["tabID"] = finder->tabID->uuidString();
    OrvaneNotificationCenter::shared().post("orvane.editorSetMode", {}, std::move(info));
    // If the mode has changed by now and nothing has redrawn it, this does; if the pane's observer
    // already has, show() returns early.
    show(false);
}

void FilePreviewPaneView::requestSave() {
    auto* finder = this->finder();
    JSONValue info = JSONValue::object();
    if (finder && finder->tabID) info["tabID"] = finder->tabID->uuidString();
    OrvaneNotificationCenter::shared().post("orvane.editorSaveRequested", {}, std::move(info));
}

// ---- TerminalPreviewDrawer

TerminalPreviewDrawer::TerminalPreviewDrawer(std::function<std::shared_ptr<TabFinder>()> model,
                                             std::function<void()> onClose,
                                             std::function<void(const std::string&)> onAddReference,
                                             std::function<void()> onHeaderDoubleClick)
    : pane_({std::move(model), true, std::move(onAddReference), std::move(onClose), std::move(onHeaderDoubleClick)}) {
    installPaneStyles();
    add_css_class("orvane-preview-drawer");
    // Hiding the overflow clips the content to the drawer's rounded corners.
    set_overflow(Gtk::Overflow::HIDDEN);
    set_hexpand(true);
    set_vexpand(true);
    pane_.set_valign(Gtk::Align::FILL);
    set_child(pane_);
    // The border lies over the content's edge rather than insetting it.
    border_.add_css_class("orvane-preview-drawer-border");
    // The border covers the whole pane, so it must not take pointer events, or clicks would never
    // reach the buttons and text below it.
    border_.set_can_target(false);
    add_overlay(border_);
    auto settings = Gtk::Settings::get_default();
    if (settings) {
        applyScheme(settings->property_gtk_application_prefer_dark_theme().get_value());
        schemeWatch_ = settings->property_gtk_application_prefer_dark_theme().signal_changed().connect(life_.guard([this] {
            applyScheme(Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value());
        }));
    }
}

TerminalPreviewDrawer::~TerminalPreviewDrawer() {
    life_.end();
    // The settings object belongs to the display and outlives the drawer, so its signal must be
    // disconnected here.
    schemeWatch_.disconnect();
}

void TerminalPreviewDrawer::applyScheme(bool dark) {
    if (dark)
        border_.add_css_class("dark");
    else
        border_.remove_css_class("dark");
}

} // namespace orvane
