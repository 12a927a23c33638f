/*
 * Builds the settings pane for the notes panel and its tags. rebuildTags, registered with binder,
 * draws one row for each stored tag. Adding, deleting and editing a tag follow one path: copy the
 * list, alter the copy and hand it back whole through setNoteTags. Rows and the edit sheet know a
 * tag by its index, so the index is checked against the current list before use. The reset dialog
 * and the edit sheet answer later, and check that the pane still exists before they write.
 */
#include "settings/views/SettingsPaneSupport.h"

#include "notes/NotesSettings.h"
#include "platform/ui/OrvaneGtk.h"
#include "settings/SettingsEditing.h"

#include <algorithm>

namespace orvane {

namespace {

// The symbols offered in the edit sheet, in grid order. The vector is static, so it is built once
// and the reference stays valid; handlers can therefore keep just an index into it.
const std::vector<std::string>& commonIcons() {
    static const std::vector<std::string> icons = {"ladybug",
                                                   "checklist",
                                                   "lightbulb",
                                                   "bookmark",
                                                   "flag",
                                                   "star",
                                                   "heart",
                                                   "bolt",
                                                   "exclamationmark.triangle",
                                                   "wrench",
                                                   "doc",
                                                   "link",
                                                   "tag",
                                                   "pin",
                                                   "flame",
                                                   "leaf",
                                                   "questionmark.circle",
                                                   "info.circle",
                                                   "arrow.up.circle",
                                                   "clock"};
    return icons;
}

// Turns a stored hex string into a color that can be drawn. Text that does not parse, or that
// gives a color marked isLabel, becomes a mid gray, so callers do not have to deal with a missing
// color.
Color tagColor(const std::string& hex) {
    auto c = Color::fromHex(hex);
    return (c && !c->isLabel) ? *c : Color::rgb(0.5, 0.5, 0.5);
}

class NotesSettingsView : public SettingsPane {
public:
    NotesSettingsView() : SettingsPane("Notes", "Configure the built-in scratch pad and notes") {
        auto& notes = s.notes();
        auto* general = section("General");
        general->addRow(toggle(
            "Show the Notes panel",
            "A scratch pad that travels with the project. Turn it on here, then open it from the "
            "sidebar's + menu.",
            [&notes] { return notes.enableNotes(); }, [&notes](bool v) { notes.setEnableNotes(v); }));
        // Kept in a variable for the callback below. With notes off the row stays visible but
        // insensitive, and the stored choice is not changed.
        auto* addButtonRow = toggle(
            "Show the Add Note button", "Puts a shortcut in the title bar.",
            [&notes] { return notes.showAddNoteButton(); },
            [&notes](bool v) { notes.setShowAddNoteButton(v); });
        general->addRow(addButtonRow);
        binder.add([&notes, addButtonRow] { addButtonRow->set_sensitive(notes.enableNotes()); });

        auto* tags = section("Tags");
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        column->add_css_class("settings-inset");
        list_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        column->append(*list_);
        auto* add = linkButton("plus", "Add Tag");
        add->set_halign(Gtk::Align::CENTER);
        // The copy gets a new tag at its end and goes back as a whole. No row is added here; that
        // is left to rebuildTags.
        add->signal_clicked().connect([&notes] {
            auto list = notes.noteTags();
            list.push_back(NoteTagEditing::newTag());
            notes.setNoteTags(list);
        });
        column->append(*add);
        auto* reset = Gtk::make_managed<Gtk::Button>("Reset to Defaults");
        reset->add_css_class("flat");
        reset->set_halign(Gtk::Align::CENTER);
        setAccessibleLabel(*reset, "Reset to Defaults");
        reset->signal_clicked().connect([this] { confirmReset(); });
        column->append(*reset);
        tags->addRow(column);
        binder.add([this] { rebuildTags(); });
    }

private:
    // Redraws the tag rows if the stored list differs from the one last drawn. The comparison
    // covers the whole list, so a new order counts as a change as well as an edited tag. All rows
    // are made again, which gives their buttons indexes that fit the new list.
    void rebuildTags() {
        const auto& tags = s.notes().noteTags();
        if (shown_ && *shown_ == tags) return;
        shown_ = tags;
        while (auto* child = list_->get_first_child())
            list_->remove(*child);
        for (std::size_t i = 0; i < tags.size(); ++i) {
            const auto& tag = tags[i];
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            row->add_css_class("settings-tag-row");
            // Held by value in the draw lambda: a row's color does not change during its life, as
            // an edited tag gets a new row.
            auto color = tagColor(tag.colorHex);
            auto* dot = Gtk::make_managed<Gtk::DrawingArea>();
            dot->set_content_width(12);
            dot->set_content_height(12);
            dot->set_valign(Gtk::Align::CENTER);
            dot->set_draw_func([color](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
                // The radius is half the shorter side, so the dot stays round in an area that is
                // not square. At 12 by 12 it is centered at 6, 6 with radius 6; dividing by 2.0
                // keeps the half pixel of an odd size.
                cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * G_PI);
                cr->set_source_rgba(color.red, color.green, color.blue, 1);
                cr->fill();
            });
            row->append(*dot);
            auto* icon = makeSymbolImage(tag.icon, 12);
            icon->set_size_request(16, -1);
            row->append(*icon);
            auto* name = makeSettingsLabel(tag.displayName, nullptr);
            name->set_hexpand(true);
            row->append(*name);
            auto* edit = Gtk::make_managed<Gtk::Button>();
            edit->set_icon_name("document-edit-symbolic");
            edit->add_css_class("flat");
            edit->set_tooltip_text("Edit " + tag.displayName);
            setAccessibleLabel(*edit, "Edit " + tag.displayName);
            edit->signal_clicked().connect([this, i] { openEditor(i); });
            row->append(*edit);
            // A single remaining tag gets no delete button, so the list cannot be emptied from
            // these rows.
            if (tags.size() >= 2) {
                auto* del = Gtk::make_managed<Gtk::Button>();
                del->set_icon_name("list-remove-symbolic");
                del->add_css_class("flat");
                del->set_tooltip_text("Delete " + tag.displayName);
                setAccessibleLabel(*del, "Delete " + tag.displayName);
                del->signal_clicked().connect([this, i] {
                    auto list = s.notes().noteTags();
                    // The list is read again at the click and may be shorter than when the row was
                    // drawn. An index past its end erases nothing, and the list goes back
                    // unchanged.
                    if (i < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                    s.notes().setNoteTags(list);
                });
                row->append(*del);
            }
            list_->append(*row);
        }
    }

