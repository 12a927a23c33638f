#pragma once

#include <string>
#include <string_view>

namespace orvane::SSHDiagnostics {

// ssh's error output as one sentence for the user; never empty.
std::string describe(std::string_view standardError, const std::string& host);
// The one line of ssh's output that matters, at most 240 characters; host-key and
// closed-connection notices are dropped.
std::string condense(std::string_view text);
// Names and addresses of the local network (".local", single labels, private ranges).
bool isLocalNetworkName(std::string_view host);
// The text without spaces and tabs at either end.
std::string trimBlanks(std::string_view text);
// One line in "ssh-diagnostics.log" in the storage root; never fails.
void log(const std::string& message);

} // namespace orvane::SSHDiagnostics
