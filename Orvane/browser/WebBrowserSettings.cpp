/*
 * Reads the stored web pane choices once, in the constructor, and sends each later change through
 * assign, which updates the field, stores it and may post a notification. The setters differ just
 * in the field, key and notification they pass. Reading and writing have to agree on the stored
 * form: enums travel as raw text, flags as booleans and the homepage address as plain text.
 */
#include "browser/WebBrowserSettings.h"

#include "foundation/AppSettings.h"
#include "platform/OrvaneNotificationCenter.h"
#include "platform/OrvaneUserDefaults.h"

#include <glib.h>
#include <type_traits>

namespace orvane {

namespace {

// An unknown text (an older or foreign value) keeps the default and stays stored until changed.
template <typename E> void readChoice(const OrvaneUserDefaults& defaults, const char* key, E& field) {
    // A missing key or a value of another type leaves the field as it was, which during
    // construction means its initial value from the header.
    auto stored = defaults.object(key);
    if (!stored || !stored->is_string()) return;
    if (auto value = fromRaw<E>(stored->get<std::string>())) field = *value;
}

// The key's presence is checked first, so a flag that was never stored keeps its initial value,
// which is true for three of the four flags.
void readFlag(const OrvaneUserDefaults& defaults, const char* key, bool& field) {
    if (defaults.object(key)) field = defaults.boolValue(key);
}

} // namespace

WebBrowserSettings::WebBrowserSettings(OrvaneUserDefaults& defaults) : defaults_(defaults) {
    isLoading_ = true;
    readChoice(defaults_, homepageKey, homepage_);
    // Free text has no set of known values to check against, so any stored string is taken as it
    // is.
    if (auto url = defaults_.object(homepageURLKey); url && url->is_string())
        homepageURL_ = url->get<std::string>();
    readChoice(defaults_, userAgentKey, userAgent_);
    readChoice(defaults_, appearanceKey, appearance_);
    readFlag(defaults_, contentBlockerEnabledKey, contentBlockerEnabled_);
    readFlag(defaults_, notificationsEnabledKey, notificationsEnabled_);
    readFlag(defaults_, searchSuggestionsEnabledKey, searchSuggestionsEnabled_);
    readFlag(defaults_, askWhereToSaveDownloadsKey, askWhereToSaveDownloads_);
    readChoice(defaults_, searchEngineKey, searchEngine_);
    isLoading_ = false;
}

// The order matters: announceChange is called while the field still has its old value, and the
// notification goes out last, when a receiver that reads the settings finds the new value. A null
// notification means none is posted.
template <typename T>
void WebBrowserSettings::assign(T& field, T value, const char* key, const char* notification) {
    announceChange();
    field = std::move(value);
    // With the flag set, the field changes but nothing is stored or posted.
    if (isLoading_) return;
    if constexpr (std::is_enum_v<T>) {
        // The raw text is what readChoice turns back into the enum with fromRaw on the next start.
        defaults_.set(key, std::string(toRaw(field)));
    } else if constexpr (std::is_same_v<T, std::string>) {
        // Text that is not UTF-8 cannot be written to the defaults file; it stays for this session only.
        if (g_utf8_validate(field.data(), static_cast<gssize>(field.size()), nullptr))
            defaults_.set(key, field);
    } else {
        defaults_.set(key, field);
    }
    if (notification) OrvaneNotificationCenter::shared().post(notification);
}

void WebBrowserSettings::setHomepage(WebBrowserHomepage value) {
    assign(homepage_, value, homepageKey, nullptr);
}
// Text with a zero byte fails the UTF-8 check too. The key then keeps its earlier value, and the
// next start reads that one. An empty address passes and is stored.
void WebBrowserSettings::setHomepageURL(std::string value) {
    assign(homepageURL_, std::move(value), homepageURLKey, nullptr);
}
void WebBrowserSettings::setUserAgent(WebBrowserUserAgent value) {
    assign(userAgent_, value, userAgentKey, AppSettings::webBrowserUserAgentDidChange);
}
void WebBrowserSettings::setAppearance(WebBrowserAppearance value) {
    assign(appearance_, value, appearanceKey, AppSettings::webBrowserAppearanceDidChange);
}
void WebBrowserSettings::setContentBlockerEnabled(bool value) {
    assign(contentBlockerEnabled_, value, contentBlockerEnabledKey,
           AppSettings::webBrowserContentBlockerDidChange);
}
void WebBrowserSettings::setSearchEngine(WebBrowserSearchEngine value) {
    assign(searchEngine_, value, searchEngineKey, nullptr);
}
void WebBrowserSettings::setSearchSuggestionsEnabled(bool value) {
    assign(searchSuggestionsEnabled_, value, searchSuggestionsEnabledKey, nullptr);
}
void WebBrowserSettings::setAskWhereToSaveDownloads(bool value) {
    assign(askWhereToSaveDownloads_, value, askWhereToSaveDownloadsKey, nullptr);
}
void WebBrowserSettings::setNotificationsEnabled(bool value) {
    assign(notificationsEnabled_, value, notificationsEnabledKey,
           AppSettings::webBrowserNotificationsDidChange);
}

} // namespace orvane
