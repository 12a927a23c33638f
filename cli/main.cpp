#include "OrvaneVersion.h"

#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
    CLI::App app{"Drives the running Orvane workspace over its local socket.", "orvane"};
    app.set_version_flag("--version", std::string("orvane ") + orvane::kOrvaneVersion);
    app.require_subcommand(0);
    CLI11_PARSE(app, argc, argv);
    if (argc <= 1) std::cout << app.help();
    return 0;
}
