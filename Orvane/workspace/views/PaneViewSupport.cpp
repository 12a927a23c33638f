/*
 * Builds the views of panes that hold no terminal and gives the pane area its shared helpers for
 * moving a widget, reading a dropped pane and loading styles. makeOtherPaneView borrows a web page
 * from the installed maker, takes it out of its former container with detachFromParent and puts it
 * in a fresh holder; without a maker or a web model it builds a card with makeGroupBox. A borrowed
 * page has to leave its holder before the holder is destroyed. readDroppedPane is a chain of two
 * asynchronous steps that pass one heap-allocated callback along. These functions touch GTK
 * objects and belong on the main thread.
 */
#include "workspace/views/PaneViewSupport.h"

#include "canvas/CanvasViewModel.h"
#include "workspace/PaneDrag.h"
#include "workspace/views/ResizableDualAxisSplitView.h"

#include <filesystem>

namespace orvane {

// The accessible role cannot be changed once it is set, so it is given as a property at
// construction together with the orientation, which is why the box is made through the C
// interface.
Gtk::Box* makeGroupBox(Gtk::Orientation orientation) {
    auto* box = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, "orientation",
                                        static_cast<GtkOrientation>(orientation), nullptr));
    // Glib::wrap gives the C object its C++ wrapper, and Gtk::manage leaves its lifetime to the
    // container it is later added to.
    return Gtk::manage(Glib::wrap(GTK_BOX(box)));
}

// Each kind of container keeps its own note of its child, so the widget leaves through that
// container's own method; a bare unparent would leave a window or overlay pointing at a child it
// no longer has. Bare unparent remains for a parent of no listed type, and a widget without a
// parent is left alone. Box, Window and Overlay drop their reference here, so a widget that will
// be used again needs another owner.
void detachFromParent(Gtk::Widget& widget) {
    auto* parent = widget.get_parent();
    if (!parent) return;
    if (auto* split = dynamic_cast<ResizableDualAxisSplitView*>(parent))
        split->release(widget);
    else if (auto* box = dynamic_cast<Gtk::Box*>(parent))
        box->remove(widget);
    else if (auto* window = dynamic_cast<Gtk::Window*>(parent))
        window->unset_child();
    else if (auto* overlay = dynamic_cast<Gtk::Overlay*>(parent))
        overlay->unset_child();
    else
        widget.unparent();
}

// Starts empty. Until a maker is installed, a web pane gets the card titled "Web page" instead of
// its page.
std::function<Gtk::Widget*(const std::shared_ptr<WebBrowserViewModel>&)> PaneContentViews::webPage;

// A new widget is made on each call, so the caller may destroy it freely; what is shared between
// calls is the web page inside the holder.
Gtk::Widget* makeOtherPaneView(const SplitNode::PaneContent& content) {
    if (auto web = content.webPtr(); web && PaneContentViews::webPage) {
        auto* page = PaneContentViews::webPage(web);
        // The same page may still sit in the holder of an earlier call, and GTK refuses to append
        // a widget that has a parent.
        detachFromParent(*page);
        auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        holder->set_hexpand(true);
        holder->set_vexpand(true);
        holder->append(*page);
        // The page outlives this holder: give it back before the holder goes.
        holder->signal_destroy().connect([holder, page] {
            // A later call may already have moved the page to a newer holder. The parent check
            // keeps the old holder's destruction from pulling it out of there.
            if (page->get_parent() == holder) holder->remove(*page);
        });
        return holder;
    }
    auto* card = makeGroupBox(Gtk::Orientation::VERTICAL);
    card->set_hexpand(true);
    card->set_vexpand(true);
    // The card expands to fill the pane but is centred vertically, so its labels stay together in
    // the middle instead of starting at the top.
    card->set_valign(Gtk::Align::CENTER);
    card->set_spacing(6);
    // The title also becomes the spoken name. A drawing at /tmp/plan.draw shows "Drawing",
    // "plan.draw" and the full path, and is read as "Drawing plan.draw"; without a path it is read
    // as "Drawing No file".
    std::string title = content.webModel() ? "Web page" : "Drawing";
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    heading->add_css_class("title-3");
    card->append(*heading);
    if (auto* canvas = content.canvasModel()) {
        // No drawing editor is built in yet: the pane names its file so the user knows what it holds.
        std::string name = canvas->filePath ? std::filesystem::path(*canvas->filePath).filename().string()
                                            : std::string("No file");
        auto* file = Gtk::make_managed<Gtk::Label>(name);
        file->set_selectable(true);
        card->append(*file);
        if (canvas->filePath) {
            auto* path = Gtk::make_managed<Gtk::Label>(*canvas->filePath);
            path->add_css_class("dim-label");
            // Cutting the middle keeps both the start of the path and the file name readable in a
            // narrow pane.
            path->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
            path->set_selectable(true);
            card->append(*path);
        }
        title += " " + name;
    }
    setAccessibleLabel(*card, title);
    return card;
}

