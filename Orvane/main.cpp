#include "OrvaneVersion.h"
#include "platform/ui/OrvaneGtk.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("orvane %s\n", orvane::kOrvaneVersion);
            return 0;
        }
    }
    auto app = Gtk::Application::create("dev.orvane.Orvane", Gio::Application::Flags::NON_UNIQUE);
    app->signal_activate().connect([&] {
        orvane::installApplicationStyles();
        auto* window = new Gtk::Window();
        window->set_title("Orvane");
        window->set_default_size(900, 600);
        auto* label = Gtk::make_managed<Gtk::Label>(
            "Orvane " + std::string(orvane::kOrvaneVersion) +
            "\nThe workspace (tabs, panes, terminals) is not built yet.");
        label->add_css_class("orvane-placeholder");
        window->set_child(*label);
        app->add_window(*window);
        window->present();
    });
    return app->run(1, argv);
}
