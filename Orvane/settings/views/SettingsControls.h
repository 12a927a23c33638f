#pragma once

#include "settings/ThemeManager.h"
#include "settings/views/SettingsBlocks.h"
#include "foundation/OrvaneKeyCombo.h"

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The pill that records a key combination: click, then press the keys. A key without a
// modifier (other than a function key) is refused; Escape alone leaves the value as it was.
class ShortcutRecorderField : public Gtk::Button {
public:
    ShortcutRecorderField(SettingsBinder& binder, std::function<OrvaneKeyCombo()> get,
                          std::function<void(const OrvaneKeyCombo&)> set);
    ~ShortcutRecorderField() override;
    bool isRecording() const { return recording_; }

private:
    void start();
    void stop();
    void showState();
    bool onKey(guint keyval, guint keycode, Gdk::ModifierType state);

    std::function<OrvaneKeyCombo()> get_;
    std::function<void(const OrvaneKeyCombo&)> set_;
    bool recording_ = false, rejected_ = false;
    Glib::RefPtr<Gtk::EventControllerKey> monitor_;
    Gtk::Widget* monitoredWindow_ = nullptr;
};

// One colour held as hex text: a swatch that opens the colour chooser and, unless swatchOnly,
// a text field. Text that is no colour is refused in the field and never stored.
class ColorEditor : public Gtk::Box {
public:
    ColorEditor(SettingsBinder& binder, const std::string& label, std::function<std::string()> get,
                std::function<void(const std::string&)> set, bool swatchOnly = false);

private:
    void openChooser();
    SettingsBinder& binder_;
    std::string label_;
    std::function<std::string()> get_;
    std::function<void(const std::string&)> set_;
    Gtk::Button swatch_;
    Gtk::DrawingArea swatchArea_;
    Gtk::Entry* entry_ = nullptr;
};

// An editable list of short words shown as removable chips, with a field for a new one.
class SettingsTagField : public Gtk::FlowBox {
public:
    SettingsTagField(SettingsBinder& binder, std::string placeholder,
                     std::function<std::vector<std::string>()> get,
                     std::function<void(std::vector<std::string>)> set,
                     std::function<std::optional<std::string>(const std::string&)> normalise);

private:
    void rebuild(const std::vector<std::string>& tags);
    std::function<std::vector<std::string>()> get_;
    std::function<void(std::vector<std::string>)> set_;
    std::function<std::optional<std::string>(const std::string&)> normalise_;
    std::string placeholder_;
    std::vector<std::string> shown_;
    bool built_ = false;
};

// Draws a row of colour swatches of equal width.
Gtk::DrawingArea* makeSwatchStrip(std::vector<Color> colors, int height);

// A theme card: swatches (or sample code lines for a preview theme) over the name.
Gtk::Button* makeThemeCard(const ThemeInfo& theme, bool preview, std::function<void()> action);

} // namespace orvane
