#pragma once

// "theme.apply": switch the appearance, and optionally the terminal and preview themes,
// as if the user had picked them in Settings.
#include "ipc/OrvaneIPCRouter.h"

#include "foundation/ThemeSettingsTypes.h"

#include <functional>
#include <mutex>
#include <optional>

namespace orvane {

class ThemeHandler : public OrvaneIPCNamespaceHandler {
public:
    using PreviewThemeLookup = std::function<std::optional<PreviewThemeColors>(const std::string& name)>;

    // Looks preview themes up among the built-in ones until a theme manager replaces the lookup.
    ThemeHandler();

    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
    void handleApply(const JSONValue& params, std::optional<std::int64_t> requestID,
                     const IPCConnectionRef& connection);

    // Where the theme manager answers the colours of a file-preview theme by name.
    void setPreviewThemeLookup(PreviewThemeLookup lookup);

private:
    std::mutex mutex_;
    PreviewThemeLookup previewLookup_;
};

} // namespace orvane
