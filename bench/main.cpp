#include <benchmark/benchmark.h>

#include "leftover_check.h"
#include "zolt/program/builtin_bindings.h"

// When the program was started as the sample level's child by its
// benchmark: runs the level and answers true with the exit status.
bool run_level_frame_child(int argument_count, char** arguments, int* status);

int main(int argc, char** argv) {
    // Scripts under measure call builtins as the engine would.
    zolt::core::bind_all_builtins();
    if (int status = 0; run_level_frame_child(argc, argv, &status)) {
        return status;
    }
    benchmark::Initialize(&argc, argv);
    zolt::bench::LeftoverCheckingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
