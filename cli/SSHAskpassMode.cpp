#include "SSHAskpassMode.h"

#include "AtomicFileWriter.h"
#include "OrvaneStoragePaths.h"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace orvane {

namespace {

std::string trimmed(std::string s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// libsecret is opened only here, so the tool's other commands start without GLib.
std::optional<std::string> fromSecretService(const std::string& service) {
    void* lib = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::nullopt;
    using Lookup = gchar* (*)(const SecretSchema*, GCancellable*, GError**, ...);
    using Free = void (*)(gchar*);
    auto lookup = reinterpret_cast<Lookup>(::dlsym(lib, "secret_password_lookup_sync"));
    auto release = reinterpret_cast<Free>(::dlsym(lib, "secret_password_free"));
    if (!lookup || !release) return std::nullopt;
    // The application's schema for its secrets: one text per service name.
    SecretSchema schema{};
    schema.name = "dev.orvane.Secret";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    GError* error = nullptr;
    gchar* secret = lookup(&schema, nullptr, &error, "service", service.c_str(), nullptr);
    if (error) {
        // Only the error's memory: GLib is loaded but not linked.
        using ErrorFree = void (*)(GError*);
        if (auto f = reinterpret_cast<ErrorFree>(::dlsym(lib, "g_error_free"))) f(error);
    }
    if (!secret) return std::nullopt;
    std::string text = trimmed(secret);
    release(secret);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> secretOf(const std::string& account) {
    auto service = "Orvane SSH/" + account;
    if (auto s = fromSecretService(service)) return s;
    if (auto text = readWholeFile(OrvaneStoragePaths::secretFilePath(service), 64 * 1024)) {
        auto t = trimmed(*text);
        if (!t.empty()) return t;
    }
    return std::nullopt;
}

int answer(const std::string& secret) {
    std::string line = secret + "\n";
    return ::write(STDOUT_FILENO, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

} // namespace

std::optional<std::string> askpassAccountFromPrompt(const std::string& prompt) {
    auto text = trimmed(prompt);
    if (text.starts_with("(")) {
        auto close = text.find(") ");
        if (close != std::string::npos && text.find('@') < close) return text.substr(1, close - 1);
        return std::nullopt;
    }
    auto end = text.find("'s password:");
    if (end == std::string::npos || text.find('@') > end) return std::nullopt;
    return text.substr(0, end);
}

int runSSHAskpass(int argc, char** argv) {
    std::string prompt = argc > 2 ? argv[2] : "";
    // A question about a host key is the user's to answer, never ours.
    if (prompt.find("(yes/no") != std::string::npos) return 1;
    // A secret typed for a one-off connection test, handed over by the application.
    if (const char* once = std::getenv("ORVANE_ASKPASS_SECRET"); once && *once) return answer(once);
    if (const char* account = std::getenv("ORVANE_SSH_ACCOUNT"); account && *account)
        if (auto s = secretOf(account)) return answer(*s);
    if (auto account = askpassAccountFromPrompt(prompt))
        if (auto s = secretOf(*account)) return answer(*s);
    return 1;
}

} // namespace orvane
