/*
 * Holds the rules behind the settings fields: tag lists, shortcut recording, hex colours, new note
 * tags, scrollback sizes and notification sounds. For a shortcut, a key press is turned into a
 * stored key code, joined with its modifiers and a label, checked, and later written out as text
 * for display. For sounds, folders are scanned into a sorted name list, a missing selection is
 * added to a copy of it, and a chosen name is played through libcanberra. The installed sound list
 * and the audio context are kept for the life of the process.
 */
#include "settings/SettingsEditing.h"

#include "OrvaneUUID.h"
#include "workspace/Color.h"

#include <canberra.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <set>

namespace orvane {

bool SettingsTagList::commit(std::vector<std::string>& tags, const std::string& draft,
                             const std::function<std::optional<std::string>(const std::string&)>& normalise) {
    // Without a normaliser the draft is taken as typed. A normaliser can refuse a draft by
    // returning none, which has the same effect as an empty word: the list stays as it was, not
    // even sorted.
    auto word = normalise ? normalise(draft) : std::optional<std::string>(draft);
    if (!word || word->empty()) return false;
    if (std::find(tags.begin(), tags.end(), *word) != tags.end()) return false;
    tags.push_back(*word);
    std::sort(tags.begin(), tags.end());
    return true;
}

bool SettingsTagList::remove(std::vector<std::string>& tags, const std::string& word) {
    return std::erase(tags, word) > 0;
}

// Searches backwards: each stored code from 0 to 127 is asked for its X11 key symbol, and the
// lowest code that yields this one is returned.
std::int64_t ShortcutRecorder::keyCodeForKeyval(unsigned int keyval) {
    for (std::int64_t code = 0; code < 128; ++code) {
        OrvaneKeyCombo probe{code, 0, "x"};
        if (auto grab = probe.x11Grab(); grab && grab->keysym == keyval) return code;
    }
    return -1;
}

ShortcutCapture ShortcutRecorder::judge(const ShortcutKeyPress& press) {
    // Modifier keys themselves (Shift_L ... Hyper_R, ISO level shifts) only change the state.
    if ((press.keyval >= 0xffe1 && press.keyval <= 0xffee) ||
        (press.keyval >= 0xfe01 && press.keyval <= 0xfe13))
        return {ShortcutOutcome::ignored, {}};
    // Each held modifier adds its own bit, so the later test for zero means that no modifier is
    // active at all, caps lock included.
    std::uint64_t mods = 0;
    if (press.control) mods |= OrvaneKeyCombo::control;
    if (press.alt) mods |= OrvaneKeyCombo::option;
    if (press.shift) mods |= OrvaneKeyCombo::shift;
    if (press.super) mods |= OrvaneKeyCombo::command;
    if (press.capsLock) mods |= 0x10000; // caps lock's own flag, which counts as a modifier
    auto code = keyCodeForKeyval(press.keyval);
    // Escape alone ends the recording. With a modifier it goes on as an ordinary key, so Super+Esc
    // can be recorded.
    if (code == 53 && mods == 0) return {ShortcutOutcome::cancelled, {}};
    std::string label;
    // A named key takes its fixed label first, whatever character it produces. Control characters
    // below 0x20 without a name get no label.
    if (auto named = OrvaneKeyCombo::namedKey(code)) {
        label = *named;
    } else if (press.character >= 0x20) {
        // g_unichar_to_utf8 writes at most six bytes and no terminator; the zeroed buffer supplies
        // it.
        gchar buf[8] = {};
        g_unichar_to_utf8(g_unichar_toupper(press.character), buf);
        label = buf;
        label.erase(
            std::remove_if(label.begin(), label.end(), [](unsigned char c) { return std::isspace(c); }),
            label.end());
    }
    OrvaneKeyCombo combo{code, mods, label};
    if (!combo.isValid()) return {ShortcutOutcome::rejected, combo};
    return {ShortcutOutcome::captured, combo};
}

// The modifiers are written in a fixed order, whatever order they were pressed in. Caps lock is
// part of the combination but has no word here, so K with caps lock reads just "K".
std::string ShortcutRecorder::label(const OrvaneKeyCombo& combo) {
    if (!combo.isValid()) return "None";
    std::string s;
    if (combo.modifiers & OrvaneKeyCombo::control) s += "Ctrl+";
    if (combo.modifiers & OrvaneKeyCombo::option) s += "Alt+";
    if (combo.modifiers & OrvaneKeyCombo::shift) s += "Shift+";
    if (combo.modifiers & OrvaneKeyCombo::command) s += "Super+";
    std::string key = combo.keyLabel;
    static const std::pair<const char*, const char*> words[] = {
        {"↩", "Return"}, {"⇥", "Tab"}, {"⌫", "Backspace"}, {"⌦", "Delete"},    {"⎋", "Esc"},
        {"↖", "Home"},   {"↘", "End"}, {"⇞", "Page Up"},   {"⇟", "Page Down"}, {"←", "Left"},
        {"→", "Right"},  {"↑", "Up"},  {"↓", "Down"},
    };
    for (auto [glyph, word] : words)
        if (key == glyph) key = word;
    return s + key;
}

// Color::fromHex decides whether the text is a colour, and so which lengths pass; the loop then
// checks and tidies the characters. Spaces and number signs are dropped and digits raised: "
// 12ab5f80 " becomes "#12AB5F80".
std::optional<std::string> ColorText::accepted(const std::string& typed) {
    auto color = Color::fromHex(typed);
    if (!color || color->isLabel) return std::nullopt;
    // Only hex digits after the number signs: "#12345z" is refused, not read as #012345.
    std::string digits;
    for (char c : typed) {
        if (c == '#' || std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return "#" + digits;
}

std::string ColorText::fromRGB(double red, double green, double blue) {
    // Clamping comes first so that a component fills exactly two digits. Halves round up: 0.5 *
    // 255 = 127.5 becomes 128, written 80.
    auto c = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return fmt::format("#{:02X}{:02X}{:02X}", c(red), c(green), c(blue));
}

NoteTagConfig NoteTagEditing::newTag() {
    std::string uuid = UUID::random().uuidString();
    std::string id;
    // The first eight characters of a UUID stop just before its first dash, so the id contains
    // only lower-case hex digits after "tag_".
    for (char ch : uuid.substr(0, 8))
        id += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return {"tag_" + id, "New Tag", "tag", "#8E8E93"};
}

const std::vector<std::pair<std::string, std::int64_t>>& scrollbackChoices() {
    static const std::vector<std::pair<std::string, std::int64_t>> choices = {
        {"1 MB", 1000000},   {"5 MB", 5000000},   {"10 MB (Default)", 10000000},
        {"25 MB", 25000000}, {"50 MB", 50000000}, {"100 MB", 100000000},
    };
    return choices;
}

// A sound is known by its file name without the extension, so the same name in two folders or
// formats is listed once. Extensions are compared in lower case.
std::vector<std::string> SoundPresets::presetsIn(const std::vector<std::string>& folders) {
    static const std::set<std::string> extensions = {".aiff", ".aif", ".caf", ".wav",
                                                     ".m4a",  ".mp3", ".oga", ".ogg"};
    std::set<std::string> seen;
    std::vector<std::string> out;
    for (const auto& folder : folders) {
        std::error_code ec;
        // The error code keeps a missing or unreadable folder from throwing: its loop ends and the
        // next folder is tried, with names already found kept.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            auto ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (!extensions.contains(ext)) continue;
            auto name = it->path().stem().string();
            if (seen.insert(name).second) out.push_back(name);
        }
    }
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        // The filename collation key compares runs of digits as numbers, which puts "bell9" before
        // "bell10". GLib allocates both keys, so they are freed after each comparison.
        gchar* ka = g_utf8_collate_key_for_filename(a.c_str(), -1);
        gchar* kb = g_utf8_collate_key_for_filename(b.c_str(), -1);
        bool less = std::string(ka) < std::string(kb);
        g_free(ka);
        g_free(kb);
        return less;
    });
    return out;
}

