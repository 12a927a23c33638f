/*
 * Creates, parses and prints 16-byte identifiers and maps them to JSON strings. Parsing takes
 * either letter case while printing uses capitals, so text may change case on a round trip but the
 * bytes do not.
 */
#include "OrvaneUUID.h"

#include <nlohmann/json.hpp>
#include <sys/random.h>

namespace orvane {

UUID UUID::random() {
    UUID id;
    auto* p = id.bytes_.data();
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so the loop fills the rest from where it
    // stopped.
    while (got < 16) {
        ssize_t n = ::getrandom(p + got, 16 - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    id.bytes_[6] = (id.bytes_[6] & 0x0F) | 0x40; // version 4
    id.bytes_[8] = (id.bytes_[8] & 0x3F) | 0x80; // RFC 4122 variant
    return id;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    // The fixed length also keeps text[i + 1] below in range.
    if (text.size() != 36) return std::nullopt;
    UUID id;
    int byte = 0;
    for (std::size_t i = 0; i < 36;) {
        // Pairs of digits advance i by two, so it lands exactly on each dash position.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = hex(text[i]), lo = hex(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id.bytes_[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return id;
}

std::string UUID::uuidString() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 fall at text positions 8, 13, 18 and 23, where parse
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes_[i] >> 4];
        out += kHex[bytes_[i] & 15];
    }
    return out;
}

bool UUID::isNil() const {
    for (auto b : bytes_)
        if (b) return false;
    return true;
}

void to_json(nlohmann::json& j, const UUID& id) { j = id.uuidString(); }

void from_json(const nlohmann::json& j, UUID& id) {
    // A value that is not a string makes get throw a type_error, the same type thrown below for
    // bad text; id is left unchanged in both cases.
    auto parsed = UUID::parse(j.get<std::string>());
    if (!parsed) throw nlohmann::json::type_error::create(302, "not an identifier", &j);
    id = *parsed;
}

} // namespace orvane
