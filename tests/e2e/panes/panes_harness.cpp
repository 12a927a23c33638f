/*
 * Runs a GTK application that builds a project tab, its pane panel and a main window, then lets
 * signals act on it and observe it from outside. Environment variables choose the project folder
 * and the extras: a gutter of cards, and a file preview with buttons in the title bar. The
 * activation handler fills the file-level globals first and registers the signal sources last, so
 * the code behind those signals finds a finished window. SIGUSR1 reaches dumpState through the
 * main loop, which turns the split tree, the satellite windows and the extras into one JSON object
 * and swaps it in for the previous state file.
 */
#include <execinfo.h>
#include <csignal>
// A window with one real project tab in its pane area, for the pane UI tests and the pane
// benchmark. On SIGUSR1 it writes what each pane holds (leaf, shell PID, terminal text with its
// scrollback, focus, zoom, where it is shown) to $ORVANE_PANES_STATE.
#include "JSONValue.h"
#include "platform/ui/OrvaneGtk.h"
#include "browser/WebBrowserViewModel.h"
#include "editor/FilePreviewPane.h"
#include "finder/FinderViewModel.h"
#include "terminal/GhosttySession.h"
#include "terminal/patches/TerminalSurface.h"
#include "terminal/views/GhosttyNSView.h"
#include "terminal/views/GhosttyTerminalView.h"
#include "workspace/PaneDrag.h"
#include "workspace/ProjectTab.h"
#include "window/views/TabPaneAreaHost.h"
#include "workspace/views/MainWindowPaneHome.h"
#include "workspace/views/ResizableCardStack.h"
#include "workspace/views/SatelliteWindow.h"
#include "workspace/views/SplitNodeLeafView.h"
#include "workspace/views/TerminalPaneView.h"
#include "workspace/views/TerminalWorkspacePanel.h"

#include <glib-unix.h>
#include <gtkmm.h>
#include <vte/vte.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

using namespace orvane;

namespace {

// Set at the start of activation. dumpState uses the tab and the panel without null checks, which
// holds because its signal source is added after both exist.
std::shared_ptr<ProjectTab> gTab;
TerminalWorkspacePanel* gPanel = nullptr;
// paneState compares a terminal's root window with this pointer to tell the main window from a
// satellite.
Gtk::Window* gWindow = nullptr;

// A gutter of two card columns beside the panes (ORVANE_PANES_GUTTER), as a tab's gutter shows
// them: one hostings registry, one drag coordinator, the cards' fractions written back.
struct HarnessGutter {
    // All three cards start visible in column 0 with fractions that add up to 1 (0.5 + 0.3 + 0.2);
    // column 1 starts empty and gains a card when one is moved there.
    std::vector<GutterCardConfig> cards = {{"file", 0.5, true, 0}, {"git", 0.3, true, 0}, {"notes", 0.2, true, 0}};
    // Both columns receive this same registry and the same coordinator through fields(), so a card
    // can pass from one column to the other.
    std::shared_ptr<CardHostingsRegistry> hostings = std::make_shared<CardHostingsRegistry>();
    std::shared_ptr<GutterDragCoordinator> drag = std::make_shared<GutterDragCoordinator>();
    ResizableCardStack* columns[2] = {nullptr, nullptr};
    // Counts onDragEnded calls from both columns; the dump reports it as cardCommits.
    int commits = 0;

