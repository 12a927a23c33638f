#include "projects/views/NewTaskSheet.h"

#include "projects/views/ProjectViewSupport.h"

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
    url_.set_placeholder_text("Page address");
    setAccessibleName(url_, "Page address");
    url_.set_visible(false);
    box_.append(url_);
    kind_.property_selected().signal_changed().connect([this] {
        url_.set_visible(kind_.get_selected() == 2);
        ownWorktree_.set_sensitive(kind_.get_selected() == 0);
    });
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

void NewTaskSheet::create() {
    NewTaskRequest request;
    request.title = title_.get_text();
    if (request.title.find_first_not_of(" \t") == std::string::npos) {
        error_.set_text("Give the task a title.");
        return;
    }
    request.kind = kind_.get_selected() == 1 ? TaskKind::canvas : kind_.get_selected() == 2 ? TaskKind::browser
                                                                                               : TaskKind::terminal;
    if (request.kind == TaskKind::terminal) request.agentID = "shell";
    if (request.kind == TaskKind::browser && !url_.get_text().empty()) request.url = url_.get_text();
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
