#pragma once

// How the new-task sheet reads its drawing and web fields: whether typed text is an address or
// a search, the task's address and title, and how a chosen drawing file is shown.
#include "foundation/SettingsEnums.h"

#include <optional>
#include <string>

namespace orvane::NewTaskFields {

bool looksLikeURL(const std::string& text);
// The trimmed text when it is something to search for; empty otherwise.
std::string searchQuery(const std::string& urlText);
// Every character but the unreserved ones is percent-encoded, so "&" or "#" in a search stay
// part of the query.
std::string encodedQuery(const std::string& text);
std::optional<std::string> searchURL(const std::string& text, WebBrowserSearchEngine engine);
// An address as typed when it has a scheme, "https://" before one without, or the search
// address of anything else; none for empty text.
std::optional<std::string> normalizedURL(const std::string& urlText, WebBrowserSearchEngine engine);
// The address's host without "www.", or "Web".
std::string browserTitle(const std::optional<std::string>& normalizedURL);
// "~" for the home folder at the start of a path.
std::string shownPath(const std::string& path, const std::string& home);
// A drawing file's name without its extension.
std::string titleOfDrawing(const std::string& path);

} // namespace orvane::NewTaskFields
