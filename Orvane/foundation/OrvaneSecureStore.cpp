/*
 * Saves, loads and deletes one secret text per service name, asking the Secret Service first
 * through libsecret's blocking calls. When a call fails, the D-Bus error decides what happens
 * next: an absent service leads to a private file, while a refusal does not. Loading also tries
 * the file when the service answers but holds nothing, and a successful save to the service
 * removes the file, so an old copy cannot come back later.
 */
#include "foundation/OrvaneSecureStore.h"

#include "AtomicFileWriter.h"
#include "OrvaneStoragePaths.h"
#include "platform/OrvaneLog.h"

#include <fmt/format.h>
#include <glib.h>
#include <libsecret/secret.h>
#include <string_view>

namespace orvane::OrvaneSecureStore {

namespace {

// The service name is the only attribute, so saving again under another account replaces the same
// secret. The object is static because callers receive a pointer to it.
const SecretSchema* schema() {
    static const SecretSchema s = [] {
        // Zeroing the whole schema also ends the attribute list, since libsecret stops at the
        // first entry without a name.
        SecretSchema schema{};
        schema.name = "dev.orvane.Secret";
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return &s;
}

// No service on the bus (or no bus at all), as opposed to a service that refused.
bool isNoService(const GError* error) {
    // A failure without an error object counts as a refusal, so it does not open the way to the
    // file.
    if (!error) return false;
    // Error codes have meaning only within their domain, so the domain is compared before the
    // code.
    if (error->domain == G_DBUS_ERROR)
        return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
               error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
               error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
               error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || error->code == G_DBUS_ERROR_SPAWN_FAILED ||
               error->code == G_DBUS_ERROR_TIMED_OUT || error->code == G_DBUS_ERROR_TIMEOUT ||
               error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_DISCONNECTED ||
               error->code == G_DBUS_ERROR_FILE_NOT_FOUND;
    // No session bus to talk to.
    return error->domain == G_IO_ERROR;
}

const OrvaneLog& log() {
    static const OrvaneLog instance("secure-store");
    return instance;
}

// Takes the service name and not the secret, so the value cannot reach the log from here.
void noteFallback(const std::string& service, const char* what) {
    log().info("no Secret Service answered; {} the secret of {} in {}", what, service,
               filePath(service).string());
    OrvaneLog::console(fmt::format("[SecureStore] No Secret Service answered; {} the secret of {} in {}",
                                   what, service, filePath(service).string()));
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view trim(std::string_view v) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!v.empty() && isSpace(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && isSpace(v.back()))
        v.remove_suffix(1);
    return v;
}

std::optional<std::string> loadFromFile(const std::string& service) {
    auto text = readWholeFile(filePath(service));
    // A file that is missing or is not valid UTF-8 counts as no secret.
    if (!text || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
        return std::nullopt;
    auto trimmed = trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

bool saveToFile(const std::string& value, const std::string& service) {
    // The value is written exactly as given; trimming happens on loading. Mode 0600 leaves access
    // to the owner alone.
    auto result = AtomicFileWriter::write(filePath(service), value, {.mode = 0600});
    if (!result) {
        OrvaneLog::console(
            fmt::format("[SecureStore] Failed to save {}: {}", service, describe(result.error())));
        return false;
    }
    return true;
}

} // namespace

std::filesystem::path dir() {
    auto folder = OrvaneStoragePaths::homeDirectory() / ".orvane";
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) OrvaneStoragePaths::ensurePrivateFolder(folder);
    return folder;
}

std::filesystem::path filePath(const std::string& service) {
    // Called for its effect: the folder exists before a caller writes to the returned path.
    dir();
    return OrvaneStoragePaths::secretFilePath(service);
}

bool saveString(const std::string& value, const std::string& service, const std::string& /*account*/) {
    GError* error = nullptr;
    std::string label = "Orvane: " + service;
    gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                   &error, "service", service.c_str(), nullptr);
    if (ok) {
        // A copy left from a time without a Secret Service would otherwise outlive this one.
        std::error_code ec;
        // The error code is ignored because usually there is no such file, and the secret is
        // already stored.
        std::filesystem::remove(filePath(service), ec);
        return true;
    }
    if (isNoService(error)) {
        g_error_free(error);
        noteFallback(service, "keeping");
        return saveToFile(value, service);
    }
    OrvaneLog::console(fmt::format("[SecureStore] Failed to save {}: {}", service,
                                   error ? error->message : "the Secret Service refused"));
    if (error) g_error_free(error);
    return false;
}

std::optional<std::string> loadString(const std::string& service, const std::string& /*account*/) {
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), nullptr);
    if (secret) {
        // Copied first, because secret_password_free wipes and releases libsecret's buffer.
        std::string text = secret;
        secret_password_free(secret);
        auto trimmed = trim(text);
        // A blank secret in the service ends the search; the file is not consulted.
        if (trimmed.empty()) return std::nullopt;
        return std::string(trimmed);
    }
    if (error) {
        bool noService = isNoService(error);
        g_error_free(error);
        // A service that answered with a refusal yields nothing, even if a file exists.
        if (!noService) return std::nullopt;
    }
    // No service, or a secret saved while there was none.
    return loadFromFile(service);
}

bool deleteString(const std::string& service) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), nullptr);
    // Success depends on the error alone, so deleting a secret that was never saved returns true.
    // An absent service is fine too, since the secret can then only be in the file.
    bool ok = true;
    if (error) {
        ok = isNoService(error);
        g_error_free(error);
    }
    std::error_code ec;
    // The file goes even when the service refused, though the result is then false.
    std::filesystem::remove(filePath(service), ec);
    return ok;
}

} // namespace orvane::OrvaneSecureStore
