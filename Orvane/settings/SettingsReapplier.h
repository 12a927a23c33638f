#pragma once

#include <string>

namespace orvane {

class AppSettings;
class OrvaneConfigFile;

// Takes a configuration key changed from outside (the socket's "config.set") back into the
// settings model, so open views and the terminals follow. Main thread.
class SettingsReapplier {
public:
    // True when the key belongs to the settings model and was read again.
    static bool reapply(const std::string& key, OrvaneConfigFile& file, AppSettings& settings);
};

// Hooks the settings area into the running application: the theme catalogue answers the settings
// model's terminal presets and the socket's preview themes, and changes made over the socket are
// taken back into the model. Call once at start-up, before the settings model is first used.
void installSettingsServices();

} // namespace orvane
