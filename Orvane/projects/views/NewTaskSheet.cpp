/*
 * Collects the choices for a new terminal, drawing or web page task and turns them into one
 * request. Terminal choices are kept in workspace_: a control's handler writes its value there and
 * calls refresh, which derives the texts, visibility and button state from it. The repository
 * probe and the search for past sessions run on worker threads and come back through the main
 * queue, where a weak pointer tells whether the sheet still exists. While showingSessions_ is set,
 * handlers ignore selection changes that come from swapping a model. create checks the input,
 * builds the request and closes the sheet on success.
 */
#include "projects/views/NewTaskSheet.h"

#include "platform/ui/OrvaneGtk.h"

#include "projects/NewTaskFields.h"
#include "projects/views/ProjectViewSupport.h"
#include "shell/ShellSettings.h"
#include "browser/WebBrowserSettings.h"
#include "foundation/AppSettings.h"
#include "agents/AgentCatalog.h"
#include "platform/MainQueue.h"
#include "shell/WelcomeTabModel.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace orvane {

NewTaskSheet::NewTaskSheet(OrvaneProjectStore& store, const UUID& projectID, Created created)
    : store_(store), projectID_(projectID), created_(std::move(created)) {
    auto* project = store_.project(projectID_);
    // The sheet works on its own copy of the project, and workspace_ points at that member. An
    // unknown project leaves the copy at its defaults and the heading without a name.
    if (project) project_ = *project;
    workspace_.project = &project_;
    set_title("New Task");
    set_default_size(460, -1);
    set_modal(true);
    box_.set_margin(16);
    // The heading is parsed as markup, so a project name like "R&D" must be escaped.
    heading_.set_markup("<b>New Task in " + Glib::Markup::escape_text(project ? project->name : "") + "</b>");
    heading_.set_xalign(0);
    box_.append(heading_);
    // The order matters: kindChanged, refresh and create test the selected index, with 0 for a
    // terminal, 1 for a drawing and 2 for a web page.
    kind_.set_model(Gtk::StringList::create({"Terminal", "Drawing", "Web page"}));
    setAccessibleName(kind_, "Task kind");
    box_.append(kind_);
    // A terminal's title follows from its choices; a drawing is named here.
    title_.set_placeholder_text("What is this drawing about?");
    setAccessibleName(title_, "Task title");
    title_.set_visible(false);
    box_.append(title_);
    // Drawing rows.
    newDrawing_.set_group(existingDrawing_);
    newDrawing_.set_active(true);
    setAccessibleName(newDrawing_, "New drawing");
    setAccessibleName(existingDrawing_, "Open an existing one");
    drawingRows_.append(newDrawing_);
    drawingRows_.append(existingDrawing_);
    drawingNote_.set_xalign(0);
    drawingNote_.add_css_class("dim-label");
    drawingNote_.add_css_class("caption");
    drawingRows_.append(drawingNote_);
    file_.set_xalign(0);
    file_.set_hexpand(true);
    // Cutting at the start keeps the file name at the end of a long path readable.
    file_.set_ellipsize(Pango::EllipsizeMode::START);
    file_.add_css_class("monospace");
    setAccessibleName(file_, "Drawing file");
    fileLine_.append(file_);
    fileLine_.append(namedButton(chooseFile_, "Choose…"));
    drawingRows_.append(fileLine_);
    drawingRows_.set_visible(false);
    box_.append(drawingRows_);
    // One handler is enough for the two radio buttons, since turning either on turns the other off
    // and so toggles this one.
    existingDrawing_.signal_toggled().connect([this] { kindChanged(); });
    chooseFile_.signal_clicked().connect([this] { chooseDrawing(); });
    showDrawingFile();
    // Web rows: the address, and below it what it would search for.
    url_.set_placeholder_text("Optional: a URL, or something to search for");
    setAccessibleName(url_, "Page address");
    webRows_.append(url_);
    suggestions_.add_css_class("card");
    suggestions_.set_visible(false);
    webRows_.append(suggestions_);
    webRows_.set_visible(false);
    box_.append(webRows_);
    url_.signal_changed().connect([this] { addressChanged(); });
    kind_.property_selected().signal_changed().connect([this] { kindChanged(); });
    // Must run before the first kindChanged, which uses the folder and session rows created here.
    buildTerminalRows();
    error_.set_xalign(0);
    error_.add_css_class("error");
    error_.set_wrap(true);
    box_.append(error_);
    setAccessibleName(spinner_, "Busy");
    buttons_.append(spinner_);
    progress_.add_css_class("dim-label");
    progress_.add_css_class("caption");
    progress_.set_hexpand(true);
    progress_.set_xalign(0);
    buttons_.append(progress_);
    namedButton(cancel_, "Cancel");
    namedButton(createButton_, "Create Task");
    createButton_.add_css_class("suggested-action");
    buttons_.append(cancel_);
    buttons_.append(createButton_);
    box_.append(buttons_);
    set_child(box_);
    cancel_.signal_clicked().connect([this] { close(); });
    createButton_.signal_clicked().connect([this] { create(); });
    // Enter in the title field does the same as the Create Task button.
    title_.signal_activate().connect([this] { create(); });
    set_default_widget(createButton_);
    // Brings the rows and texts in line with the initial selection, as no selection signal has
    // done so yet.
    kindChanged();

    // What the terminal rows offer is read once per sheet, off the main thread.
    std::weak_ptr<bool> alive = alive_;
    // The worker gets its own copy of the project and touches no member of the sheet. The captured
    // this is used only on the main thread, after the check that the sheet still exists. Being
    // detached, the thread does not hold up closing the sheet; a result that comes too late is
    // dropped.
    std::thread([this, alive, project = project_] {
        auto result = probeNewTask(project);
        MainQueue::async([this, alive, result = std::move(result)]() mutable {
            if (!alive.expired()) probed(std::move(result));
        });
    }).detach();
}