    // Builds the callbacks for one column. They capture this and read cards when they are called,
    // so the gutter has to outlive the columns; gGutter at file scope sees to that.
    ResizableCardStack::Fields fields(int column) {
        ResizableCardStack::Fields f;
        f.cards.get = [this, column] {
            std::vector<GutterCardConfig> out;
            for (auto& c : cards)
                if (c.column == column && c.isVisible) out.push_back(c);
            return out;
        };
        // The index counts the visible cards of this column, not positions in cards. With notes
        // moved to column 1, index 0 of column 1 must reach notes, the third entry. The i++ stands
        // last in the condition so that it runs for cards that passed the column and visibility
        // tests and skips the rest.
        f.cards.setFraction = [this, column](std::size_t index, double fraction) {
            std::size_t i = 0;
            for (auto& c : cards)
                if (c.column == column && c.isVisible && i++ == index) c.heightFraction = fraction;
        };
        // Makes a new widget at each call. titles.at throws for an unknown id, so a card added to
        // the list above needs a title here too.
        f.card = [](const std::string& id) -> Gtk::Widget* {
            static const std::map<std::string, std::string> titles = {{"file", "Files"}, {"git", "Git"}, {"notes", "Notes"}};
            auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
            box->add_css_class("view");
            box->set_margin(0);
            auto* title = Gtk::make_managed<Gtk::Label>(titles.at(id));
            title->set_xalign(0);
            title->set_margin(8);
            box->append(*title);
            if (id == "notes") {
                auto* entry = Gtk::make_managed<Gtk::Entry>();
                setAccessibleLabel(*entry, "Note text");
                entry->set_margin(8);
                box->append(*entry);
            }
            // The accessible name is the title plus " card", such as "Git card", which keeps the
            // box distinct from the label inside it.
            setAccessibleLabel(*box, titles.at(id) + " card");
            return box;
        };
        f.onDragEnded = [this] { ++commits; };
        f.sharedHostings = hostings;
        f.dragCoordinator = drag;
        return f;
    }
    // Returns a managed box for the caller to place in a container. The raw column pointers are
    // kept because the button's handler has to update both columns later.
    Gtk::Widget* build() {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        box->set_margin(6);
        for (int c = 0; c < 2; ++c) {
            columns[c] = Gtk::make_managed<ResizableCardStack>(fields(c));
            columns[c]->set_size_request(260, -1);
            box->append(*columns[c]);
        }
        auto* move = Gtk::make_managed<Gtk::Button>("Move Notes to Other Column");
        move->set_valign(Gtk::Align::START);
        // Moves notes without a pointer drag: 1 - column turns 0 into 1 and 1 into 0, so a second
        // click brings the card back.
        move->signal_clicked().connect([this] {
            for (auto& c : cards)
                if (c.id == "notes") c.column = 1 - c.column;
            // The card is named as the dragged one before the first update and released after the
            // second, so both columns take in the change under the same drag state, whichever of
            // them loses the card.
            drag->draggingCardID = "notes";
            for (int c = 0; c < 2; ++c) columns[c]->update(fields(c));
            drag->draggingCardID.reset();
        });
        box->append(*move);
        return box;
    }
};
// Stays null unless the gutter was asked for; the dump then has neither "cards" nor "cardCommits".
std::unique_ptr<HarnessGutter> gGutter;
// References the preview drawer added (ORVANE_PANES_PREVIEW).
std::vector<std::string> gReferences;

// Takes the row range from the scroll adjustment: its lower bound is the oldest row still kept and
// its upper bound the end of the content, so the text includes what has scrolled out of sight.
std::string scrollbackText(VteTerminal* terminal) {
    GtkAdjustment* adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(terminal));
    long lower = static_cast<long>(gtk_adjustment_get_lower(adj));
    long upper = static_cast<long>(gtk_adjustment_get_upper(adj));
    long cols = vte_terminal_get_column_count(terminal);
    // VTE marks this range call as deprecated; the macros silence the warning for this one
    // statement.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    char* text = vte_terminal_get_text_range(terminal, lower, 0, upper, cols, nullptr, nullptr, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    std::string out = text ? text : "";
    // The string belongs to the caller, and g_free accepts null, so one path serves both outcomes.
    g_free(text);
    return out;
}

