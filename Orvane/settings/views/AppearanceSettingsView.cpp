/*
 * Builds the settings pane for the light or dark mode, the sidebar color textures and the file
 * icon packs. The constructor lays out the widgets once and registers callbacks with binder that
 * bring stored values into them; clicks go the other way and write to the settings object s. The
 * pack list is redrawn as a whole: rebuildPacks compares a key of what it last drew with the
 * current state and stops if they match. Installing and removing go through dialogs that answer
 * later, so their handlers check a shared flag for whether the pane still exists before they use
 * it.
 */
#include "settings/views/SettingsPaneSupport.h"

#include "editor/FileIconPackManager.h"
#include "platform/ui/OrvaneGtk.h"
#include "platform/ui/SystemAppearance.h"
#include "shell/AppearanceManager.h"

namespace orvane {

namespace {

// Child widgets are managed, so the container they are added to frees them. The raw pointers in
// the lambdas and in packList_ own nothing.
class AppearanceSettingsView : public SettingsPane {
public:
    AppearanceSettingsView() : SettingsPane("Appearance", "Customize how Orvane looks") {
        auto* theme = section("App theme");
        auto* cards = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
        cards->add_css_class("settings-inset");
        struct Mode {
            AppAppearanceMode mode;
            const char* title;
            const char* symbol;
        };
        for (auto m : {Mode{AppAppearanceMode::system, "System", "circle.lefthalf.filled"},
                       Mode{AppAppearanceMode::light, "Light", "sun.max.fill"},
                       Mode{AppAppearanceMode::dark, "Dark", "moon.fill"}}) {
            auto* card = Gtk::make_managed<Gtk::Button>();
            card->add_css_class("settings-mode-card");
            auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
            auto* preview = Gtk::make_managed<Gtk::DrawingArea>();
            preview->set_content_width(100);
            preview->set_content_height(70);
            // A copy of the mode, because m ends with its loop pass while the draw, click and
            // binder lambdas run later.
            auto mode = m.mode;
            // Draws a background with three bars on it. The colors are worked out at each draw, so
            // a redraw is enough to bring the System card up to date. At the requested 100 by 70
            // the bars are 100 - 24 = 76 wide and start at y = 12, 24 and 36; each is 8 high,
            // which leaves gaps of 4.
            preview->set_draw_func([mode](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
                bool dark = mode == AppAppearanceMode::dark ||
                            (mode == AppAppearanceMode::system && SystemAppearance::shared().prefersDark());
                cr->rectangle(0, 0, w, h);
                if (dark)
                    cr->set_source_rgb(0.10, 0.10, 0.12);
                else
                    cr->set_source_rgb(1, 1, 1);
                cr->fill();
                double alphas[] = {0.30, 0.20, 0.15};
                for (int i = 0; i < 3; ++i) {
                    cr->rectangle(12, 12 + i * 12, w - 24, 8);
                    // White bars on the dark background, black ones on the light. The falling
                    // alpha makes each bar fainter than the one above it.
                    double v = dark ? 1 : 0;
                    cr->set_source_rgba(v, v, v, alphas[i]);
                    cr->fill();
                }
            });
            column->append(*preview);
            if (mode == AppAppearanceMode::system) {
                // The System card shows the desktop's scheme as it is now, also when it switches.
                auto token = SystemAppearance::shared().addObserver([preview](bool) { preview->queue_draw(); });
                // The observer holds a bare pointer to preview and is registered with a shared
                // object, so it has to go when the preview is destroyed. Otherwise the next scheme
                // change would call queue_draw on a dead widget.
                preview->signal_destroy().connect([token] { SystemAppearance::shared().removeObserver(token); });
            }
            auto* caption = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
            caption->set_halign(Gtk::Align::CENTER);
            caption->append(*makeSymbolImage(m.symbol, 12));
            caption->append(*Gtk::make_managed<Gtk::Label>(m.title));
            column->append(*caption);
            card->set_child(*column);
            setAccessibleLabel(*card, m.title);
            card->signal_clicked().connect([this, mode] {
                // The new mode is stored before applyAppearance runs, as that call is not handed
                // the mode.
                s.setAppearanceMode(mode);
                AppearanceManager::shared().applyAppearance();
            });
            // The highlight comes from the stored mode, not from the click itself. The three cards
            // have different modes, so at most one of them matches and the others must have the
            // class taken off.
            binder.add([this, card, mode] {
                if (s.appearanceMode() == mode)
                    card->add_css_class("selected");
                else
                    card->remove_css_class("selected");
            });
            cards->append(*card);
        }
        theme->addRow(cards);

        auto* patterns = section("Color patterns");
        patterns->addRow(toggle(
            "Patterns on group colors",
            "Each sidebar group color also gets a faint texture of its own (lines, dots, a "
            "grid), so two groups can be told apart without telling their colors apart.",
            [this] { return s.groupColorPatterns(); }, [this](bool v) { s.setGroupColorPatterns(v); }));
        patterns->addRow(toggle(
            "Patterns on space colors", "The same textures on the spaces at the top of the sidebar.",
            [this] { return s.spaceColorPatterns(); }, [this](bool v) { s.setSpaceColorPatterns(v); }));

        auto* icons = section("File icons");
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        column->add_css_class("settings-inset");
        // A box of its own, so rebuildPacks can empty it without touching the install and browse
        // links below.
        packList_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        column->append(*packList_);
        auto* install = linkButton("plus", "Install from file…");
        install->set_halign(Gtk::Align::START);
        install->signal_clicked().connect([this] { chooseAndInstall(); });
        column->append(*install);
        auto* browse = Gtk::make_managed<Gtk::LinkButton>("https://orvane.dev/repository/icon-packs",
                                                          "Browse icon packs on orvane.dev");
        browse->set_halign(Gtk::Align::START);
        column->append(*browse);
        icons->addRow(column);
        // The constructor adds no pack rows itself; they come from rebuildPacks through this
        // callback.
        binder.add([this] { rebuildPacks(); });

        auto* note = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        note->add_css_class("settings-note");
        note->append(*makeSymbolImage("info.circle.fill", 16));
        auto* text =
            makeSettingsLabel("Terminal and Preview themes are independent of the app appearance. You can "
                              "use a dark terminal with a light app or vice versa.",
                              "settings-row-description");
        text->set_wrap(true);
        note->append(*text);
        append(*note);
    }

private:
    // Redraws the list as one group of radio buttons, the default first. The key has an "id|name"
    // entry for each installed pack and the active id at the end, so two packs give three entries,
    // and adding, removing, renaming or activating a pack changes it. An equal key returns early
    // and leaves the existing buttons alone. Callers that need a redraw in spite of an equal key
    // reset shownPacks_ first.
    void rebuildPacks() {
        auto& manager = FileIconPackManager::shared();
        std::vector<std::string> key;
        for (const auto& p : manager.installedPacks())
            key.push_back(p.id + "|" + p.manifest.name);
        key.push_back(s.activeFileIconPackID().value_or(""));
        if (shownPacks_ && *shownPacks_ == key) return;
        shownPacks_ = key;
        while (auto* child = packList_->get_first_child())
            packList_->remove(*child);
        // The first button made becomes the group that the later ones join, which makes them
        // exclude each other. The lambda below holds this local by reference, which works because
        // it is called only within this method.
        Gtk::CheckButton* group = nullptr;
        auto option = [this, &group](const std::string& name, std::optional<std::string> id) {
            auto* b = Gtk::make_managed<Gtk::CheckButton>(name);
            setAccessibleLabel(*b, name);
            if (group)
                b->set_group(*group);
            else
                group = b;
            // The state is set before the toggled handler is connected, so this button's own
            // handler does not write the value straight back. An unset id equals nullopt, which
            // selects the default entry.
            binder.quietly([&] { b->set_active(s.activeFileIconPackID() == id); });
            b->signal_toggled().connect([this, b, id] {
                binder.write([&] {
                    // Switching fires toggled on two buttons, the one going off and the one coming
                    // on. Only the active one may write, or the old id could replace the new one.
                    if (b->get_active()) s.setActiveFileIconPackID(id);
                });
            });
            return b;
        };
        packList_->append(*option("System (default)", std::nullopt));
        for (const auto& pack : manager.installedPacks()) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            row->append(*option(pack.manifest.name, pack.id));
            if (const auto& rec = pack.manifest.recommendedAppearance) {
                row->append(*makeSettingsLabel(*rec == "dark" ? "Dark" : "Light", "settings-badge"));
                row->append(*makeSettingsLabel("Best with " + *rec + " theme", "settings-caption"));
            }
            auto* gap = Gtk::make_managed<Gtk::Box>();
            gap->set_hexpand(true);
            row->append(*gap);
            auto* trash = Gtk::make_managed<Gtk::Button>();
            trash->set_icon_name("user-trash-symbolic");
            trash->add_css_class("flat");
            trash->set_tooltip_text("Remove " + pack.manifest.name);
            setAccessibleLabel(*trash, "Remove " + pack.manifest.name);
            // id and name are copied, since the loop's pack reference is gone by the time the
            // button is clicked.
            trash->signal_clicked().connect(
                [this, id = pack.id, name = pack.manifest.name] { confirmRemove(id, name); });
            row->append(*trash);
            packList_->append(*row);
        }
    }

