#pragma once
// The game program's entry: platform checks, the configuration, the process
// affinity, then the engine's start, run and stop.
#include <cstdint>

namespace zolt {

int run_program(int argument_count, char** arguments);
int program_main(int argument_count, const char* const* arguments);

}  // namespace zolt