// The session must not be null; both callers in dumpState test it first.
JSONValue paneState(const std::shared_ptr<GhosttySession>& s) {
    JSONValue p = JSONValue::object();
    p["sessionID"] = s->id().uuidString();
    // -1 tells the reader that the session has no surface, and so no shell to signal or wait for.
    p["pid"] = s->surface() ? s->surface()->childPID() : -1;
    auto* view = GhosttyTerminalView::viewFor(s);
    p["text"] = scrollbackText(view->terminal());
    auto* root = dynamic_cast<Gtk::Window*>(view->get_root());
    // "main" for the harness window, the title for another window, and an empty text when the view
    // sits in no window at all.
    p["window"] = root == gWindow ? "main" : root ? std::string(root->get_title()) : "";
    // Focus is asked of the view's own window, so a pane in the main window and one in a satellite
    // can both report true. Without a root the comparison is with null and gives false.
    p["hasFocus"] = GTK_WIDGET(view->terminal()) == (root ? gtk_root_get_focus(GTK_ROOT(root->gobj())) : nullptr);
    p["width"] = view->get_width();
    p["height"] = view->get_height();
    p["mapped"] = view->get_mapped() && view->get_child_visible();
    return p;
}

// Recurses down both sides of a split and stops at leaves. A tab with one pane gives just {"leaf":
// id}; splitting it gives an object whose "first" and "second" are such objects in turn.
JSONValue treeJSON(const SplitNode& node) {
    if (auto* l = node.leafData()) return JSONValue({{"leaf", l->id.uuidString()}});
    auto* s = node.splitData();
    return JSONValue({{"split", s->id.uuidString()},
                      {"direction", s->direction == SplitDirection::horizontal ? "horizontal" : "vertical"},
                      {"ratio", s->ratio},
                      {"first", treeJSON(*s->first)},
                      {"second", treeJSON(*s->second)}});
}

// Drop targets of web views that are taking drags now (a pane drag turns them off).
int activeWebDropTargets(GtkWidget* widget) {
    // Looking the type up by name needs no WebKit header. The result is 0 while no such type is
    // registered, and the walk then simply goes on through the children.
    GType webViewType = g_type_from_name("WebKitWebView");
    if (webViewType && g_type_is_a(G_OBJECT_TYPE(widget), webViewType)) {
        int n = 0;
        // The returned list is a new reference, and so is each item taken from it; hence the unref
        // inside the loop and the one after it.
        GListModel* controllers = gtk_widget_observe_controllers(widget);
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            auto* c = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
            // A controller in phase NONE stays attached but receives no events, so it is left out
            // of the count.
            if ((GTK_IS_DROP_TARGET(c) || GTK_IS_DROP_TARGET_ASYNC(c)) &&
                gtk_event_controller_get_propagation_phase(c) != GTK_PHASE_NONE)
                ++n;
            g_object_unref(c);
        }
        g_object_unref(controllers);
        return n;
    }
    int n = 0;
    // A web view returns above with its own count, so the search descends through other widgets
    // and adds up what lies below them.
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        n += activeWebDropTargets(c);
    return n;
}

