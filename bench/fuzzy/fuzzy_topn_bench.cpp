// In-process time of one typed query's top 100 over a real path list (ORVANE_BENCH_PATHS,
// one path a line; else the files under /usr, up to 100,000).
#include "FuzzyBenchEntry.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace orvane;

namespace {

// Measures a search for the best 100 matches inside one process, without start-up or output cost.
// The list is read and indexed once, on the first call of entries(), and the static index is then
// shared by the benchmarks, since their entries are views into it. Each benchmark differs only in
// its query.
const std::vector<bench::PathEntry>& entries() {
    static const bench::PathIndex index = [] {
        std::string text;
        if (const char* file = std::getenv("ORVANE_BENCH_PATHS")) {
            std::ifstream in(file, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            std::error_code ec;
            std::size_t count = 0;
            // Directories count towards the limit as well as files, and unreadable folders are
            // passed over instead of ending the walk.
            for (auto it = std::filesystem::recursive_directory_iterator(
                     "/usr", std::filesystem::directory_options::skip_permission_denied, ec);
                 it != std::filesystem::recursive_directory_iterator() && count < 100000;
                 it.increment(ec), ++count) {
                if (ec) break;
                text += it->path().string();
                text += '\n';
            }
        }
        bench::PathIndex built;
        built.load(std::move(text));
        return built;
    }();
    return index.entries();
}

void topHundred(benchmark::State& state, const char* query) {
    // Fetched before the timed loop, so building the index is not part of the result.
    const auto& all = entries();
    std::size_t found = 0;
    for (auto _ : state) {
        auto results = FuzzyMatcher::search(query, all, 100);
        found = results.size();
        // Keeps the compiler from dropping a search whose result is otherwise barely used.
        benchmark::DoNotOptimize(results);
    }
    state.counters["candidates"] = static_cast<double>(all.size());
    state.counters["results"] = static_cast<double>(found);
}

} // namespace

BENCHMARK_CAPTURE(topHundred, short_query, "cfg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(topHundred, typed_query, "gtkwidget")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(topHundred, one_letter, "m")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
