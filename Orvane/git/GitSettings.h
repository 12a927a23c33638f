#pragma once

#include "foundation/SettingsChangeAnnouncer.h"
#include "foundation/SettingsEnums.h"

namespace orvane {

class OrvaneUserDefaults;

// The git panel's three presentation choices. They live in the user defaults, not in the
// configuration file; every change is written at once. Main thread only.
class GitSettings : public SettingsChangeAnnouncer {
public:
    static constexpr const char* viewModeKey = "orvane.git.viewMode";
    static constexpr const char* diffDisplayModeKey = "orvane.git.diffDisplayMode";
    static constexpr const char* diffViewStyleKey = "orvane.git.diffViewStyle";

    explicit GitSettings(OrvaneUserDefaults& defaults);
    GitSettings(const GitSettings&) = delete;
    GitSettings& operator=(const GitSettings&) = delete;

    GitViewMode viewMode() const { return viewMode_; }
    GitDiffDisplayMode diffDisplayMode() const { return diffDisplayMode_; }
    GitDiffViewStyle diffViewStyle() const { return diffViewStyle_; }
    void setViewMode(GitViewMode value);
    void setDiffDisplayMode(GitDiffDisplayMode value);
    void setDiffViewStyle(GitDiffViewStyle value);

private:
    template <typename E> void assign(E& field, E value, const char* key);

    OrvaneUserDefaults& defaults_;
    bool isLoading_ = false;
    GitViewMode viewMode_ = GitViewMode::flat;
    GitDiffDisplayMode diffDisplayMode_ = GitDiffDisplayMode::popup;
    GitDiffViewStyle diffViewStyle_ = GitDiffViewStyle::split;
};

} // namespace orvane
