#include "OrvaneVersion.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("orvane-remote-agent %s\n", orvane::kOrvaneVersion);
        return 0;
    }
    std::fprintf(stderr, "usage: orvane-remote-agent --version\n");
    return 2;
}
