/*
 * Carries a fatal failure from the failing call to the end of the process. The two halt routines
 * mark the thread as failing, pass the message to the handlers and then end the process, or return
 * to the fuzz harness if there is one. The crash report is written separately, by whichever thread
 * first takes a process-wide flag. The failing mark and exit code are kept per thread, so a code
 * must be stored by the thread that later fails.
 */
#include "libs/utility/fatal_error.h"

#include <atomic>
#include <cstdarg>

#include "libs/system/crash_report.h"
#include "platform/system/process.h"
#include "platform/system/threads.h"

namespace zolt {
namespace {
struct FatalState {
    bool failing = false;
    ExitCode exit_code = ExitCode::unspecified_fatal;
};
thread_local FatalState fatal_state;

std::atomic<uint32_t> report_flag{0};

// Under a harness both the thread's state and the report flag are reset before the jump, which
// does not come back; otherwise the next failure would count as nested or find its report already
// taken.
[[noreturn]] void end_after_fatal_report(bool runs_exit_handlers) {
    if (is_under_fuzz_harness()) {
        fatal_state = FatalState{};
        report_flag.store(0);
        return_to_fuzz_entry();
    }
    if (runs_exit_handlers) {
        platform::exit_process(get_exit_code_number(fatal_state.exit_code));
    }
    platform::end_process_now(get_exit_code_number(fatal_state.exit_code));
}
}  // namespace

void set_fatal_exit_code(ExitCode exit_code) {
    fatal_state.exit_code = exit_code;
}

ExitCode get_fatal_exit_code() {
    return fatal_state.exit_code;
}

bool is_thread_failing() {
    return fatal_state.failing;
}

void halt_with_panic(const char* signature, const char* file, uint32_t line, const char* format, ...) {
    // A failure raised while this thread's handlers are still running ends the process at once
    // instead of entering them again.
    if (fatal_state.failing) {
        platform::end_process_now(get_exit_code_number(fatal_state.exit_code));
    }
    fatal_state.failing = true;
    va_list arguments;
    va_start(arguments, format);
    notify_message_handlers(MessageKind::Panic, signature, file, line, format, arguments);
    va_end(arguments);
    end_after_fatal_report(false);
}

// Differs from a panic in the message kind and in leaving through exit_process when no harness is
// present.
void halt_with_error(const char* signature, const char* file, uint32_t line, const char* format, ...) {
    if (fatal_state.failing) {
        platform::end_process_now(get_exit_code_number(fatal_state.exit_code));
    }
    fatal_state.failing = true;
    va_list arguments;
    va_start(arguments, format);
    notify_message_handlers(MessageKind::Error, signature, file, line, format, arguments);
    va_end(arguments);
    end_after_fatal_report(true);
}

void raise_fatal_error_exception(const char* message, const char* signature, const char* file, uint32_t line,
                                 bool is_error) {
    if (!take_fatal_report_flag()) {
        // Another thread is writing the one report and will end the process.
        platform::block_thread_forever();
    }
    // With no specific code stored, the report and the process exit use ExitCode::crash; the
    // thread's stored code is not changed.
    const ExitCode exit_code =
        fatal_state.exit_code == ExitCode::unspecified_fatal ? ExitCode::crash : fatal_state.exit_code;
    const FatalErrorReport report{
        message, signature, file, line, platform::get_current_thread_id(), get_exit_code_number(exit_code), is_error};
    write_crash_report(report);
    // Under a harness the function returns to its caller with the flag still taken;
    // end_after_fatal_report releases it.
    if (!is_under_fuzz_harness()) {
        platform::end_process_now(get_exit_code_number(exit_code));
    }
}

bool take_fatal_report_flag() {
    // The atomic exchange lets just one of several competing threads see 0.
    return report_flag.exchange(1) == 0;
}

bool is_fatal_report_taken() {
    return report_flag.load() != 0;
}

}  // namespace zolt
