#pragma once
// The window system and the GL driver keep some of their allocations for the
// life of the process and free others from libraries they have unloaded, so a
// leak checker cannot tell them from ours. Calls into them run inside this
// scope, which hides what they allocate from the leak checker when the
// program is built with one; otherwise it does nothing. Any thread.
namespace zolt::platform {

class DriverAllocationScope {
public:
    DriverAllocationScope();
    ~DriverAllocationScope();
    DriverAllocationScope(const DriverAllocationScope&) = delete;
    DriverAllocationScope& operator=(const DriverAllocationScope&) = delete;
};

// The GL driver allocates on its own for every kind of GL call, and an
// unloaded driver takes the records of what still points at those
// allocations with it. With a leak checker built in, this keeps the loaded
// driver modules until the process ends, so that the checker still sees
// them; otherwise it does nothing. Call it once a context exists.
void keep_gl_driver_loaded();

}  // namespace zolt::platform
