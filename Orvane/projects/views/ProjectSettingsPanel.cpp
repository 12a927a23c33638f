/*
 * Shows a project's settings as a form and writes them back to the store only when save() runs.
 * The constructor fills the fields from the project and addEntryRow() adds one line for each setup
 * entry, keeping its widgets in rows_ for save() to read. An empty optional field stands for the
 * default, which its placeholder shows where there is one. save() checks everything that can be
 * refused before its first write, so a refused form leaves the store as it was.
 */
#include "projects/views/ProjectSettingsPanel.h"

#include "window/views/WindowSheets.h"

#include "projects/views/ProjectViewSupport.h"
#include "projects/worktrees/LocalGitWorktreeService.h"

#include <charconv>

namespace orvane {

// The outer optional says whether the text was accepted, the inner one whether it names a number.
// " 14 " gives 14, blank text gives an accepted empty value, and "14d" is refused because parsing
// stops before the d. A number too large for int is refused too.
std::optional<std::optional<int>> ProjectSettingsPanel::parseArchiveDays(const std::string& text) {
    auto b = text.find_first_not_of(" \t");
    // Built in place because returning plain nullopt would empty the outer optional and mean
    // "refused".
    if (b == std::string::npos) return std::optional<std::optional<int>>(std::in_place, std::nullopt);
    auto e = text.find_last_not_of(" \t");
    int days = 0;
    const auto [end, ec] = std::from_chars(text.data() + b, text.data() + e + 1, days);
    if (ec != std::errc() || end != text.data() + e + 1) return std::nullopt;
    return std::optional<std::optional<int>>(std::in_place, days);
}

Gtk::Entry* ProjectSettingsPanel::field(const std::string& label, const std::string& value) {
    auto* l = Gtk::make_managed<Gtk::Label>(label);
    l->set_xalign(1);
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_text(value);
    entry->set_hexpand(true);
    setAccessibleName(*entry, label);
    grid_.attach(*l, 0, row_);
    // row_ moves on only here, after the label and its entry have both been attached to the same
    // grid row.
    grid_.attach(*entry, 1, row_++);
    return entry;
}

ProjectSettingsPanel::ProjectSettingsPanel(OrvaneProjectStore& store, const UUID& projectID)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), store_(store), projectID_(projectID) {
    set_margin(14);
    grid_.set_row_spacing(6);
    grid_.set_column_spacing(10);
    append(grid_);
    const auto* p = store_.project(projectID_);
    // Without a project the field pointers stay null and no Save button is added; save() tests
    // name_ for this case.
    if (!p) return;
    name_ = field("Name", p->name);
    color_ = field("Colour", p->colorHex);
    root_ = field("Worktrees folder", p->worktreeRootOverride.value_or(""));
    root_->set_placeholder_text(p->defaultWorktreeRoot());
    prefix_ = field("Branch prefix", p->branchPrefixOverride.value_or(""));
    prefix_->set_placeholder_text("orvane/");
    archive_ = field("Archive closed tasks after days",
                     p->archiveAfterDays ? std::to_string(*p->archiveAfterDays) : std::string());
    archive_->set_placeholder_text("30");
    command_ = field("Command after creating a worktree",
                     p->setup && p->setup->postCreateCommand ? *p->setup->postCreateCommand : std::string());
    auto* heading = Gtk::make_managed<Gtk::Label>();
    heading->set_markup("<b>Set-up of new worktrees</b>");
    heading->set_xalign(0);
    append(*heading);
    append(entries_);
    if (p->setup)
        for (const auto& e : p->setup->entries) addEntryRow(e);
    namedButton(addEntry_, "Add Setup Entry");
    addEntry_.set_halign(Gtk::Align::START);
    // The new line starts with an empty path, which save() skips until something is typed.
    addEntry_.signal_clicked().connect([this] { addEntryRow({"", SetupEntryMode::symlink, true}); });
    append(addEntry_);
    error_.set_xalign(0);
    error_.add_css_class("error");
    append(error_);
    namedButton(save_, "Save Settings");
    save_.set_halign(Gtk::Align::END);
    save_.signal_clicked().connect([this] { save(); });
    append(save_);
}

