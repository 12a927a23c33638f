// Times the settings window: opening it warm to its first drawn frame, and switching panes to
// the next drawn frame. Prints one line per goal.
#include "foundation/AppSettings.h"
#include "platform/ui/OrvaneGtk.h"
#include "window/views/WindowRenderer.h"
#include "settings/PreferencesTab.h"
#include "settings/views/SettingsWindow.h"

#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

// The frame being timed: when its layout began and whether it has been painted.
struct FrameMark {
    bool painted = false;
    std::optional<Clock::time_point> layoutStart;
    Clock::time_point paintEnd;
};
FrameMark lastFrame;

// Turns the main loop until the window has painted a frame after now; milliseconds taken.
double untilPainted(Gtk::Window& window, Clock::time_point start) {
    lastFrame = {};
    bool& painted = lastFrame.painted;
    GdkFrameClock* clock = nullptr;
    gulong handler = 0, layout = 0;
    auto hook = [&] {
        auto surface = window.get_surface();
        if (!surface) return;
        clock = surface->get_frame_clock()->gobj();
        handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                                       lastFrame.painted = true;
                                       lastFrame.paintEnd = Clock::now();
                                   }),
                                   nullptr);
        layout = g_signal_connect(clock, "layout", G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                                      if (!lastFrame.layoutStart) lastFrame.layoutStart = Clock::now();
                                  }),
                                  nullptr);
    };
    hook();
    auto deadline = start + std::chrono::seconds(5);
    auto* context = g_main_context_default();
    while (!painted && Clock::now() < deadline) {
        if (!handler) hook();
        g_main_context_iteration(context, TRUE);
    }
    if (handler) g_signal_handler_disconnect(clock, handler);
    if (layout) g_signal_handler_disconnect(clock, layout);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Lets the window go idle, as it does between two clicks of a person: for the given time the
// main loop runs whatever is waiting.
void idleFor(double seconds) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // The renderer the application itself would pick on this display.
    orvane::chooseWindowRenderer(false);
    auto app = Gtk::Application::create("dev.orvane.bench.settings", Gio::Application::Flags::NON_UNIQUE);
    int status = 0;
    app->signal_activate().connect([&] {
        app->hold();
        installApplicationStyles(false);
        (void)AppSettings::shared();
        auto& window = SettingsWindow::shared();
        app->add_window(window);
        // Cold: the first opening builds the window and reads the theme data.
        window.open(PreferencesTab::terminal);
        untilPainted(window, Clock::now());
        window.select(PreferencesTab::preview);
        untilPainted(window, Clock::now());

        std::vector<double> opens;
        for (int i = 0; i < 15; ++i) {
            window.hide();
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            auto t = Clock::now();
            window.open(std::nullopt);
            opens.push_back(untilPainted(window, t));
        }
        const PreferencesTab panes[] = {PreferencesTab::general,  PreferencesTab::appearance,
                                        PreferencesTab::terminal, PreferencesTab::preview,
                                        PreferencesTab::editor,   PreferencesTab::notes,
                                        PreferencesTab::git,      PreferencesTab::privacy};
        // One round of switches to every pane; the time of each is building the pane, then laying
        // out and drawing its frame (not the wait for the display's next frame tick).
        struct Round {
            std::vector<double> switches, builds, frames;
            double worst = 0;
            std::string worstPane;
        };
        auto rounds = [&](int count, double pause) {
            Round r;
            for (int round = 0; round < count; ++round) {
                for (auto pane : panes) {
                    if (pause > 0) idleFor(pause);
                    auto t = Clock::now();
                    window.select(pane);
                    auto built = Clock::now();
                    untilPainted(window, t);
                    auto ms = std::chrono::duration<double, std::milli>(built - t).count();
                    r.builds.push_back(ms);
                    if (lastFrame.layoutStart) {
                        auto frame = std::chrono::duration<double, std::milli>(lastFrame.paintEnd -
                                                                               *lastFrame.layoutStart)
                                         .count();
                        r.frames.push_back(frame);
                        ms += frame;
                    }
                    r.switches.push_back(ms);
                    if (round > 0 && ms > r.worst) r.worst = ms, r.worstPane = info(pane).title;
                }
            }
            return r;
        };
        // Clicks come with the window idle in between (a quarter of a second here); switches
        // back to back, with no pause at all, are shown beside them for scale.
        auto paced = rounds(5, 0.25);
        auto hurried = rounds(3, 0);
        auto& switches = paced.switches;
        auto& builds = paced.builds;
        auto& frames = paced.frames;
        auto& worst = paced.worst;
        auto& worstPane = paced.worstPane;
        // What one redraw of the unchanged window costs on this display, for scale.
        std::vector<double> redraws;
        for (int i = 0; i < 10; ++i) {
            auto t = Clock::now();
            window.queue_draw();
            untilPainted(window, t);
            if (lastFrame.layoutStart)
                redraws.push_back(
                    std::chrono::duration<double, std::milli>(lastFrame.paintEnd - *lastFrame.layoutStart)
                        .count());
        }
        if (!redraws.empty())
            std::printf("drawing the unchanged window once, for scale: %.1f ms\n", median(redraws));
        double open = median(opens), sw = median(switches);
        std::printf("pane switch: building %.1f ms, first layout and drawing %.1f ms (medians)\n",
                    median(builds), frames.empty() ? 0.0 : median(frames));
        std::printf("pane switches back to back, with no pause between them, for scale: %.1f ms (median of %zu)\n",
                    median(hurried.switches), hurried.switches.size());
        std::printf(
            "settings window open to first frame (warm, median of %zu): ours %.1f ms (goal < 150 ms) %s\n",
            opens.size(), open, open < 150 ? "met" : "missed");
        std::printf(
            "pane switch to next frame, clicks a quarter second apart (median of %zu, slowest %s %.1f ms): ours %.1f ms (goal < 16 ms) %s\n",
            switches.size(), worstPane.c_str(), worst, sw, sw < 16 ? "met" : "missed");
        std::fflush(stdout);
        window.hide();
        app->release();
        app->quit();
    });
    status = app->run(argc > 0 ? 1 : 0, argv);
    return status;
}
