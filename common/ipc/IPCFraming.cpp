/*
 * Turns messages into length-prefixed frames and cuts a received byte stream back into payloads.
 * Requests go through a JSON object and framePayload(), while responses and events are written by
 * EnvelopeWriter directly behind space kept for the header. On the receiving side, extractFrames()
 * works on one buffer and hands back the rest, and FrameDecoder keeps the unread bytes between
 * calls. Both readers compare the announced length with the limit before waiting for the payload.
 */
#include "ipc/IPCFraming.h"

#include <cstring>

namespace orvane {

std::string describe(IPCFramingError error) {
    switch (error) {
    case IPCFramingError::encodingFailed:
        return "The message could not be encoded as JSON.";
    case IPCFramingError::tooLarge:
        return "The message is larger than the largest frame.";
    }
    return "The message could not be framed.";
}

namespace IPCFraming {
namespace {

std::expected<std::string, IPCFramingError> frameJSON(const JSONValue& json) {
    std::string text;
    try {
        text = json.dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be written as JSON.
        return std::unexpected(IPCFramingError::encodingFailed);
    }
    return framePayload(text);
}

// Envelopes are written straight into the frame, members in the order a dump of their JSON
// object gives (sorted by key), so no object is built and no text copied per message.
class EnvelopeWriter {
public:
    // The four zero bytes keep room for the length header, which finish() fills in once the size
    // is known.
    EnvelopeWriter() : out_(4, '\0') { out_ += '{'; }

    // Names are written without escaping, so they must be plain text with no quotes, backslashes
    // or control characters.
    void key(const char* name) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += name;
        out_ += "\":";
    }
    void integer(std::int64_t value) { out_ += std::to_string(value); }
    void text(const std::string& value) {
        // Printable ASCII needs no escapes; anything else goes through the JSON writer.
        for (unsigned char c : value) {
            if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return json(JSONValue(value));
        }
        out_ += '"';
        out_ += value;
        out_ += '"';
    }
    void json(const JSONValue& value) {
        // After a failure the text is incomplete; later calls may still add to it, but finish()
        // then returns only the error.
        if (failed_) return;
        try {
            out_ += value.dump();
        } catch (const nlohmann::json::exception&) {
            failed_ = true; // text that is not UTF-8 cannot be written as JSON
        }
    }

    std::expected<std::string, IPCFramingError> finish() && {
        if (failed_) return std::unexpected(IPCFramingError::encodingFailed);
        out_ += '}';
        // Only the JSON counts, not the header: the event {"jsonrpc":"2.0","method":"tab.created"}
        // is 40 bytes, so the header becomes 00 00 00 28.
        const std::size_t n = out_.size() - 4;
        if (n > maxFrameLength) return std::unexpected(IPCFramingError::tooLarge);
        out_[0] = static_cast<char>((n >> 24) & 0xff);
        out_[1] = static_cast<char>((n >> 16) & 0xff);
        out_[2] = static_cast<char>((n >> 8) & 0xff);
        out_[3] = static_cast<char>(n & 0xff);
        return std::move(out_);
    }

private:
    std::string out_;
    bool first_ = true;
    bool failed_ = false;
};

std::uint32_t readBigEndian(const char* p) {
    // Reading as unsigned keeps a byte such as 0xff from widening to a negative number. The caller
    // must have checked that four bytes are there.
    auto b = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
           std::uint32_t(b[3]);
}

} // namespace

std::expected<std::string, IPCFramingError> framePayload(std::string_view json) {
    if (json.size() > maxFrameLength) return std::unexpected(IPCFramingError::tooLarge);
    auto n = static_cast<std::uint32_t>(json.size());
    std::string out;
    out.reserve(4 + json.size());
    out.push_back(static_cast<char>((n >> 24) & 0xff));
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    out.push_back(static_cast<char>((n >> 8) & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
    out.append(json);
    return out;
}

std::expected<std::string, IPCFramingError> frame(const IPCRequest& request) {
    return frameJSON(toJSON(request));
}
std::expected<std::string, IPCFramingError> frame(const IPCResponse& response) {
    // A new member must go in at its sorted place, or the bytes differ from a dump of
    // toJSON(response).
    EnvelopeWriter w;
    if (response.error) {
        w.key("error");
        w.json(toJSON(*response.error));
    }
    if (response.id) {
        w.key("id");
        w.integer(*response.id);
    }
    w.key("jsonrpc");
    w.text(response.jsonrpc);
    if (response.result) {
        w.key("result");
        w.json(*response.result);
    }
    return std::move(w).finish();
}
std::expected<std::string, IPCFramingError> frame(const IPCEvent& event) {
    EnvelopeWriter w;
    w.key("jsonrpc");
    w.text(event.jsonrpc);
    w.key("method");
    w.text(event.method);
    if (event.params) {
        w.key("params");
        w.json(*event.params);
    }
    return std::move(w).finish();
}

Extraction extractFrames(std::string_view buffer, std::size_t maxLength) {
    Extraction out;
    std::size_t offset = 0;
    while (buffer.size() - offset >= 4) {
        std::size_t n = readBigEndian(buffer.data() + offset);
        if (n > maxLength) {
            // The oversized header and what follows it stay in the remainder; frames already cut
            // are kept.
            out.oversized = true;
            break;
        }
        // Comparing what is left with n, instead of adding n to offset, avoids overflow for large
        // lengths.
        if (buffer.size() - offset - 4 < n) break;
        out.payloads.emplace_back(buffer.substr(offset + 4, n));
        offset += 4 + n;
    }
    out.remainder.assign(buffer.substr(offset));
    return out;
}

void FrameDecoder::append(const char* data, std::size_t size) {
    if (oversized_ || size == 0) return;
    // Drop consumed bytes before growing, so a long stream keeps the buffer small.
    if (offset_ > 0 && (offset_ == buffer_.size() || offset_ > 65536)) {
        // Erasing moves the unread bytes to the front, so it is put off until more than 65536
        // bytes are consumed or nothing is unread.
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    buffer_.append(data, size);
}

std::optional<std::string> FrameDecoder::next() {
    if (oversized_) return std::nullopt;
    std::size_t available = buffer_.size() - offset_;
    if (available < 4) return std::nullopt;
    std::size_t n = readBigEndian(buffer_.data() + offset_);
    // The limit is read on each call, so a change also applies to a frame whose header is already
    // buffered.
    if (n > maxLength_) {
        oversized_ = true;
        buffer_.clear();
        offset_ = 0;
        return std::nullopt;
    }
    if (available - 4 < n) return std::nullopt;
    std::string payload = buffer_.substr(offset_ + 4, n);
    offset_ += 4 + n;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    return payload;
}

} // namespace IPCFraming
} // namespace orvane
