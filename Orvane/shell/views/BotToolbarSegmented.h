#pragma once

#include "platform/ui/OrvaneGtk.h"
#include "shell/ToolAction.h"

namespace orvane {

// The header's row of round buttons that start agents and tools in the active terminal.
class BotToolbarSegmented : public Gtk::Box {
public:
    BotToolbarSegmented(std::vector<ToolAction> tools, bool showClaude, bool isClaudeAvailable,
                        std::function<void()> onClaude);
    // Shows the usage of the agent behind a tool id; filled by the usage area.
    static std::function<void(Gtk::Widget& button, const std::string& toolId)>& usageSheetPresenter();
};

// One round button of the toolbar.
class ToolbarSegmentButton : public Gtk::Button {
public:
    struct Fields {
        std::optional<std::string> iconName;
        std::string displayName;
        std::string fallbackSystemName;
        bool isAvailable = true;
        std::optional<std::string> unavailableMessage;
        std::optional<std::filesystem::path> iconURL;
        std::optional<std::string> toolId;
        std::optional<std::string> customTooltip;
        bool needsConfirmation = false;
        std::function<void()> action;
    };
    explicit ToolbarSegmentButton(Fields fields);
    void activateTool();
    // The start question's texts, for a tool that asks first.
    static std::string confirmationTitle(const std::string& displayName);
    static std::string confirmationMessage(const std::string& displayName);

private:
    void confirm();
    Fields f_;
    bool showTooltip_ = false;
};

} // namespace orvane
