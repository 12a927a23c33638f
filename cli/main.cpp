#include "OrvaneCLI.h"

int main(int argc, char** argv) {
    return orvane::runOrvaneCLI(argc, argv);
}