// Queued results test whether their weak pointer has expired. That happens when alive_ itself is
// destroyed after this body, so no other code may keep a strong reference to it.
NewTaskSheet::~NewTaskSheet() { *alive_ = false; }

// Puts a right-aligned label of fixed minimum width before the content, so that the contents of
// all rows start at the same column. The row is managed, and the caller must append it to a
// container that then owns it.
Gtk::Box& NewTaskSheet::field(const std::string& label, Gtk::Widget& content) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* name = Gtk::make_managed<Gtk::Label>(label);
    name->set_size_request(66, -1);
    name->set_xalign(1);
    name->set_valign(Gtk::Align::BASELINE);
    name->add_css_class("dim-label");
    row->append(*name);
    content.set_hexpand(true);
    row->append(content);
    return *row;
}

// Fills terminalRows_ from project_, so the project copy must be in place. Models are set before
// their selection handlers are connected; building the rows therefore starts no session search and
// no refresh.
void NewTaskSheet::buildTerminalRows() {
    // Launch: every agent the catalogue can start; those not found are still offered.
    for (const auto& agent : AgentCatalog::launchable()) agentIDs_.push_back(agent.id);
    // Until the probe has looked, only the shell counts as installed.
    agentLabels_ = agentLabels(workspace_.probe.installedAgentIDs);
    // Connected to the handler only further down, so this first model does not count as a choice
    // of agent.
    agent_.set_model(agentLabels_);
    setAccessibleName(agent_, "Launch");
    terminalRows_.append(field("Launch", agent_));
    agent_.property_selected().signal_changed().connect([this] { agentChanged(); });

    auto* sessionControls = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    setAccessibleName(session_, "Session");
    sessionControls->append(session_);
    busyNote_.set_xalign(0);
    busyNote_.set_wrap(true);
    busyNote_.add_css_class("dim-label");
    busyNote_.add_css_class("caption");
    sessionControls->append(busyNote_);
    // The pointer is kept because showSessions hides and shows the whole row, and kindChanged uses
    // it as the place after which the folder row goes back.
    sessionRow_ = &field("Session", *sessionControls);
    sessionRow_->set_visible(false);
    terminalRows_.append(*sessionRow_);
    // showSessions swaps the model with the flag set and refreshes once at its end, so only a
    // choice by the user gets through here.
    session_.property_selected().signal_changed().connect([this] {
        if (!showingSessions_) refresh();
    });

    // Folder: only for projects with more than one.
    auto folders = Gtk::StringList::create({});
    // The primary folder comes first, so entry 0 is the primary path and entry i is extraPaths[i -
    // 1]: with two extra folders, entry 2 is extraPaths[1]. The selected index goes into pathIndex
    // unchanged.
    folders->append(std::filesystem::path(project_.primaryPath).filename().string() + " (primary)");
    for (const auto& extra : project_.extraPaths) folders->append(std::filesystem::path(extra).filename().string());
    folder_.set_model(folders);
    setAccessibleName(folder_, "Folder");
    folderRow_ = &field("Folder", folder_);
    folderRow_->set_visible(!project_.extraPaths.empty());
    terminalRows_.append(*folderRow_);
    folder_.property_selected().signal_changed().connect([this] {
        workspace_.pathIndex = int(folder_.get_selected());
        refresh();
    });

    // Branch: the base branch menu and the worktree switch, in one box.
    auto* branchFace = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
    branchFace->append(*makeSymbolImage("arrow.triangle.branch", 10));
    branchTitle_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    branchTitle_.set_max_width_chars(28);
    branchTitle_.add_css_class("heading");
    branchFace->append(branchTitle_);
    branchButton_.set_child(*branchFace);
    branchButton_.add_css_class("flat");
    setAccessibleName(branchButton_, "Base branch");
    auto* menu = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    menu->set_margin(6);
    menu->set_size_request(300, -1);
    branchSearch_.set_placeholder_text("Search branch");
    branchSearch_.set_icon_from_icon_name("system-search-symbolic");
    setAccessibleName(branchSearch_, "Search branch");
    menu->append(branchSearch_);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // The list takes its natural height up to 280 pixels and scrolls beyond that.
    scroller->set_propagate_natural_height(true);
    scroller->set_max_content_height(280);
    scroller->set_child(branchList_);
    menu->append(*scroller);
    branchPopover_.set_child(*menu);
    branchButton_.set_popover(branchPopover_);
    // The list is built anew at each opening, so it shows the branches the probe has brought
    // meanwhile and ticks the current base branch.
    branchPopover_.signal_show().connect([this] {
        showBranchMenu();
        branchSearch_.grab_focus();
    });
    branchSearch_.signal_changed().connect([this] { showBranchMenu(); });
    workspaceBox_.add_css_class("card");
    workspaceBox_.append(branchButton_);
    workspaceBox_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
    worktree_.set_margin_start(9);
    worktree_.set_margin_end(9);
    setAccessibleName(worktree_, "worktree");
    // Remote projects cannot turn the switch on, and the tooltip says why.
    worktree_.set_sensitive(!project_.isRemote());
    worktree_.set_tooltip_text(project_.isRemote()
                                   ? "Remote worktrees are not available yet."
                                   : "Give this task a checkout of its own, so its work does not touch the project folder.");
    workspaceBox_.append(worktree_);
    worktree_.signal_toggled().connect([this] {
        workspace_.useWorktree = worktree_.get_active();
        refresh();
    });
    auto* branchColumn = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    workspaceBox_.set_halign(Gtk::Align::START);
    branchColumn->append(workspaceBox_);
    existingNote_.set_xalign(0);
    existingNote_.set_wrap(true);
    existingNote_.add_css_class("dim-label");
    branchColumn->append(existingNote_);
    worktreeName_.add_css_class("monospace");
    worktreeName_.set_hexpand(true);
    setAccessibleName(worktreeName_, "Worktree name");
    nameLine_.append(worktreeName_);
    auto* optional = Gtk::make_managed<Gtk::Label>("optional");
    optional->add_css_class("dim-label");
    optional->add_css_class("caption");
    nameLine_.append(*optional);
    branchColumn->append(nameLine_);
    newBranchNote_.set_xalign(0);
    newBranchNote_.set_wrap(true);
    newBranchNote_.add_css_class("caption");
    branchColumn->append(newBranchNote_);
    worktreeName_.signal_changed().connect([this] {
        workspace_.worktreeName = worktreeName_.get_text();
        refresh();
    });
    terminalRows_.append(field("Branch", *branchColumn));

    auto* nameColumn = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    // A label, not an entry: the name follows from the other choices and is recomputed by refresh.
    derivedTitle_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    derivedTitle_.set_xalign(0);
    nameColumn->append(derivedTitle_);
    auto* later = Gtk::make_managed<Gtk::Label>("· renameable later");
    later->add_css_class("dim-label");
    later->add_css_class("caption");
    nameColumn->append(*later);
    terminalRows_.append(field("Name", *nameColumn));
    box_.append(terminalRows_);
}

