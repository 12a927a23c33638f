/*
 * Builds and runs a modal GTK window that lists the worktrees of one git repository, creates new
 * ones from a branch name, and opens or removes those listed. Git work runs on detached threads
 * over copied data and returns through MainQueue, where the sheet's fields are changed. A load
 * fills the rows, branches and repository root, then rebuilds the list and refreshes the composer.
 * One pure function, compose, decides from those fields what the composer shows and whether
 * creation may start. Opening and creating both report through the onOpen callback and then close
 * the sheet, while removing ends in a fresh load.
 */
#include "projects/views/WorktreeSheet.h"

#include "platform/MainQueue.h"
#include "projects/worktrees/WorktreeFamilies.h"
#include "projects/views/ProjectViewSupport.h"
#include "window/views/WindowSheets.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace orvane {

namespace {

// The provider is attached to the display, not to one sheet, so it outlives the sheet and the
// static flag keeps a second sheet from adding the same rules again. It needs a default display,
// so it can only run once GTK is up.
void installStyle() {
    static bool done = false;
    if (done) return;
    done = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(R"(
        .wt-chip { font-size: 10px; font-weight: 600; padding: 2px 6px; border-radius: 999px; }
        .wt-secondary { color: alpha(currentColor, 0.7); background: alpha(currentColor, 0.13); }
        .wt-green { color: #2e9e44; background: alpha(#2e9e44, 0.13); }
        .wt-orange { color: #e07b00; background: alpha(#e07b00, 0.13); }
        .wt-blue { color: #1f6fd1; background: alpha(#1f6fd1, 0.13); }
        .wt-accent { color: #3584e4; background: alpha(#3584e4, 0.13); }
        .wt-row { padding: 10px 12px; border-radius: 10px; border: 1px solid alpha(currentColor, 0.08);
                  background: alpha(currentColor, 0.03); }
        .wt-row.hovered { background: alpha(#3584e4, 0.06); }
        .wt-composer { padding: 14px; border-radius: 12px; border: 1px solid alpha(currentColor, 0.08);
                       background: alpha(currentColor, 0.035); }
        .wt-path { font-family: monospace; font-size: 10.5px; opacity: 0.55; }
        .wt-small { font-size: 11px; }
        .wt-dim { opacity: 0.7; }
        .wt-faint { opacity: 0.5; }
        .wt-failure { color: #d42a2a; }
        .wt-warning { color: #e07b00; }
        .wt-icon { color: white; border-radius: 8px; background: linear-gradient(#ff9f2e, #e06a00);
                   min-width: 32px; min-height: 32px; }
    )");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The colour is the tail of a class name from installStyle: "green" becomes wt-green. A word
// without a matching rule there gives a chip with no colour of its own. Ellipsizing is off so
// that, on a narrow row, the branch name gives way and not the chip.
Gtk::Label* chip(const std::string& text, const std::string& colour) {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    l->add_css_class("wt-chip");
    l->add_css_class("wt-" + colour);
    l->set_ellipsize(Pango::EllipsizeMode::NONE);
    return l;
}

// Strips spaces and tabs at both ends and keeps those inside: "  fix a " becomes "fix a". Text of
// blanks alone gives an empty string, which compose treats as nothing typed.
std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// An unset HOME gives an empty string, since a std::string must not be built from a null pointer;
// shortPath then leaves paths whole.
std::string homeFolder() {
    const char* h = std::getenv("HOME");
    return h ? h : "";
}

// The thread is detached, so closing the sheet never waits for git. The work must therefore own
// what it uses and leave the sheet's fields alone until it is back on MainQueue. It must not let
// an exception out either, as std::thread then ends the whole process.
template <typename F>
void offMain(F work) {
    std::thread(std::move(work)).detach();
}

} // namespace

// This text is more than display: rowView also hands it to onOpen as the branch argument, so a
// change to the wording reaches whoever opens the worktree.
std::string WorktreeSheet::rowLabel(const WorktreeRow& row) { return WorktreeFamilies::branchLabel(row.info); }

// With home "/home/a", "/home/a/src/app" becomes "~/src/app". An empty home switches the
// shortening off, which rowView uses for ssh repositories, whose paths have nothing to do with
// this computer's home.
std::string WorktreeSheet::shortPath(const std::string& path, const std::string& home) {
    if (!home.empty() && path.starts_with(home)) return "~" + path.substr(home.size());
    return path;
}

// Works from its arguments alone, and both refresh and create call it with the same fields, so the
// button and the action agree. With branches main and fix, and a row that has main checked out, "
// fix " is trimmed, found as existing and can be created; "main" is existing and blocked, so it
// cannot. A name in neither list means a new branch. haveRoot stays false until a first load has
// succeeded, which holds creation back until the branch list is known.
WorktreeSheet::ComposerState WorktreeSheet::compose(const std::string& field, const std::vector<WorktreeRow>& rows,
                                                    const std::vector<std::string>& branches,
                                                    const std::string& base, WorktreeOpenMode mode, bool creating,
                                                    bool haveRoot) {
    ComposerState s;
    s.typed = trimmed(field);
    s.isExisting = std::find(branches.begin(), branches.end(), s.typed) != branches.end();
    // The branch of a row is optional, and a row without one matches no typed name.
    s.isBlocked = !s.typed.empty() &&
                  std::any_of(rows.begin(), rows.end(), [&](auto& r) { return r.info.branch == s.typed; });
    s.canCreate = !s.typed.empty() && !s.isBlocked && !creating && haveRoot;
    auto label = WorktreeOpenModes::label(mode);
    // The blocked case comes before the existing one because a checked-out branch is normally in
    // the branch list too, and the reason it cannot be created matters more.
    if (s.typed.empty())
        s.hint = "A new branch from the one chosen, or an existing one to check out. It opens beside the tab you "
                 "came from.";
    else if (s.isBlocked)
        s.hint = s.typed + " is checked out in a worktree already: open it from the list.";
    else if (s.isExisting)
        s.hint = "Checks out " + s.typed + " in a new worktree, opened as " + label + ".";
    else
        s.hint = "A new branch " + s.typed + " from " + (base.empty() ? std::string("the current one") : base) +
                 ", opened as " + label + ".";
    return s;
}

// Widgets and handlers are set up first, then the initial mode, and the first load is started
// last, so its result finds a complete window. The members are appended by reference and live as
// long as the sheet; the managed widgets belong to their parents.
WorktreeSheet::WorktreeSheet(WorktreeContext context, OnOpen onOpen, std::function<void()> onDismiss,
                             OpenTabs openTabs)
    : context_(std::move(context)), onOpen_(std::move(onOpen)), onDismiss_(std::move(onDismiss)),
      openTabs_(std::move(openTabs)) {
    installStyle();
    set_title("Worktrees");
    set_modal(true);
    set_default_size(640, 600);

    // Header
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    header->set_margin_start(18);
    header->set_margin_end(18);
    header->set_margin_top(14);
    header->set_margin_bottom(14);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("media-playlist-shuffle-symbolic");
    icon->add_css_class("wt-icon");
    header->append(*icon);
    auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    titles->set_hexpand(true);
    auto* title = Gtk::make_managed<Gtk::Label>();
    title->set_markup("<b>Worktrees</b>");
    title->set_xalign(0);
    titles->append(*title);
    subtitle_.set_xalign(0);
    subtitle_.add_css_class("wt-small");
    subtitle_.add_css_class("wt-dim");
    subtitle_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    titles->append(subtitle_);
    header->append(*titles);
    header->append(loadingSpinner_);
    reloadButton_.set_icon_name("view-refresh-symbolic");
    reloadButton_.add_css_class("flat");
    reloadButton_.set_tooltip_text("Read the list from git again");
    setAccessibleName(reloadButton_, "Read the list from git again");
    reloadButton_.signal_clicked().connect([this] { reload(); });
    header->append(reloadButton_);
    root_.append(*header);
    root_.append(*Gtk::make_managed<Gtk::Separator>());

    // Composer
    auto* composer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    composer->add_css_class("wt-composer");
    composer->set_margin(16);
    auto* branchLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    branch_.set_placeholder_text("Branch, new or existing");
    branch_.set_hexpand(true);
    setAccessibleName(branch_, "Branch, new or existing");
    branch_.signal_changed().connect([this] { refresh(); });
    // Enter in the field goes to create directly, past the button's greyed state, which is why
    // create checks canCreate for itself.
    branch_.signal_activate().connect([this] { create(); });
    branchLine->append(branch_);
    branchLine->append(branchChip_);
    composer->append(*branchLine);
    auto* controls = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
    baseBox_.append(*Gtk::make_managed<Gtk::Label>("From"));
    setAccessibleName(base_, "From");
    base_.set_size_request(160, -1);
    // Only a choice by the user may change chosenBase_. While rebuildBases swaps the model the
    // selection moves by itself, and taking that as a choice would lose the remembered branch.
    base_.property_selected().signal_changed().connect([this] {
        if (fillingBases_) return;
        chosenBase_ = base();
        refresh();
    });
    baseBox_.append(base_);
    controls->append(baseBox_);
    auto* modeBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    modeBox->append(*Gtk::make_managed<Gtk::Label>("Open as"));
    std::vector<Glib::ustring> modeLabels;
    // The dropdown holds labels in the order of context_.modes(), and mode() turns the selected
    // index back into a mode through the same list, so the two must keep one order.
    for (auto m : context_.modes()) modeLabels.push_back(WorktreeOpenModes::label(m));
    mode_.set_model(Gtk::StringList::create(modeLabels));
    setAccessibleName(mode_, "Open as");
    mode_.property_selected().signal_changed().connect([this] { refresh(); });
    modeBox->append(mode_);
    controls->append(*modeBox);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    spacer->set_size_request(8, -1);
    controls->append(*spacer);
    controls->append(creatingSpinner_);
    action_.add_css_class("suggested-action");
    action_.set_tooltip_text("\u2318\u21a9");
    action_.signal_clicked().connect([this] { create(); });
    controls->append(action_);
    composer->append(*controls);
    message_.set_xalign(0);
    message_.set_wrap(true);
    message_.set_lines(2);
    message_.set_ellipsize(Pango::EllipsizeMode::END);
    message_.add_css_class("wt-small");
    composer->append(message_);
    root_.append(*composer);
    root_.append(*Gtk::make_managed<Gtk::Separator>());

    // List
    auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    heading->set_margin_start(18);
    heading->set_margin_end(18);
    heading->set_margin_top(12);
    heading->set_margin_bottom(6);
    auto* headingText = Gtk::make_managed<Gtk::Label>("In this repository");
    headingText->add_css_class("wt-small");
    headingText->add_css_class("wt-dim");
    heading->append(*headingText);
    countBadge_.add_css_class("wt-chip");
    countBadge_.add_css_class("wt-secondary");
    heading->append(countBadge_);
    root_.append(*heading);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_vexpand(true);
    list_.set_margin_start(16);
    list_.set_margin_end(16);
    list_.set_margin_bottom(12);
    scroll->set_child(list_);
    root_.append(*scroll);
    root_.append(*Gtk::make_managed<Gtk::Separator>());

    // Footer
    auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    footer->set_margin_start(18);
    footer->set_margin_end(18);
    footer->set_margin_top(12);
    footer->set_margin_bottom(12);
    auto* note = Gtk::make_managed<Gtk::Label>("Read from git: closing windows loses none of them.");
    note->add_css_class("wt-small");
    note->add_css_class("wt-faint");
    note->set_hexpand(true);
    note->set_xalign(0);
    footer->append(*note);
    auto* closeButton = Gtk::make_managed<Gtk::Button>();
    namedButton(*closeButton, "Close");
    closeButton->signal_clicked().connect([this] { close(); });
    footer->append(*closeButton);
    root_.append(*footer);
    set_child(root_);

    // Escape closes; Ctrl+R reads again; Ctrl+Return creates.
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) {
            bool ctrl = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
            // The comma runs the action and then returns true, which marks the key as handled;
            // other keys return false and travel on.
            if (key == GDK_KEY_Escape) return close(), true;
            if (ctrl && (key == GDK_KEY_r || key == GDK_KEY_R)) return reload(), true;
            if (ctrl && (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter)) return create(), true;
            return false;
        },
        false);
    add_controller(keys);
    // Every way of closing that goes through close() comes here: Escape, the Close button, opening
    // a row and a finished creation. Returning false lets the close go ahead, and the test allows
    // a sheet without an onDismiss.
    signal_close_request().connect(
        [this] {
            if (onDismiss_) onDismiss_();
            return false;
        },
        false);

    // The context's default mode when it is offered, else a plain terminal.
    auto modes = context_.modes();
    auto at = std::find(modes.begin(), modes.end(), context_.defaultMode);
    mode_.set_selected(at == modes.end() ? 0 : static_cast<guint>(at - modes.begin()));
    refresh();
    rebuildRows();
    // The user can type while the first load still runs. The action stays greyed until applyLoad
    // has set repoRoot_ and refreshed.
    branch_.grab_focus();
    reload();
}

// The pending callbacks hold weak pointers and test whether they have expired, which happens when
// alive_ itself is destroyed with the sheet. A callback that kept a strong copy would hold the
// flag alive and pass that test after the sheet is gone.
WorktreeSheet::~WorktreeSheet() { *alive_ = false; }

// With nothing selected GTK reports a very large index, so the range check also covers that case
// and falls back to the terminal.
WorktreeOpenMode WorktreeSheet::mode() const {
    auto modes = context_.modes();
    auto i = mode_.get_selected();
    return i < modes.size() ? modes[i] : WorktreeOpenMode::terminal;
}

// Valid only while the dropdown's model matches branches_ entry for entry, which rebuildBases
// restores after each successful load. An index out of range gives an empty string, meaning no
// base.
std::string WorktreeSheet::base() const {
    auto i = base_.get_selected();
    return i < branches_.size() ? branches_[i] : std::string();
}

// The thread reads its own copy of the context, as applyLoad may change context_.directory on the
// main side meanwhile. The captured this is not touched until the expiry check in the MainQueue
// block has passed.
void WorktreeSheet::reload() {
    loading_ = true;
    refresh();
    std::weak_ptr<bool> weak = alive_;
    auto context = context_;
    offMain([this, weak, context] {
        auto result = WorktreeHub::load(context);
        MainQueue::async([this, weak, result = std::move(result)] {
            if (weak.expired()) return;
            applyLoad(result);
        });
    });
}

// A failed load changes the message alone: the rows, branches and root of the last good load stay
// in place and usable. A good load replaces them all and then settles the base, since the
// remembered one may have disappeared.
void WorktreeSheet::applyLoad(const GitResult<WorktreeListing>& result) {
    loading_ = false;
    if (!result) {
        failure_ = result.error().description();
    } else {
        repoRoot_ = result->repoRoot;
        // Later loads start from the main checkout: the folder the sheet was opened from may be
        // the worktree the user removes here.
        context_.directory = result->repoRoot;
        rows_ = result->rows;
        branches_ = result->branches;
        auto has = [&](const std::string& b) { return std::find(branches_.begin(), branches_.end(), b) != branches_.end(); };
        // A base that is still listed is kept, so a reload does not undo the user's choice.
        // Otherwise the first row's branch is taken if listed, then the first branch, then none.
        // With branches dev and main and a first row on main this gives main; if that row has no
        // branch it gives dev.
        if (chosenBase_.empty() || !has(chosenBase_)) {
            if (!rows_.empty() && rows_.front().info.branch && has(*rows_.front().info.branch))
                chosenBase_ = *rows_.front().info.branch;
            else
                chosenBase_ = branches_.empty() ? std::string() : branches_.front();
        }
        // A failed removal is followed by a load that usually succeeds, and clearing the failure
        // there would wipe git's reason before anyone could read it. The flag spares the message
        // for that one load; the next good one clears it.
        if (keepFailureOnce_)
            keepFailureOnce_ = false;
        else
            failure_.reset();
        rebuildBases();
    }
    rebuildRows();
    refresh();
}

// The flag must cover both set_model and set_selected, because each can fire the selection handler
// at once. Without it the new model's first entry would overwrite chosenBase_ before it is looked
// up.
void WorktreeSheet::rebuildBases() {
    fillingBases_ = true;
    std::vector<Glib::ustring> names(branches_.begin(), branches_.end());
    base_.set_model(Gtk::StringList::create(names));
    auto at = std::find(branches_.begin(), branches_.end(), chosenBase_);
    if (at != branches_.end()) base_.set_selected(static_cast<guint>(at - branches_.begin()));
    base_.set_sensitive(!branches_.empty());
    fillingBases_ = false;
}

// Brings the header and composer in line with the fields, and can be called at any time. It runs
// on each change of the branch text, so it leaves the row widgets alone; a change to rows_ needs
// rebuildRows as well.
void WorktreeSheet::refresh() {
    std::string name = repoRoot_ ? *repoRoot_ : context_.directory;
    auto leaf = std::filesystem::path(WorktreeHub::standardised(name)).filename().string();
    subtitle_.set_text(leaf + " \u00b7 " + (context_.ssh ? context_.ssh->host : "this computer"));
    subtitle_.set_tooltip_text(name);
    loadingSpinner_.set_visible(loading_);
    loadingSpinner_.set_spinning(loading_);

    auto s = compose(branch_.get_text(), rows_, branches_, chosenBase_, mode(), creating_, repoRoot_.has_value());
    branchChip_.set_visible(!s.typed.empty());
    // The same label is reused for all three states, so the old colour has to go before the new
    // one is added, or the colours would pile up.
    for (auto* c : {"wt-chip", "wt-orange", "wt-blue", "wt-green"}) branchChip_.remove_css_class(c);
    branchChip_.add_css_class("wt-chip");
    if (s.isBlocked) branchChip_.set_text("checked out"), branchChip_.add_css_class("wt-orange");
    else if (s.isExisting) branchChip_.set_text("existing"), branchChip_.add_css_class("wt-blue");
    else branchChip_.set_text("new"), branchChip_.add_css_class("wt-green");
    // An existing branch is checked out as it stands, so a starting point has no meaning for it.
    baseBox_.set_visible(!s.isExisting);
    namedButton(action_, s.isExisting ? "Check Out" : "Create");
    action_.set_sensitive(s.canCreate);
    creatingSpinner_.set_visible(creating_);
    creatingSpinner_.set_spinning(creating_);
    message_.remove_css_class("wt-failure");
    message_.remove_css_class("wt-warning");
    message_.remove_css_class("wt-dim");
    // A failure takes the place of the hint and stays while the user types, until a good load or a
    // new creation clears it.
    message_.set_text(failure_ ? *failure_ : s.hint);
    message_.add_css_class(failure_ ? "wt-failure" : s.isBlocked ? "wt-warning" : "wt-dim");
    setAccessibleName(message_, message_.get_text());
    countBadge_.set_visible(!rows_.empty());
    countBadge_.set_text(std::to_string(rows_.size()));
}

void WorktreeSheet::rebuildRows() {
    while (auto* child = list_.get_first_child()) list_.remove(*child);
    // applyLoad clears loading_ before it rebuilds, so an empty result gets its text here. After a
    // failed load that still has earlier rows, those are listed and the failure shows in the
    // composer alone.
    if (!loading_ && rows_.empty()) {
        auto* empty = Gtk::make_managed<Gtk::Label>(failure_ ? "Git could not list them." : "No worktrees.");
        empty->set_margin_top(30);
        empty->add_css_class("wt-dim");
        list_.append(*empty);
    }
    for (const auto& row : rows_) list_.append(*rowView(row));
}

// The row argument refers into rows_, which the next load replaces, so the handlers made here
// capture copies of the path, label or row and never the reference. Which tabs use the worktree is
// asked while the row is built, so those chips are as fresh as the last rebuild.
Gtk::Widget* WorktreeSheet::rowView(const WorktreeRow& row) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    box->add_css_class("wt-row");
    auto label = rowLabel(row);
    setAccessibleName(*box, "Worktree " + label);
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([box](double, double) { box->add_css_class("hovered"); });
    motion->signal_leave().connect([box] { box->remove_css_class("hovered"); });
    box->add_controller(motion);

    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(row.isMain ? "go-home-symbolic" : "media-playlist-shuffle-symbolic");
    icon->set_size_request(20, -1);
    if (!row.isMain) icon->add_css_class("wt-warning");
    box->append(*icon);

    auto* text = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    text->set_hexpand(true);
    auto* line1 = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* name = Gtk::make_managed<Gtk::Label>();
    // Branch names may contain characters such as & that have a meaning in Pango markup, so the
    // label is escaped before it is wrapped in bold tags.
    name->set_markup("<b>" + Glib::Markup::escape_text(label) + "</b>");
    name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    name->set_xalign(0);
    line1->append(*name);
    if (row.isMain) line1->append(*chip("main checkout", "secondary"));
    if (row.info.lockReason) line1->append(*chip("locked", "secondary"));
    line1->append(row.changes < 1 ? *chip("clean", "green") : *chip(std::to_string(row.changes) + " changed", "orange"));
    text->append(*line1);
    auto* path = Gtk::make_managed<Gtk::Label>(shortPath(row.info.path, context_.ssh ? "" : homeFolder()));
    path->add_css_class("wt-path");
    path->set_xalign(0);
    path->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    path->set_tooltip_text(row.info.path);
    text->append(*path);
    if (openTabs_) {
        std::vector<std::string> all;
        for (auto& r : rows_) all.push_back(r.info.path);
        auto occupants = WorktreeHub::occupants(row.info.path, all, openTabs_(),
                                                context_.ssh ? std::optional(context_.ssh->host) : std::nullopt);
        if (!occupants.empty()) {
            auto* line3 = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
            // Three names at most, then a count of the rest: five occupants give three chips and
            // "+2".
            for (std::size_t i = 0; i < occupants.size() && i < 3; ++i) line3->append(*chip(occupants[i], "accent"));
            if (occupants.size() > 3) line3->append(*chip("+" + std::to_string(occupants.size() - 3), "accent"));
            text->append(*line3);
        }
    }
    box->append(*text);

    // Open, with an arrow that picks another way; the arrow leaves the composer's mode alone.
    auto* open = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    open->add_css_class("linked");
    open->set_valign(Gtk::Align::CENTER);
    auto* openButton = Gtk::make_managed<Gtk::Button>();
    namedButton(*openButton, "Open");
    setAccessibleName(*openButton, "Open " + label);
    openButton->set_tooltip_text("Opens as " + WorktreeOpenModes::label(mode()) + "; the arrow picks another way");
    auto openAs = [this, p = row.info.path, label](WorktreeOpenMode m) {
        auto onOpen = onOpen_;
        if (onOpen) onOpen(p, label, m);
        close();
    };
    // The mode is read at the click, so a change made in the composer after the row was built
    // still counts.
    openButton->signal_clicked().connect([this, openAs] { openAs(mode()); });
    open->append(*openButton);
    auto* arrow = Gtk::make_managed<Gtk::MenuButton>();
    setAccessibleName(*arrow, "Other ways to open " + label);
    auto* popover = Gtk::make_managed<Gtk::Popover>();
    auto* items = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    for (auto m : context_.modes()) {
        auto* item = Gtk::make_managed<Gtk::Button>();
        namedButton(*item, "Open as " + WorktreeOpenModes::label(m));
        item->add_css_class("flat");
        item->signal_clicked().connect([popover, openAs, m] {
            // The popover is folded before openAs, which ends by closing the window it belongs to.
            popover->popdown();
            openAs(m);
        });
        items->append(*item);
    }
    popover->set_child(*items);
    arrow->set_popover(*popover);
    open->append(*arrow);
    box->append(*open);

    auto* trash = Gtk::make_managed<Gtk::Button>();
    trash->set_icon_name("user-trash-symbolic");
    trash->add_css_class("flat");
    trash->set_valign(Gtk::Align::CENTER);
    bool removable = row.isManaged && !row.isMain;
    trash->set_sensitive(removable);
    // The button is made transparent instead of hidden so that it keeps its width and the Open
    // buttons line up across rows. Being insensitive as well, the unseen button cannot be clicked.
    trash->set_opacity(removable ? 1.0 : 0.0);
    if (!row.isMain) trash->set_tooltip_text(row.isManaged ? "Remove this worktree" : "Not made by Orvane: remove it with git");
    setAccessibleName(*trash, "Remove " + label);
    trash->signal_clicked().connect([this, row] {
        WindowSheets::confirm(*this, "Remove this worktree?",
                              "Git removes " + row.info.path +
                                  ". The branch and its commits stay. With uncommitted changes git refuses and "
                                  "nothing is removed.",
                              "Remove", [this, row] { remove(row); });
    });
    box->append(*trash);
    return box;
}

// Reloads after success and failure alike, so the list shows what git has afterwards. The failure
// and its flag must be set before reload, because the load that follows decides by the flag
// whether the message survives.
void WorktreeSheet::remove(const WorktreeRow& row) {
    std::weak_ptr<bool> weak = alive_;
    auto context = context_;
    offMain([this, weak, context, path = row.info.path] {
        auto result = WorktreeHub::remove(context, path);
        MainQueue::async([this, weak, result] {
            if (weak.expired()) return;
            if (!result) {
                failure_ = result.error().description();
                keepFailureOnce_ = true;
            }
            reload();
        });
    });
}

// Button, Enter and Ctrl+Return all end here. creating_ feeds back into compose, so a second call
// while git works returns at once. Name, base and mode are copied at the start, and later edits in
// the composer do not affect the running creation. On failure the sheet stays open with the typed
// text, ready for another try.
void WorktreeSheet::create() {
    auto s = compose(branch_.get_text(), rows_, branches_, chosenBase_, mode(), creating_, repoRoot_.has_value());
    if (!s.canCreate) return;
    creating_ = true;
    failure_.reset();
    refresh();
    std::optional<std::string> base;
    // An empty choice is passed on as no base at all, which matches the hint's "the current one".
    if (!chosenBase_.empty()) base = chosenBase_;
    auto m = mode();
    std::weak_ptr<bool> weak = alive_;
    auto context = context_;
    // Copied out of the sheet because the callback may be needed after the sheet has been
    // destroyed.
    auto onOpen = onOpen_;
    offMain([this, weak, context, onOpen, typed = s.typed, base, existing = s.isExisting, m] {
        auto result = WorktreeHub::create(context, typed, base, existing);
        MainQueue::async([this, weak, onOpen, result, typed, m] {
            // A creation that ends after the sheet closed still opens its worktree.
            if (result && onOpen) onOpen(*result, typed, m);
            if (weak.expired()) return;
            creating_ = false;
            if (result) return (void)close();
            failure_ = result.error().description();
            refresh();
        });
    });
}

// No onDismiss is passed, which the close handler allows for. The new sheet goes straight to
// presentOwned, and the pointer returned is whatever that gives back.
WorktreeSheet* presentWorktreeSheet(Gtk::Window* parent, WorktreeContext context, WorktreeSheet::OnOpen onOpen,
                                    WorktreeSheet::OpenTabs openTabs) {
    return presentOwned(new WorktreeSheet(std::move(context), std::move(onOpen), {}, std::move(openTabs)), parent);
}

} // namespace orvane
