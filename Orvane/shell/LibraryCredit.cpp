/*
 * Reads the list of third-party libraries from a JSON resource and gives each entry a licence
 * badge and text. The free-form licence string is sorted into a small set of types, and both texts
 * are chosen from that type. The type is worked out anew on each call, so it follows any change to
 * the license field. Loading is all or nothing: callers get the whole list or an empty one, with
 * no error to handle.
 */
#include "shell/LibraryCredit.h"
#include "platform/OrvaneResources.h"

#include "AtomicFileWriter.h"
#include "JSONValue.h"

#include <cctype>

namespace orvane {
namespace {
std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

// The first three types need the whole string to match, ignoring case, while the font licence is
// found anywhere in it. So "Apache2" gives apache and "SIL OFL 1.1" gives silOpenFont, but
// "BSD-3-Clause" gives other.
LibraryCredit::LicenseType LibraryCredit::licenseType() const {
    auto l = lower(license);
    if (l == "mit") return LicenseType::mit;
    if (l == "apache 2.0" || l == "apache2" || l == "apache") return LicenseType::apache;
    if (l == "bsd") return LicenseType::bsd;
    if (l.find("sil") != std::string::npos || l.find("open font") != std::string::npos)
        return LicenseType::silOpenFont;
    return LicenseType::other;
}

std::string LibraryCredit::badgeText() const {
    switch (licenseType()) {
    case LicenseType::mit:
        return "MIT License";
    case LicenseType::apache:
        return "Apache License 2.0";
    case LicenseType::bsd:
        return "BSD License";
    case LicenseType::silOpenFont:
        return "SIL Open Font License 1.1";
    case LicenseType::other:
        // An unrecognised licence is shown exactly as the file spells it, so "BSD-3-Clause" still
        // gets a meaningful badge.
        return license;
    }
    return license;
}

std::string LibraryCredit::licenseText() const {
    switch (licenseType()) {
    case LicenseType::mit:
        return "Permission is hereby granted, free of charge, to any person obtaining a copy of this "
               "software and "
               "associated documentation files (the \"Software\"), to deal in the Software without "
               "restriction, "
               "including without limitation the rights to use, copy, modify, merge, publish, distribute, "
               "sublicense, and/or sell copies of the Software, and to permit persons to whom the Software "
               "is "
               "furnished to do so, subject to the following conditions:\n\nThe above copyright notice and "
               "this "
               "permission notice shall be included in all copies or substantial portions of the "
               "Software.\n\nTHE "
               "SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED.";
    case LicenseType::apache:
        return "Licensed under the Apache License, Version 2.0 (the \"License\"); you may not use this file "
               "except "
               "in compliance with the License. You may obtain a copy of the License at\n\n"
               "    http://www.apache.org/licenses/LICENSE-2.0\n\nUnless required by applicable law or "
               "agreed to in "
               "writing, software distributed under the License is distributed on an \"AS IS\" BASIS, "
               "WITHOUT "
               "WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.";
    case LicenseType::bsd:
        return "Redistribution and use in source and binary forms, with or without modification, are "
               "permitted "
               "provided that the copyright notice and this permission notice are retained.";
    case LicenseType::silOpenFont:
        return "This Font Software is licensed under the SIL Open Font License, Version 1.1. It may be used, "
               "studied, modified and redistributed freely, bundled with software, provided that it is not "
               "sold "
               "by itself; see https://openfontlicense.org.";
    case LicenseType::other:
        // Empty means that no text is held for this licence; the badge still names it.
        return {};
    }
    return {};
}

// An empty result can mean bad input or a valid empty array; the two look the same to the caller.
std::vector<LibraryCredit> LibraryCredit::decode(const std::string& text) {
    try {
        auto json = JSONValue::parse(text);
        if (!json.is_array()) return {};
        std::vector<LibraryCredit> out;
        for (const auto& e : json) {
            // One bad element discards the entries already collected, so a partial list is never
            // returned.
            if (!e.is_object()) return {};
            for (const char* key : {"name", "version", "copyright", "license", "url"})
                if (!e.contains(key) || !e[key].is_string()) return {};
            // The order must match the declaration of the five members, since they are filled by
            // position. The check above ensures that each value is present and a string.
            out.push_back({e["name"], e["version"], e["copyright"], e["license"], e["url"]});
        }
        return out;
    } catch (const std::exception&) {
        // Text that does not parse ends here, so the exception does not reach the caller.
        return {};
    }
}

std::vector<LibraryCredit> LibraryCredit::load(const std::filesystem::path& file) {
    auto text = readWholeFile(file);
    // A file that cannot be read gives no text and so the same empty list as bad JSON.
    return text ? decode(*text) : std::vector<LibraryCredit>{};
}

std::filesystem::path LibraryCredit::bundledFile() {
    return resourcesDirectory() / "acknowledgements.json";
}

} // namespace orvane
