/*
 * Builds the settings pane for the built-in editor and for the choice of an external one. The
 * constructor sets up the fixed rows, whose getters and setters go to the settings object s, and
 * registers binder callbacks for what depends on stored values. rebuildEditors draws the available
 * and the custom editors and skips the work when its key is unchanged. The buttons in those lists
 * change the settings and leave the drawing to that method. A custom editor is entered in a
 * separate sheet, whose handlers check that the pane still exists before they use it.
 */
#include "settings/views/SettingsPaneSupport.h"

#include "platform/ui/OrvaneGtk.h"

#include <tuple>

namespace orvane {

namespace {

class EditorSettingsView : public SettingsPane {
public:
    EditorSettingsView() : SettingsPane("Editor", "Configure built-in and external editors") {
        auto* builtIn = section("Built-in editor");
        builtIn->addRow(toggle(
            "Edit files in the preview pane", "Turns the preview into an editor, with syntax highlighting.",
            [this] { return s.builtInEditorEnabled(); }, [this](bool v) { s.setBuiltInEditorEnabled(v); }));
        // This row and the next are held in variables so that the binder callback below can show
        // and hide them.
        auto* mode = makeSettingsRow(
            "Default mode", "What a file opens as when you select it.",
            enumPicker<DefaultPreviewMode>(
                "Default mode",
                {{DefaultPreviewMode::preview, "Preview"}, {DefaultPreviewMode::edit, "Edit"}}, 150,
                [this] { return s.defaultPreviewMode(); },
                [this](DefaultPreviewMode m) { s.setDefaultPreviewMode(m); }));
        auto* autosave = toggle(
            "Save when switching files",
            "Writes your changes as you move to another file, instead of asking.",
            [this] { return s.autoSaveEnabled(); }, [this](bool v) { s.setAutoSaveEnabled(v); });
        builtIn->addRow(mode);
        builtIn->addRow(autosave);
        // Both rows matter only while the built-in editor is on. updateSeparators comes last, so
        // it runs when the two rows already have their new visibility.
        binder.add([this, mode, autosave, builtIn] {
            mode->set_visible(s.builtInEditorEnabled());
            autosave->set_visible(s.builtInEditorEnabled());
            builtIn->updateSeparators();
        });

        auto* external = section("External editor");
        auto* none = Gtk::make_managed<Gtk::Button>("Use none");
        setAccessibleLabel(*none, "Use none");
        // Having no external editor is stored as an empty optional, not as an entry of its own. In
        // that state the button is insensitive, as there is nothing left to clear.
        none->signal_clicked().connect([this] { s.setSelectedEditor(std::nullopt); });
        binder.add([this, none] { none->set_sensitive(s.selectedEditor().has_value()); });
        external->addRow(
            makeSettingsRow("Use an external editor",
                            "Opens projects and files in another app instead of the built-in editor.", none));
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
        column->add_css_class("settings-inset");
        auto* detected = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        detected->append(*makeSettingsLabel("Detected on this computer", "settings-caption"));
        // This box and customList_ hold nothing but what rebuildEditors puts in. The captions sit
        // in the boxes around them, so emptying the lists leaves the captions in place.
        badges_ = Gtk::make_managed<Gtk::FlowBox>();
        badges_->set_selection_mode(Gtk::SelectionMode::NONE);
        badges_->set_column_spacing(8);
        badges_->set_row_spacing(8);
        badges_->set_max_children_per_line(3);
        detected->append(*badges_);
        column->append(*detected);
        column->append(*Gtk::make_managed<Gtk::Separator>());
        auto* custom = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        custom->append(*makeSettingsLabel("Custom Editors", "settings-caption"));
        customList_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        custom->append(*customList_);
        auto* add = linkButton("plus", "Add Custom Editor");
        add->set_halign(Gtk::Align::START);
        add->signal_clicked().connect([this] { showAddSheet(); });
        custom->append(*add);
        column->append(*custom);
        external->addRow(column);
        binder.add([this] { rebuildEditors(); });
    }

private:
    // Redraws both lists together. The key joins the available editors, the custom ones and the
    // selection, because all three show in the rows: picking another badge leaves both vectors
    // equal but changes the third member, and so the checkmark moves. An equal key returns before
    // a widget is touched.
    void rebuildEditors() {
        auto editors = s.allAvailableEditors();
        auto key = std::make_tuple(editors, s.customEditors(), s.selectedEditor());
        if (shown_ && *shown_ == key) return;
        shown_ = key;
        // A FlowBox wraps what it is given in a FlowBoxChild, so the wrappers are fetched by
        // index. The rest move up after each removal, and the loop ends when index 0 has no child.
        while (auto* child = badges_->get_child_at_index(0))
            badges_->remove(*child);
        if (editors.empty())
            badges_->append(
                *makeSettingsLabel("No editors detected on this computer", "settings-row-description"));
        for (const auto& editor : editors) {
            auto* badge = Gtk::make_managed<Gtk::Button>();
            badge->add_css_class("settings-editor-badge");
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            row->append(*makeSymbolImage("app.fill", 14));
            auto* name = Gtk::make_managed<Gtk::Label>(editor.name);
            // A long name is cut with an ellipsis. The label takes the spare width with its text
            // at the left, which pushes the checkmark to the right edge.
            name->set_ellipsize(Pango::EllipsizeMode::END);
            name->set_hexpand(true);
            name->set_xalign(0);
            row->append(*name);
            // With no selection stored this is false for each editor, so no badge is marked.
            bool selected = s.selectedEditor() == editor;
            if (selected) {
                badge->add_css_class("selected");
                row->append(*makeSymbolImage("checkmark", 10));
            }
            badge->set_child(*row);
            badge->set_size_request(180, -1);
            setAccessibleLabel(*badge, editor.name);
            // The editor is captured by value, as the local vector is gone when the click comes.
            badge->signal_clicked().connect([this, editor] { s.setSelectedEditor(editor); });
            badges_->append(*badge);
        }
        while (auto* child = customList_->get_first_child())
            customList_->remove(*child);
        for (const auto& editor : s.customEditors()) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            row->append(*makeSettingsLabel(editor.name, nullptr));
            row->append(*makeSettingsLabel("(" + editor.bundleIdentifier + ")", "settings-row-description"));
            auto* gap = Gtk::make_managed<Gtk::Box>();
            gap->set_hexpand(true);
            row->append(*gap);
            // A custom editor that is not installed stays in the list, with a label in place of
            // the tick, and can still be removed.
            if (editor.isInstalled())
                row->append(*makeSymbolImage("checkmark.circle.fill", 12));
            else
                row->append(*makeSettingsLabel("Not installed", "settings-caption"));
            auto* trash = Gtk::make_managed<Gtk::Button>();
            trash->set_icon_name("user-trash-symbolic");
            trash->add_css_class("flat");
            trash->set_tooltip_text("Remove " + editor.name);
            setAccessibleLabel(*trash, "Remove " + editor.name);
            // Removal goes by identifier and not by position, so it does not depend on the order
            // of the rows.
            trash->signal_clicked().connect(
                [this, id = editor.bundleIdentifier] { s.removeCustomEditor(id); });
            row->append(*trash);
            customList_->append(*row);
        }
    }

