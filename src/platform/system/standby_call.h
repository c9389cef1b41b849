#pragma once
// A call made on a thread kept waiting for it, bounded in time. The crash
// reporter gives the desktop back this way: the faulting thread may hold a
// lock the call needs (the display connection's, taken inside every X call)
// and would otherwise wait on itself for ever, leaving a frozen game instead
// of a report.
namespace zolt::platform {

using StandbyProcedure = void (*)();

// Starts the waiting thread; once per process, not from signal context.
void prepare_standby_call();

// Runs the procedure on the waiting thread and waits for it up to the time
// given; true when it ended in time. False at once without a waiting thread
// or while an earlier call still runs. Async-signal-safe.
bool run_standby_call(StandbyProcedure procedure, int timeout_milliseconds);

}  // namespace zolt::platform
