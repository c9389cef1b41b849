#include "platform/display/driver_allocations.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

// Present only when a leak checker is linked in.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace zolt::platform {
namespace {

int pin_driver_module(dl_phdr_info* info, size_t, void*) {
    const char* name = info->dlpi_name;
    if (name != nullptr && std::strstr(name, "_dri.so") != nullptr) {
        // The handle is never closed: the module stays until the process ends.
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return 0;
}

}  // namespace

DriverAllocationScope::DriverAllocationScope() {
    if (&__lsan_disable != nullptr) {
        __lsan_disable();
    }
}

DriverAllocationScope::~DriverAllocationScope() {
    if (&__lsan_enable != nullptr) {
        __lsan_enable();
    }
}

void keep_gl_driver_loaded() {
    if (&__lsan_disable != nullptr) {
        dl_iterate_phdr(pin_driver_module, nullptr);
    }
}

}  // namespace zolt::platform
