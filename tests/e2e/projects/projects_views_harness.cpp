// Shows a project's dashboard, its settings panel and (from the dashboard) the new-task
// sheet in windows of their own, over the store under $HOME, until the main window opens
// them itself. Argument: the project's folder; the project is made when the store has none.
#include "projects/OrvaneProjectStore.h"
#include "projects/views/ProjectDashboard.h"
#include "projects/views/DevServerChip.h"
#include "projects/views/ProjectAccessoriesView.h"
#include "projects/views/ProjectSettingsPanel.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>

// posix_spawnp takes the environment as an argument; passing this one gives the shell the
// harness's own variables.
extern char** environ;

#include <gtkmm.h>

using namespace orvane;

namespace {

// A pane whose shell started a web server, as a user would in a terminal.
struct ShellPane : DevServerSource {
    UUID id = UUID::random();
    // 0 until posix_spawnp stores the child's pid here, which happens before the pane is
    // registered with the watcher.
    pid_t shell = 0;
    UUID sessionID() const override { return id; }
    // Names the shell itself. The server is a child of that shell, because another command follows
    // it on the command line.
    std::optional<pid_t> foregroundPID() const override { return shell; }
    std::optional<std::string> historyText(std::size_t) const override { return std::string(); }
};

void showDevServerPane(const Glib::RefPtr<Gtk::Application>& app, const std::string& port) {
    auto pane = std::make_shared<ShellPane>();
    std::string command = "python3 -m http.server " + port + " --bind 127.0.0.1; exec sleep 600";
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    // The call wants non-const pointers but leaves the strings alone. command stays alive until
    // the call returns, which is as long as its c_str() is needed.
    posix_spawnp(&pane->shell, "sh", nullptr, nullptr, const_cast<char**>(argv), environ);
    auto& watcher = DevServerWatcher::shared();
    watcher.pollInterval = 1.0;
    auto* window = new Gtk::Window();
    window->set_title("Terminal Pane");
    window->set_default_size(420, 80);
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    bar->set_margin(10);
    bar->append(*Gtk::make_managed<Gtk::Label>("$ python3 -m http.server " + port));
    auto* chip = Gtk::make_managed<DevServerChip>(pane->id);
    chip->onStop = [](const DevServerWatcher::Server& s) { DevServerWatcher::shared().stop(s); };
    bar->append(*chip);
    window->set_child(*bar);
    // Connected before the session is registered, so the first server found already refreshes the
    // chip; the refresh below draws the state until then.
    watcher.setOnChange([chip](const UUID&) { chip->refresh(DevServerWatcher::shared()); });
    watcher.registerSession(pane);
    chip->refresh(watcher);
    // The capture keeps the pane, and with it the pid, available until the window goes. Killing
    // the pid ends the shell, or the sleep that took its place.
    window->signal_destroy().connect([pane] { ::kill(pane->shell, SIGKILL); });
    app->add_window(*window);
    window->present();
    // Holds the pane for the rest of the process, whatever becomes of the window; a second call
    // would replace it.
    static std::shared_ptr<ShellPane> keep;
    keep = pane;
}

// The foot of a file panel for a folder: the accessories strip under a line that says what
// the preview would show.
void showFilePanel(const Glib::RefPtr<Gtk::Application>& app, const std::string& title, const std::string& folder,
                   const std::vector<std::string>& attached) {
    auto finder = std::make_shared<FinderViewModel>(folder);
    auto attachments = std::make_shared<FileAttachmentManager>();
    for (const auto& path : attached) attachments->add(path);
    AccessoriesSwitches switches;
    auto* window = new Gtk::Window();
    window->set_title(title);
    window->set_default_size(360, 260);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* preview = Gtk::make_managed<Gtk::Label>("Preview closed");
    preview->set_vexpand(true);
    box->append(*preview);
    auto* strip = Gtk::make_managed<ProjectAccessoriesView>(finder, attachments, switches, false);
    box->append(*strip);
    // The label names a diff when both conditions hold: the preview is open and the finder has a
    // pending entry. Otherwise it falls back to the closed text.
    auto showPreview = [finder, switches, preview] {
        preview->set_text(*switches.isPreviewOpen && finder->pendingDiffEntry
                              ? "Preview: diff of " + finder->pendingDiffEntry->path
                              : "Preview closed");
    };
    strip->onChange = showPreview;
    // Both handlers are connected before refreshGitStatus, so its result rebuilds the strip even
    // if it arrives during that call.
    finder->onGitChanged = [strip] { strip->rebuild(); };
    attachments->onChange = [strip] { strip->rebuild(); };
    finder->refreshGitStatus();
    window->set_child(*box);
    // The handler does nothing when called. Its captures keep the finder and the attachments alive
    // for as long as the window holds the connection.
    window->signal_destroy().connect([finder, attachments] {});
    app->add_window(*window);
    window->present();
}

} // namespace

int main(int argc, char** argv) {
    // Exit status 2 marks a missing folder argument, before GTK is touched.
    if (argc < 2) return 2;
    std::string folder = argv[1];
    auto app = Gtk::Application::create("dev.orvane.ProjectViewsHarness", Gio::Application::Flags::NON_UNIQUE);
    ProjectDashboard* dashboard = nullptr;
    app->signal_activate().connect([&] {
        auto& store = OrvaneProjectStore::shared();
        // A store that already has projects wins: its first one is shown, and the folder argument
        // then does not decide which project opens.
        UUID projectID = store.projects().empty() ? store.createProject("Harness", folder).id : store.projects()[0].id;
        auto* window = new Gtk::Window();
        window->set_title("Project Dashboard");
        window->set_default_size(760, 520);
        dashboard = Gtk::make_managed<ProjectDashboard>(store, projectID);
        window->set_child(*dashboard);
        dashboard->onOpenSettings = [projectID] { presentProjectSettingsWindow(nullptr, projectID); };
        app->add_window(*window);
        window->present();
        if (const char* port = std::getenv("ORVANE_HARNESS_DEV_SERVER_PORT")) showDevServerPane(app, port);
        // One variable opens two panels for comparison: the project folder with its .env attached,
        // and the given folder with nothing attached.
        if (const char* plain = std::getenv("ORVANE_HARNESS_PLAIN_FOLDER")) {
            showFilePanel(app, "Repository Files", folder, {folder + "/.env"});
            showFilePanel(app, "Plain Files", plain, {});
        }
    });
    app->signal_shutdown().connect([] { OrvaneProjectStore::shared().synchronize(); });
    // The argument count is 1 so that GTK does not take the folder for a file to open.
    return app->run(1, argv);
}
