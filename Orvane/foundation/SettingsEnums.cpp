/*
 * Turns two browser settings into the texts the web needs: an identity into its user-agent header,
 * and a search engine with an encoded query into a full address. Both are pure lookups with no
 * shared state.
 */
#include "foundation/SettingsEnums.h"

#include <glib.h>

namespace orvane {

std::string userAgentString(WebBrowserUserAgent agent) {
    switch (agent) {
    case WebBrowserUserAgent::safari:
        // No desktop Safari to ask for its version here: the fixed identity stands.
        return "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
               "Version/18.3 Safari/605.1.15";
    case WebBrowserUserAgent::chrome:
        return "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/131.0.0.0 Safari/537.36";
    case WebBrowserUserAgent::firefox:
        return "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:134.0) Gecko/20100101 Firefox/134.0";
    case WebBrowserUserAgent::edge:
        return "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0";
    case WebBrowserUserAgent::safariIpad:
        return "Mozilla/5.0 (iPad; CPU OS 18_3 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
               "Version/18.3 Mobile/15E148 Safari/604.1";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return {};
}

std::optional<std::string> searchURL(WebBrowserSearchEngine engine, std::string_view encodedQuery) {
    std::string base;
    switch (engine) {
    case WebBrowserSearchEngine::google:
        base = "https://www.google.com/search?q=";
        break;
    case WebBrowserSearchEngine::bing:
        base = "https://www.bing.com/search?q=";
        break;
    case WebBrowserSearchEngine::duckduckgo:
        base = "https://duckduckgo.com/?q=";
        break;
    }
    std::string url = base + std::string(encodedQuery);
    // Only characters an address may carry as they stand; the caller encodes everything else.
    for (unsigned char c : url) {
        // Rejects controls, the space, DEL and all non-ASCII bytes. The loop variable is unsigned
        // so that UTF-8 bytes count as 0x80 and above, not as negative numbers.
        if (c <= 0x20 || c >= 0x7F ||
            std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos)
            return std::nullopt;
    }
    // Catches what single characters cannot show, such as the broken percent escape "%zz".
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
    return url;
}

} // namespace orvane
