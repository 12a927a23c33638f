#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace orvane {

// A key combination: the stored key code (the keyboard-layout-independent key number of the
// stored settings), device-independent modifier bits and the key's label.
struct OrvaneKeyCombo {
    static constexpr std::uint64_t shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000;
    static constexpr std::uint64_t deviceIndependentMask = 0xFFFF0000;

    std::int64_t keyCode = 53;
    std::uint64_t modifiers = option;
    std::string keyLabel = "⎋";

    bool operator==(const OrvaneKeyCombo&) const = default;

    std::string display() const;
    bool isValid() const;
    static const std::set<std::int64_t>& functionKeyCodes();
    // The label of a named key, if the key code has one.
    static std::optional<std::string> namedKey(std::int64_t keyCode);

    // The X11 keysym and modifier mask for grabbing this combination; none when the key
    // code has no X equivalent or lies outside 0 ... 2^32 - 1. Option maps to Alt (Mod1),
    // Command to Super (Mod4).
    struct X11Grab {
        unsigned long keysym;
        unsigned int modifiers;
    };
    std::optional<X11Grab> x11Grab() const;
};

} // namespace orvane
