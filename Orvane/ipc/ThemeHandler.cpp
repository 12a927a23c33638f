/*
 * Checks the request on the calling thread, then changes the settings on the main queue and
 * answers from there. The mode is required, while the terminal and preview themes are optional.
 * The preview lookup is shared between its setter and the requests, so the mutex guards it.
 */
#include "ipc/ThemeHandler.h"

#include "ipc/OrvaneIPCConnection.h"

#include "foundation/AppSettings.h"
#include "platform/MainQueue.h"
#include "shell/AppearanceManager.h"

namespace orvane {

ThemeHandler::ThemeHandler()
    : previewLookup_([](const std::string& name) { return PreviewThemeColors::preset(name); }) {}

void ThemeHandler::setPreviewThemeLookup(PreviewThemeLookup lookup) {
    std::lock_guard lock(mutex_);
    previewLookup_ = std::move(lookup);
}

void ThemeHandler::handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> id,
                          const IPCConnectionRef& connection) {
    if (action == "apply") return handleApply(params, id, connection);
    connection->send(
        IPCResponse::failure(id, IPCErrorCode::methodNotFound, "Method not found: theme." + action));
}

void ThemeHandler::handleApply(const JSONValue& params, std::optional<std::int64_t> id,
                               const IPCConnectionRef& connection) {
    // A value of the wrong type counts as absent: a terminal of 5 is skipped, but a mode of 5 is
    // refused because the mode is required.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = params.find(key);
        if (it == params.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    std::optional<AppAppearanceMode> mode;
    if (auto word = text("mode")) {
        // The words match exactly, so "Dark" leaves the mode empty and the request fails below.
        if (*word == "system") mode = AppAppearanceMode::system;
        if (*word == "light") mode = AppAppearanceMode::light;
        if (*word == "dark") mode = AppAppearanceMode::dark;
    }
    if (!mode) {
        connection->send(IPCResponse::failure(id, IPCErrorCode::invalidParams,
                                              "Invalid or missing 'mode'. Use: dark, light, system"));
        return;
    }
    // The copy lets the lookup run later without holding the mutex, and a replacement set
    // meanwhile does not affect this request.
    PreviewThemeLookup lookup;
    {
        std::lock_guard lock(mutex_);
        lookup = previewLookup_;
    }
    // Everything is captured by value because the block can run after the caller's references are
    // gone.
    MainQueue::async([=, terminal = text("terminal"), preview = text("preview")] {
        auto& settings = AppSettings::shared();
        std::optional<PreviewThemeColors> colors;
        if (preview && lookup) {
            // A misspelt name applies nothing at all rather than some other theme.
            colors = lookup(*preview);
            if (!colors) {
                connection->send(IPCResponse::failure(id, IPCErrorCode::invalidParams,
                                                      "Unknown preview theme: " + *preview));
                return;
            }
        }
        // Nothing is refused past this point. The mode is stored first because applyAppearance
        // takes no argument, and an unknown terminal name still ends in a success reply.
        settings.setAppearanceMode(*mode);
        AppearanceManager::shared().applyAppearance();
        if (terminal) settings.applyTerminalPreset(*terminal);
        if (colors) {
            settings.setPreviewThemeSelection(ThemeSelection::preset(*preview));
            settings.setPreviewThemeColors(*colors);
        }
        connection->send(IPCResponse::success(id, JSONValue{{"ok", true}}));
    });
}

} // namespace orvane
