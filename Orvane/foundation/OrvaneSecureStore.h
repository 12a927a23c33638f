#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// The application's secrets, one text per service name, kept in the Secret Service. Only when
// no Secret Service answers does a secret go to an owner-only file under ~/.orvane, shared by
// every storage profile; that fallback is logged without the secret.
namespace OrvaneSecureStore {

// ~/.orvane, created 0700 on first use.
std::filesystem::path dir();
// The fallback file of a service name. Names map one-to-one: "a/b" and "a_b" never share a file.
std::filesystem::path filePath(const std::string& service);

// The account is accepted for callers' sake; a service holds one secret whatever the account.
bool saveString(const std::string& value, const std::string& service, const std::string& account);
// Trimmed of surrounding whitespace; none when absent, unreadable or blank.
std::optional<std::string> loadString(const std::string& service, const std::string& account);
// Forgets the service's secret wherever it is kept.
bool deleteString(const std::string& service);

} // namespace OrvaneSecureStore
} // namespace orvane
