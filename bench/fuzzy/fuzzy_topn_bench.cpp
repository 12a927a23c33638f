// In-process time of one typed query's top 100 over a real path list (ORVANE_BENCH_PATHS,
// one path a line; else the files under /usr, up to 100,000).
#include "FuzzyBenchEntry.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace orvane;

namespace {

const std::vector<bench::PathEntry>& entries() {
    static const std::vector<bench::PathEntry> all = [] {
        if (const char* file = std::getenv("ORVANE_BENCH_PATHS")) {
            std::ifstream in(file);
            return bench::readEntries(in);
        }
        std::vector<bench::PathEntry> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 "/usr", std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator() && out.size() < 100000; it.increment(ec)) {
            if (ec) break;
            out.push_back(bench::makeEntry(it->path().string()));
        }
        return out;
    }();
    return all;
}

void topHundred(benchmark::State& state, const char* query) {
    const auto& all = entries();
    std::size_t found = 0;
    for (auto _ : state) {
        auto results = FuzzyMatcher::search(query, all, 100);
        found = results.size();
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