std::vector<std::string> SoundPresets::presets() {
    // The folders are read on the first call only; sounds installed later appear after a restart.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> folders = {"/usr/share/sounds/freedesktop/stereo"};
        if (const char* home = std::getenv("HOME"))
            folders.push_back(std::string(home) + "/.local/share/sounds");
        return presetsIn(folders);
    }();
    return list;
}

std::vector<std::string> SoundPresets::choices(const std::vector<std::string>& presets,
                                               const std::string& selection) {
    auto out = presets;
    // An unlisted selection goes last, outside the sorted order, and an empty one adds nothing.
    if (!selection.empty() && std::find(out.begin(), out.end(), selection) == out.end())
        out.push_back(selection);
    return out;
}

void SoundPresets::preview(const std::string& name) {
    if (name.empty()) return;
    static ca_context* context = nullptr;
    if (!context && ca_context_create(&context) != 0) return;
    // All previews share id 1, so this stops the one still sounding before the next starts.
    ca_context_cancel(context, 1);
    // A name the sound theme does not know sounds the desktop's bell.
    if (ca_context_play(context, 1, CA_PROP_EVENT_ID, name.c_str(), nullptr) != 0)
        ca_context_play(context, 1, CA_PROP_EVENT_ID, "bell", nullptr);
}

} // namespace orvane
