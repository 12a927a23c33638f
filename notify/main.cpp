#include "OrvaneVersion.h"

#include <cstdio>
#include <cstring>

// The hook forwarder always exits 0: an agent's hook must never fail because of us.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) std::printf("orvane-notify %s\n", orvane::kOrvaneVersion);
    return 0;
}
