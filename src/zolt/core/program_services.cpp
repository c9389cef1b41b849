/*
 * Keeps one process-wide service table: setting copies the whole struct over it, getting returns a
 * reference.
 */
#include "zolt/core/program_services.h"

namespace zolt::core {
namespace {
ProgramServices program_services;
}  // namespace

void set_program_services(const ProgramServices& services) {
    program_services = services;
}

const ProgramServices& get_program_services() {
    return program_services;
}

}  // namespace zolt::core
