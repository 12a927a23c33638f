/*
 * Shows a pane's state in a narrow strip and redraws only when something shown has changed. The
 * constructor lays out permanent labels and an empty badge box. update() works out folder, title
 * and badges from its inputs, joins them into a key, and returns early if the key equals the last
 * one; otherwise it rewrites the labels and rebuilds the badges. summary() reads the text back
 * from those widgets, so it must run after they are set.
 */
#include "workspace/views/PaneStatusBar.h"

#include "terminal/GhosttySession.h"
#include "terminal/TerminalProcessServices.h"
#include "workspace/views/PaneViewSupport.h"

#include <filesystem>

namespace orvane {

PaneStatusBar::PaneStatusBar() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6) {
    add_css_class("orvane-status-bar");
    set_size_request(-1, 22);
    number_.add_css_class("orvane-status-number");
    separator_.add_css_class("orvane-status-faint");
    nameMark_.add_css_class("orvane-status-faint");
    titleMark_.add_css_class("orvane-status-faint");
    folder_.add_css_class("orvane-status-text");
    folder_.add_css_class("orvane-status-folder");
    name_.add_css_class("orvane-status-text");
    title_.add_css_class("orvane-status-text");
    title_.set_opacity(0.65);
    for (auto* l : {&folder_, &name_, &title_}) {
        l->set_ellipsize(Pango::EllipsizeMode::END);
        l->set_single_line_mode(true);
    }
    // The folder is capped at 24 characters, while the title expands into the free width and is
    // ellipsized when that runs out.
    folder_.set_max_width_chars(24);
    title_.set_hexpand(true);
    title_.set_xalign(0);
    for (auto* w : std::initializer_list<Gtk::Widget*>{&number_, &separator_, &folder_, &nameMark_, &name_,
                                                       &titleMark_, &title_})
        append(*w);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    append(*spacer);
    append(badges_);
    badges_.set_valign(Gtk::Align::CENTER);
}

void PaneStatusBar::update(const Inputs& in) {
    // Content that is not a Ghostty session gives null here; folder and title then stay empty,
    // while number, name and badges still show.
    auto* session = dynamic_cast<GhosttySession*>(in.leafData.content.session());
    std::string folder;
    std::optional<std::string> cwd;
    if (session) {
        if (session->coreTerminal) {
            auto& t = *session->coreTerminal;
            // The foreground process's directory wins over the terminal's own, and the session's
            // working directory is the last resort.
            cwd = t.foreground && t.foreground->cwd ? t.foreground->cwd : t.cwd;
        }
        if (!cwd) cwd = session->workingDirectory;
        if (cwd) folder = std::filesystem::path(*cwd).filename().string();
        // A trailing slash leaves the file name empty: "/home/work/" has the parent path
        // "/home/work", which gives "work". For "/" both attempts are empty and no folder is
        // shown.
        if (folder.empty() && cwd) folder = std::filesystem::path(*cwd).parent_path().filename().string();
    }
    auto title = session ? TerminalTitle::normalise(session->terminalTitle()) : std::nullopt;
    bool showTitle = title && TerminalTitle::isWorthShowing(title, session->workingDirectory, in.leafData.paneName);
    std::vector<std::pair<std::string, std::string>> badges;
    if (in.tmuxSessionName) badges.push_back({"tmux: " + *in.tmuxSessionName, "orvane-badge-tmux"});
    if (in.mulvoSessionName)
        badges.push_back({(in.isMulvoPane ? "mulvo pane: " : "mulvo: ") + *in.mulvoSessionName, "orvane-badge-mulvo"});
    // A known address takes precedence over the pending state, so at most one "mvk" badge appears.
    if (in.coreTerminalAddress)
        badges.push_back({"mvk: " + *in.coreTerminalAddress, "orvane-badge-mulvo"});
    else if (in.isCorePending)
        badges.push_back({"mvk: starting…", "orvane-badge-mulvo"});
    if (in.isSyncEnabled) badges.push_back({"SYNC", "orvane-badge-orange"});
    if (in.isZoomed) badges.push_back({"Zoomed", "orvane-badge-orange"});

    // Index 0, folder "src", name "api", no title, focused and dark gives "0|src|api||11",
    // followed by the badge texts. Any new input that affects the strip must be added here, or its
    // changes will be skipped by the comparison below.
    std::string key = std::to_string(in.paneIndex) + "|" + folder + "|" + in.leafData.paneName.value_or("") + "|" +
                      (showTitle ? *title : "") + "|" + std::to_string(in.isFocused) +
                      std::to_string(in.isTermDark);
    for (auto& b : badges) key += "|" + b.first;
    if (key == lastKey_) return;
    lastKey_ = key;

    // The index counts from zero and the label from one.
    number_.set_text(std::to_string(in.paneIndex + 1));
    number_.set_opacity(in.isFocused ? 1.0 : 0.6);
    folder_.set_text(folder);
    // An empty name is treated like a missing one, so the label and its mark hide together.
    bool named = in.leafData.paneName && !in.leafData.paneName->empty();
    nameMark_.set_visible(named);
    name_.set_visible(named);
    name_.set_text(named ? *in.leafData.paneName : "");
    titleMark_.set_visible(showTitle);
    title_.set_visible(showTitle);
    title_.set_text(showTitle ? *title : "");
    if (in.isFocused)
        add_css_class("focused");
    else
        remove_css_class("focused");
    if (in.isTermDark)
        remove_css_class("light");
    else
        add_css_class("light");
    while (auto* child = badges_.get_first_child()) badges_.remove(*child);
    for (auto& [text, css] : badges) {
        auto* badge = Gtk::make_managed<Gtk::Label>(text);
        badge->add_css_class("orvane-status-badge");
        badge->add_css_class(css);
        badges_.append(*badge);
    }
    setAccessibleLabel(*this, "Pane status: " + summary());
}

// Hidden name and title are left out. The first pane in "src", named "api" and zoomed, reads "1
// src › api [Zoomed]".
std::string PaneStatusBar::summary() const {
    std::string s = number_.get_text() + " " + folder_.get_text();
    if (name_.get_visible()) s += " › " + name_.get_text();
    if (title_.get_visible()) s += " › " + title_.get_text();
    for (auto* c = badges_.get_first_child(); c; c = c->get_next_sibling())
        if (auto* l = dynamic_cast<const Gtk::Label*>(c)) s += " [" + l->get_text() + "]";
    return s;
}

} // namespace orvane
