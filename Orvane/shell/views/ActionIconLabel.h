#pragma once

#include "platform/ui/OrvaneGtk.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Finds the icon image of an agent, provider or tool by name, rejects images that would draw
// nothing, and remembers every answer, misses included, per name and size.
class ActionIconLabel : public Gtk::Overlay {
public:
    // A 26 x 26 cell: the symbol, with the named image over it when one is found.
    ActionIconLabel(std::optional<std::string> assetName, const std::string& systemName, int iconSize);

    static Glib::RefPtr<Gdk::Pixbuf> loadIcon(const std::string& name,
                                              const std::vector<std::string>& iconExtensions, int targetWidth,
                                              int targetHeight);
    static bool hasVisiblePixels(const Glib::RefPtr<Gdk::Pixbuf>& image, double targetWidth,
                                 double targetHeight);
    // Where the "images" resources are; tests point it elsewhere.
    static std::filesystem::path& imagesDirectory();
    static void clearCache();

private:
    static Glib::RefPtr<Gdk::Pixbuf> loadIconUncached(const std::string& name,
                                                      const std::vector<std::string>& iconExtensions,
                                                      int width, int height);
    static Glib::RefPtr<Gdk::Pixbuf> loadSVGImage(const std::filesystem::path& url, int width, int height);
};

// The tooltip's content drawn in place, and the same as a message for an unavailable tool.
class BotTooltip : public Gtk::Box {
public:
    BotTooltip(const std::string& name, const std::optional<std::string>& subtitle);
};
class UnavailablePopover : public BotTooltip {
public:
    UnavailablePopover(const std::string& message, const std::string& title) : BotTooltip(title, message) {}
};

// The pill the floating tooltip shows: title and optional subtitle on a rounded surface.
class BotTooltipPill : public Gtk::Box {
public:
    BotTooltipPill(const std::string& name, const std::optional<std::string>& subtitle);
};

// At most one floating tooltip in the process, shown just below its anchor.
class FloatingTooltipWindow {
public:
    static FloatingTooltipWindow& shared();
    void show(const std::string& name, const std::optional<std::string>& subtitle, Gtk::Widget& near);
    void hide();
    // What an anchor does on every update of its flag: hide at once, or show on the next turn.
    void update(Gtk::Widget& anchor, const std::string& name, const std::optional<std::string>& subtitle,
                bool isShowing);
    Gtk::Popover* panel() const { return panel_; }

private:
    Gtk::Popover* panel_ = nullptr;
    sigc::connection anchorGone_;
};

} // namespace orvane
