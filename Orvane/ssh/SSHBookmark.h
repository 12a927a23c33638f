#pragma once

#include "JSONValue.h"
#include "OrvaneUUID.h"
#include "ssh/SSHConfigParser.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace orvane {

// A saved SSH host.
struct SSHBookmark {
    enum class AuthMethod { Auto, Password, Key, Agent };

    UUID id = UUID::random();
    std::string name;
    std::string host;
    std::optional<std::string> user;
    std::optional<std::int64_t> port;
    AuthMethod authMethod = AuthMethod::Auto;
    std::optional<std::string> identityFile;
    std::optional<std::string> remoteDirectory;
    std::optional<std::string> colorHex;
    std::optional<std::string> jumpHost;
    std::optional<bool> noAuth;

    bool operator==(const SSHBookmark&) const = default;

    static const char* authMethodText(AuthMethod m);
    static std::optional<AuthMethod> authMethodFrom(const std::string& text);

    JSONValue toJSON() const;
    // Nothing for a record that does not fit, and for a host or user that ssh could read as
    // an option (one that begins with "-").
    static std::optional<SSHBookmark> fromJSON(const JSONValue& value);
    // The first reason the fields cannot be saved, for the editor; nothing when they can.
    std::optional<std::string> validationError() const;

    // A host of the ssh configuration as a bookmark: its alias is the host, so ssh keeps
    // applying the configuration's settings for it.
    static SSHBookmark fromSSHConfig(const SSHConfigParser::SSHHost& host);
    // Whole decimal text: an optional sign, digits only, within 64 bits; nothing otherwise.
    static std::optional<std::int64_t> parseInteger(const std::string& text);
};

// A host a picker offers: a saved bookmark or an alias of the ssh configuration.
struct SSHHostEntry {
    std::variant<SSHBookmark, SSHConfigParser::SSHHost> value;
    bool isBookmark() const { return value.index() == 0; }
    const SSHBookmark* bookmark() const { return std::get_if<SSHBookmark>(&value); }
    const SSHConfigParser::SSHHost* configHost() const { return std::get_if<SSHConfigParser::SSHHost>(&value); }
    // "bookmark:<UUID>" or "config:<alias>".
    std::string id() const;
    std::string name() const;
    // What ssh is given: the bookmark's host or the alias.
    std::string host() const;
    std::optional<std::string> user() const;
    std::optional<std::int64_t> port() const;
};

} // namespace orvane