// Runs for a change of kind and also when the drawing radio buttons toggle. It shows the rows of
// the chosen kind, moves the shared folder row to where it is needed and clears an error that
// belonged to the earlier choice.
void NewTaskSheet::kindChanged() {
    auto kind = kind_.get_selected();
    // Each kind shows its own rows; what was typed in the others stays for a way back.
    title_.set_visible(kind == 1);
    drawingRows_.set_visible(kind == 1);
    webRows_.set_visible(kind == 2);
    terminalRows_.set_visible(kind == 0);
    // The folder row serves terminals and drawings alike.
    auto& home = kind == 1 ? drawingRows_ : terminalRows_;
    // A web page counts the terminal rows as home, so going from a drawing to a web page already
    // moves the folder row back, out of sight. Staying in the same home skips the move.
    if (folderRow_->get_parent() != &home) {
        // The old container's reference may be the last one, and unparent gives it up. The extra
        // reference keeps the row alive until the new container holds it, and is released
        // afterwards.
        folderRow_->reference();
        folderRow_->unparent();
        if (kind == 1) drawingRows_.append(*folderRow_);
        else terminalRows_.insert_child_after(*folderRow_, *sessionRow_);
        folderRow_->unreference();
    }
    // The note belongs to a new drawing and the file line to an existing one, so exactly one of
    // them is shown within the drawing rows.
    drawingNote_.set_visible(!existingDrawing_.get_active());
    fileLine_.set_visible(existingDrawing_.get_active());
    error_.set_text("");
    refresh();
}