// Rows are only ever added, so the numbers in the accessible names stay unique and the pointers
// kept in rows_ stay valid as long as entries_ holds the widgets.
void ProjectSettingsPanel::addEntryRow(const SetupEntry& entry) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    int n = static_cast<int>(rows_.size()) + 1;
    auto* enabled = Gtk::make_managed<Gtk::CheckButton>();
    enabled->set_active(entry.isEnabled);
    setAccessibleName(*enabled, "Setup entry " + std::to_string(n) + " enabled");
    auto* path = Gtk::make_managed<Gtk::Entry>();
    path->set_text(entry.path);
    path->set_hexpand(true);
    path->set_placeholder_text("Path in the repository, such as .env");
    setAccessibleName(*path, "Setup entry " + std::to_string(n) + " path");
    auto* mode = Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create({"Link", "Copy"}));
    // The positions follow the list above, 0 for Link and 1 for Copy; save() relies on the same
    // order when it reads the selection.
    mode->set_selected(entry.mode == SetupEntryMode::copy ? 1 : 0);
    setAccessibleName(*mode, "Setup entry " + std::to_string(n) + " mode");
    row->append(*enabled);
    row->append(*path);
    row->append(*mode);
    entries_.append(*row);
    rows_.push_back({enabled, path, mode});
}

bool ProjectSettingsPanel::save() {
    if (!name_) return false;
    auto days = parseArchiveDays(archive_->get_text());
    if (!days) {
        error_.set_text("Archive after days must be a whole number of days (empty for 30).");
        return false;
    }
    ProjectSetupHook hook;
    for (const auto& r : rows_) {
        std::string path = r.path->get_text();
        // The saved entries replace the old ones, so clearing a path and saving removes that
        // entry.
        if (path.empty()) continue;
        // Only whether the path resolves matters; the resolved path itself is not used.
        if (!GitWorktreeSupport::resolvedSetupPath("/repository", path)) {
            error_.set_text(path + " must be a path inside the repository.");
            return false;
        }
        hook.entries.push_back(
            {path, r.mode->get_selected() == 1 ? SetupEntryMode::copy : SetupEntryMode::symlink, r.enabled->get_active()});
    }
    std::string command = command_->get_text();
    if (!command.empty()) hook.postCreateCommand = command;
    store_.rename(projectID_, name_->get_text());
    store_.setColor(projectID_, color_->get_text());
    std::string root = root_->get_text();
    store_.setWorktreeRootOverride(projectID_, root.empty() ? std::nullopt : std::optional(root));
    std::string prefix = prefix_->get_text();
    store_.setBranchPrefixOverride(projectID_, prefix.empty() ? std::nullopt : std::optional(prefix));
    // The inner optional is passed on, so a blank field resets the number of days to the default.
    store_.setArchiveAfterDays(projectID_, *days);
    // With neither an entry nor a command the set-up is cleared instead of stored as an empty
    // hook.
    bool empty = hook.entries.empty() && !hook.postCreateCommand;
    store_.setSetup(projectID_, empty ? std::nullopt : std::optional(hook));
    error_.set_text("");
    return true;
}

Gtk::Window* presentProjectSettingsWindow(Gtk::Window* parent, const UUID& projectID) {
    auto* window = new Gtk::Window();
    window->set_title("Project Settings");
    window->set_default_size(640, 480);
    // The panel is managed and goes with its window, so the returned pointer must not be used once
    // the window has closed.
    window->set_child(*Gtk::make_managed<ProjectSettingsPanel>(OrvaneProjectStore::shared(), projectID));
    WindowSheets::closeOnEscape(*window);
    return presentOwned(window, parent);
}

} // namespace orvane
