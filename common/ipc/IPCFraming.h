#pragma once

// Frames on the socket: a 4-byte big-endian payload length, then that many bytes of JSON.
#include "ipc/OrvaneIPCProtocol.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The largest payload any reader accepts (256 MiB).
inline constexpr std::size_t maxFrameLength = 268'435'456;

enum class IPCFramingError { encodingFailed, tooLarge };
std::string describe(IPCFramingError error);

namespace IPCFraming {

std::expected<std::string, IPCFramingError> frame(const IPCRequest& request);
std::expected<std::string, IPCFramingError> frame(const IPCResponse& response);
std::expected<std::string, IPCFramingError> frame(const IPCEvent& event);
// Frames an already encoded JSON text.
std::expected<std::string, IPCFramingError> framePayload(std::string_view json);

struct Extraction {
    std::vector<std::string> payloads;
    std::string remainder;  // the bytes of an unfinished frame, kept for the next read
    bool oversized = false; // a header announced more than the limit
};

// Cuts the complete frames at the start of the bytes received so far.
Extraction extractFrames(std::string_view buffer, std::size_t maxLength = maxFrameLength);

// Incremental form of extractFrames for a stream: bytes go in as they arrive, whole
// payloads come out. The limit can change between frames (small before "auth").
class FrameDecoder {
public:
    explicit FrameDecoder(std::size_t maxLength = maxFrameLength) : maxLength_(maxLength) {}

    void append(const char* data, std::size_t size);
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    // The next whole payload, or none when only part of a frame (or nothing) is buffered.
    // Returns none for good once a header over the limit was seen.
    std::optional<std::string> next();
    bool oversized() const { return oversized_; }
    std::size_t buffered() const { return buffer_.size() - offset_; }
    void setMaxLength(std::size_t maxLength) { maxLength_ = maxLength; }

private:
    std::string buffer_;
    std::size_t offset_ = 0;
    std::size_t maxLength_;
    bool oversized_ = false;
};

} // namespace IPCFraming
} // namespace orvane
