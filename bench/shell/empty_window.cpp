// The floor: a gtkmm program that maps one empty window, started the same way as orvane.
#include <gtkmm.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
// Shows one empty GTK window and, when ORVANE_TRACE_STARTUP is set, writes a line to stderr at
// each step from entering main to presenting the window. The times are monotonic, in seconds and
// microseconds.
void trace(const char* step) {
    if (!std::getenv("ORVANE_TRACE_STARTUP")) return;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::fprintf(stderr, "[Orvane] start-up %s at %ld.%06ld\n", step, static_cast<long>(ts.tv_sec),
                 ts.tv_nsec / 1000);
}
} // namespace

int main(int, char** argv) {
    trace("begins");
    auto app = Gtk::Application::create("dev.orvane.BenchFloor", Gio::Application::Flags::NON_UNIQUE);
    app->signal_startup().connect([] { trace("toolkit started"); });
    app->signal_activate().connect([&] {
        auto* window = new Gtk::Window();
        window->set_default_size(1200, 800);
        window->signal_map().connect([] {
            trace("main window mapped");
            // Written even when tracing is off, so the mapping can be seen without the variable.
            std::fprintf(stderr, "[Orvane] main window mapped\n");
            std::fflush(stderr);
        });
        app->add_window(*window);
        trace("window built");
        window->present();
        trace("window presented");
    });
    // Passes on the program name alone, so GTK sees no command-line options.
    char* args[] = {argv[0], nullptr};
    return app->run(1, args);
}
