// Renders the main window (welcome tab), the command palette and the About window to PNG
// files in light and dark, for looking at by eye. Not a test: run it under a display.
#include "platform/MainLoopTestHelper.h"
#include "platform/ui/OrvaneGtk.h"
#include "shell/views/AboutWindow.h"
#include "shell/views/MainWindow.h"

#include <cstdio>

using namespace orvane;

namespace {
// Draws the live widget tree into a snapshot and renders that with the window's own renderer, so
// no screen capture is involved. The window must already be presented, since an unmapped one has
// no size to draw.
void save(Gtk::Window& window, const std::string& path) {
    runMainLoopUntil([&] { return window.get_mapped() && window.get_width() > 0; }, 10);
    // Mapping comes before the content has settled; this lets transitions and late layout finish
    // before the picture is taken.
    runMainLoopFor(0.8);
    auto* widget = GTK_WIDGET(window.gobj());
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    int w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    // Consumes the snapshot and returns null when nothing was drawn, which is why the node is
    // tested before rendering and before its unref.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget));
    if (node && renderer) {
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
        gdk_texture_save_to_png(texture, path.c_str());
        g_object_unref(texture);
        std::printf("wrote %s\n", path.c_str());
    }
    if (node) gsk_render_node_unref(node);
    g_object_unref(paintable);
}
} // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    auto app = Gtk::Application::create("dev.orvane.Screenshots", Gio::Application::Flags::NON_UNIQUE);
    app->signal_activate().connect([&] {
        // Keeps the application running while its windows are hidden between the light and dark
        // rounds; quit() below ends it regardless.
        app->hold();
        for (bool dark : {false, true}) {
            std::string mode = dark ? "dark" : "light";
            Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = dark;
            installApplicationStyles(dark);
            auto* main = new MainWindow(app, UUID::random());
            main->present();
            main->showInitialContent();
            save(*main, dir + "/orvane-main-" + mode + ".png");
            // Opened after the first picture, so the welcome image is free of it and this one
            // shows the palette over the same window.
            main->togglePalette();
            save(*main, dir + "/orvane-palette-" + mode + ".png");
            AboutWindowController::shared().show(*app);
            save(*AboutWindowController::shared().window(), dir + "/orvane-about-" + mode + ".png");
            AboutWindowController::shared().window()->hide();
            main->hide();
        }
        app->quit();
    });
    return app->run(1, argv);
}