    // Shows a message and returns at once, without waiting for the answer. No parent widget owns
    // the dialog, so it has to free itself: the response hides it and leaves the delete to an idle
    // callback, because the dialog is still emitting its signal at that moment. The other dialogs
    // here end the same way.
    void alert(const std::string& message, const std::string& detail) {
        auto* dialog = new Gtk::MessageDialog(*transientRoot(*this), message, false,
                                              Gtk::MessageType::WARNING, Gtk::ButtonsType::OK, true);
        dialog->set_title(message);
        dialog->set_secondary_text(detail);
        dialog->signal_response().connect([dialog](int) {
            dialog->hide();
            Glib::signal_idle().connect_once([dialog] { delete dialog; });
        });
        dialog->present();
    }

    // Asks first; the removal happens in the response handler, after this method has returned. The
    // handler therefore keeps its own copy of id.
    void confirmRemove(const std::string& id, const std::string& name) {
        auto* dialog = new Gtk::MessageDialog(*transientRoot(*this), "Remove \"" + name + "\"?", false,
                                              Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
        dialog->set_title("Remove Icon Pack");
        dialog->set_secondary_text("The icon pack will be deleted from this computer.");
        dialog->add_button("Remove", Gtk::ResponseType::OK)->add_css_class("destructive-action");
        dialog->add_button("Cancel", Gtk::ResponseType::CANCEL);
        // The answer may come after the pane is destroyed. Both lambdas share this flag, and the
        // response handler reads it before it uses this.
        auto alive = std::make_shared<bool>(true);
        signal_destroy().connect([alive] { *alive = false; });
        dialog->signal_response().connect([this, alive, dialog, id](int r) {
            dialog->hide();
            Glib::signal_idle().connect_once([dialog] { delete dialog; });
            if (!*alive || r != Gtk::ResponseType::OK) return;
            auto& manager = FileIconPackManager::shared();
            // Set just for the call to remove and cleared right after, so that no lambda with a
            // pointer to this pane stays behind in the shared manager. If the removed pack was the
            // active one, the choice falls back to the default.
            manager.didRemove = [this](const std::string& removed) {
                if (s.activeFileIconPackID() == removed) s.setActiveFileIconPackID(std::nullopt);
            };
            auto result = manager.remove(id);
            manager.didRemove = nullptr;
            // Forces a redraw even when the key is unchanged, as it can be after a failed removal.
            shownPacks_.reset();
            rebuildPacks();
            // A pack that could not be deleted says so instead of staying silently.
            if (!result) alert("The icon pack could not be removed", result.error().message);
        });
        dialog->present();
    }

    // Installs the chosen folder as a pack and makes it the active one. A failed install shows the
    // error and returns before the active pack or the drawn list is touched.
    void chooseAndInstall() {
        auto* chooser = new Gtk::FileChooserDialog(*transientRoot(*this), "Select an icon pack folder",
                                                   Gtk::FileChooser::Action::SELECT_FOLDER, true);
        chooser->add_button("Cancel", Gtk::ResponseType::CANCEL);
        chooser->add_button("Install", Gtk::ResponseType::ACCEPT);
        auto alive = std::make_shared<bool>(true);
        signal_destroy().connect([alive] { *alive = false; });
        chooser->signal_response().connect([this, alive, chooser](int r) {
            // Read while the chooser still exists; it is null when nothing was picked, which the
            // check below treats like a cancel.
            auto file = chooser->get_file();
            chooser->hide();
            Glib::signal_idle().connect_once([chooser] { delete chooser; });
            if (!*alive || r != Gtk::ResponseType::ACCEPT || !file) return;
            auto result = FileIconPackManager::shared().install(file->get_path());
            if (!result) return alert("Installation Failed", result.error().message);
            s.setActiveFileIconPackID(result->id);
            // The key holds just ids and names, so a changed pack installed again under the same
            // id and name would look like no change without this reset.
            shownPacks_.reset();
            rebuildPacks();
        });
        chooser->present();
    }

    Gtk::Box* packList_ = nullptr;
    // The key of the last redraw. Empty means that nothing is drawn yet or that a redraw is
    // wanted.
    std::optional<std::vector<std::string>> shownPacks_;
};

} // namespace

// The result is a managed widget, so the container it is added to takes over its lifetime.
Gtk::Widget* makeAppearanceSettingsView() {
    return Gtk::make_managed<AppearanceSettingsView>();
}

} // namespace orvane
