#pragma once

#include "notes/NoteTagConfig.h"
#include "foundation/OrvaneKeyCombo.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// The word list of a tag field: what committing a draft and removing a chip do to it.
namespace SettingsTagList {
// Adds the normalised draft unless it is empty or already there, then sorts the whole list by
// plain string order. True when the list changed.
bool commit(std::vector<std::string>& tags, const std::string& draft,
            const std::function<std::optional<std::string>(const std::string&)>& normalise);
// Removes every copy of the word, keeping the order of the rest.
bool remove(std::vector<std::string>& tags, const std::string& word);
} // namespace SettingsTagList

// What one key press does to a shortcut being recorded.
struct ShortcutKeyPress {
    unsigned int keyval = 0;     // the key's symbol without the shift level (lower-case letters)
    std::uint32_t character = 0; // the key's unicode character without modifiers, or 0
    bool control = false, alt = false, shift = false, super = false, capsLock = false;
};
enum class ShortcutOutcome { ignored, cancelled, rejected, captured };
struct ShortcutCapture {
    ShortcutOutcome outcome = ShortcutOutcome::ignored;
    OrvaneKeyCombo combo;
};
namespace ShortcutRecorder {
ShortcutCapture judge(const ShortcutKeyPress& press);
// The stored key code of a key symbol; -1 for a key the hot key cannot grab.
std::int64_t keyCodeForKeyval(unsigned int keyval);
// The pill's text: the combination as this desktop writes it ("Ctrl+Alt+K"), or "None".
std::string label(const OrvaneKeyCombo& combo);
} // namespace ShortcutRecorder

// Hex colour text typed into a colour field.
namespace ColorText {
// The canonical "#RRGGBB" or "#RRGGBBAA" of a text that reads as a colour; none otherwise.
std::optional<std::string> accepted(const std::string& typed);
// The text of a picked colour (components 0...1), opaque and upper-case.
std::string fromRGB(double red, double green, double blue);
} // namespace ColorText

// Note tags edited in the notes pane.
namespace NoteTagEditing {
NoteTagConfig newTag();
} // namespace NoteTagEditing

// The scrollback choices of the terminal pane: label and bytes.
const std::vector<std::pair<std::string, std::int64_t>>& scrollbackChoices();

// Sound names the notification rows offer: the desktop's sound theme and the user's own sounds.
namespace SoundPresets {
std::vector<std::string> presets();
std::vector<std::string> presetsIn(const std::vector<std::string>& folders);
// The choice list for a current selection that may no longer be installed.
std::vector<std::string> choices(const std::vector<std::string>& presets, const std::string& selection);
void preview(const std::string& name);
} // namespace SoundPresets

} // namespace orvane
