/*
 * Copies the terminal part of the settings into the inputs the configuration text is generated
 * from. Fields start at the defaults of GhosttyConfigInputs and are overwritten only by usable
 * values, so an unset font or colour falls back by itself.
 */
#include "terminal/TerminalSettings.h"

#include "foundation/AppSettings.h"

namespace orvane {

GhosttyConfigInputs terminalConfigInputs(const AppSettings& settings) {
    GhosttyConfigInputs in;
    const auto& font = settings.terminalFont();
    if (!font.family.empty()) in.fontFamily = font.family;
    // A size of zero or less counts as unset.
    if (font.size > 0) in.fontSize = font.size;
    const auto& c = settings.terminalThemeColors();
    // A colour the theme leaves empty keeps the built-in one rather than writing an empty line.
    auto take = [](std::string& into, const std::string& value) {
        if (!value.empty()) into = value;
    };
    take(in.background, c.background);
    take(in.foreground, c.foreground);
    take(in.cursor, c.cursor);
    take(in.cursorText, c.cursorText);
    take(in.selection, c.selection);
    take(in.selectedText, c.selectedText);
    // Pointers in palette order, so that index i here is palette entry i below.
    const std::string* ansi[16] = {&c.ansi0,  &c.ansi1,  &c.ansi2,  &c.ansi3, &c.ansi4,  &c.ansi5,
                                   &c.ansi6,  &c.ansi7,  &c.ansi8,  &c.ansi9, &c.ansi10, &c.ansi11,
                                   &c.ansi12, &c.ansi13, &c.ansi14, &c.ansi15};
    for (int i = 0; i < 16; ++i)
        take(in.palette[static_cast<std::size_t>(i)], *ansi[i]);
    in.scrollbackLimit = settings.terminalScrollbackLimit();
    return in;
}

} // namespace orvane