// Takes in the probe's result on the main thread. Without a current branch the base branch stays
// empty, and refresh then falls back to other wording. The agent list is replaced as well, since
// its labels depend on what was found.
void NewTaskSheet::probed(NewTaskProbeResult result) {
    workspace_.probe = std::move(result);
    // A base branch the user picked meanwhile stays.
    if (workspace_.baseBranch.empty()) workspace_.baseBranch = workspace_.probe.currentBranch.value_or("");
    isProbing_ = false;
    // The labels name the agents that were not found.
    auto selected = agent_.get_selected();
    // A new model resets the selection, which would make agentChanged start a session search for
    // an agent nobody chose. The flag holds that off until the old index is restored.
    showingSessions_ = true;
    agentLabels_ = agentLabels(workspace_.probe.installedAgentIDs);
    agent_.set_model(agentLabels_);
    // The new labels come from the same catalogue in the same order, so the index still means the
    // same agent.
    agent_.set_selected(selected);
    showingSessions_ = false;
    refresh();
}

// Labels follow the order of launchable(), as agentIDs_ does, so one index serves both. The shell
// never gets the "(not installed)" suffix; other agents get it while their id is absent from the
// set, but can still be selected.
Glib::RefPtr<Gtk::StringList> NewTaskSheet::agentLabels(const std::set<std::string>& installed) {
    auto labels = Gtk::StringList::create({});
    for (const auto& agent : AgentCatalog::launchable())
        labels->append(agent.id == "shell" || installed.contains(agent.id) ? agent.displayName
                                                                            : agent.displayName + " (not installed)");
    return labels;
}

std::string NewTaskSheet::chosenAgentID() const {
    // With nothing selected GTK reports an index beyond any list, which fails the range check and
    // gives the shell.
    auto i = agent_.get_selected();
    return i < agentIDs_.size() ? agentIDs_[i] : "shell";
}

