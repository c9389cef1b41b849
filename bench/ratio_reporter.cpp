/*
 * Adds up nothing while benchmarks run: it stores their times, and at the end prints how each
 * peer's median time compares with zolt's. ReportRuns passes every batch of runs on to the console
 * table and files their times in runs_ by topic with arguments, then by implementation. Finalize
 * reads that map after the last run.
 */
#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>

namespace zolt::bench {
namespace {

// Sorts the caller's vector in place and needs at least one value. For {4, 1, 3, 2} the middle
// pair is 2 and 3, giving 2.5.
double median(std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Aggregate rows, such as the mean of repetitions, would otherwise count as further runs.
        if (run.run_type != Run::RT_Iteration || run.iterations == 0) {
            continue;
        }
        std::string name = run.benchmark_name();
        // Repetitions of one benchmark are runs of it, not arguments.
        if (const size_t repeats = name.find("/repeats:"); repeats != std::string::npos) {
            name.erase(repeats);
        }
        const size_t first = name.find('/');
        if (first == std::string::npos) {
            continue;
        }
        // "layer_sort/std_sort/1000" is stored under "layer_sort/1000" and "std_sort".
        const size_t second = name.find('/', first + 1);
        const std::string topic = name.substr(0, first);
        const std::string implementation =
            name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        const std::string arguments = second == std::string::npos ? "" : name.substr(second);
        runs_[topic + arguments][implementation].push_back(run.GetAdjustedRealTime());
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (peer time / zolt time; above 1 means zolt is faster):\n");
    for (auto& [key, times] : runs_) {
        const auto ours = times.find("zolt");
        if (ours == times.end()) {
            continue;
        }
        const double our_seconds = median(ours->second);
        if (our_seconds <= 0) {
            continue;
        }
        for (auto& [implementation, seconds] : times) {
            if (implementation != "zolt") {
                std::printf("  %-40s zolt vs %-16s %6.2fx\n", key.c_str(), implementation.c_str(),
                            median(seconds) / our_seconds);
            }
        }
    }
}

}  // namespace zolt::bench
