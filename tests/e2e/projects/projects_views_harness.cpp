// Shows a project's dashboard, its settings panel and (from the dashboard) the new-task
// sheet in windows of their own, over the store under $HOME, until the main window opens
// them itself. Argument: the project's folder; the project is made when the store has none.
#include "projects/OrvaneProjectStore.h"
#include "projects/views/ProjectDashboard.h"
#include "projects/views/ProjectSettingsPanel.h"

#include <gtkmm.h>

using namespace orvane;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string folder = argv[1];
    auto app = Gtk::Application::create("dev.orvane.ProjectViewsHarness", Gio::Application::Flags::NON_UNIQUE);
    ProjectDashboard* dashboard = nullptr;
    app->signal_activate().connect([&] {
        auto& store = OrvaneProjectStore::shared();
        UUID projectID = store.projects().empty() ? store.createProject("Harness", folder).id : store.projects()[0].id;
        auto* window = new Gtk::Window();
        window->set_title("Project Dashboard");
        window->set_default_size(760, 520);
        dashboard = Gtk::make_managed<ProjectDashboard>(store, projectID);
        window->set_child(*dashboard);
        dashboard->onOpenSettings = [&app, projectID] {
            auto* settings = new Gtk::Window();
            settings->set_title("Project Settings");
            settings->set_default_size(640, 480);
            settings->set_child(*Gtk::make_managed<ProjectSettingsPanel>(OrvaneProjectStore::shared(), projectID));
            app->add_window(*settings);
            settings->present();
        };
        app->add_window(*window);
        window->present();
    });
    app->signal_shutdown().connect([] { OrvaneProjectStore::shared().synchronize(); });
    return app->run(1, argv);
}
