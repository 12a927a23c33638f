// Pane area timings on a real display.
//   panes_bench split N   time from a split request to the new pane's prompt drawn, N times
//   panes_bench drag      four busy panes; prints the divider's screen position, then records the
//                         main thread's work per frame while a divider is dragged (by the caller)
#include "platform/OrvaneNotificationCenter.h"
#include "terminal/GhosttySession.h"
#include "terminal/views/GhosttyNSView.h"
#include "terminal/views/GhosttyTerminalView.h"
#include "window/views/WindowRenderer.h"
#include "workspace/PaneDrag.h"
#include "workspace/ProjectTab.h"
#include "workspace/views/ResizableDualAxisSplitView.h"
#include "workspace/views/TerminalWorkspacePanel.h"

#include <gtkmm.h>
#include <vte/vte.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <vector>

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

// Drives a real window with a terminal panel and times it from the GTK frame clock. Both modes
// first poll until the first pane shows a prompt. Split mode then runs runSplits, which chains
// itself through afterPaint, an idle callback and a timeout until its count is used up, and prints
// the median. Drag mode opens four panes, keeps them printing and lets beforePaint and frameDone
// time each frame until the resize-end notification prints the figures and quits. The globals are
// set on activation, before any of these callbacks run.
std::shared_ptr<ProjectTab> tab;
TerminalWorkspacePanel* panel = nullptr;
Gtk::Window* window = nullptr;

// Looks for a dollar or hash sign followed by a space anywhere in the terminal's text, so a shell
// whose prompt has neither would never count as ready.
bool showsPrompt(const std::shared_ptr<TerminalPane>& pane) {
    auto s = std::dynamic_pointer_cast<GhosttySession>(pane);
    if (!s) return false;
    char* text = vte_terminal_get_text(GhosttyTerminalView::viewFor(s)->terminal(), nullptr, nullptr, nullptr);
    std::string t = text ? text : "";
    g_free(text);
    return t.find("$ ") != std::string::npos || t.find("# ") != std::string::npos;
}

// Nearest-rank percentile on a sorted copy: p is scaled to the last index and rounded. With 20
// values and p 0.95, 0.95 * 19 + 0.5 = 18.55 gives index 18, the second largest; p 1.0 gives the
// maximum.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

// One split being timed. It is allocated by runSplits and freed by its own finish callback, which
// also removes the handler that points to it.
struct SplitWait {
    std::shared_ptr<TerminalPane> session;
    Clock::time_point start;
    gulong handler = 0;
    std::function<void(double)> finish;
};

void afterPaint(GdkFrameClock*, gpointer data) {
    auto* w = static_cast<SplitWait*>(data);
    if (getenv("ORVANE_BENCH_TRACE")) {
        auto g = std::dynamic_pointer_cast<GhosttySession>(w->session);
        std::fprintf(stderr, "%.1f started=%d output=%lld\n",
                     std::chrono::duration<double, std::milli>(Clock::now() - w->start).count(), g->isStarted(),
                     static_cast<long long>(g->outputTotal()));
    }
    // The prompt is in the terminal after this frame's paint. Nothing reads the shell between
    // a frame's layout and its end, so the text was there when the frame was drawn: the frame
    // shows it.
    if (!showsPrompt(w->session)) return;
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - w->start).count();
    // An empty finish means an earlier frame already saw the prompt. More frames can be painted
    // before the idle callback runs, and they must not record the same split twice.
    if (!w->finish) return;
    auto finish = std::move(w->finish);
    w->finish = nullptr;
    // finish disconnects this very handler and deletes w, so it runs from the main loop once the
    // signal emission is over. It was moved out of w first, so deleting w does not destroy the
    // function while it runs.
    Glib::signal_idle().connect_once([finish, ms] { finish(ms); });
    return;
}

// Pointers to locals of main, shared by the two paint handlers and the resize observers. They stay
// valid because main is inside app->run for as long as the signals arrive.
struct FrameTimes {
    Clock::time_point* start;
    std::vector<double>* work;
    bool* dragging;
    // Frames of the same busy panes before the drag: what a frame costs without one.
    std::vector<double>* still;
    bool* ready;
};
void beforePaint(GdkFrameClock*, gpointer data) {
    *static_cast<FrameTimes*>(data)->start = Clock::now();
}
void frameDone(GdkFrameClock*, gpointer data) {
    auto* f = static_cast<FrameTimes*>(data);
    // From before-paint to after-paint, so it covers the main thread's update, layout and paint
    // phases but not the idle time between frames.
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - *f->start).count();
    if (*f->dragging)
        f->work->push_back(ms);
    else if (*f->ready && f->work->empty())
        f->still->push_back(ms);
}