    // Opens the sheet and returns at once; its signal handlers do the work. The Add button and
    // Enter in either entry run one lambda, while Cancel and Escape share another way out.
    void showAddSheet() {
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
        content->add_css_class("settings-sheet-content");
        content->append(*makeSettingsLabel("Add Custom Editor", "settings-panel-title"));
        // Adds a captioned entry to the sheet and returns it for the handlers to read. The entry
        // stays owned by the box it was put in.
        auto field = [content](const std::string& label, const std::string& placeholder,
                               const std::string& text) {
            auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
            group->append(*makeSettingsLabel(label, "settings-caption"));
            auto* entry = Gtk::make_managed<Gtk::Entry>();
            entry->set_placeholder_text(placeholder);
            entry->set_text(text);
            setAccessibleLabel(*entry, label);
            group->append(*entry);
            content->append(*group);
            return entry;
        };
        auto* name = field("Name", "Editor name", draftName_);
        auto* id = field("Application ID", "org.example.Editor.desktop", draftID_);
        auto* help =
            makeSettingsLabel("The application ID is the name of the application's .desktop file, as found "
                              "in /usr/share/applications or ~/.local/share/applications.",
                              "settings-caption");
        help->set_wrap(true);
        help->set_max_width_chars(44);
        content->append(*help);
        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        buttons->set_halign(Gtk::Align::CENTER);
        auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
        auto* addButton = Gtk::make_managed<Gtk::Button>("Add");
        addButton->add_css_class("suggested-action");
        buttons->append(*cancel);
        buttons->append(*addButton);
        content->append(*buttons);
        auto* sheet = makeSheet(*this, "Add Custom Editor", *content);
        // Both fields must have text: a name without an application ID leaves Add insensitive.
        auto update = [name, id, addButton] {
            addButton->set_sensitive(!name->get_text().empty() && !id->get_text().empty());
        };
        name->signal_changed().connect(update);
        id->signal_changed().connect(update);
        // The texts were set before the handlers were connected, so the first state has to be
        // worked out by a direct call.
        update();
        // These handlers belong to the sheet's widgets, not to the pane, so they need a way to
        // tell that the pane is gone before they use s or the drafts.
        auto alive = std::make_shared<bool>(true);
        signal_destroy().connect([alive] { *alive = false; });
        // Copied into three handlers, which share one flag through the shared_ptr. With the pane
        // gone it hides the sheet and stores nothing.
        auto add = [this, alive, sheet, name, id] {
            if (!*alive) return sheet->hide();
            std::string n = name->get_text(), i = id->get_text();
            if (!n.empty() && !i.empty()) {
                s.addCustomEditor(n, i);
                draftName_.clear();
                draftID_.clear();
            } else {
                draftName_ = n;
                draftID_ = i;
            }
            sheet->hide();
        };
        addButton->signal_clicked().connect(add);
        // An insensitive button does not stop Enter in an entry, so the check is repeated here and
        // for the ID field below.
        name->signal_activate().connect([addButton, add] {
            if (addButton->get_sensitive()) add();
        });
        id->signal_activate().connect([addButton, add] {
            if (addButton->get_sensitive()) add();
        });
        cancel->signal_clicked().connect([this, alive, sheet] {
            // The comma keeps both clears under the one if; the sheet is hidden in either case.
            if (*alive) draftName_.clear(), draftID_.clear();
            sheet->hide();
        });
        // Escape activates the Cancel button instead of hiding the sheet directly, so the clearing
        // stays in one handler. Returning true ends the handling of that key, and false passes
        // other keys on. The final false connects this ahead of the default handler.
        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [cancel](guint keyval, guint, Gdk::ModifierType) {
                if (keyval != GDK_KEY_Escape) return false;
                cancel->activate();
                return true;
            },
            false);
        sheet->add_controller(keys);
        sheet->present();
    }

    Gtk::FlowBox* badges_ = nullptr;
    Gtk::Box* customList_ = nullptr;
    // The key of the last redraw, in the order available, custom, selected. It is empty until the
    // first redraw, so that one is not skipped even when there are no editors.
    std::optional<
        std::tuple<std::vector<ExternalEditor>, std::vector<ExternalEditor>, std::optional<ExternalEditor>>>
        shown_;
    std::string draftName_, draftID_;
};

} // namespace

// Returns a plain Gtk::Widget, so callers do not depend on the class, which is local to this file.
Gtk::Widget* makeEditorSettingsView() {
    return Gtk::make_managed<EditorSettingsView>();
}

} // namespace orvane
