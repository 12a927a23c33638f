#pragma once

namespace orvane {

// One run of the hook forwarder: reads one hook payload on standard input and hands it
// to the running workspace as "auth" plus one "ai.notification" or "ai.activity" request.
// Prints nothing and never fails: an agent's hook must not be disturbed by us.
void runHookForwarder();

} // namespace orvane