// Splits, waits for the new pane's prompt and the frame that draws it, closes it, repeats.
void runSplits(int count, std::vector<double>& results, std::function<void()> done) {
    // results is held by reference through every round and must outlive the last callback; done is
    // copied along and called once, when the count reaches zero.
    if (count == 0) return done();
    auto first = tab->splitRoot->allLeaves().front().id;
    // The new pane is closed at the end of each round, so every round splits the same first pane
    // from the same layout.
    tab->setFocusedLeafID(first);
    auto start = Clock::now();
    auto leaf = tab->splitFocused(SplitDirection::horizontal);
    if (getenv("ORVANE_BENCH_TRACE"))
        std::fprintf(stderr, "split %.1f\n", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    panel->refresh();
    if (getenv("ORVANE_BENCH_TRACE"))
        std::fprintf(stderr, "refresh %.1f\n", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    auto session = tab->splitRoot->findLeaf(*leaf)->content.sessionPtr();
    auto* clock = window->get_frame_clock()->gobj();
    auto* wait = new SplitWait{session, start, 0, {}};
    wait->finish = [&results, count, done, leaf, wait, clock](double ms) {
        // The handler has to go before wait is deleted, or the next frame would reach afterPaint
        // with a dangling pointer.
        if (wait->handler) g_signal_handler_disconnect(clock, wait->handler);
        results.push_back(ms);
        delete wait;
        tab->closeLeaf(*leaf);
        panel->refresh();
        // The pause lets the window settle after the close before the next split is timed.
        Glib::signal_timeout().connect_once([&results, count, done] { runSplits(count - 1, results, done); }, 300);
    };
    // The first frame drawn with the prompt ends the wait.
    wait->handler = g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), wait);
    // Keeps the clock producing frames even when nothing asks for a redraw, so afterPaint gets to
    // look for the prompt again and again.
    gdk_frame_clock_begin_updating(clock);
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "split";
    int count = argc > 2 ? std::atoi(argv[2]) : 10;
    // The renderer the application itself picks on this display.
    chooseWindowRenderer(false);
    // NON_UNIQUE makes this process run its own window instead of handing activation to an
    // instance that is already running.
    auto app = Gtk::Application::create("dev.orvane.panes-bench", Gio::Application::Flags::NON_UNIQUE);
    GhosttySession::installAsPaneFactory();
    auto root = std::filesystem::temp_directory_path();
    std::vector<double> results;
    std::vector<double> frameWork, stillWork;
    bool ready = false;
    // Declared out here because the observers are created inside a callback and have to live on
    // after it returns.
    std::optional<OrvaneObservation> resizeStart, resizeEnd;
    Clock::time_point paintStart;
    bool dragging = false;
    app->signal_activate().connect([&] {
        tab = ProjectTab::makeProject(root, std::string("bench"));
        window = new Gtk::Window();
        window->set_default_size(1400, 860);
        app->add_window(*window);
        panel = Gtk::make_managed<TerminalWorkspacePanel>(*tab);
        window->set_child(*panel);
        panel->setActive(true);
        window->present();
        auto waitForPrompt = [](std::function<void()> then) {
            auto first = tab->splitRoot->allLeaves().front().content.sessionPtr();
            // Returning true keeps the 20 ms timer going; the first sight of a prompt runs then
            // once and returns false, which removes the timer.
            Glib::signal_timeout().connect(
                [first, then] {
                    if (!showsPrompt(first)) return true;
                    then();
                    return false;
                },
                20);
        };
        if (mode == "split") {
            waitForPrompt([&] {
                runSplits(count, results, [&] {
                    std::sort(results.begin(), results.end());
                    // The middle of the sorted times, the upper one for an even count: of 10
                    // results it prints index 5, the sixth smallest.
                    std::printf("%.1f\n", results[results.size() / 2]);
                    std::fflush(stdout);
                    app->quit();
                });
            });
            return;
        }
        // Four panes, each printing without pause.
        waitForPrompt([&] {
            // a is split left and right first, then each half is split again; b must be kept
            // because focus moves with every split.
            auto a = tab->splitRoot->allLeaves().front().id;
            auto b = *tab->splitFocused(SplitDirection::horizontal);
            tab->setFocusedLeafID(a);
            tab->splitFocused(SplitDirection::vertical);
            tab->setFocusedLeafID(b);
            tab->splitFocused(SplitDirection::vertical);
            panel->refresh();
            // Two seconds for the new shells to start before the loop is sent to them.
            Glib::signal_timeout().connect_once(
                [&] {
                    for (auto& s : tab->splitRoot->allSessions())
                        if (auto g = std::dynamic_pointer_cast<GhosttySession>(s))
                            g->send("while :; do ls -l /usr/bin | head -40; done", false);
                    auto* split = panel->splitView(tab->splitRoot->nodeID());
                    double x = 0, y = 0;
                    split->translate_coordinates(*window, split->get_width() * 0.5, split->get_height() * 0.5, x, y);
                    ready = true;
                    // The middle of the root split in window coordinates, where the divider lies
                    // at an even ratio. It is flushed at once because a caller reading through a
                    // pipe needs the line before it can begin the drag.
                    std::printf("ready %d %d\n", static_cast<int>(x), static_cast<int>(y));
                    std::fflush(stdout);
                },
                2000);
            auto clock = window->get_frame_clock();
            static auto* frame = new FrameTimes{&paintStart, &frameWork, &dragging, &stillWork, &ready};
            g_signal_connect(clock->gobj(), "before-paint", G_CALLBACK(beforePaint), frame);
            g_signal_connect(clock->gobj(), "after-paint", G_CALLBACK(frameDone), frame);
            resizeStart.emplace(PaneNotifications::splitResizeDidStart, [&](const OrvaneNotification&) { dragging = true; });
            resizeEnd.emplace(PaneNotifications::splitResizeDidEnd, [&](const OrvaneNotification&) {
                dragging = false;
                std::printf("frames %zu p95 %.2f max %.2f ratio %.3f still-p95 %.2f over %zu\n", frameWork.size(),
                            percentile(frameWork, 0.95), percentile(frameWork, 1.0), tab->splitRoot->splitData()->ratio,
                            percentile(stillWork, 0.95), stillWork.size());
                std::fflush(stdout);
                for (auto& s : tab->splitRoot->allSessions()) s->stop();
                app->quit();
            });
        });
    });
    // Only the program name is passed on, since GApplication would otherwise try to interpret the
    // mode and the count itself.
    char* fake[] = {argv[0], nullptr};
    return app->run(1, fake);
}