void NewTaskSheet::agentChanged() {
    if (showingSessions_) return;
    loadSessions();
}

// Starts over for the chosen agent. The old sessions are cleared at once, so the rows never offer
// conversations of the previous agent while the new search runs.
void NewTaskSheet::loadSessions() {
    sessions_.clear();
    auto agentID = chosenAgentID();
    if (!AgentSessionCatalog::supportsPicker(agentID) || project_.isRemote()) {
        // An earlier search may still be running. Its answer will be dropped because the agent has
        // changed, so nothing else would clear the loading state.
        isLoadingSessions_ = false;
        showSessions();
        return;
    }
    isLoadingSessions_ = true;
    showSessions();
    // Folder, home and agent are read here and handed over as copies, so the worker does not read
    // the sheet's state.
    std::string folder = workspace_.taskDirectory();
    const char* home = std::getenv("HOME");
    std::weak_ptr<bool> alive = alive_;
    // getenv gives null for an unset HOME, and a std::string must not be built from null.
    std::thread([this, alive, agentID, folder, home = std::string(home ? home : "")] {
        auto found = AgentSessionCatalog::recentSessions(agentID, folder, 8, home);
        MainQueue::async([this, alive, agentID, found = std::move(found)]() mutable {
            // A late answer for an agent no longer chosen is dropped.
            if (alive.expired() || chosenAgentID() != agentID) return;
            sessions_ = std::move(found);
            isLoadingSessions_ = false;
            showSessions();
        });
    }).detach();
}

// Sessions marked busy are left out; showSessions gets their number by subtracting this list's
// size from the full one.
std::vector<AgentSession> NewTaskSheet::resumableSessions() const {
    std::vector<AgentSession> out;
    for (const auto& s : sessions_)
        if (!s.isBusy) out.push_back(s);
    return out;
}

// Rebuilds the session choices and always falls back to a new conversation. Five sessions of which
// two are busy give four entries, the new conversation and three to continue, and a note about two
// open elsewhere. If every session is busy, the row shows only the note.
void NewTaskSheet::showSessions() {
    auto resumable = resumableSessions();
    auto busy = sessions_.size() - resumable.size();
    showingSessions_ = true;
    // Runs parallel to the labels: entry 0, the empty id, stands for a new conversation, and entry
    // i holds the id of the i-th session that can be continued.
    sessionChoices_ = {""};
    auto labels = Gtk::StringList::create({"Start a new conversation"});
    auto now = std::time(nullptr);
    for (const auto& s : resumable) {
        sessionChoices_.push_back(s.id);
        labels->append(s.displayTitle() + "  \u00b7  " +
                       WelcomeTabModel::relativeDate(std::chrono::system_clock::to_time_t(s.lastUsed), now));
    }
    session_.set_model(labels);
    session_.set_selected(0);
    session_.set_visible(!resumable.empty());
    busyNote_.set_visible(busy > 0);
    busyNote_.set_text(busy == 1 ? "1 conversation is open elsewhere and cannot be continued from here."
                                 : std::to_string(busy) +
                                       " conversations are open elsewhere and cannot be continued from here.");
    sessionRow_->set_visible(!resumable.empty() || busy > 0);
    // Cleared before refresh, because derivedTerminalTitle ignores the session selection while the
    // flag is set.
    showingSessions_ = false;
    refresh();
}

// Runs when the menu opens and at each change of the search text, replacing all rows with those
// that match.
void NewTaskSheet::showBranchMenu() {
    while (auto* child = branchList_.get_first_child()) branchList_.remove(*child);
    auto shown = filteredBranches(workspace_.probe.branches, branchSearch_.get_text());
    if (shown.empty()) {
        auto* none = Gtk::make_managed<Gtk::Label>("No branch matches");
        none->add_css_class("dim-label");
        none->set_margin(8);
        branchList_.append(*none);
    }
    for (const auto& branch : shown) {
        auto* row = Gtk::make_managed<Gtk::Button>();
        row->add_css_class("flat");
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* name = Gtk::make_managed<Gtk::Label>(branch);
        name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        name->set_hexpand(true);
        name->set_xalign(0);
        line->append(*name);
        bool selected = branch == workspace_.baseBranch;
        if (selected) line->append(*makeSymbolImage("checkmark", 11));
        row->set_child(*line);
        // The tick is only an image, so the accessible name says which branch is chosen.
        setAccessibleName(*row, selected ? branch + ", chosen" : branch);
        row->signal_clicked().connect([this, branch] { chooseBranch(branch); });
        branchList_.append(*row);
    }
}

