#include "projects/views/NewTaskSheet.h"

#include "projects/NewTaskFields.h"
#include "projects/views/ProjectViewSupport.h"
#include "shell/ShellSettings.h"
#include "browser/WebBrowserSettings.h"
#include "foundation/AppSettings.h"

#include <cstdlib>

namespace orvane {

NewTaskSheet::NewTaskSheet(OrvaneProjectStore& store, const UUID& projectID, Created created)
    : store_(store), projectID_(projectID), created_(std::move(created)) {
    auto* project = store_.project(projectID_);
    set_title("New Task");
    set_default_size(460, -1);
    set_modal(true);
    box_.set_margin(16);
    heading_.set_markup("<b>New task in " + Glib::Markup::escape_text(project ? project->name : "") + "</b>");
    heading_.set_xalign(0);
    box_.append(heading_);
    title_.set_placeholder_text("What is this task about?");
    setAccessibleName(title_, "Task title");
    box_.append(title_);
    kind_.set_model(Gtk::StringList::create({"Terminal", "Drawing", "Web page"}));
    setAccessibleName(kind_, "Task kind");
    box_.append(kind_);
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
    file_.set_ellipsize(Pango::EllipsizeMode::START);
    file_.add_css_class("monospace");
    setAccessibleName(file_, "Drawing file");
    fileLine_.append(file_);
    fileLine_.append(namedButton(chooseFile_, "Choose…"));
    drawingRows_.append(fileLine_);
    drawingRows_.set_visible(false);
    box_.append(drawingRows_);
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
    setAccessibleName(ownWorktree_, "Work in a new git worktree");
    ownWorktree_.set_sensitive(project && !project->isRemote());
    box_.append(ownWorktree_);
    branch_.set_placeholder_text("Branch (default: named after the title)");
    setAccessibleName(branch_, "Branch");
    base_.set_placeholder_text("Start from (default: the current branch)");
    setAccessibleName(base_, "Base reference");
    branch_.set_sensitive(false);
    base_.set_sensitive(false);
    ownWorktree_.signal_toggled().connect([this] {
        branch_.set_sensitive(ownWorktree_.get_active());
        base_.set_sensitive(ownWorktree_.get_active());
    });
    box_.append(branch_);
    box_.append(base_);
    error_.set_xalign(0);
    error_.add_css_class("error");
    error_.set_wrap(true);
    box_.append(error_);
    buttons_.set_halign(Gtk::Align::END);
    namedButton(cancel_, "Cancel");
    namedButton(createButton_, "Create Task");
    createButton_.add_css_class("suggested-action");
    buttons_.append(cancel_);
    buttons_.append(createButton_);
    box_.append(buttons_);
    set_child(box_);
    cancel_.signal_clicked().connect([this] { close(); });
    createButton_.signal_clicked().connect([this] { create(); });
    title_.signal_activate().connect([this] { create(); });
    set_default_widget(createButton_);
}

void NewTaskSheet::kindChanged() {
    auto kind = kind_.get_selected();
    // Each kind shows its own rows; what was typed in the others stays for a way back.
    title_.set_visible(kind != 2);
    title_.set_placeholder_text(kind == 1 ? "What is this drawing about?" : "What is this task about?");
    drawingRows_.set_visible(kind == 1);
    webRows_.set_visible(kind == 2);
    // Only a terminal works in a worktree.
    ownWorktree_.set_visible(kind == 0);
    branch_.set_visible(kind == 0);
    base_.set_visible(kind == 0);
    drawingNote_.set_visible(!existingDrawing_.get_active());
    fileLine_.set_visible(existingDrawing_.get_active());
    error_.set_text("");
}

void NewTaskSheet::showDrawingFile() {
    const char* home = std::getenv("HOME");
    file_.set_text(drawingFile_.empty() ? "No file chosen" : NewTaskFields::shownPath(drawingFile_, home ? home : ""));
    if (drawingFile_.empty()) file_.add_css_class("dim-label");
    else file_.remove_css_class("dim-label");
}

void NewTaskSheet::chooseDrawing() {
    chooser_ = Gtk::FileChooserNative::create("Open a drawing", *this, Gtk::FileChooser::Action::OPEN, "Open", "Cancel");
    auto filter = Gtk::FileFilter::create();
    filter->set_name("Drawings");
    filter->add_pattern("*.excalidraw");
    chooser_->add_filter(filter);
    if (auto* project = store_.project(projectID_))
        chooser_->set_current_folder(Gio::File::create_for_path(project->primaryPath));
    chooser_->signal_response().connect([this](int response) {
        auto file = response == Gtk::ResponseType::ACCEPT ? chooser_->get_file() : nullptr;
        chooser_.reset();
        if (!file) return;
        drawingFile_ = file->get_path();
        error_.set_text("");
        std::string typed = title_.get_text();
        if (typed.find_first_not_of(" \t\r\n") == std::string::npos)
            title_.set_text(NewTaskFields::titleOfDrawing(drawingFile_));
        showDrawingFile();
    });
    chooser_->show();
}

void NewTaskSheet::addressChanged() {
    while (auto* child = suggestions_.get_first_child()) suggestions_.remove(*child);
    // The browser keeps no history of visited pages yet, so the only row is the search.
    auto query = NewTaskFields::searchQuery(url_.get_text());
    suggestions_.set_visible(!query.empty());
    if (query.empty()) return;
    auto* row = Gtk::make_managed<Gtk::Button>();
    row->add_css_class("flat");
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    line->append(*Gtk::make_managed<Gtk::Image>(Glib::ustring("system-search-symbolic")));
    auto* primary = Gtk::make_managed<Gtk::Label>("Search for “" + query + "”");
    primary->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    line->append(*primary);
    auto* engine = Gtk::make_managed<Gtk::Label>(ShellSettings::searchEngineName());
    engine->add_css_class("dim-label");
    line->append(*engine);
    row->set_child(*line);
    setAccessibleName(*row, "Search for “" + query + "”");
    row->signal_clicked().connect([this, query] {
        if (auto url = NewTaskFields::searchURL(query, AppSettings::shared().webBrowser().searchEngine()))
            url_.set_text(*url);
    });
    suggestions_.append(*row);
}

void NewTaskSheet::create() {
    NewTaskRequest request;
    request.kind = kind_.get_selected() == 1 ? TaskKind::canvas : kind_.get_selected() == 2 ? TaskKind::browser
                                                                                               : TaskKind::terminal;
    if (request.kind == TaskKind::browser) {
        // A web task is named by its page's host, and may start with no page.
        request.url = NewTaskFields::normalizedURL(url_.get_text(), AppSettings::shared().webBrowser().searchEngine());
        request.title = NewTaskFields::browserTitle(request.url);
    } else {
        request.title = title_.get_text();
        auto b = request.title.find_first_not_of(" \t\r\n");
        if (b == std::string::npos) {
            error_.set_text(request.kind == TaskKind::canvas ? "Give the drawing a title." : "Give the task a title.");
            return;
        }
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
    if (request.kind == TaskKind::terminal) request.agentID = "shell";
    if (ownWorktree_.get_active() && request.kind == TaskKind::terminal) {
        std::string branch = branch_.get_text();
        auto* project = store_.project(projectID_);
        std::string prefix = project ? project->branchPrefixOverride.value_or("orvane/") : "orvane/";
        if (!branch.empty() && !branch.starts_with(prefix)) branch = prefix + branch;
        if (!branch.empty() && !GitWorktreeSupport::looksLikeValidBranchName(branch)) {
            error_.set_text(branch + " is not a valid branch name.");
            return;
        }
        std::optional<std::string> base;
        if (!base_.get_text().empty()) base = std::string(base_.get_text());
        request.newWorktree = NewTaskRequest::NewWorktree{branch, base};
    }
    createButton_.set_sensitive(false);
    auto created = created_;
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

NewTaskSheet* presentNewTaskSheet(Gtk::Window* parent, const UUID& projectID, NewTaskSheet::Created created) {
    return presentOwned(new NewTaskSheet(OrvaneProjectStore::shared(), projectID, std::move(created)), parent);
}

} // namespace orvane
