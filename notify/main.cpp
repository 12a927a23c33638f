#include "HookForwarder.h"
#include "OrvaneVersion.h"

#include <cstdio>
#include <cstring>

// Agents' hooks run this with no arguments; whatever happens, it exits 0.
int main(int argc, char** argv) {
    // Kept for the install checks that ask each program for its version.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("orvane-notify %s\n", orvane::kOrvaneVersion);
        return 0;
    }
    try {
        orvane::runHookForwarder();
    } catch (...) {
    }
    return 0;
}
