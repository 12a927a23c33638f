// Sidebar timings on a real display, in a main window's content and sidebar:
// 200 tabs in 10 spaces, 20 groups. Prints the median and 95th percentile, in milliseconds, of
//   rebuild  the main-thread work of rebuilding the sidebar after its list changed (a tab moved to
//            the end of the window and a group folded or unfolded: rows kept, moved, made and
//            dropped) plus the layout and drawing of the frame that shows it;
//   fresh    a switch to another space, whose panel is built from nothing, with its frame;
//   row      the work of one tab's state change (paused) reaching its row, plus that frame
//            (which draws the whole window); rowwork: the work up to the row being updated.
// Waiting for the display's next frame is not counted: only the work done.
#include "workspace/SpaceStore.h"
#include "workspace/TabGroupStore.h"
#include "window/views/WindowRenderer.h"
#include "workspace/views/ProjectTabStrip.h"

#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

double ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

struct Bench {
    Gtk::ApplicationWindow* window = nullptr;
    ContentView* content = nullptr;
    ProjectTabStrip* strip = nullptr;
    std::vector<double> rebuilds, rows, rowWork, fresh;
    int round = 0;
    Clock::time_point layoutStarted;
    double callTook = 0;
    bool inFrame = false;
    gulong handler = 0, layoutHandler = 0;
};

void measureNext(Bench* b);

void layoutBegins(GdkFrameClock*, gpointer data) {
    auto* b = static_cast<Bench*>(data);
    if (b->inFrame) return;
    b->inFrame = true;
    b->layoutStarted = Clock::now();
}

void afterPaint(GdkFrameClock* clock, gpointer data) {
    auto* b = static_cast<Bench*>(data);
    g_signal_handler_disconnect(clock, b->handler);
    g_signal_handler_disconnect(clock, b->layoutHandler);
    double took = b->callTook + ms(b->layoutStarted);
    if (getenv("ORVANE_BENCH_TRACE")) std::fprintf(stderr, "%d call %.2f frame %.2f\n", b->round, b->callTook, took - b->callTook);
    b->inFrame = false;
    (b->round % 3 == 0 ? b->rebuilds : b->round % 3 == 1 ? b->rows : b->fresh).push_back(took);
    if (b->round % 3 == 1) b->rowWork.push_back(b->callTook);
    ++b->round;
    Glib::signal_timeout().connect_once([b] { measureNext(b); }, 30);
}

void measureNext(Bench* b) {
    if (b->round >= 120) {
        std::printf("rebuild median %.2f ms p95 %.2f ms\n", percentile(b->rebuilds, 0.5),
                    percentile(b->rebuilds, 0.95));
        std::printf("row median %.2f ms p95 %.2f ms\n", percentile(b->rows, 0.5), percentile(b->rows, 0.95));
        std::printf("rowwork median %.2f ms p95 %.2f ms\n", percentile(b->rowWork, 0.5),
                    percentile(b->rowWork, 0.95));
        std::printf("fresh median %.2f ms p95 %.2f ms\n", percentile(b->fresh, 0.5), percentile(b->fresh, 0.95));
        b->window->get_application()->quit();
        return;
    }
    auto* clock = b->window->get_frame_clock()->gobj();
    b->handler = g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), b);
    b->layoutHandler = g_signal_connect(clock, "layout", G_CALLBACK(layoutBegins), b);
    auto started = Clock::now();
    auto& spaces = b->strip->spaces();
    if (b->round % 3 == 0) {
        // The list changes: a tab of the shown space goes to the end, a group folds or unfolds.
        auto shown = spaces.tabsIn(spaces.currentSpaceID());
        b->content->workspace().move(shown[static_cast<std::size_t>(b->round / 3) % shown.size()]->id,
                                     b->content->workspace().tabs().size());
        for (const auto& t : shown)
            if (auto g = TabGroupStore::shared().group(t->groupID())) {
                TabGroupStore::shared().setExpanded(g->id, !g->isExpanded);
                break;
            }
        // The window's own reaction to the move (its tab bar) is not the sidebar's: counted from here.
        started = Clock::now();
        b->strip->rebuild();
    } else if (b->round % 3 == 2) {
        spaces.cycleSpace(b->round % 2 == 0 ? 1 : -1);
    } else {
        // A tab of the shown space changes state; its row follows through the window.
        auto& ws = b->content->workspace();
        auto shown = spaces.tabsIn(spaces.currentSpaceID());
        auto& t = shown[static_cast<std::size_t>(b->round / 3) % shown.size()];
        t->hibernation = t->hibernation == TabHibernation::paused ? TabHibernation::live : TabHibernation::paused;
        if (ws.tabChanged) ws.tabChanged(t);
    }
    b->callTook = ms(started);
    gtk_widget_queue_draw(GTK_WIDGET(b->window->gobj()));
}

} // namespace

int main(int argc, char** argv) {
    // The renderer the application itself picks on this display.
    chooseWindowRenderer(false);
    auto app = Gtk::Application::create("dev.orvane.bench.sidebar", Gio::Application::Flags::NON_UNIQUE);
    Bench bench;
    app->signal_activate().connect([&] {
        auto& spaces = OrvaneSpaceStore::shared();
        std::vector<UUID> spaceIDs{spaces.defaultSpace().id};
        for (int i = 1; i < 10; ++i) spaceIDs.push_back(spaces.create("Space " + std::to_string(i + 1), {}, "label").id);
        std::vector<UUID> groupIDs;
        auto& groups = TabGroupStore::shared();
        for (int i = 0; i < 20; ++i)
            groupIDs.push_back(groups.create("Group " + std::to_string(i + 1), "#34C759", {"symbol", "folder"}).id);

        bench.window = new Gtk::ApplicationWindow(app);
        bench.window->set_default_size(1200, 900);
        bench.content = Gtk::make_managed<ContentView>(*bench.window, UUID::random());
        bench.content->set_hexpand(true);
        auto* grid = Gtk::make_managed<Gtk::Grid>();
        grid->attach(*bench.content, 1, 0);
        bench.strip = Gtk::make_managed<ProjectTabStrip>(*bench.window, *bench.content);
        grid->attach(*bench.strip, 0, 0);
        bench.window->set_child(*grid);
        auto& ws = bench.content->workspace();
        ws.savesEnabled = false;
        for (int i = 0; i < 200; ++i) {
            auto tab = ProjectTab::make(TabKind::webBrowser);
            tab->name = "Tab " + std::to_string(i + 1);
            tab->spaceID = spaceIDs[static_cast<std::size_t>(i) % spaceIDs.size()];
            // Half the tabs are in groups: two groups per space.
            if (i % 2 == 0) tab->setGroupID(groupIDs[static_cast<std::size_t>(i) % groupIDs.size()]);
            ws.insert(tab, i == 0);
        }
        bench.window->present();
        Glib::signal_timeout().connect_once([&] { measureNext(&bench); }, 1500);
    });
    return app->run(argc, argv);
}