// The call returns before anything is read, so done moves to the heap and travels as the
// callbacks' user data. Each path, failed or successful, calls it once and then deletes it.
// Nothing here finishes the drop itself; that stays with the caller.
void readDroppedPane(const Glib::RefPtr<Gdk::Drop>& drop, std::function<void(std::optional<std::string>)> done) {
    using Done = std::function<void(std::optional<std::string>)>;
    // GDK wants a null-terminated list. With a single type in it, a drop that offers something
    // else gives no stream and ends in nullopt.
    static const char* mimes[] = {PaneTransfer::contentType, nullptr};
    gdk_drop_read_async(
        drop->gobj(), mimes, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* finish = static_cast<Done*>(data);
            // The error details are not asked for: the caller learns just that nothing could be
            // read.
            GInputStream* stream = gdk_drop_read_finish(GDK_DROP(source), result, nullptr, nullptr);
            if (!stream) {
                (*finish)(std::nullopt);
                delete finish;
                return;
            }
            GOutputStream* out = g_memory_output_stream_new_resizable();
            // Splicing copies until the source ends, in the main loop's idle moments. The two
            // flags close both streams at the end, so afterwards only their references remain to
            // be dropped.
            g_output_stream_splice_async(
                out, stream,
                static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                      G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                G_PRIORITY_DEFAULT, nullptr,
                [](GObject* target, GAsyncResult* res, gpointer data) {
                    auto* finish = static_cast<Done*>(data);
                    // The result is the number of bytes copied, or -1 on failure. Zero counts as
                    // success, so an empty payload arrives as an empty string and not as nullopt.
                    bool ok = g_output_stream_splice_finish(G_OUTPUT_STREAM(target), res, nullptr) >= 0;
                    auto* mem = G_MEMORY_OUTPUT_STREAM(target);
                    // The buffer belongs to the memory stream, so its bytes are copied out before
                    // the stream is released below.
                    std::string payload(static_cast<const char*>(g_memory_output_stream_get_data(mem)),
                                        g_memory_output_stream_get_data_size(mem));
                    (*finish)(ok ? std::optional<std::string>(payload) : std::nullopt);
                    delete finish;
                    g_object_unref(target);
                },
                finish);
            // The running splice holds its own reference to the source stream, so this one can go
            // at once. The reference to the memory stream is dropped in the inner callback, after
            // its data has been read.
            g_object_unref(stream);
        },
        new Done(std::move(done)));
}

