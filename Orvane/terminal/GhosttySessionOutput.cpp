/*
 * Keeps the newest session output in a bounded ring and turns it, with text read from the surface,
 * into data from which the terminal can be redrawn. Chunks enter through notifyOutput, which
 * updates outputTotal_ and ring_ before queueing observers on the main queue. remoteSnapshot takes
 * a tail of the ring as the replay, simulates how many rows that replay draws, and cuts those rows
 * off the bottom of the screen text, so that history and replay do not overlap. The text helpers
 * work on their arguments alone.
 */
#include "terminal/GhosttySession.h"

#include "terminal/patches/TerminalSurface.h"
#include "terminal/patches/VtScreen.h"

#include <glib.h>
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace orvane {
namespace {

// Gives at least one element: empty text yields one empty line, and "a\n" yields "a" and "".
// Callers therefore strip trailing blanks before they count. A carriage return is dropped only
// directly before a line feed.
std::vector<std::string> splitLines(const std::string& text) {
    std::string normal;
    normal.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        normal += text[i];
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        auto nl = normal.find('\n', start);
        lines.push_back(normal.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

bool isBlankText(const std::string& s) {
    return s.find_first_not_of(" \t\u00a0\v\f") == std::string::npos &&
           std::all_of(s.begin(), s.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; });
}

std::string trimmed(const std::string& s) {
    auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// In styled text a line may hold only colour codes and spaces; it looks blank on screen, so it has
// to count as blank here.
bool isBlankLine(const std::string& line) {
    if (trimmed(line).empty()) return true;
    return trimmed(stripSGR(line)).empty();
}

void dropTrailingBlank(std::vector<std::string>& lines) {
    while (!lines.empty() && isBlankLine(lines.back()))
        lines.pop_back();
}

// Newest lines within the budget: the last one always, then older ones while they fit.
std::pair<std::vector<std::string>, bool> newestWithin(const std::vector<std::string>& lines,
                                                       std::int64_t maxBytes) {
    std::vector<std::string> taken;
    std::int64_t total = 0;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // The 2 pays for the "\r\n" written after a line. With a budget of 3, "two" costs 5 and is
        // still taken, being the first; "one" would raise the total to 10 and ends the loop.
        std::int64_t cost = static_cast<std::int64_t>(it->size()) + 2;
        if (!taken.empty() && total + cost > maxBytes) break;
        total += cost;
        taken.push_back(*it);
    }
    std::reverse(taken.begin(), taken.end());
    return {taken, taken.size() < lines.size()};
}

std::string join(const std::vector<std::string>& lines, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += separator;
        out += lines[i];
    }
    return out;
}

} // namespace

void GhosttySession::notifyOutput(const std::string& chunk, std::optional<std::uint64_t> offset) {
    if (isWarmingUp) {
        isWarmingUp = false;
        publish();
    }
    // The total and the ring must advance together, because replayableOutput derives the stream
    // position of the ring's first byte from their difference.
    outputTotal_ += static_cast<std::int64_t>(chunk.size());
    ring_.append(chunk);
    if (static_cast<std::int64_t>(ring_.size()) > recentOutputCap)
        ring_.erase(0, ring_.size() - static_cast<std::size_t>(recentOutputCap));
    if (!secondaryOutputObservers.empty()) {
        // Copied out so that the queued block never touches the map, which may change before it
        // runs. An observer removed in between still gets this chunk.
        std::vector<std::function<void(const std::string&)>> callbacks;
        for (auto& [id, fn] : secondaryOutputObservers)
            callbacks.push_back(fn);
        MainQueue::async([callbacks = std::move(callbacks), chunk] {
            for (auto& fn : callbacks)
                fn(chunk);
        });
    }
    if (!offsetOutputObservers.empty()) {
        std::vector<std::function<void(const std::string&, std::optional<std::uint64_t>)>> callbacks;
        for (auto& [id, fn] : offsetOutputObservers)
            callbacks.push_back(fn);
        MainQueue::async([callbacks = std::move(callbacks), chunk, offset] {
            for (auto& fn : callbacks)
                fn(chunk, offset);
        });
    }
    signalActivity();
}

void GhosttySession::signalActivity() {
    double now = static_cast<double>(g_get_real_time()) / 1e6;
    // A signal within the interval is dropped, not postponed, so lastOutputAt can lag behind the
    // newest output by roughly that interval.
    if (now - lastActivitySignalAt_ < activitySignalInterval) return;
    lastActivitySignalAt_ = now;
    auto handler = activityHandler;
    // Weak, so a queued signal does not keep a closed session alive. The handler is held
    // separately and runs even if the session is gone.
    std::weak_ptr<GhosttySession> weak = weak_from_this();
    MainQueue::async([weak, handler] {
        if (auto s = weak.lock()) s->lastOutputAt = Clock::now();
        if (handler) handler();
    });
}

GhosttySession::Replay GhosttySession::replayableOutput(std::optional<std::int64_t> maxBytes) const {
    std::int64_t length = static_cast<std::int64_t>(ring_.size());
    // Stream offset of the ring's first byte. With 300003 bytes received and 262144 kept it is
    // 37859, and a replayFloor of 40000 would skip the first 2141 bytes of the ring.
    std::int64_t start = outputTotal_ - length;
    std::int64_t skip = replayFloor - start;
    // Also catches an empty ring, where length is 0.
    if (std::max<std::int64_t>(skip, 0) >= length) return {{}, false};
    if (skip < 1) return tail(ring_, maxBytes, false);
    return tail(std::string_view(ring_).substr(static_cast<std::size_t>(skip)), maxBytes, true);
}

GhosttySession::Replay GhosttySession::tail(std::string_view data, std::optional<std::int64_t> maxBytes,
                                            bool truncated) {
    if (!maxBytes || *maxBytes < 1 || static_cast<std::int64_t>(data.size()) <= *maxBytes)
        return {std::string(data), truncated};
    std::string_view last = data.substr(data.size() - static_cast<std::size_t>(*maxBytes));
    // Starting after the first line feed avoids replaying half a line. If that line feed is the
    // last byte, the cut would leave nothing, so the partial line stays.
    auto nl = last.find('\n');
    if (nl != std::string_view::npos && nl + 1 < last.size()) last.remove_prefix(nl + 1);
    last.remove_prefix(startOfWholeSequence(last));
    return {std::string(last), true};
}

// Finds the end of an escape sequence whose front was cut off. In "31;1mred" the parameter bytes
// run to index 3 and the final byte is at 4, so 5 is returned and "red" remains. Without a final
// byte after the parameters nothing is skipped.
std::size_t GhosttySession::startOfWholeSequence(std::string_view data) {
    if (data.empty() || data[0] == '\x1b') return 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == 0x1b) return 0;
        if (c >= 0x30 && c <= 0x3f) continue;
        if (i > 0 && c >= 0x40 && c <= 0x7e) return i + 1;
        return 0;
    }
    return 0;
}

