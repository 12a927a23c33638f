/*
 * Builds pieces of POSIX shell command lines in which values stay literal text, while a leading
 * home folder still expands.
 */
#include "ssh/RemoteShell.h"

namespace orvane::RemoteShell {

std::string quote(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        // "it's" becomes 'it'"'"'s', which the shell joins back into one word.
        if (c == '\'')
            out += "'\"'\"'";
        else
            out += c;
    }
    out += "'";
    return out;
}

std::string quotePath(std::string_view path) {
    if (path == "~") return "\"$HOME\"";
    // "~/a b" becomes "$HOME"/'a b'.
    if (path.starts_with("~/")) return "\"$HOME\"/" + quote(path.substr(2));
    return quote(path);
}

namespace {
bool isEnvName(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}
} // namespace

std::string exportLine(const std::vector<std::pair<std::string, std::string>>& environment) {
    std::string out;
    for (auto& [name, value] : environment) {
        // Names go out unquoted, so one that is no shell identifier is left out; with none left
        // the result is empty.
        if (!isEnvName(name)) continue;
        out += out.empty() ? "export " : " ";
        out += name + "=" + quote(value);
    }
    return out;
}

} // namespace orvane::RemoteShell
