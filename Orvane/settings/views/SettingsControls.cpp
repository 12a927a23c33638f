/*
 * Implements the richer settings controls: a shortcut recorder, a colour editor, a tag field and
 * theme cards. The first three take a getter and a setter and register a refresher with the
 * binder, so they follow the model whoever changes it. Typed input is checked by a helper such as
 * ShortcutRecorder::judge or ColorText::accepted before it reaches the setter. Theme cards stay
 * outside the binder: they draw from copies of a theme's colours and report a click through a
 * callback.
 */
#include "settings/views/SettingsControls.h"

#include "settings/SettingsEditing.h"
#include "workspace/Color.h"

namespace orvane {

// Shortcut recorder

ShortcutRecorderField::ShortcutRecorderField(SettingsBinder& binder, std::function<OrvaneKeyCombo()> get,
                                             std::function<void(const OrvaneKeyCombo&)> set)
    : get_(std::move(get)), set_(std::move(set)) {
    add_css_class("settings-shortcut-pill");
    set_size_request(96, -1);
    setAccessibleLabel(*this, "Shortcut");
    signal_clicked().connect([this] {
        // A second click ends recording. The test on monitor_ keeps another key controller from
        // being installed while one is still in place.
        if (recording_)
            stop();
        else if (!monitor_)
            start();
    });
    // Leaving the window while recording ends it.
    signal_unmap().connect([this] { stop(); });
    // A model change during recording also lands in showState(), which keeps the prompt because
    // its text depends on recording_ first.
    binder.add([this] { showState(); });
}

ShortcutRecorderField::~ShortcutRecorderField() {
    // The controller sits on the window, not on this button, so it would stay there after the
    // button is gone.
    if (monitor_ && monitoredWindow_) monitoredWindow_->remove_controller(monitor_);
}

void ShortcutRecorderField::start() {
    auto* root = dynamic_cast<Gtk::Widget*>(get_root());
    // Without a root there is nothing to listen on, so the field stays in its normal state.
    if (!root) return;
    recording_ = true;
    rejected_ = false;
    monitor_ = Gtk::EventControllerKey::create();
    // Capture phase on the window: every key reaches the recorder first and goes no further, so
    // no shortcut fires while recording.
    monitor_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The false connects onKey ahead of the default handler, so its return value can stop the key.
    monitor_->signal_key_pressed().connect(sigc::mem_fun(*this, &ShortcutRecorderField::onKey), false);
    root->add_controller(monitor_);
    monitoredWindow_ = root;
    showState();
}

// Returns the field to rest from any state. It also runs on unmap when nothing is being recorded,
// hence the test before removing the controller.
void ShortcutRecorderField::stop() {
    if (monitor_ && monitoredWindow_) monitoredWindow_->remove_controller(monitor_);
    monitor_.reset();
    monitoredWindow_ = nullptr;
    recording_ = rejected_ = false;
    showState();
}

// Translates the key event into a ShortcutKeyPress, lets judge() decide and acts on the outcome.
// Only a captured shortcut reaches set_; a cancelled one leaves the stored value alone.
bool ShortcutRecorderField::onKey(guint keyval, guint, Gdk::ModifierType state) {
    auto has = [&](Gdk::ModifierType m) { return (state & m) == m; };
    ShortcutKeyPress press;
    // Ctrl+Shift+A arrives with the keyval of "A". It is lowered to "a", so press.character
    // becomes 97 and Shift is carried by press.shift alone. A key without a character, such as F5,
    // gives 0.
    press.keyval = gdk_keyval_to_lower(keyval);
    press.character = gdk_keyval_to_unicode(press.keyval);
    press.control = has(Gdk::ModifierType::CONTROL_MASK);
    press.alt = has(Gdk::ModifierType::ALT_MASK);
    press.shift = has(Gdk::ModifierType::SHIFT_MASK);
    press.super = has(Gdk::ModifierType::SUPER_MASK);
    press.capsLock = has(Gdk::ModifierType::LOCK_MASK);
    auto result = ShortcutRecorder::judge(press);
    switch (result.outcome) {
    case ShortcutOutcome::ignored:
        break;
    case ShortcutOutcome::cancelled:
        stop();
        break;
    case ShortcutOutcome::rejected:
        // Recording goes on so that another combination can be tried; the flag stays set until
        // stop() or a new start().
        rejected_ = true;
        showState();
        break;
    case ShortcutOutcome::captured:
        // Stored before stop(), whose showState() reads get_() and would otherwise show the old
        // shortcut.
        set_(result.combo);
        stop();
        break;
    }
    // Ignored and rejected keys are swallowed as well, so they do not act on the window behind the
    // recorder.
    return true;
}

void ShortcutRecorderField::showState() {
    std::string text =
        recording_ ? (rejected_ ? "Add a modifier" : "Type a shortcut") : ShortcutRecorder::label(get_());
    set_label(text);
    // Both classes are cleared first because the previous state is not known here; at most one is
    // then put back.
    remove_css_class("recording");
    remove_css_class("rejected");
    if (recording_) add_css_class(rejected_ ? "rejected" : "recording");
    set_tooltip_text(recording_ ? "Press the keys you want, or Escape to leave it as it was"
                                : "Click to record a new shortcut");
}

// Colour editor

namespace {
// Gives the swatch and the chooser a colour to work with in every case: text that does not parse,
// or a colour marked isLabel, becomes mid grey. The stored text is not changed.
Color colorOf(const std::string& hex) {
    auto c = Color::fromHex(hex);
    if (!c || c->isLabel) return Color::rgb(0.5, 0.5, 0.5);
    return *c;
}
} // namespace

ColorEditor::ColorEditor(SettingsBinder& binder, const std::string& label, std::function<std::string()> get,
                         std::function<void(const std::string&)> set, bool swatchOnly)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, swatchOnly ? 6 : 10), binder_(binder), label_(label),
      get_(std::move(get)), set_(std::move(set)) {
    add_css_class("settings-color-editor");
    swatchArea_.set_content_width(swatchOnly ? 22 : 28);
    swatchArea_.set_content_height(swatchOnly ? 22 : 28);
    swatchArea_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        // The colour is read at each draw, so queue_draw() is all it takes to show a new value.
        auto c = colorOf(get_());
        cr->rectangle(0, 0, w, h);
        cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
        // Keeps the rectangle as the current path, so the stroke below outlines the same shape.
        cr->fill_preserve();
        cr->set_source_rgba(0.5, 0.5, 0.5, 0.6);
        cr->set_line_width(1);
        cr->stroke();
    });
    swatch_.set_child(swatchArea_);
    swatch_.add_css_class("flat");
    swatch_.add_css_class("settings-color-well");
    setAccessibleLabel(swatch_, label + " colour");
    swatch_.signal_clicked().connect([this] { openChooser(); });
    append(swatch_);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    column->append(*makeSettingsLabel(label, swatchOnly ? "settings-ansi-label" : "settings-color-label"));
    // The swatch-only form has no text field, so code shared by both forms must test entry_ before
    // using it.
    if (!swatchOnly) {
        entry_ = Gtk::make_managed<Gtk::Entry>();
        entry_->add_css_class("settings-color-text");
        entry_->set_max_width_chars(10);
        entry_->set_width_chars(10);
        setAccessibleLabel(*entry_, label + " hex");
        entry_->signal_changed().connect([this] {
            binder_.write([this] {
                std::string typed = entry_->get_text();
                auto accepted = ColorText::accepted(typed);
                // Half-typed text is marked as an error and goes no further, leaving the last
                // accepted colour in the model.
                if (!accepted) {
                    entry_->add_css_class("error");
                    return;
                }
                entry_->remove_css_class("error");
                // Text that reads as the stored colour is not written again, which spares the
                // model a change without effect.
                if (*accepted != get_()) set_(*accepted);
                swatchArea_.queue_draw();
            });
        });
        column->append(*entry_);
    }
    append(*column);
    binder.add([this] {
        swatchArea_.queue_draw();
        if (!entry_) return;
        // The field keeps what is being typed until it reads as a colour.
        auto current = get_();
        auto typed = ColorText::accepted(entry_->get_text());
        // Both sides are compared in the form accepted() returns, so a field that already reads as
        // the stored colour keeps its spelling. Stored text that is not accepted is compared as it
        // is.
        if (!typed || *typed != ColorText::accepted(current).value_or(current)) {
            // Reached when the field is unreadable or shows another colour. A non-empty field
            // marked as an error is still being typed and is left alone; otherwise the stored text
            // replaces it.
            if (!entry_->has_css_class("error") || entry_->get_text().empty()) entry_->set_text(current);
        }
    });
}

