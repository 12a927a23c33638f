#pragma once

// The sheet that starts a task in a project: its title, what it is, and whether it gets its
// own worktree (with an optional branch and base). Create records the task and, for a new
// worktree, has it made and prepared off the main thread.
#include "OrvaneUUID.h"
#include "projects/TaskCreation.h"

#include <gtkmm.h>

#include <functional>

namespace orvane {

class NewTaskSheet : public Gtk::Window {
public:
    using Created = std::function<void(const TaskCreationOutcome&)>;
    NewTaskSheet(OrvaneProjectStore& store, const UUID& projectID, Created created);
    // What Create does with the request; by default the task is made here and its outcome
    // goes to the sheet's created function. None: it could not be made.
    using Creator = std::function<std::optional<UUID>(const NewTaskRequest&)>;
    void setCreator(Creator creator) { creator_ = std::move(creator); }

private:
    void create();
    void kindChanged();
    void chooseDrawing();
    void showDrawingFile();
    void addressChanged();
    OrvaneProjectStore& store_;
    UUID projectID_;
    Created created_;
    Creator creator_;
    Gtk::Box box_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label heading_;
    Gtk::Entry title_;
    Gtk::DropDown kind_;
    Gtk::CheckButton ownWorktree_{"Work in a new git worktree"};
    Gtk::Entry branch_;
    Gtk::Entry base_;
    // Drawing: a new one, or a file that exists.
    Gtk::Box drawingRows_{Gtk::Orientation::VERTICAL, 8};
    Gtk::CheckButton newDrawing_{"New drawing"};
    Gtk::CheckButton existingDrawing_{"Open an existing one"};
    Gtk::Label drawingNote_{"Created in the project's .orvane/canvas folder."};
    Gtk::Box fileLine_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Label file_;
    Gtk::Button chooseFile_;
    std::string drawingFile_;
    Glib::RefPtr<Gtk::FileChooserNative> chooser_;
    // Web page: an address or a search.
    Gtk::Box webRows_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Entry url_;
    Gtk::Box suggestions_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Label error_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button cancel_;
    Gtk::Button createButton_;
};

// Opens the sheet transient for the window; the sheet frees itself when it closes.
NewTaskSheet* presentNewTaskSheet(Gtk::Window* parent, const UUID& projectID, NewTaskSheet::Created created);

} // namespace orvane
