#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace orvane {

// A 128-bit identifier (tabs, panes, projects, tasks, sessions, windows). Its canonical text
// is the 36-character form in upper-case hexadecimal; parsing accepts either case.
class UUID {
public:
    UUID() = default; // the nil identifier
    static UUID random();
    static std::optional<UUID> parse(std::string_view text);

    std::string uuidString() const;
    bool isNil() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const UUID&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

// JSON form: the canonical text. Reading text that is not an identifier throws
// nlohmann's type error, which record readers catch like any other bad value.
void to_json(nlohmann::json& j, const UUID& id);
void from_json(const nlohmann::json& j, UUID& id);

} // namespace orvane

template <>
struct std::hash<orvane::UUID> {
    std::size_t operator()(const orvane::UUID& id) const noexcept {
        std::size_t h = 0;
        for (auto b : id.bytes()) h = h * 131 + b;
        return h;
    }
};