void ColorEditor::openChooser() {
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    // Outside a window the dialog simply opens without a parent. It is not managed, so the
    // response handler below has to delete it.
    auto* dialog =
        window ? new Gtk::ColorChooserDialog(label_, *window) : new Gtk::ColorChooserDialog(label_);
    dialog->set_modal(true);
    dialog->set_use_alpha(false);
    auto c = colorOf(get_());
    Gdk::RGBA rgba;
    // Alpha is fixed at 1 because the dialog offers no control for it.
    rgba.set_rgba(c.red, c.green, c.blue, 1.0);
    dialog->set_rgba(rgba);
    dialog->signal_response().connect([this, dialog](int response) {
        // Any other response, such as cancelling, writes nothing but still closes and frees the
        // dialog.
        if (response == Gtk::ResponseType::OK) {
            auto picked = dialog->get_rgba();
            // Every picked colour is written as its own opaque hex text.
            set_(ColorText::fromRGB(picked.get_red(), picked.get_green(), picked.get_blue()));
            swatchArea_.queue_draw();
        }
        dialog->hide();
        // Deleting is left to an idle call because the dialog is still emitting its response
        // signal at this point.
        Glib::signal_idle().connect_once([dialog] { delete dialog; });
    });
    dialog->show();
}

// Tag field

