// Pictures of ordinary panes of a canvas split area: a web page beside plain widgets, captured in
// a real window and read back pixel by pixel.
#include "view/CanvasNativeSnapshot.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <chrono>
#include <functional>

using namespace orvane::canvas;

namespace {

// Runs the default main context until done() holds or the time is up. done() is called again on
// every pass, so it may do work of its own, such as taking a new picture, and once more after the
// deadline so that a change made by the last iteration still counts.
bool pumpUntil(const std::function<bool()>& done, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        // FALSE keeps the iteration from blocking, so the deadline is still checked when no events
        // arrive; the 2 ms sleep avoids a busy loop.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return done();
}

// The box is managed, so the container it is appended to owns it. The provider is attached to this
// box's own style context, which lets several boxes match the same "box" selector and keep
// different colours.
Gtk::Box& colouredBox(const char* css, int width, int height) {
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->set_size_request(width, height);
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(std::string("box { background: ") + css + "; }");
    box->get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_USER);
    return *box;
}

struct Pixels {
    int width = 0, height = 0;
    std::vector<guchar> bytes; // 32-bit ARGB words: B, G, R, A in memory here
    explicit Pixels(const Glib::RefPtr<Gdk::Texture>& t) : width(t->get_width()), height(t->get_height()) {
        bytes.resize(static_cast<std::size_t>(width * height * 4));
        gdk_texture_download(t->gobj(), bytes.data(), static_cast<gsize>(width * 4));
    }
    // Takes device pixels and checks no bounds. With a width of 400, at(200, 100) reads from byte
    // (100 * 400 + 200) * 4 = 160800 and returns red, green, blue.
    std::array<int, 3> at(int x, int y) const {
        const guchar* p = &bytes[static_cast<std::size_t>((y * width + x) * 4)];
        return {p[2], p[1], p[0]};
    }
};

} // namespace

TEST(CanvasNativeSnapshot, CapturesWebPagesAndWidgetsButNothingHiddenOrEmpty) {
    auto app = Gtk::Application::create("dev.orvane.canvas-snapshot-e2e", Gio::Application::Flags::NON_UNIQUE);
    gtk_init();
    Gtk::Window window;
    window.set_default_size(400, 200);
    Gtk::Box row(Gtk::Orientation::HORIZONTAL);
    row.append(colouredBox("#ff0000", 100, 200));
    auto* web = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_widget_set_size_request(GTK_WIDGET(web), 200, 200);
    row.append(*Glib::wrap(GTK_WIDGET(web)));
    auto& hidden = colouredBox("#ffff00", 50, 200);
    hidden.set_visible(false);
    row.append(hidden);
    row.append(colouredBox("#0000ff", 100, 200));
    window.set_child(row);
    bool loaded = false;
    // The unary plus turns the lambda into the plain function pointer that G_CALLBACK can cast.
    g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer done) {
                         if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(web, "<html><body style='margin:0;background:#00ff00'></body></html>", nullptr);
    window.present();
    ASSERT_TRUE(pumpUntil([&] { return loaded && row.get_width() >= 400; }));
    // The page is on screen once a frame with it was drawn.
    Glib::RefPtr<Gdk::Texture> picture;
    ASSERT_TRUE(pumpUntil([&] {
        // A finished load does not mean a painted page, so each pass captures afresh; the picture
        // that passes is the one checked below.
        picture = captureNativePane(row);
        return picture && Pixels(picture).at(200, 100) == std::array<int, 3>{0, 255, 0};
    })) << "the web page never showed in the picture";

    Pixels px(picture);
    const int scale = row.get_scale_factor();
    EXPECT_EQ(px.width, row.get_width() * scale);
    EXPECT_EQ(px.height, row.get_height() * scale);
    EXPECT_EQ(px.at(50 * scale, 100 * scale), (std::array<int, 3>{255, 0, 0}));
    // The blue box spans 300 to 400 because the hidden one takes no room; if it did, 320 would
    // fall in its yellow 300 to 350.
    EXPECT_EQ(px.at(320 * scale, 100 * scale), (std::array<int, 3>{0, 0, 255})) << "the hidden box was drawn";

    EXPECT_FALSE(captureNativePane(hidden));
    Gtk::Box away;
    EXPECT_FALSE(captureNativePane(away)); // in no window, no size
}
