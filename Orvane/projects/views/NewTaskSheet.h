#pragma once

// The sheet that starts a task in a project: what it is; for a terminal, the agent it launches,
// a past conversation to resume, the base branch and whether it gets a worktree (an existing one
// that holds the branch, or a new one). Create records the task and, for a new worktree, has it
// made and prepared off the main thread.
#include "OrvaneUUID.h"
#include "agents/AgentSessionCatalog.h"
#include "browser/WebBrowserHistoryStore.h"
#include "projects/NewTaskWorkspace.h"
#include "projects/TaskCreation.h"

#include <gtkmm.h>

#include <functional>

namespace orvane {

class NewTaskSheet : public Gtk::Window {
public:
    using Created = std::function<void(const TaskCreationOutcome&)>;
    NewTaskSheet(OrvaneProjectStore& store, const UUID& projectID, Created created);
    ~NewTaskSheet() override;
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
    void buildTerminalRows();
    void showSuggestions();
    void probed(NewTaskProbeResult result);
    void agentChanged();
    void loadSessions();
    void showSessions();
    void showBranchMenu();
    void chooseBranch(const std::string& branch);
    // Everything that follows the choices: labels, the worktree line, the title, Create.
    void refresh();
    std::string chosenAgentID() const;
    static Glib::RefPtr<Gtk::StringList> agentLabels(const std::set<std::string>& installed);
    std::string derivedTerminalTitle() const;
    std::vector<AgentSession> resumableSessions() const;
    Gtk::Box& field(const std::string& label, Gtk::Widget& content);
    OrvaneProjectStore& store_;
    UUID projectID_;
    OrvaneProject project_;
    Created created_;
    Creator creator_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Gtk::Box box_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label heading_;
    Gtk::Entry title_;
    Gtk::DropDown kind_;
    // Terminal rows.
    NewTaskWorkspace workspace_;
    bool isProbing_ = true;
    Gtk::Box terminalRows_{Gtk::Orientation::VERTICAL, 12};
    std::vector<std::string> agentIDs_;
    Gtk::DropDown agent_;
    Glib::RefPtr<Gtk::StringList> agentLabels_;
    Gtk::Box* sessionRow_ = nullptr;
    Gtk::DropDown session_;
    Gtk::Label busyNote_;
    std::vector<AgentSession> sessions_;
    std::vector<std::string> sessionChoices_;
    bool isLoadingSessions_ = false;
    bool showingSessions_ = false;
    Gtk::Box* folderRow_ = nullptr;
    Gtk::DropDown folder_;
    Gtk::Box workspaceBox_{Gtk::Orientation::HORIZONTAL, 0};
    Gtk::MenuButton branchButton_;
    Gtk::Label branchTitle_;
    Gtk::Popover branchPopover_;
    Gtk::Entry branchSearch_;
    Gtk::Box branchList_{Gtk::Orientation::VERTICAL, 1};
    Gtk::CheckButton worktree_{"worktree"};
    Gtk::Label existingNote_;
    Gtk::Box nameLine_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Entry worktreeName_;
    Gtk::Label newBranchNote_;
    Gtk::Label derivedTitle_;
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
    std::vector<WebHistoryEntry> urlSuggestions_;
    Gtk::Label error_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Spinner spinner_;
    Gtk::Label progress_;
    Gtk::Button cancel_;
    Gtk::Button createButton_;
};

// Opens the sheet transient for the window; the sheet frees itself when it closes.
NewTaskSheet* presentNewTaskSheet(Gtk::Window* parent, const UUID& projectID, NewTaskSheet::Created created);

} // namespace orvane
