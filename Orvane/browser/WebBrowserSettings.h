/*
 * Keeps the web pane choices in memory on top of the user defaults: getters answer from the
 * fields, and setters go through the private assign, which also writes the value under its key.
 * The initial values of the fields are what applies while nothing usable is stored. The defaults
 * are held by reference, so they must outlive this object.
 */
#pragma once

#include "foundation/SettingsChangeAnnouncer.h"
#include "foundation/SettingsEnums.h"

#include <string>

namespace orvane {

// A declaration is enough here, since the class holds just a reference.
class OrvaneUserDefaults;

// The user's choices that shape every web pane. They live in the user defaults, not in the
// configuration file; every assignment is written at once, and four of them tell the web views
// through an application notification. Main thread only.
class WebBrowserSettings : public SettingsChangeAnnouncer {
public:
    // These texts name the values in the stored defaults. Changing one leaves the user's earlier
    // choice unread, and the initial value applies again.
    static constexpr const char* homepageKey = "orvane.webBrowser.homepage";
    static constexpr const char* homepageURLKey = "orvane.webBrowser.homepageURL";
    static constexpr const char* userAgentKey = "orvane.webBrowser.userAgent";
    static constexpr const char* appearanceKey = "orvane.webBrowser.appearance";
    static constexpr const char* contentBlockerEnabledKey = "orvane.webBrowser.contentBlockerEnabled";
    static constexpr const char* searchEngineKey = "orvane.webBrowser.searchEngine";
    static constexpr const char* searchSuggestionsEnabledKey = "orvane.webBrowser.searchSuggestionsEnabled";
    static constexpr const char* askWhereToSaveDownloadsKey = "orvane.webBrowser.askWhereToSaveDownloads";
    static constexpr const char* notificationsEnabledKey = "orvane.webBrowser.notificationsEnabled";

    explicit WebBrowserSettings(OrvaneUserDefaults& defaults);
    // A copy would have its own fields over the same defaults, so a change made through one object
    // would leave the other out of date.
    WebBrowserSettings(const WebBrowserSettings&) = delete;
    WebBrowserSettings& operator=(const WebBrowserSettings&) = delete;

    WebBrowserHomepage homepage() const { return homepage_; }
    // The reference is to the field itself: setHomepageURL changes the text behind it, so copy it
    // to keep the old address.
    const std::string& homepageURL() const { return homepageURL_; }
    WebBrowserUserAgent userAgent() const { return userAgent_; }
    WebBrowserAppearance appearance() const { return appearance_; }
    bool contentBlockerEnabled() const { return contentBlockerEnabled_; }
    WebBrowserSearchEngine searchEngine() const { return searchEngine_; }
    bool searchSuggestionsEnabled() const { return searchSuggestionsEnabled_; }
    bool askWhereToSaveDownloads() const { return askWhereToSaveDownloads_; }
    bool notificationsEnabled() const { return notificationsEnabled_; }

    // None of the setters skips a value equal to the current one: it is announced and stored
    // again.
    void setHomepage(WebBrowserHomepage value);
    // Kept as typed; the code that opens a tab trims it and adds the scheme.
    void setHomepageURL(std::string value);
    void setUserAgent(WebBrowserUserAgent value);
    void setAppearance(WebBrowserAppearance value);
    void setContentBlockerEnabled(bool value);
    void setSearchEngine(WebBrowserSearchEngine value);
    void setSearchSuggestionsEnabled(bool value);
    void setAskWhereToSaveDownloads(bool value);
    void setNotificationsEnabled(bool value);

private:
    // Defined in the .cpp file, so it can be used just there; a call from an inline method here
    // would need the definition in this header.
    template <typename T> void assign(T& field, T value, const char* key, const char* notification);

    OrvaneUserDefaults& defaults_;
    bool isLoading_ = false;
    WebBrowserHomepage homepage_ = WebBrowserHomepage::blank;
    // Empty until an address is read from the defaults or set.
    std::string homepageURL_;
    WebBrowserUserAgent userAgent_ = WebBrowserUserAgent::safari;
    WebBrowserAppearance appearance_ = WebBrowserAppearance::followApp;
    bool contentBlockerEnabled_ = true;
    WebBrowserSearchEngine searchEngine_ = WebBrowserSearchEngine::google;
    bool searchSuggestionsEnabled_ = true;
    bool askWhereToSaveDownloads_ = false;
    bool notificationsEnabled_ = true;
};

} // namespace orvane