    // Replaces the tags with the defaults once the user confirms. Cancel, or closing the dialog,
    // gives another response than OK and changes nothing.
    void confirmReset() {
        auto* dialog = new Gtk::MessageDialog(*transientRoot(*this), "Reset Tags?", false,
                                              Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
        dialog->set_title("Reset Tags?");
        dialog->set_secondary_text("All custom tags will be replaced with the default tags. Notes will keep "
                                   "their tag associations.");
        dialog->add_button("Cancel", Gtk::ResponseType::CANCEL);
        dialog->add_button("Reset", Gtk::ResponseType::OK)->add_css_class("destructive-action");
        // Shared with the response handler, which must not use s once the pane is destroyed.
        auto alive = std::make_shared<bool>(true);
        signal_destroy().connect([alive] { *alive = false; });
        dialog->signal_response().connect([this, alive, dialog](int r) {
            if (*alive && r == Gtk::ResponseType::OK) s.notes().setNoteTags(NoteTagConfig::defaults());
            dialog->hide();
            // Deleted from an idle callback, because the dialog is still emitting the response
            // signal here.
            Glib::signal_idle().connect_once([dialog] { delete dialog; });
        });
        dialog->present();
    }

    // Opens a sheet for one tag and returns at once. The sheet works on its own state, the two
    // entries and a shared color, and the settings change only in doSave, so Cancel has nothing to
    // undo. The reference to the tags is used just to fill the sheet; saving reads the list
    // afresh.
    void openEditor(std::size_t index) {
        const auto& tags = s.notes().noteTags();
        if (index >= tags.size()) return;
        // Shared by the swatch, the color dialog and doSave, which run at different times after
        // this method has returned. A new color written through one pointer is seen by the others.
        auto color = std::make_shared<Color>(tagColor(tags[index].colorHex));
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
        content->add_css_class("settings-sheet-content");
        content->append(*makeSettingsLabel("Edit Tag", "settings-panel-title"));
        // Adds a row with a right-aligned label. The common minimum width of 50 lines up the
        // controls of the three rows.
        auto labelled = [content](const std::string& label, Gtk::Widget& w) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            auto* l = Gtk::make_managed<Gtk::Label>(label);
            l->set_size_request(50, -1);
            l->set_xalign(1);
            row->append(*l);
            row->append(w);
            content->append(*row);
        };
        auto* name = Gtk::make_managed<Gtk::Entry>();
        name->set_placeholder_text("Tag name");
        name->set_text(tags[index].displayName);
        name->set_hexpand(true);
        setAccessibleLabel(*name, "Tag name");
        labelled("Name:", *name);
        auto* well = Gtk::make_managed<Gtk::Button>();
        auto* wellArea = Gtk::make_managed<Gtk::DrawingArea>();
        wellArea->set_content_width(28);
        wellArea->set_content_height(18);
        wellArea->set_draw_func([color](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
            cr->rectangle(0, 0, w, h);
            cr->set_source_rgba(color->red, color->green, color->blue, 1);
            cr->fill();
        });
        well->set_child(*wellArea);
        setAccessibleLabel(*well, "Tag colour");
        labelled("Color:", *well);
        auto* icon = Gtk::make_managed<Gtk::Entry>();
        icon->set_placeholder_text("Symbol name");
        icon->set_text(tags[index].icon);
        icon->set_hexpand(true);
        setAccessibleLabel(*icon, "Symbol name");
        labelled("Icon:", *icon);
        auto* grid = Gtk::make_managed<Gtk::Grid>();
        grid->set_column_spacing(4);
        grid->set_row_spacing(4);
        std::vector<Gtk::ToggleButton*> cells;
        for (std::size_t i = 0; i < commonIcons().size(); ++i) {
            auto* cell = Gtk::make_managed<Gtk::ToggleButton>();
            cell->set_child(*makeSymbolImage(commonIcons()[i], 12));
            cell->add_css_class("flat");
            cell->set_size_request(28, 28);
            setAccessibleLabel(*cell, commonIcons()[i]);
            // The cell just writes the symbol name into the entry. The entry's text is the one
            // value that gets saved, and its changed signal brings the cells into line.
            cell->signal_clicked().connect([icon, i] { icon->set_text(commonIcons()[i]); });
            // Ten cells to a row: index 13, "pin", goes to column 3 of row 1, and the 20 symbols
            // fill two rows.
            grid->attach(*cell, static_cast<int>(i % 10), static_cast<int>(i / 10));
            cells.push_back(cell);
        }
        content->append(*grid);
        // Presses the cell whose name equals the entry's text and releases the others; a symbol
        // typed by hand that is not in the grid leaves all of them released. set_active does not
        // emit clicked, so this does not write back to the entry. The vector is captured by value
        // because the local one ends with the method.
        auto markCells = [icon, cells] {
            for (std::size_t i = 0; i < cells.size(); ++i)
                cells[i]->set_active(commonIcons()[i] == std::string(icon->get_text()));
        };
        icon->signal_changed().connect(markCells);
        markCells();
        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        buttons->set_halign(Gtk::Align::END);
        auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
        auto* save = Gtk::make_managed<Gtk::Button>("Save");
        save->add_css_class("suggested-action");
        buttons->append(*cancel);
        buttons->append(*save);
        content->append(*buttons);
        auto* sheet = makeSheet(*this, "Edit Tag", *content);
        // The name needs at least one character that is not white space: three spaces leave Save
        // insensitive, while " Bug " is accepted and stored with its spaces.
        auto update = [name, save] {
            std::string t = name->get_text();
            save->set_sensitive(t.find_first_not_of(" \t\r\n") != std::string::npos);
        };
        name->signal_changed().connect(update);
        update();
        well->signal_clicked().connect([sheet, color, wellArea] {
            auto* dialog = new Gtk::ColorChooserDialog("Tag colour", *sheet);
            dialog->set_modal(true);
            // Matches what is stored: three channels are read back, and the swatch is drawn fully
            // opaque.
            dialog->set_use_alpha(false);
            Gdk::RGBA rgba;
            rgba.set_rgba(color->red, color->green, color->blue, 1);
            dialog->set_rgba(rgba);
            dialog->signal_response().connect([dialog, color, wellArea](int r) {
                if (r == Gtk::ResponseType::OK) {
                    auto p = dialog->get_rgba();
                    *color = Color::rgb(p.get_red(), p.get_green(), p.get_blue());
                    wellArea->queue_draw();
                }
                dialog->hide();
                Glib::signal_idle().connect_once([dialog] { delete dialog; });
            });
            dialog->show();
        });
        auto alive = std::make_shared<bool>(true);
        signal_destroy().connect([alive] { *alive = false; });
        // Runs for the Save button and for Enter in the name field. Enter is not held back by an
        // insensitive button, so that check comes first. The pane is checked next, before s is
        // used, and then the index against a fresh copy of the list.
        auto doSave = [this, alive, sheet, index, name, icon, color, save] {
            if (!save->get_sensitive()) return;
            if (!*alive) return sheet->hide();
            auto list = s.notes().noteTags();
            if (index >= list.size()) return; // the tag went meanwhile: the sheet stays open
            // Three fields are changed in place, so anything else the tag holds is kept.
            list[index].displayName = name->get_text();
            list[index].icon = icon->get_text();
            list[index].colorHex = ColorText::fromRGB(color->red, color->green, color->blue);
            s.notes().setNoteTags(list);
            sheet->hide();
        };
        save->signal_clicked().connect(doSave);
        name->signal_activate().connect(doSave);
        // Needs no check of the pane, as it touches nothing but the sheet.
        cancel->signal_clicked().connect([sheet] { sheet->hide(); });
        auto keys = Gtk::EventControllerKey::create();
        // Escape does the same as Cancel. Other keys return false, so they go on to their usual
        // handling.
        keys->signal_key_pressed().connect(
            [sheet](guint keyval, guint, Gdk::ModifierType) {
                if (keyval != GDK_KEY_Escape) return false;
                sheet->hide();
                return true;
            },
            false);
        sheet->add_controller(keys);
        sheet->present();
    }

    // Owned by the column it was added to; rebuildTags replaces its children but not the box
    // itself.
    Gtk::Box* list_ = nullptr;
    // A copy of the list last drawn. It is empty until the first redraw, which sets that state
    // apart from a drawn list without tags.
    std::optional<std::vector<NoteTagConfig>> shown_;
};

} // namespace

Gtk::Widget* makeNotesSettingsView() {
    return Gtk::make_managed<NotesSettingsView>();
}

} // namespace orvane
