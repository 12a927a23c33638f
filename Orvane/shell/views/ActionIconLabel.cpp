/*
 * Loads toolbar icons by name, draws them over a symbol, and shows the tooltip that floats below a
 * button. An icon lookup goes through a process-wide cache, then the icon theme, then the images
 * folder, and accepts an image only if it has a visible pixel. Tooltips go through one shared
 * window object that holds at most one popover, parented to its anchor and removed when the anchor
 * is unmapped. None of this shared state is locked, so it belongs on the GTK main thread.
 */
#include "shell/views/ActionIconLabel.h"
#include "platform/OrvaneResources.h"

#include "AtomicFileWriter.h"
#include "platform/MainQueue.h"

#include <fmt/format.h>

#include <map>

namespace orvane {
namespace {

std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>>& iconCache() {
    static std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> cache;
    return cache;
}

// The shared marker of a name that was looked up and not found; recognised by identity.
const Glib::RefPtr<Gdk::Pixbuf>& iconNotFound() {
    static auto marker = Gdk::Pixbuf::create(Gdk::Colorspace::RGB, true, 8, 1, 1);
    return marker;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Scales to fit the box and keeps the proportions, so a 100 by 50 image asked for at 16 by 16
// comes back as 16 by 8. Sizes below 1 are raised to 1, and a file that cannot be read gives a
// null image.
Glib::RefPtr<Gdk::Pixbuf> fromFile(const std::filesystem::path& path, int width, int height) {
    try {
        return Gdk::Pixbuf::create_from_file(path.string(), std::max(width, 1), std::max(height, 1), true);
    } catch (const Glib::Error&) {
        return {};
    }
}

} // namespace

// Returns a reference that can be assigned, so the folder can be changed. Icons already cached
// stay until clearCache is called.
std::filesystem::path& ActionIconLabel::imagesDirectory() {
    static std::filesystem::path dir = resourcesDirectory() / "images";
    return dir;
}

// Forgets misses as well as images, so names that were not found are looked up again.
void ActionIconLabel::clearCache() {
    iconCache().clear();
}

Glib::RefPtr<Gdk::Pixbuf> ActionIconLabel::loadIcon(const std::string& name,
                                                    const std::vector<std::string>& iconExtensions,
                                                    int targetWidth, int targetHeight) {
    // The extensions are not part of the key: the first lookup of a name and size decides.
    auto key = fmt::format("{}-{}x{}", name, targetWidth, targetHeight);
    auto& cache = iconCache();
    // The marker is turned back into a null image here, so callers never see it.
    if (auto it = cache.find(key); it != cache.end())
        return it->second == iconNotFound() ? Glib::RefPtr<Gdk::Pixbuf>() : it->second;
    auto image = loadIconUncached(name, iconExtensions, targetWidth, targetHeight);
    // Misses are stored too, which spares the theme and disk lookups the next time the same name
    // and size are asked for.
    cache[key] = image ? image : iconNotFound();
    return image;
}

Glib::RefPtr<Gdk::Pixbuf> ActionIconLabel::loadIconUncached(const std::string& name,
                                                            const std::vector<std::string>& iconExtensions,
                                                            int width, int height) {
    // A named image of the icon theme first, as the application's own asset catalogue.
    if (auto display = Gdk::Display::get_default()) {
        auto theme = Gtk::IconTheme::get_for_display(display);
        if (theme->has_icon(name)) {
            auto icon = theme->lookup_icon(name, std::max(width, height));
            // A theme icon may have no file path, for example when it comes from a resource; it is
            // then passed over.
            if (auto file = icon ? icon->get_file() : Glib::RefPtr<Gio::File>();
                file && !file->get_path().empty()) {
                auto image = fromFile(file->get_path(), width, height);
                // A blank theme image does not end the search; the files below still get their
                // turn.
                if (image && hasVisiblePixels(image, width, height)) return image;
            }
        }
    }
    // Extensions are tried in the order given, and the first file that yields a visible image
    // wins.
    for (const auto& ext : iconExtensions) {
        auto path = imagesDirectory() / (name + "." + ext);
        // With an error code, a path that cannot be examined counts as absent instead of throwing.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        if (ext == "svg")
            if (auto image = loadSVGImage(path, width, height)) return image;
        auto image = fromFile(path, width, height);
        if (image && hasVisiblePixels(image, width, height)) return image;
    }
    return {};
}

// Tries the file as it is, and only if that fails or comes out blank renders an edited copy of its
// text in memory. The file itself is not changed.
Glib::RefPtr<Gdk::Pixbuf> ActionIconLabel::loadSVGImage(const std::filesystem::path& url, int width,
                                                        int height) {
    auto image = fromFile(url, width, height);
    if (image && image->get_width() > 0 && image->get_height() > 0 && hasVisiblePixels(image, width, height))
        return image;
    auto text = readWholeFile(url);
    // The edited text is handed to the SVG loader, so unreadable files and text that is not UTF-8
    // stop here.
    if (!text || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) return {};
    // Icons drawn in the current text colour with em sizes render empty on their own.
    replaceAll(*text, "width=\"1em\"", "width=\"24\"");
    replaceAll(*text, "height=\"1em\"", "height=\"24\"");
    replaceAll(*text, "fill=\"currentColor\"", "fill=\"#F3F6F9\"");
    try {
        auto loader = Gdk::PixbufLoader::create("svg");
        // The size must be set before any data is written for the loader to scale to it.
        loader->set_size(std::max(width, 1), std::max(height, 1));
        loader->write(reinterpret_cast<const guint8*>(text->data()), text->size());
        // Closing tells the loader that the data is complete; it throws if the drawing is broken,
        // which ends in the null result below.
        loader->close();
        auto rewritten = loader->get_pixbuf();
        if (rewritten && hasVisiblePixels(rewritten, width, height)) return rewritten;
    } catch (const Glib::Error&) {
    }
    return {};
}

// Checks the image at the size it will be drawn, since thin or faint parts can vanish when scaled
// down. A null image or a size of zero or less counts as not visible.
bool ActionIconLabel::hasVisiblePixels(const Glib::RefPtr<Gdk::Pixbuf>& image, double targetWidth,
                                       double targetHeight) {
    if (!image || targetWidth <= 0 || targetHeight <= 0) return false;
    int w = std::max(1, static_cast<int>(targetWidth)), h = std::max(1, static_cast<int>(targetHeight));
    auto scaled = image->scale_simple(w, h, Gdk::InterpType::BILINEAR);
    if (!scaled) return false;
    // Without an alpha channel every pixel is opaque.
    if (!scaled->get_has_alpha()) return true;
    const guint8* pixels = scaled->get_pixels();
    if (!pixels) return false;
    // Rows may be padded, so the stride is used rather than width times channels. Alpha is the
    // fourth byte of a pixel: with a stride of 104 and 4 channels, pixel (2, 1) has its alpha at
    // 104 + 8 + 3 = 115.
    int stride = scaled->get_rowstride(), channels = scaled->get_n_channels();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels[y * stride + x * channels + 3] != 0) return true;
    return false;
}

// The symbol is the base layer and the asset, if found, is laid over it. Without an asset name, or
// when loading fails, the symbol shows alone.
ActionIconLabel::ActionIconLabel(std::optional<std::string> assetName, const std::string& systemName,
                                 int iconSize) {
    set_size_request(26, 26);
    add_css_class("action-icon-label");
    auto* symbol = makeSymbolImage(systemName, 13);
    symbol->set_halign(Gtk::Align::CENTER);
    symbol->set_valign(Gtk::Align::CENTER);
    set_child(*symbol);
    if (!assetName) return;
    if (auto image = loadIcon(*assetName, {"svg", "pdf", "png"}, iconSize, iconSize)) {
        auto* picture = Gtk::make_managed<Gtk::Image>(Gdk::Texture::create_for_pixbuf(image));
        picture->set_pixel_size(iconSize);
        picture->set_halign(Gtk::Align::CENTER);
        picture->set_valign(Gtk::Align::CENTER);
        add_overlay(*picture);
    }
}

namespace {
// Shared by both tooltip classes, so they have the same content and differ only in their own style
// class. Without a subtitle there is no second label.
void fillTooltip(Gtk::Box& box, const std::string& name, const std::optional<std::string>& subtitle) {
    box.set_orientation(Gtk::Orientation::VERTICAL);
    box.set_spacing(2);
    auto* title = Gtk::make_managed<Gtk::Label>(name);
    title->add_css_class("tooltip-name");
    box.append(*title);
    if (subtitle) {
        auto* sub = Gtk::make_managed<Gtk::Label>(*subtitle);
        sub->add_css_class("tooltip-subtitle");
        box.append(*sub);
    }
}
} // namespace

BotTooltip::BotTooltip(const std::string& name, const std::optional<std::string>& subtitle) {
    add_css_class("bot-tooltip");
    fillTooltip(*this, name, subtitle);
}

BotTooltipPill::BotTooltipPill(const std::string& name, const std::optional<std::string>& subtitle) {
    add_css_class("bot-tooltip-pill");
    fillTooltip(*this, name, subtitle);
}

FloatingTooltipWindow& FloatingTooltipWindow::shared() {
    static FloatingTooltipWindow window;
    return window;
}

// May be called when nothing is showing. The unmap handler is disconnected first so that it cannot
// call back in here, and the popover is taken off its anchor before it is deleted.
void FloatingTooltipWindow::hide() {
    anchorGone_.disconnect();
    if (!panel_) return;
    panel_->popdown();
    panel_->unparent();
    delete panel_;
    panel_ = nullptr;
}

void FloatingTooltipWindow::show(const std::string& name, const std::optional<std::string>& subtitle,
                                 Gtk::Widget& near) {
    // Clears the previous panel first, so at most one exists even when the new anchor turns out
    // not to be on screen.
    hide();
    // An anchor that is not in a window shows nothing.
    if (!near.get_root() || !near.get_mapped()) return;
    auto* panel = new Gtk::Popover();
    panel->add_css_class("floating-tooltip");
    panel->set_has_arrow(false);
    // Without autohide the popover takes no grab and stays until hide is called. Together with the
    // next two settings this leaves pointer and keyboard with the widgets beneath.
    panel->set_autohide(false);
    panel->set_can_target(false);
    panel->set_can_focus(false);
    panel->set_position(Gtk::PositionType::BOTTOM);
    panel->set_offset(0, 6);
    panel->set_child(*Gtk::make_managed<BotTooltipPill>(name, subtitle));
    // A parent set by hand is not released by GTK on its own, which is why hide must unparent the
    // panel.
    panel->set_parent(near);
    panel_ = panel;
    // The panel goes with its anchor.
    anchorGone_ = near.signal_unmap().connect([this] { hide(); });
    panel->popup();
}

// Hiding takes effect at once, while showing waits for the next turn of the main queue.
void FloatingTooltipWindow::update(Gtk::Widget& anchor, const std::string& name,
                                   const std::optional<std::string>& subtitle, bool isShowing) {
    if (!isShowing) {
        hide();
        return;
    }
    // Deferred, so a hide in the same pass never cancels it; the last queued show wins.
    auto alive = std::make_shared<bool>(true);
    // A raw pointer that may outlive its widget, so the queued call reads the shared flag before
    // using it. The flag is shared because both the destroy handler and the queued call need it
    // after this method returns.
    auto* target = &anchor;
    auto guard = anchor.signal_destroy().connect([alive] { *alive = false; });
    MainQueue::async([this, alive, target, name, subtitle, guard]() mutable {
        // Removes the destroy handler once it has served, or each update would leave another one
        // on the anchor.
        guard.disconnect();
        if (*alive) show(name, subtitle, *target);
    });
}

} // namespace orvane