// Without the path in the environment nothing is written, and the signal has no effect.
void dumpState() {
    const char* path = getenv("ORVANE_PANES_STATE");
    if (!path) return;
    JSONValue out = JSONValue::object();
    JSONValue leaves = JSONValue::array();
    // With no split root the dump still has an empty "leaves" array but no "tree" key.
    if (gTab->splitRoot) {
        int i = 0;
        for (auto& l : gTab->splitRoot->allLeaves()) {
            // A leaf that is no terminal gives a null session here and starts from an empty
            // object; a web pane then gets its own keys further down.
            auto s = std::dynamic_pointer_cast<GhosttySession>(l.content.sessionPtr());
            JSONValue p = s ? paneState(s) : JSONValue::object();
            // Where the pane's terminal sits in its terminal area.
            if (auto* leafView = gPanel->leafView(l.id); leafView && leafView->terminalPane()) {
                auto& term = leafView->terminalPane()->terminal();
                if (auto* area = term.get_parent()) {
                    // Maps the terminal's top-left corner into its parent's coordinates. Reported
                    // with both sizes, it lets a test work out the margins around a terminal that
                    // is smaller than its area.
                    double x = 0, y = 0;
                    term.translate_coordinates(*area, 0, 0, x, y);
                    p["box"] = JSONValue({{"x", x}, {"y", y}, {"width", term.get_width()}, {"height", term.get_height()},
                                          {"areaWidth", area->get_width()}, {"areaHeight", area->get_height()}});
                }
            }
            if (auto* web = l.content.webModel()) {
                p["web"] = true;
                p["title"] = web->pageTitle;
                p["url"] = web->currentURL.value_or("");
            }
            p["leafID"] = l.id.uuidString();
            // Counts leaves in allLeaves order, web panes included, so it is a position in the
            // whole tab and not among the terminals.
            p["index"] = i++;
            p["focused"] = gTab->focusedLeafID() == l.id;
            leaves.push_back(p);
        }
        out["tree"] = treeJSON(*gTab->splitRoot);
    }
    out["leaves"] = leaves;
    out["zoomed"] = gTab->zoomedLeafID ? gTab->zoomedLeafID->uuidString() : "";
    JSONValue satellites = JSONValue::array();
    for (auto* w : SatelliteWindow::windows()) {
        JSONValue sw = JSONValue::object();
        sw["title"] = std::string(w->get_title());
        // "pane" is left out when the satellite's child is not a terminal view or has no session.
        if (auto* view = dynamic_cast<GhosttyTerminalView*>(w->get_child()))
            if (auto s = view->terminalView() ? view->terminalView()->session() : nullptr) sw["pane"] = paneState(s);
        satellites.push_back(sw);
    }
    out["satellites"] = satellites;
    if (gGutter) {
        JSONValue cards = JSONValue::array();
        for (auto& c : gGutter->cards)
            cards.push_back(JSONValue({{"id", c.id}, {"heightFraction", c.heightFraction}, {"column", c.column}}));
        out["cards"] = cards;
        out["cardCommits"] = gGutter->commits;
    }
    JSONValue references = JSONValue::array();
    for (auto& r : gReferences) references.push_back(r);
    out["references"] = references;
    out["isPreviewOpen"] = gTab->isPreviewOpen;
    out["webDropTargets"] = activeWebDropTargets(GTK_WIDGET(gPanel->gobj()));
    // The text goes to a neighbouring file that is then renamed over the target. A rename within
    // one directory replaces the target in one step, so a test polling the path reads either the
    // old state or the whole new one.
    std::string tmp = std::string(path) + ".tmp";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename.
    std::ofstream(tmp) << out.dump();
    std::filesystem::rename(tmp, path);
}

} // namespace

// A crash leaves its stack in the log for the test to show.
void crashed(int sig) {
    void* frames[64];
    int n = backtrace(frames, 64);
    // Writes straight to standard error without allocating memory for the names, which matters
    // when the crash came from a damaged heap.
    backtrace_symbols_fd(frames, n, 2);
    // With the default action restored, the raised signal ends the process with the original
    // signal as its status, and the handler is not entered again.
    signal(sig, SIG_DFL);
    raise(sig);
}

