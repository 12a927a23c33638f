/*
 * Asks GIO who opens drawing files, turns that and a stored flag into a decision, and carries out
 * the user's answer. The decision stores nothing itself: the flag changes only in apply, so an
 * unanswered or postponed offer can come up again.
 */
#include "shell/ExcalidrawDefaultAppPrompt.h"

#include "foundation/AppSettings.h"
#include "foundation/LaunchServicesQuery.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace orvane::ExcalidrawDefaultAppPrompt {

bool isOrvaneDefault() {
    GAppInfo* app = g_app_info_get_default_for_type(kContentType, FALSE);
    if (!app) return false;
    const char* id = g_app_info_get_id(app);
    // The id belongs to app and may be null, so it is compared before the reference is released.
    bool ours = id && std::string(id) == LaunchServicesQuery::kOrvaneDesktopID;
    g_object_unref(app);
    return ours;
}

bool canBecomeDefault() {
    GDesktopAppInfo* info = g_desktop_app_info_new(LaunchServicesQuery::kOrvaneDesktopID);
    if (!info) return false;
    g_object_unref(info);
    return true;
}

Decision decide(bool alreadyAsked, bool isDefault, bool canBecome) {
    if (alreadyAsked) return Decision::nothing;
    // Tested before canBecome: an application that is already the default needs no question. With
    // (false, false, false) the result is nothing, and the offer stays open for a later launch.
    if (isDefault) return Decision::settleWithoutAsking;
    return canBecome ? Decision::ask : Decision::nothing;
}

Decision decide(const AppSettings& settings) {
    // Returns before the two desktop queries, which a settled offer does not need.
    if (settings.didPromptExcalidrawDefault()) return Decision::nothing;
    return decide(false, isOrvaneDefault(), canBecomeDefault());
}

void apply(Answer answer, AppSettings& settings) {
    switch (answer) {
    case Answer::makeDefault:
        if (GDesktopAppInfo* info = g_desktop_app_info_new(LaunchServicesQuery::kOrvaneDesktopID)) {
            // A refused change is not reported: the offer is settled either way.
            g_app_info_set_as_default_for_type(G_APP_INFO(info), kContentType, nullptr);
            g_object_unref(info);
        }
        // Outside the if, so a missing desktop entry settles the offer too.
        settings.setDidPromptExcalidrawDefault(true);
        break;
    case Answer::dontAskAgain:
        settings.setDidPromptExcalidrawDefault(true);
        break;
    case Answer::notNow:
        break;
    }
}

} // namespace orvane::ExcalidrawDefaultAppPrompt