void NewTaskSheet::chooseBranch(const std::string& branch) {
    // Set before the search text is cleared: that clearing rebuilds the list, which should already
    // tick the new branch.
    workspace_.baseBranch = branch;
    branchPopover_.popdown();
    branchSearch_.set_text("");
    refresh();
}

// The first source that applies names the task: the session to continue, the worktree's branch,
// the agent, the current branch, then the folder. A plain shell on "main" without a worktree is
// called "main"; with no branch known, a task in /srv/site is called "site". refresh shows this
// name and create sends it, so both agree.
std::string NewTaskSheet::derivedTerminalTitle() const {
    auto i = session_.get_selected();
    if (!showingSessions_ && i > 0 && i < sessionChoices_.size())
        for (const auto& s : sessions_)
            if (s.id == sessionChoices_[i]) return s.displayTitle();
    if (workspace_.useWorktree) {
        // A worktree that already holds the base branch will be used as it is, so its branch comes
        // before the name of a new one.
        if (auto held = workspace_.worktreeHoldingBaseBranch(); held && held->branch && !held->branch->empty())
            return *held->branch;
        if (auto branch = workspace_.newWorktreeBranch(); !branch.empty()) return branch;
    }
    auto id = chosenAgentID();
    if (id != "shell")
        if (auto agent = AgentCatalog::agentWithID(id)) return agent->displayName;
    if (workspace_.probe.currentBranch && !workspace_.probe.currentBranch->empty())
        return *workspace_.probe.currentBranch;
    return std::filesystem::path(workspace_.taskDirectory()).filename().string();
}

// Recomputes the terminal rows, the progress line and the create button from the current state. It
// leaves workspace_ unchanged, so a handler must store its new value first and call this
// afterwards.
void NewTaskSheet::refresh() {
    const auto& base = workspace_.baseBranch;
    const auto& current = workspace_.probe.currentBranch;
    branchTitle_.set_text(!base.empty() ? base : current ? *current : "branch");
    // There is nothing to choose from until the probe has brought branches.
    branchButton_.set_sensitive(!workspace_.probe.branches.empty());
    auto held = workspace_.worktreeHoldingBaseBranch();
    existingNote_.set_visible(workspace_.useWorktree && held);
    if (held)
        existingNote_.set_text(base + " already has a worktree at " +
                               std::filesystem::path(held->path).filename().string() + ". The task will use it.");
    // A new name is asked for only when a worktree would be created, so the name and branch note
    // give way when one already holds the base branch.
    nameLine_.set_visible(workspace_.useWorktree && !held);
    newBranchNote_.set_visible(workspace_.useWorktree && !held);
    worktreeName_.set_placeholder_text(workspace_.defaultWorktreeName());
    auto branch = workspace_.newWorktreeBranch();
    // With branch "fix" and base "main" the note reads "New branch fix from main."; with no base
    // it names the current branch, or HEAD if that is unknown too. An empty or invalid name gives
    // the warning instead.
    bool usable = !branch.empty() && GitWorktreeSupport::looksLikeValidBranchName(branch);
    newBranchNote_.set_text(usable ? "New branch " + branch + " from " + (base.empty() ? current.value_or("HEAD") : base) + "."
                                   : "That name does not make a usable branch.");
    if (usable) {
        // The two style classes exclude each other, so one is removed whenever the other is added.
        newBranchNote_.remove_css_class("warning");
        newBranchNote_.add_css_class("dim-label");
    } else {
        newBranchNote_.remove_css_class("dim-label");
        newBranchNote_.add_css_class("warning");
    }
    auto title = derivedTerminalTitle();
    derivedTitle_.set_text(title);
    setAccessibleName(derivedTitle_, "Task name: " + title);
    bool busy = isProbing_ || isLoadingSessions_;
    spinner_.set_visible(busy);
    spinner_.set_spinning(busy);
    // Both reads can run at once; the session text then wins, and the repository text shows once
    // the sessions are in.
    progress_.set_text(isLoadingSessions_ ? "Reading past sessions…" : isProbing_ ? "Reading repository…" : "");
    // Only a terminal needs a complete workspace. Drawings and web pages keep the button enabled,
    // and create reports what a drawing lacks.
    createButton_.set_sensitive(kind_.get_selected() != 0 || workspace_.isComplete());
}

