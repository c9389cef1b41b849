#pragma once
// What a failure box says first: the cause of the game program's end as its
// crash report tells it (the fatal message and where it was raised, or the
// signal of a crash and the routine it hit).
#include <cstdint>
#include <optional>
#include <string>

namespace zolt::launcher {

// The crash report at path when it was written at or after written_since
// (seconds since the epoch): an older one is not this run's.
std::optional<std::string> read_crash_report(const std::string& path, int64_t written_since);

// The cause lines of a report's text (CR LF or LF lines); empty when it
// names none.
std::string find_crash_cause(const std::string& report);

// What kind of end a report tells of, for the advice under its cause.
enum class CrashKind : uint32_t {
    unknown,             // no cause named
    fatal_error,         // the game stopped on an error of its own (a missing file...)
    fault,               // a signal the game's own code or a library raised
    ended_from_outside,  // a signal another program sent
};
CrashKind classify_crash(const std::string& report);

}  // namespace zolt::launcher
