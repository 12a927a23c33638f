// The floor: a gtkmm program that maps one empty window, started the same way as orvane.
#include <gtkmm.h>

#include <cstdio>

int main(int, char** argv) {
    auto app = Gtk::Application::create("dev.orvane.BenchFloor", Gio::Application::Flags::NON_UNIQUE);
    app->signal_activate().connect([&] {
        auto* window = new Gtk::Window();
        window->set_default_size(1200, 800);
        window->signal_map().connect([] {
            std::fprintf(stderr, "[Orvane] main window mapped\n");
            std::fflush(stderr);
        });
        app->add_window(*window);
        window->present();
    });
    char* args[] = {argv[0], nullptr};
    return app->run(1, args);
}
