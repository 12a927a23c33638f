/*
 * Renders a widget's current content into a texture with its window's own renderer, returning an
 * empty pointer whenever there is nothing to draw or no renderer.
 */
#include "view/CanvasNativeSnapshot.h"

namespace orvane::canvas {

Glib::RefPtr<Gdk::Texture> captureNativePane(Gtk::Widget& view) {
    const int width = view.get_width(), height = view.get_height();
    auto* native = view.get_native();
    if (width <= 0 || height <= 0 || !native || !view.is_drawable()) return {};
    GskRenderer* renderer = gtk_native_get_renderer(native->gobj());
    if (!renderer) return {};
    const double scale = view.get_scale_factor();
    GdkPaintable* paintable = gtk_widget_paintable_new(view.gobj());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    // Drawing is scaled to device pixels, matching the viewport below: 100 by 50 at scale 2
    // renders as 200 by 100.
    gtk_snapshot_scale(snapshot, static_cast<float>(scale), static_cast<float>(scale));
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    // Consumes the snapshot, so only the paintable and node need releasing.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) return {};
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width * scale), static_cast<float>(height * scale));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    return texture ? Glib::wrap(texture) : Glib::RefPtr<Gdk::Texture>();
}

} // namespace orvane::canvas
