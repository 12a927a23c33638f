/*
 * Asks GIO for a file's content type, then for the default application of that type, and compares
 * the answer with this application's own identifier.
 */
#include "foundation/LaunchServicesQuery.h"

#include <gio/gio.h>

namespace orvane::LaunchServicesQuery {

std::optional<std::string> defaultAppBundleID(const std::filesystem::path& file) {
    GFile* gfile = g_file_new_for_path(file.c_str());
    std::optional<std::string> out;
    // The content type comes from the name and, when the file exists, its first bytes.
    GFileInfo* info = g_file_query_info(gfile, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                        nullptr, nullptr);
    std::string contentType;
    if (info) {
        // The text belongs to the info object, so it is copied before that object is released.
        if (const char* t = g_file_info_get_content_type(info)) contentType = t;
        g_object_unref(info);
    } else {
        // No info, for example because the file does not exist yet: the name alone decides, and
        // even an uncertain guess is taken.
        gboolean uncertain = FALSE;
        gchar* guessed = g_content_type_guess(file.filename().c_str(), nullptr, 0, &uncertain);
        if (guessed) contentType = guessed;
        g_free(guessed);
    }
    if (!contentType.empty()) {
        if (GAppInfo* app = g_app_info_get_default_for_type(contentType.c_str(), FALSE)) {
            if (const char* id = g_app_info_get_id(app)) out = id;
            g_object_unref(app);
        }
    }
    g_object_unref(gfile);
    return out;
}

// With no default application, or one without an identifier, the answer is false.
bool isOrvaneDefaultApp(const std::filesystem::path& file) {
    auto id = defaultAppBundleID(file);
    return id && *id == kOrvaneDesktopID;
}

} // namespace orvane::LaunchServicesQuery
