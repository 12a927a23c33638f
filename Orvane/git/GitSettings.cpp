/*
 * Loads three panel choices from the user defaults and writes each back when it is set. The
 * constructor reads stored text straight into the fields without announcing; the setters share one
 * path that announces, changes the field and then saves it as text.
 */
#include "git/GitSettings.h"

#include "platform/OrvaneUserDefaults.h"

namespace orvane {

namespace {

// An unknown text (an older or foreign value) keeps the default and stays in the file until changed.
template <typename E> void readChoice(const OrvaneUserDefaults& defaults, const char* key, E& field) {
    auto stored = defaults.object(key);
    if (!stored || !stored->is_string()) return;
    if (auto value = fromRaw<E>(stored->get<std::string>())) field = *value;
}

} // namespace

GitSettings::GitSettings(OrvaneUserDefaults& defaults) : defaults_(defaults) {
    isLoading_ = true;
    readChoice(defaults_, viewModeKey, viewMode_);
    readChoice(defaults_, diffDisplayModeKey, diffDisplayMode_);
    readChoice(defaults_, diffViewStyleKey, diffViewStyle_);
    isLoading_ = false;
}

template <typename E> void GitSettings::assign(E& field, E value, const char* key) {
    // Comes before the assignment, so code run by this call still reads the old value. Setting an
    // equal value announces and writes too.
    announceChange();
    field = value;
    if (isLoading_) return;
    defaults_.set(key, std::string(toRaw(field)));
}

void GitSettings::setViewMode(GitViewMode value) {
    assign(viewMode_, value, viewModeKey);
}
void GitSettings::setDiffDisplayMode(GitDiffDisplayMode value) {
    assign(diffDisplayMode_, value, diffDisplayModeKey);
}
void GitSettings::setDiffViewStyle(GitDiffViewStyle value) {
    assign(diffViewStyle_, value, diffViewStyleKey);
}

} // namespace orvane
