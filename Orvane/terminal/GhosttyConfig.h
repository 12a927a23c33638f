#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What the configuration text is generated from: the terminal font, theme and scrollback
// settings at the moment of generation.
struct GhosttyConfigInputs {
    std::string fontFamily = "JetBrains Mono";
    int fontSize = 12;
    std::string background = "#1E1E2E";
    std::string foreground = "#CDD6F4";
    std::string cursor = "#F5E0DC";
    std::string cursorText = "#1E1E2E";
    std::string selection = "#585B70";
    std::string selectedText = "#CDD6F4";
    std::array<std::string, 16> palette = {"#45475A", "#F38BA8", "#A6E3A1", "#F9E2AF", "#89B4FA", "#F5C2E7",
                                           "#94E2D5", "#BAC2DE", "#585B70", "#F38BA8", "#A6E3A1", "#F9E2AF",
                                           "#89B4FA", "#F5C2E7", "#94E2D5", "#A6ADC8"};
    std::int64_t scrollbackLimit = 10'000'000;
    int cursorStyle = 1; // 0 block, 1 bar, other underline
    bool cursorBlinks = true;
};

// The library configuration built from that text: what the drawing widget applies.
struct GhosttyConfig {
    std::string fontFamily;
    int fontSize = 12;
    std::string background = "#000000", foreground = "#FFFFFF", cursorColor, cursorText, selectionBackground,
                selectionForeground;
    std::array<std::string, 16> palette;
    std::string cursorStyle = "block";
    bool cursorBlink = true;
    std::int64_t scrollbackLimitBytes = 10'000'000;
    bool mouseHideWhileTyping = false;
    std::string copyOnSelect = "false";
    bool confirmCloseSurface = true;
    bool desktopNotifications = true;
    int paddingX = 2, paddingY = 2;
    std::string term = "xterm-256color";
    std::vector<std::string> keybinds;
    std::vector<std::string> diagnostics;

    // Reads "key = value" lines; unknown keys and bad values become diagnostics.
    void loadText(std::string_view text);
    bool loadFile(const std::filesystem::path& file);
    // Scrollback lines for a widget that counts lines rather than bytes.
    long scrollbackLines() const;
};

std::string generateGhosttyConfigContent(const GhosttyConfigInputs& inputs);
// "#" + six hex digits: one leading "#" dropped, eight digits cut to six.
std::string normaliseSelectionColour(std::string colour);

} // namespace orvane
