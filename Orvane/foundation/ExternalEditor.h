#pragma once

#include "JSONValue.h"

#include <string>
#include <vector>

namespace orvane {

// An editor application the user can open files and folders in. On this platform the
// "bundleIdentifier" is the application's desktop-file identifier ("code.desktop"); the
// ".desktop" suffix may be left off.
struct ExternalEditor {
    std::string name;
    std::string bundleIdentifier;
    bool isCustom = false;
    bool operator==(const ExternalEditor&) const = default;

    static const std::vector<ExternalEditor>& knownEditors();
    // Known editors whose application is installed, in table order; asked anew each time.
    static std::vector<ExternalEditor> installedEditors();

    bool isInstalled() const;
    // Opens the file or folder with this editor; does nothing when the editor is gone.
    void open(const std::string& path) const;
};

void to_json(JSONValue& j, const ExternalEditor& v);
void from_json(const JSONValue& j, ExternalEditor& v);

} // namespace orvane