// Follows only the cursor's row; columns and line wrap are not modelled. On 24 rows, 30 line feeds
// reach the last row after 23 and scroll 7 times, giving {7, 24}. A sequence cut off at the end of
// the data stops the scan.
ReplayShape GhosttySession::replayShape(std::string_view data, long rows) {
    long last = std::max(rows - 1, 0L);
    long row = 0, scrolled = 0, lowest = 0;
    std::size_t i = 0;
    auto down = [&](long n) {
        row += n;
        if (row > last) {
            scrolled += row - last;
            row = last;
        }
        lowest = std::max(lowest, row);
    };
    while (i < data.size()) {
        char c = data[i];
        if (c == '\n') {
            down(1);
            ++i;
            continue;
        }
        if (c != '\x1b') {
            ++i;
            continue;
        }
        if (i + 1 >= data.size()) break;
        char next = data[i + 1];
        if (next == 'D' || next == 'E') {
            down(1);
            i += 2;
        } else if (next == 'M') {
            row = std::max(row - 1, 0L);
            i += 2;
        } else if (next == '[') {
            std::size_t j = i + 2;
            std::vector<long> params;
            long current = 0;
            bool any = false;
            while (j < data.size()) {
                unsigned char b = static_cast<unsigned char>(data[j]);
                if (b >= '0' && b <= '9') {
                    // The cap keeps a long run of digits from overflowing.
                    current = std::min<long>(current * 10 + (b - '0'), 1'000'000);
                    any = true;
                } else if (b == ';') {
                    params.push_back(any ? current : 0);
                    current = 0;
                    any = false;
                } else if (b >= 0x20 && b <= 0x3f) {
                } else {
                    break;
                }
                ++j;
            }
            if (j >= data.size()) break; // cut off
            params.push_back(any ? current : 0);
            char final = data[j];
            long p = params.empty() ? 0 : params[0];
            // For movements and scrolls, a missing or 0 parameter means 1. Absolute positions use
            // p itself: "\x1b[5;1H" gives row 4, and "\x1b[H" is clamped to row 0.
            long n = p >= 2 ? p : 1;
            if (final == 'H' || final == 'd' || final == 'f') {
                row = std::min(std::max(p - 1, 0L), last);
                lowest = std::max(lowest, row);
            } else if (final == 'B' || final == 'e') {
                // Stops at the last row without scrolling, unlike a line feed, so it must not go
                // through down().
                row = std::min(row + n, last);
                lowest = std::max(lowest, row);
            } else if (final == 'S') {
                scrolled += n;
            } else if (final == 'A') {
                row = std::max(row - n, 0L);
            }
            i = j + 1;
        } else if (next == ']') {
            // The string is skipped up to BEL or ESC backslash, so a line feed inside a title does
            // not count as a row.
            std::size_t j = i + 2;
            bool ended = false;
            while (j < data.size()) {
                if (data[j] == '\x07') {
                    ended = true;
                    ++j;
                    break;
                }
                if (data[j] == '\x1b' && j + 1 < data.size() && data[j + 1] == '\\') {
                    ended = true;
                    j += 2;
                    break;
                }
                ++j;
            }
            if (!ended) break;
            i = j;
        } else {
            i += 2;
        }
    }
    return {scrolled, lowest + 1};
}

