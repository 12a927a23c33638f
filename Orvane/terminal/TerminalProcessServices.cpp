#include "terminal/TerminalProcessServices.h"

#include "terminal/GhosttySession.h"

#include <atomic>
#include <gio/gio.h>

namespace orvane {

TerminalActivityMonitor& TerminalActivityMonitor::shared() {
    static TerminalActivityMonitor instance;
    return instance;
}

void TerminalActivityMonitor::registerSession(const std::shared_ptr<GhosttySession>& session) {
    sessions[session->id()] = session;
}

std::function<void(const std::string&, std::function<void(bool)>)> TerminalLinkOpener::confirmOpen;
std::function<void(const std::string&, GhosttySession*)> TerminalLinkOpener::openInApplication;

bool TerminalLinkOpener::opensWithoutAsking(const std::string& url) {
    gchar* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme) return false;
    std::string s = scheme;
    g_free(scheme);
    for (auto& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Any other scheme hands the link to whatever program claims it, so the user decides.
    return s == "http" || s == "https";
}

void TerminalLinkOpener::handle(const std::string& url, GhosttySession* session) {
    auto open = [session](const std::string& u) {
        if (openInApplication)
            openInApplication(u, session);
        else
            g_app_info_launch_default_for_uri(u.c_str(), nullptr, nullptr);
    };
    if (opensWithoutAsking(url)) {
        open(url);
        return;
    }
    if (!confirmOpen) return; // nobody to ask: never open it unasked
    // The session may be gone by the time the user answers.
    confirmOpen(url, [url](bool allowed) {
        if (!allowed) return;
        if (openInApplication)
            openInApplication(url, nullptr);
        else
            g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
    });
}

namespace SystemBeep {
std::function<void()> player;
namespace {
std::atomic<int> beeps{0};
}
void beep() {
    ++beeps;
    if (player) player();
}
int count() {
    return beeps.load();
}
} // namespace SystemBeep

} // namespace orvane
