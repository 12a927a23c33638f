#pragma once

#include "platform/ui/OrvaneGtk.h"
#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

namespace orvane {

class AppSettings;


// Keeps a pane's controls in step with the settings model: every refresher runs once when added
// and again after each change of the model, whoever made it. While refreshers run, control
// signals are ignored, so showing a value never writes it back.
class SettingsBinder {
public:
    explicit SettingsBinder(AppSettings& settings);
    ~SettingsBinder();
    SettingsBinder(const SettingsBinder&) = delete;
    SettingsBinder& operator=(const SettingsBinder&) = delete;

    void add(std::function<void()> refresh);
    // Runs fn unless a refresh is under way (a control signal caused by showing a value).
    void write(const std::function<void()>& fn);
    void refreshAll();
    // Runs fn with control signals ignored (a control's choices being replaced).
    void quietly(const std::function<void()>& fn);
    bool isRefreshing() const { return refreshing_; }

private:
    AppSettings& settings_;
    std::uint64_t token_ = 0;
    std::vector<std::function<void()>> refreshers_;
    bool refreshing_ = false;
    sigc::connection pending_;
};

// The header at the top of a pane: title and, when not empty, subtitle.
Gtk::Widget* makeSettingsPageHeader(const std::string& title, const std::string& subtitle);

// A titled box of rows separated by hairlines; a hidden row leaves neither gap nor stray line.
class SettingsSectionBox : public Gtk::Box {
public:
    SettingsSectionBox(const std::string& title, const std::string& footnote = {});
    void addRow(Gtk::Widget* row);
    // Shows the hairlines between visible rows only; call after changing a row's visibility.
    void updateSeparators();

private:
    Gtk::Box rows_{Gtk::Orientation::VERTICAL};
    std::vector<std::pair<Gtk::Separator*, Gtk::Widget*>> entries_;
};

// A row: title and description at the left, the control at the right. descriptionLabel, when
// given, receives the description's label for rows whose text follows a state.
Gtk::Widget* makeSettingsRow(const std::string& title, const std::string& description, Gtk::Widget* control,
                             Gtk::Label** descriptionLabel = nullptr);

// A switch row bound to a boolean of the model.
Gtk::Widget* makeSettingsToggleRow(SettingsBinder& binder, const std::string& title,
                                   const std::string& description, std::function<bool()> get,
                                   std::function<void(bool)> set);

// A picker of labelled choices bound to the index of the current value (none selected when the
// index is out of range).
Gtk::DropDown* makeSettingsPicker(SettingsBinder& binder, const std::string& accessibleName,
                                  const std::vector<std::string>& labels, int width,
                                  std::function<int()> getIndex, std::function<void(int)> setIndex);

// A small caption-styled label.
Gtk::Label* makeSettingsLabel(const std::string& text, const char* cssClass);

} // namespace orvane