long GhosttySession::lineCount(const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    auto lines = splitLines(*text);
    while (!lines.empty() && isBlankText(lines.back()))
        lines.pop_back();
    return static_cast<long>(lines.size());
}

// Trailing blanks must go first, because drop is counted from the last line with text, as
// lineCount does. No value is returned when the drop uses up all the lines.
std::optional<History> GhosttySession::historyAbove(const std::string& screen, long drop,
                                                    std::int64_t maxBytes) {
    auto lines = splitLines(screen);
    dropTrailingBlank(lines);
    long d = std::max(drop, 0L);
    if (d >= static_cast<long>(lines.size())) return std::nullopt;
    lines.resize(lines.size() - static_cast<std::size_t>(d));
    if (lines.empty()) return std::nullopt;
    auto [taken, truncated] = newestWithin(lines, maxBytes);
    return History{join(taken, "\r\n") + "\r\n", truncated};
}

std::string GhosttySession::droppingCanvasExitNotice(const std::string& text) {
    auto lines = splitLines(text);
    dropTrailingBlank(lines);
    if (lines.empty()) return text;
    // Compiled on first use and kept for the life of the process. It is anchored at both ends, so
    // a line that merely contains the notice does not match and the text is returned unchanged.
    static pcre2_code* pattern = [] {
        int error;
        PCRE2_SIZE offset;
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>("^\\[Process exited( with code -?[0-9]+)?\\]$"),
                             PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr);
    }();
    std::string last = trimmed(stripSGR(lines.back()));
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(pattern, nullptr);
    int rc =
        pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(last.data()), last.size(), 0, 0, match, nullptr);
    pcre2_match_data_free(match);
    if (rc < 0) return text;
    lines.pop_back();
    return join(lines, "\n");
}

std::optional<std::string> GhosttySession::frozenTranscriptText(const std::string& text,
                                                                std::int64_t maxBytes) {
    auto lines = splitLines(text);
    dropTrailingBlank(lines);
    if (lines.empty()) return std::nullopt;
    auto [taken, truncated] = newestWithin(lines, maxBytes);
    (void)truncated;
    // The resets keep styles from leaking into or out of the transcript. Their bytes are not
    // counted against maxBytes.
    return "\x1b[0m" + join(taken, "\r\n") + "\x1b[0m\n";
}

// ---- Screen text ----

std::optional<std::string> GhosttySession::visibleScreenText() {
    if (!surface_) return std::nullopt;
    return surface_->readText(TextRegion::viewport);
}

std::optional<History> GhosttySession::historyText(std::int64_t maxBytes, const std::string& above,
                                                   bool styled) {
    if (!surface_) return std::nullopt;
    auto screen =
        styled ? surface_->readTextStyled(TextRegion::screen) : surface_->readText(TextRegion::screen);
    if (!screen) return std::nullopt;
    long rows = surface_->size().rows;
    long count = lineCount(surface_->readText(TextRegion::viewport));
    auto shape = replayShape(above, rows);
    // A replay redraws only the rows it reaches. If it uses 5 rows while the viewport shows 20
    // lines, only 5 are cut and 15 stay in the history. With an empty replay all the viewport's
    // lines are cut.
    if (!above.empty() && shape.rowsUsed < count) count = shape.rowsUsed;
    return historyAbove(*screen, shape.linesScrolled + count, maxBytes);
}

RemoteSnapshot GhosttySession::remoteSnapshot(std::int64_t historyBytes, std::int64_t replayBytes,
                                              bool styledHistory) {
    RemoteSnapshot snapshot;
    auto replay = replayableOutput(replayBytes);
    snapshot.replay = replay.data;
    snapshot.replayTruncated = replay.truncated;
    // Must run before the fallback below fills the replay: with an empty replay, historyText
    // leaves out the viewport text that the fallback then sends.
    auto history = historyText(historyBytes, snapshot.replay, styledHistory);
    if (snapshot.replay.empty()) {
        if (auto screen = visibleScreenText(); screen && !screen->empty()) {
            std::string text = join(splitLines(*screen), "\r\n");
            if (surface_) {
                auto [col, row] = surface_->cursor();
                text += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
            }
            snapshot.replay = text;
        }
    }
    if (history) {
        snapshot.history = styledHistory ? "\x1b[0m" + history->text + "\x1b[0m" : history->text;
        snapshot.historyTruncated = history->truncated;
    }
    return snapshot;
}

std::optional<VTSnapshot> GhosttySession::snapshotVT(long long historyRows) {
    if (!surface_) return std::nullopt;
    auto rows = static_cast<std::uint32_t>(std::clamp<long long>(historyRows, 0, 4294967295LL));
    auto snap = surface_->snapshotVT(rows);
    if (!snap) return std::nullopt;
    return VTSnapshot{snap->data, snap->processed, snap->cols, snap->rows};
}

} // namespace orvane