void NewTaskSheet::showDrawingFile() {
    const char* home = std::getenv("HOME");
    file_.set_text(drawingFile_.empty() ? "No file chosen" : NewTaskFields::shownPath(drawingFile_, home ? home : ""));
    if (drawingFile_.empty()) file_.add_css_class("dim-label");
    else file_.remove_css_class("dim-label");
}

void NewTaskSheet::chooseDrawing() {
    // Held in a member because the dialog is shown without blocking and must outlive this method.
    chooser_ = Gtk::FileChooserNative::create("Open a drawing", *this, Gtk::FileChooser::Action::OPEN, "Open", "Cancel");
    auto filter = Gtk::FileFilter::create();
    filter->set_name("Drawings");
    filter->add_pattern("*.excalidraw");
    chooser_->add_filter(filter);
    if (auto* project = store_.project(projectID_))
        chooser_->set_current_folder(Gio::File::create_for_path(project->primaryPath));
    chooser_->signal_response().connect([this](int response) {
        // The file is fetched before the chooser is released. Any response but Open gives no file
        // and keeps the earlier choice.
        auto file = response == Gtk::ResponseType::ACCEPT ? chooser_->get_file() : nullptr;
        chooser_.reset();
        if (!file) return;
        drawingFile_ = file->get_path();
        error_.set_text("");
        // A title already typed stays; one that is empty or only whitespace is filled in from the
        // chosen file.
        std::string typed = title_.get_text();
        if (typed.find_first_not_of(" \t\r\n") == std::string::npos)
            title_.set_text(NewTaskFields::titleOfDrawing(drawingFile_));
        showDrawingFile();
    });
    chooser_->show();
}

void NewTaskSheet::addressChanged() {
    std::string typed = url_.get_text();
    // Blank input asks the history for nothing, so the earlier suggestions disappear.
    bool blank = typed.find_first_not_of(" \t\r\n") == std::string::npos;
    urlSuggestions_ = blank ? std::vector<WebHistoryEntry>{} : WebBrowserHistoryStore::shared().suggestions(typed, 5);
    showSuggestions();
}

// Draws the stored history entries and, if the text yields a search query, a search row after
// them. It does not look up the history itself, which lets a click clear the entries and redraw
// without fetching them again.
void NewTaskSheet::showSuggestions() {
    while (auto* child = suggestions_.get_first_child()) suggestions_.remove(*child);
    auto query = NewTaskFields::searchQuery(url_.get_text());
    suggestions_.set_visible(!urlSuggestions_.empty() || !query.empty());
    auto addRow = [this](const char* symbol, const std::string& primary, const std::string& secondary,
                         std::function<void()> action) {
        auto* row = Gtk::make_managed<Gtk::Button>();
        row->add_css_class("flat");
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        line->append(*makeSymbolImage(symbol, 10));
        auto* first = Gtk::make_managed<Gtk::Label>(primary);
        first->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        line->append(*first);
        auto* second = Gtk::make_managed<Gtk::Label>(secondary);
        second->add_css_class("dim-label");
        second->set_ellipsize(Pango::EllipsizeMode::END);
        line->append(*second);
        row->set_child(*line);
        setAccessibleName(*row, primary);
        row->signal_clicked().connect(std::move(action));
        suggestions_.append(*row);
    };
    for (const auto& entry : urlSuggestions_) {
        // The handler needs its own copy, since it clears the list this entry belongs to.
        std::string url = entry.url;
        // An entry without a title shows its address in both places.
        addRow("clock", entry.title.empty() ? url : entry.title, url, [this, url] {
            url_.set_text(url);
            // Setting the text has just run addressChanged, which looked up suggestions for the
            // new address. Clearing must therefore come after it, or the history rows would be
            // back.
            urlSuggestions_.clear();
            showSuggestions();
        });
    }
    if (!query.empty())
        addRow("magnifyingglass", "Search for “" + query + "”", ShellSettings::searchEngineName(), [this, query] {
            // When no address can be built for the query, the typed text stays as it is.
            if (auto url = NewTaskFields::searchURL(query, AppSettings::shared().webBrowser().searchEngine()))
                url_.set_text(*url);
            urlSuggestions_.clear();
            showSuggestions();
        });
}

