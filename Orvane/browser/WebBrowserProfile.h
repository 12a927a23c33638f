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
};

} // namespace orvane
