#pragma once
// The ratio reporter that also checks, after each benchmark, that it left
// the process as it found it: the servers registered at the start, and no
// others. One benchmark's leftovers (a server, with the resource loader or
// the world behind it) would change what the next measures, or stop it, so
// the run ends at once, naming the benchmark and what it left.
#include <string>
#include <vector>

#include "ratio_reporter.h"

namespace zolt::bench {

class LeftoverCheckingReporter final : public RatioReporter {
public:
    LeftoverCheckingReporter();
    void ReportRuns(const std::vector<Run>& runs) override;

private:
    std::vector<std::string> registered_at_start_;
};

}  // namespace zolt::bench