// Validates per kind, so a return before the button is disabled leaves the sheet open and
// unchanged apart from an error text. The chosen creator gets the finished request, and the sheet
// closes only if it returns an id.
void NewTaskSheet::create() {
    NewTaskRequest request;
    request.kind = kind_.get_selected() == 1 ? TaskKind::canvas : kind_.get_selected() == 2 ? TaskKind::browser
                                                                                               : TaskKind::terminal;
    if (request.kind == TaskKind::browser) {
        // A web task is named by its page's host, and may start with no page.
        request.url = NewTaskFields::normalizedURL(url_.get_text(), AppSettings::shared().webBrowser().searchEngine());
        request.title = NewTaskFields::browserTitle(request.url);
    } else if (request.kind == TaskKind::terminal) {
        request.title = derivedTerminalTitle();
    } else {
        request.title = title_.get_text();
        auto b = request.title.find_first_not_of(" \t\r\n");
        // No character other than whitespace means there is no title.
        if (b == std::string::npos) {
            error_.set_text(request.kind == TaskKind::canvas ? "Give the drawing a title." : "Give the task a title.");
            return;
        }
        // Trims both ends: in "  Plan " the first letter is at 2 and the last at 5, so 5 - 2 + 1 =
        // 4 characters are kept.
        if (request.kind == TaskKind::canvas)
            request.title = request.title.substr(b, request.title.find_last_not_of(" \t\r\n") - b + 1);
    }
    if (request.kind == TaskKind::canvas && existingDrawing_.get_active()) {
        if (drawingFile_.empty()) {
            error_.set_text("Choose the drawing to open.");
            return;
        }
        request.canvasFilePath = drawingFile_;
    }
    if (request.kind == TaskKind::terminal) {
        request.agentID = chosenAgentID();
        auto i = session_.get_selected();
        // Index 0 leaves the session id unset, which means a new conversation.
        if (i > 0 && i < sessionChoices_.size()) request.agentSessionID = sessionChoices_[i];
        // The same condition that enables the button for terminals, checked again because create
        // can be reached by other ways than that button.
        if (!workspace_.isComplete()) return;
    }
    if (workspace_.pathIndex > 0) request.pathIndex = workspace_.pathIndex;
    workspace_.fill(request);
    // Disabled before the task is made, so a second click cannot create it twice; a failure
    // enables it again.
    createButton_.set_sensitive(false);
    // The completion handler gets a copy of the callback and does not capture the sheet, which
    // closes right after a successful start.
    auto created = created_;
    // A creator_ that is set takes the place of TaskCreation::create; created_ is then not passed
    // on from here.
    auto id = creator_ ? creator_(request)
                       : TaskCreation::create(store_, request, projectID_, [created](const TaskCreationOutcome& o) {
                             if (created) created(o);
                         });
    if (!id) {
        createButton_.set_sensitive(true);
        error_.set_text("The task could not be created.");
        return;
    }
    close();
}

// Builds the sheet on the heap with the shared project store and hands it to presentOwned together
// with the parent window.
NewTaskSheet* presentNewTaskSheet(Gtk::Window* parent, const UUID& projectID, NewTaskSheet::Created created) {
    return presentOwned(new NewTaskSheet(OrvaneProjectStore::shared(), projectID, std::move(created)), parent);
}

} // namespace orvane
