#pragma once

namespace orvane {

// The tool's entry: parses the command line, runs the chosen command, returns the exit
// status (0 success and help, 64 command-line and validation errors, 1 run errors).
int runOrvaneCLI(int argc, char** argv);

} // namespace orvane
