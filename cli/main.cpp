/*
 * Sends a first argument of "ssh-askpass" to runSSHAskpass and everything else to runOrvaneCLI.
 */
#include "OrvaneCLI.h"
#include "SSHAskpassMode.h"

#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "ssh-askpass") == 0) return orvane::runSSHAskpass(argc, argv);
    return orvane::runOrvaneCLI(argc, argv);
}
