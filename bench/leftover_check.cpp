/*
 * Compares the names of the registered servers after each report with those found when the
 * reporter was built, and ends the process if they differ. The reporter therefore has to be built
 * once the lasting servers are registered and before the first benchmark runs.
 */
#include "leftover_check.h"

#include <cstdio>
#include <cstdlib>

#include "zolt/core/object_server/server_base.h"

namespace zolt::bench {
namespace {

std::vector<std::string> list_registered_servers() {
    std::vector<std::string> names;
    const core::ServerBase* const first = core::get_first_server();
    for (const core::ServerBase* server = first; server != nullptr;) {
        names.emplace_back(server->get_name());
        server = server->get_next_server();
        // Coming back to the first server ends the walk, so a ring and a null-ended list both
        // work.
        if (server == first) {
            break;
        }
    }
    return names;
}

}  // namespace

LeftoverCheckingReporter::LeftoverCheckingReporter() : registered_at_start_(list_registered_servers()) {}

void LeftoverCheckingReporter::ReportRuns(const std::vector<Run>& runs) {
    RatioReporter::ReportRuns(runs);
    const std::vector<std::string> registered = list_registered_servers();
    // The order of the names counts as well as the names.
    if (registered == registered_at_start_ || runs.empty()) {
        return;
    }
    // Puts the results printed so far ahead of the message on stderr.
    std::fflush(stdout);
    std::fprintf(stderr, "benchmark %s left the servers registered as:", runs.front().benchmark_name().c_str());
    for (const std::string& name : registered) {
        std::fprintf(stderr, " %s", name.c_str());
    }
    std::fprintf(stderr, " (at the start:");
    for (const std::string& name : registered_at_start_) {
        std::fprintf(stderr, " %s", name.c_str());
    }
    std::fprintf(stderr, ")\n");
    std::exit(1);
}

}  // namespace zolt::bench
