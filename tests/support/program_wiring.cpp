// Every test process runs with the core's program services and the
// cross-layer hooks in place, as the engine wires them at start; tests that
// build partial worlds replace what they need.
#include "zolt/program/subsystem_wiring.h"

namespace zolt::test {
namespace {

const bool program_wired =
    (core::set_program_services(program::make_program_services()), program::wire_cross_layer_hooks(), true);

}  // namespace
}  // namespace zolt::test
