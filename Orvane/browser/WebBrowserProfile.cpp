/*
 * Defines the fixed profile identities and the private profile's record as function-local statics,
 * built on first use, so they are ready even for code that runs during static initialization.
 */
#include "browser/WebBrowserProfile.h"

namespace orvane {

const UUID& WebBrowserProfile::privateProfileID() {
    // The parse result is dereferenced unchecked, so the literal must stay a well-formed UUID.
    static const UUID id = *UUID::parse("00000000-0000-0000-0000-0000000000FF");
    return id;
}

const WebBrowserProfile& WebBrowserProfile::privateProfile() {
    static const WebBrowserProfile profile{privateProfileID(), "Private", "", false};
    return profile;
}

const UUID& WebBrowserProfile::defaultProfileID() {
    static const UUID id = *UUID::parse("00000000-0000-0000-0000-000000000001");
    return id;
}

bool WebBrowserProfile::exists(const UUID& id) {
    return id == defaultProfileID() || id == privateProfileID();
}

} // namespace orvane
