/*
 * Ties each settings enum to the text it is stored as, through one compile-time table per enum.
 * Writing, reading and listing cases all go through that table, so an enumerator absent from it
 * has no stored text and is never listed. The table's order, not the enum's declaration, decides
 * the order in which cases are listed.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/TabKind.h"

namespace orvane {

// Kinds that settings store by raw value (the terminal engine is the tab model's own kind). Each lists its
// cases in display order; reading a raw value is exact and case-sensitive, and an unknown text reads as none.
enum class AppAppearanceMode { system, light, dark };
enum class TerminalLinkBehavior { ask, defaultBrowser, orvaneTab, orvaneSplit };
enum class DefaultPreviewMode { preview, edit };
enum class GitViewMode { flat, tree };
enum class GitDiffDisplayMode { popup, preview };
// The second case cannot be called "inline", a C++ keyword; its stored text is "inline" all the
// same.
enum class GitDiffViewStyle { split, inlined };
enum class WebBrowserHomepage { blank, bookmarks, custom };
// The last case is stored as "safari_ipad", so its stored text cannot be derived from the
// enumerator's name.
enum class WebBrowserUserAgent { safari, chrome, firefox, edge, safariIpad };
enum class WebBrowserAppearance { followApp, light, dark };
enum class WebBrowserSearchEngine { google, bing, duckduckgo };

// Declared without a body, so using the functions below with an enum that has no table fails to
// compile.
template <typename E> struct RawValues;

// N must equal the number of pairs. Too small does not compile; too large does, but fills the rest
// with the enum's zero value and an empty text, which fromRaw would then match for empty input.
// The pairs come in as variable arguments because the commas inside their braces would otherwise
// split them.
#define ORVANE_RAW_VALUES(Enum, N, ...)                                                                      \
    template <> struct RawValues<Enum> {                                                                     \
        static constexpr std::array<std::pair<Enum, std::string_view>, N> table{{__VA_ARGS__}};              \
    };

// Renaming an enumerator is harmless to stored settings, but changing a quoted text makes values
// saved under the old one read as none. A new case needs its enumerator, its pair here and a
// higher count.
ORVANE_RAW_VALUES(AppAppearanceMode, 3, {AppAppearanceMode::system, "system"},
                  {AppAppearanceMode::light, "light"}, {AppAppearanceMode::dark, "dark"})
ORVANE_RAW_VALUES(TerminalLinkBehavior, 4, {TerminalLinkBehavior::ask, "ask"},
                  {TerminalLinkBehavior::defaultBrowser, "defaultBrowser"},
                  {TerminalLinkBehavior::orvaneTab, "orvaneTab"},
                  {TerminalLinkBehavior::orvaneSplit, "orvaneSplit"})
ORVANE_RAW_VALUES(TerminalEngine, 2, {TerminalEngine::ghostty, "ghostty"}, {TerminalEngine::canvas, "canvas"})
ORVANE_RAW_VALUES(DefaultPreviewMode, 2, {DefaultPreviewMode::preview, "preview"},
                  {DefaultPreviewMode::edit, "edit"})
ORVANE_RAW_VALUES(GitViewMode, 2, {GitViewMode::flat, "flat"}, {GitViewMode::tree, "tree"})
ORVANE_RAW_VALUES(GitDiffDisplayMode, 2, {GitDiffDisplayMode::popup, "popup"},
                  {GitDiffDisplayMode::preview, "preview"})
ORVANE_RAW_VALUES(GitDiffViewStyle, 2, {GitDiffViewStyle::split, "split"},
                  {GitDiffViewStyle::inlined, "inline"})
ORVANE_RAW_VALUES(WebBrowserHomepage, 3, {WebBrowserHomepage::blank, "blank"},
                  {WebBrowserHomepage::bookmarks, "bookmarks"}, {WebBrowserHomepage::custom, "custom"})
ORVANE_RAW_VALUES(WebBrowserUserAgent, 5, {WebBrowserUserAgent::safari, "safari"},
                  {WebBrowserUserAgent::chrome, "chrome"}, {WebBrowserUserAgent::firefox, "firefox"},
                  {WebBrowserUserAgent::edge, "edge"}, {WebBrowserUserAgent::safariIpad, "safari_ipad"})
ORVANE_RAW_VALUES(WebBrowserAppearance, 3, {WebBrowserAppearance::followApp, "followApp"},
                  {WebBrowserAppearance::light, "light"}, {WebBrowserAppearance::dark, "dark"})
ORVANE_RAW_VALUES(WebBrowserSearchEngine, 3, {WebBrowserSearchEngine::google, "google"},
                  {WebBrowserSearchEngine::bing, "bing"}, {WebBrowserSearchEngine::duckduckgo, "duckduckgo"})

#undef ORVANE_RAW_VALUES

template <typename E> constexpr std::string_view toRaw(E value) {
    // Returns a view of a string literal, which stays valid for the whole run.
    for (const auto& [v, raw] : RawValues<E>::table)
        if (v == value) return raw;
    // A value missing from the table gives an empty text, so the caller gets no error.
    return {};
}

// None leaves the choice of a default to the caller. "Safari" does not match "safari", and
// "safariIpad" does not match "safari_ipad".
template <typename E> constexpr std::optional<E> fromRaw(std::string_view raw) {
    for (const auto& [v, text] : RawValues<E>::table)
        if (text == raw) return v;
    return std::nullopt;
}

// The array's size comes from the table at compile time, so a new pair lengthens the result
// without a change here. For TerminalLinkBehavior that is four cases, with orvaneSplit at index 3.
template <typename E> constexpr auto allCases() {
    std::array<E, RawValues<E>::table.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = RawValues<E>::table[i].first;
    return out;
}

// The user-agent header value that web pages see for a browser identity.
std::string userAgentString(WebBrowserUserAgent agent);

// The engine's search address for an already percent-encoded query; none when the result is
// not a valid address.
std::optional<std::string> searchURL(WebBrowserSearchEngine engine, std::string_view encodedQuery);

} // namespace orvane