SettingsTagField::SettingsTagField(SettingsBinder& binder, std::string placeholder,
                                   std::function<std::vector<std::string>()> get,
                                   std::function<void(std::vector<std::string>)> set,
                                   std::function<std::optional<std::string>(const std::string&)> normalise)
    : get_(std::move(get)), set_(std::move(set)), normalise_(std::move(normalise)),
      placeholder_(std::move(placeholder)) {
    add_css_class("settings-tag-field");
    set_selection_mode(Gtk::SelectionMode::NONE);
    set_column_spacing(6);
    set_row_spacing(6);
    set_max_children_per_line(30);
    binder.add([this] {
        auto tags = get_();
        // Rebuilding replaces the entry and would lose text being typed, so it happens only when
        // the tags differ. built_ forces the first build: an empty list equals the empty shown_,
        // and the entry would otherwise not be created.
        if (!built_ || tags != shown_) rebuild(tags);
    });
}

void SettingsTagField::rebuild(const std::vector<std::string>& tags) {
    built_ = true;
    shown_ = tags;
    // Removing the first child moves the others up, so index 0 is asked for again until nothing is
    // left.
    while (auto* child = get_child_at_index(0))
        remove(*child);
    for (const auto& word : tags) {
        auto* chip = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        chip->add_css_class("settings-tag-chip");
        chip->append(*Gtk::make_managed<Gtk::Label>(word));
        auto* remove = Gtk::make_managed<Gtk::Button>();
        remove->set_icon_name("window-close-symbolic");
        remove->add_css_class("flat");
        remove->set_tooltip_text("Remove " + word);
        setAccessibleLabel(*remove, "Remove " + word);
        remove->signal_clicked().connect([this, word] {
            // The list is read anew at the click, as it may have changed since the chip was made.
            // The chip is not removed here: the model's change brings the refresher, and with it
            // rebuild().
            auto list = get_();
            if (SettingsTagList::remove(list, word)) set_(list);
        });
        chip->append(*remove);
        append(*chip);
    }
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_placeholder_text(placeholder_);
    entry->set_width_chars(10);
    entry->add_css_class("settings-tag-entry");
    setAccessibleLabel(*entry, placeholder_);
    entry->signal_activate().connect([this, entry] {
        auto list = get_();
        // commit() edits the local list and tells whether it changed. The entry is cleared either
        // way, but the setter runs only for a real change.
        bool changed = SettingsTagList::commit(list, entry->get_text(), normalise_);
        entry->set_text("");
        if (changed) set_(list);
    });
    append(*entry);
}

