#pragma once

#include "CanvasApi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::vt {

// A control sequence's parameters: numbers with their colon-separated sub-parameters.
struct CsiParams {
    static constexpr int kMax = 32;
    std::array<std::int32_t, kMax> values{};
    std::uint32_t subMask = 0; // bit i: value i is a sub-parameter of the one before
    int count = 0;
    // Parameter i, with 0 or absent meaning `fallback`.
    int get(int i, int fallback) const {
        return i < count && values[i] > 0 ? values[i] : fallback;
    }
    bool isSub(int i) const { return i < count && (subMask >> i) & 1; }
};

class ORVANE_CANVAS_API ParserSink {
public:
    virtual ~ParserSink() = default;
    virtual void printAscii(const char* run, std::size_t n) = 0;
    virtual void print(char32_t cp) = 0;
    virtual void execute(std::uint8_t control) = 0;
    // `intermediates` holds the private marker (one of "?<=>") first when there is one.
    virtual void csi(const CsiParams& params, std::string_view intermediates, char final) = 0;
    virtual void esc(std::string_view intermediates, char final) = 0;
    virtual void osc(std::string_view payload) = 0;
    // Device control strings are read and dropped.
};

// The VT500-series parser state machine from ECMA-48's byte classes, as a table of
// (action, next state) per state and byte, with a fast path that hands runs of printable
// ASCII to the sink in one call. Bytes from 0x80 are UTF-8 in the ground state; C1 controls
// come only in their 7-bit ESC forms.
class ORVANE_CANVAS_API Parser {
public:
    explicit Parser(ParserSink& sink) : sink_(sink) {}
    void feed(const char* data, std::size_t n);
    void reset();

    static constexpr std::size_t kMaxOsc = 1 << 20; // longer strings are cut (clipboard writes have their own limit)

private:
    void act(std::uint8_t action, std::uint8_t byte);
    void utf8(std::uint8_t byte);
    void flushUtf8Invalid();

    ParserSink& sink_;
    std::uint8_t state_ = 0;
    CsiParams params_;
    bool paramStarted_ = false;
    bool paramOverflow_ = false;
    std::string intermediates_;
    std::string osc_;
    bool oscOverflow_ = false;
    // UTF-8 decoding state
    char32_t cp_ = 0;
    int need_ = 0;
    char32_t min_ = 0;
};

} // namespace orvane::vt