int main(int argc, char** argv) {
    signal(SIGSEGV, crashed);
    signal(SIGABRT, crashed);
    g_set_prgname("orvane-panes-harness");
    // NON_UNIQUE lets several harnesses run side by side; otherwise a second one would hand its
    // activation to the first and leave.
    auto app = Gtk::Application::create("dev.orvane.panes-harness", Gio::Application::Flags::NON_UNIQUE);
    // Has to come before activation, where makeProject builds the tab whose panes the factory
    // supplies.
    GhosttySession::installAsPaneFactory();
    std::filesystem::path root = getenv("ORVANE_PANES_ROOT") ? getenv("ORVANE_PANES_ROOT")
                                                             : std::filesystem::current_path();
    // Declared outside the handler so that it lives on after activation, until run() returns.
    std::unique_ptr<MainWindowPaneHome> home;
    installWebPaneViews();
    app->signal_activate().connect([&] {
        gTab = ProjectTab::makeProject(root, std::string("panes"));
        gWindow = new Gtk::Window();
        gWindow->set_title("Orvane panes");
        gWindow->set_default_size(1400, 860);
        app->add_window(*gWindow);
        TerminalWorkspacePanelCallbacks callbacks;
        // A file browser whose selection is "first.txt" of that folder, shown in the drawer.
        const char* preview = getenv("ORVANE_PANES_PREVIEW");
        // The finder, the open flag and the reference callback are set before the panel is built,
        // because the panel takes the tab and the callbacks in its constructor.
        if (preview) {
            auto finder = FilePreviewPane::makeFinder(preview);
            finder->tabID = gTab->id;
            finder->selectFileByRelativePath("first.txt");
            gTab->finder = finder;
            gTab->isPreviewOpen = true;
            callbacks.onAddReference = [](const std::string& reference) { gReferences.push_back(reference); };
        }
        gPanel = Gtk::make_managed<TerminalWorkspacePanel>(*gTab, callbacks);
        if (getenv("ORVANE_PANES_GUTTER")) {
            gGutter = std::make_unique<HarnessGutter>();
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
            row->append(*gPanel);
            row->append(*gGutter->build());
            gWindow->set_child(*row);
        } else {
            gWindow->set_child(*gPanel);
        }
        gPanel->setActive(true);
        if (preview) {
            auto* bar = Gtk::make_managed<Gtk::HeaderBar>();
            auto* scheme = Gtk::make_managed<Gtk::Button>("Switch Light and Dark");
            scheme->signal_clicked().connect([] {
                auto settings = Gtk::Settings::get_default();
                settings->property_gtk_application_prefer_dark_theme() =
                    !settings->property_gtk_application_prefer_dark_theme().get_value();
            });
            auto* other = Gtk::make_managed<Gtk::Button>("Select second.txt");
            other->signal_clicked().connect([preview] {
                if (auto* finder = FinderViewModel::of(gTab->finder)) finder->selectFileByRelativePath("second.txt");
            });
            auto* reopen = Gtk::make_managed<Gtk::Button>("Open Preview");
            reopen->signal_clicked().connect([] { gTab->isPreviewOpen = true; });
            bar->pack_start(*scheme);
            bar->pack_start(*other);
            bar->pack_start(*reopen);
            gWindow->set_titlebar(*bar);
        }
        installTerminalClipboard(gWindow);
        // The same home a main window of the application is for its panes.
        home = std::make_unique<MainWindowPaneHome>(
            *gWindow, MainWindowPaneHomeHooks{[] { return std::vector<std::shared_ptr<ProjectTab>>{gTab}; },
                                              [](const std::shared_ptr<ProjectTab>&) { return false; },
                                              {}});
        // Shown after the panel, the title bar and the pane home are in place, so the first frame
        // has the final layout.
        gWindow->present();
        // SIGUSR2 stands in for a phone that sets the first pane's grid to its own size.
        g_unix_signal_add(SIGUSR2, +[](gpointer) -> gboolean {
            // Does nothing when the tab has no panes or when its first pane is not a terminal.
            if (gTab && gTab->splitRoot)
                if (auto s = std::dynamic_pointer_cast<GhosttySession>(gTab->splitRoot->allLeaves()[0].content.sessionPtr()))
                    s->setGrid(16, 8, true);
            return G_SOURCE_CONTINUE;
        }, nullptr);
        // GLib calls this from the main loop and not in signal context, so dumpState may allocate
        // memory and query widgets.
        g_unix_signal_add(SIGUSR1, +[](gpointer) -> gboolean {
            dumpState();
            return G_SOURCE_CONTINUE;
        }, nullptr);
        // Printed after both signal sources exist: a SIGUSR1 sent earlier would end the process by
        // its default action. std::endl flushes, so a test reading a pipe sees the line at once.
        std::cout << "harness ready" << std::endl;
    });
    // GTK gets the program name alone, so further arguments are not taken for options or files to
    // open.
    return app->run(argc > 1 ? 1 : argc, argv);
}
