// Reads paths on standard input and prints those matching the query, best first, one per
// line; with --limit N only the best N. The counterpart of `fzf --filter` for timing.
#include "FuzzyBenchEntry.h"

#include <cstdlib>
#include <cstring>

using namespace orvane;

int main(int argc, char** argv) {
    std::string query;
    int limit = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc)
            limit = std::atoi(argv[++i]);
        else
            query = argv[i];
    }
    bench::PathIndex index;
    index.load(bench::readAll(stdin));
    auto matches = FuzzyMatcher::search(query, index.entries(), limit);
    std::string out;
    for (const auto& m : matches) {
        out += m.entry.path;
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