void installPaneStyles() {
    static bool installed = false;
    if (installed) return;
    auto display = Gdk::Display::get_default();
    // Without a display nothing can be styled yet. The flag is still false at this point, so a
    // later call tries again.
    if (!display) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(R"CSS(
.orvane-card-wrapper { border-radius: 10px; }
.orvane-preview-drawer { background-color: @theme_base_color; border-radius: 12px;
  box-shadow: -1px 1px 4px rgba(0,0,0,0.08); }
.orvane-preview-drawer-border { border: 2px solid alpha(@theme_selected_bg_color, 0.35); border-radius: 12px; }
.orvane-preview-drawer-border.dark { border-color: alpha(@borders, 0.6); }
.orvane-preview-header { padding: 4px 8px; }
.orvane-drawer-toggle { padding: 0; min-width: 14px; font-size: 16pt; font-weight: 600; opacity: 0.6; }
.orvane-pane-card { border: 1px solid alpha(currentColor, 0.18); border-radius: 10px; margin: 5px; }
.orvane-pane-card.focused { border-color: rgba(0,122,255,0.7); }
.orvane-pane-card.hidden-by-zoom { border: none; margin: 0; }
.orvane-split-divider { background: transparent; min-width: 1px; min-height: 1px; }
.orvane-split-band { background: transparent; border: none; min-width: 0; min-height: 0; margin: 0; }
.orvane-pane-border-sync { border: 2px solid orange; border-radius: 10px; }
.orvane-pane-border-marked { border: 2px solid cyan; border-radius: 10px; }
.orvane-pane-close { min-width: 18px; min-height: 18px; padding: 0; margin: 6px; border-radius: 9px;
  background: alpha(black, 0.5); color: alpha(white, 0.7); font-size: 9px; font-weight: bold; }
.orvane-pane-close:hover { background: alpha(red, 0.8); color: white; }
.orvane-pane-grip { min-width: 80px; min-height: 12px; margin-top: 2px; padding: 0; border: none;
  background: transparent; color: alpha(white, 0.0); font-size: 7px; letter-spacing: 2px; }
.orvane-pane-grip.in-band { color: alpha(white, 0.4); }
.orvane-pane-grip:hover { color: alpha(white, 0.7); }
.orvane-pane-grip.pressed { color: alpha(white, 0.85); }
.orvane-pane-grip.light.in-band { color: alpha(black, 0.4); }
.orvane-pane-grip.light:hover { color: alpha(black, 0.7); }
.orvane-pane-grip.light.pressed { color: alpha(black, 0.85); }
.orvane-size-badge { padding: 6px 10px; border-radius: 6px; background: alpha(@theme_bg_color, 0.85);
  font-size: 12px; font-weight: 500; font-feature-settings: "tnum"; }
.orvane-pane-number-dim { background: alpha(black, 0.4); }
.orvane-pane-number { padding: 16px; border-radius: 12px; background: alpha(black, 0.6); color: white;
  font-size: 48px; font-weight: bold; }
.orvane-drop-zone { border: 2px solid rgb(0,122,255); border-radius: 10px; background: rgba(0,122,255,0.25); }
.orvane-closing-tint { background: alpha(red, 0.2); }
.orvane-warmup { color: alpha(white, 0.5); font-size: 11px; font-weight: 500; }
.orvane-status-bar { min-height: 22px; padding: 0 8px; background: alpha(white, 0.04); color: alpha(white, 0.45); }
.orvane-status-bar.focused { background: alpha(white, 0.08); color: alpha(white, 0.7); }
.orvane-status-bar.light { background: alpha(black, 0.04); color: alpha(black, 0.45); }
.orvane-status-bar.light.focused { background: alpha(black, 0.06); color: alpha(black, 0.7); }
.orvane-status-number { font-family: monospace; font-size: 11px; font-weight: bold; }
.orvane-status-text { font-family: monospace; font-size: 12px; }
.orvane-status-bar.focused .orvane-status-folder { font-weight: 500; }
.orvane-status-faint { font-family: monospace; font-size: 11px; opacity: 0.35; }
.orvane-status-badge { font-family: monospace; font-size: 10px; font-weight: bold; padding: 1px 4px; border-radius: 4px; }
.orvane-badge-tmux { color: rgb(26,140,51); background: rgba(26,140,51,0.15); }
.orvane-badge-mulvo { color: rgb(92,107,158); background: rgba(92,107,158,0.15); }
.orvane-badge-orange { color: orange; background: alpha(orange, 0.15); }
.orvane-remote-banner { padding: 6px 12px; font-size: 11px; }
.orvane-remote-banner.lost { padding: 8px; background: alpha(red, 0.15); font-size: 12px; font-weight: 500; }
.orvane-remote-banner.busy { background: rgba(0,122,255,0.08); }
.orvane-remote-banner.warn { background: alpha(orange, 0.08); }
.orvane-remote-banner.down { background: alpha(red, 0.08); }
.orvane-ai-panel { padding: 14px; border-radius: 12px; border: 1px solid alpha(currentColor, 0.2);
  background: alpha(@theme_bg_color, 0.95); }
.join-picker-scrim { background-color: rgba(0, 0, 0, 0.3); }
.join-picker-card { background-color: @theme_bg_color; border-radius: 12px; border: 1px solid alpha(currentColor, 0.15);
  box-shadow: 0 0 20px rgba(0, 0, 0, 0.33); }
.join-picker-title { font-size: 14pt; font-weight: 600; }
.join-picker-empty { font-size: 12pt; }
.join-picker-row { border-radius: 6px; padding: 8px 12px; background-color: alpha(@theme_base_color, 0.5); }
.join-picker-row-title { font-size: 12pt; font-weight: 500; }
.join-picker-row-detail { font-size: 10pt; }
)CSS");
    // Application priority places these rules above the theme's and below the user's own
    // stylesheet.
    Gtk::StyleContext::add_provider_for_display(display, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace orvane