// Swatches and cards

Gtk::DrawingArea* makeSwatchStrip(std::vector<Color> colors, int height) {
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_content_height(height);
    area->set_hexpand(true);
    area->set_draw_func([colors](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        // An empty list leaves the area unpainted and keeps the width from being divided by zero.
        if (colors.empty()) return;
        double each = static_cast<double>(w) / static_cast<double>(colors.size());
        for (std::size_t i = 0; i < colors.size(); ++i) {
            const auto& c = colors[i];
            // Each band is half a pixel wider than its share, so neighbours overlap and no seam
            // shows at fractional edges. With 8 colours on a width of 100, the second band starts
            // at 12.5 and is 13 wide.
            cr->rectangle(each * static_cast<double>(i), 0, each + 0.5, h);
            cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
            cr->fill();
        }
    });
    return area;
}

namespace {
Gtk::Widget* codeSample(const ThemeInfo& theme) {
    auto colorAt = [&](std::size_t i) {
        // The bound comes from previewColors but the colour from parsedPreviewColors, so the two
        // lists must match entry for entry. A theme with too few colours gets a fixed fallback.
        if (i >= theme.previewColors.size()) return Color::fromHex("#abb2bf").value();
        return theme.parsedPreviewColors[i];
    };
    auto bg = theme.previewColors.empty() ? Color::fromHex("#282c34").value() : theme.parsedPreviewColors[0];
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    box->add_css_class("settings-code-sample");
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_content_height(44);
    area->set_hexpand(true);
    // Entry 0 is the background, 1 the comment, 2 "func" and 4 "let x"; entry 3 is not used. A
    // theme with three colours therefore shows "let x" in the fallback colour.
    std::vector<std::pair<std::string, Color>> lines = {
        {"func", colorAt(2)}, {"let x", colorAt(4)}, {"// comment", colorAt(1)}};
    // Drawing happens later, when the theme reference may no longer be valid, so the colours are
    // captured by value.
    area->set_draw_func([bg, lines](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        cr->rectangle(0, 0, w, h);
        cr->set_source_rgba(bg.red, bg.green, bg.blue, 1);
        cr->fill();
        cr->select_font_face("monospace", Cairo::ToyFontFace::Slant::NORMAL,
                             Cairo::ToyFontFace::Weight::NORMAL);
        cr->set_font_size(9);
        // Text baselines fall at 13, 25 and 37, which fits three lines into the height of 44.
        double y = 13;
        for (const auto& [text, c] : lines) {
            cr->move_to(8, y);
            cr->set_source_rgba(c.red, c.green, c.blue, 1);
            cr->show_text(text);
            y += 12;
        }
    });
    box->append(*area);
    return box;
}
} // namespace

// The preview flag picks the sample lines of code; without it the card shows the theme's colours
// as a plain strip. The button is managed, and the action runs on each click.
Gtk::Button* makeThemeCard(const ThemeInfo& theme, bool preview, std::function<void()> action) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("settings-theme-card");
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    if (preview)
        column->append(*codeSample(theme));
    else
        column->append(*makeSwatchStrip(theme.parsedPreviewColors, 40));
    auto* name = Gtk::make_managed<Gtk::Label>(theme.name);
    name->set_ellipsize(Pango::EllipsizeMode::END);
    name->set_max_width_chars(18);
    name->add_css_class("settings-theme-name");
    column->append(*name);
    button->set_child(*column);
    button->set_size_request(150, -1);
    setAccessibleLabel(*button, theme.name);
    button->signal_clicked().connect(std::move(action));
    return button;
}

} // namespace orvane
