#pragma once

#include "OrvaneUUID.h"

#include <string>

namespace orvane {

struct WebBrowserProfile {
    UUID id;
    std::string name;
    std::string emoji;
    bool isDefault = false;

    // The fixed identity of private browsing.
    static const UUID& privateProfileID();
    static const WebBrowserProfile& privateProfile();
    // The fixed identity of the built-in default profile.
    static const UUID& defaultProfileID();
    // The profiles on this computer: the default and private ones; there is no other store yet.
    static bool exists(const UUID& id);
};

} // namespace orvane
