// The launcher's reading of the game program's crash report for the first
// lines of its failure box. Any text reads without harm, and every line of
// the cause that is not the launcher's own frame comes from the report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/crash_cause.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string report(reinterpret_cast<const char*>(data), size);
    const std::string cause = zolt::launcher::find_crash_cause(report);
    // A cause is named exactly when the report tells of a kind of end.
    if (cause.empty() != (zolt::launcher::classify_crash(report) == zolt::launcher::CrashKind::unknown)) {
        std::fprintf(stderr, "a cause without a kind of end, or the other way round\n");
        std::abort();
    }
    size_t start = 0;
    while (start < cause.size()) {
        size_t end = cause.find('\n', start);
        if (end == std::string::npos) {
            end = cause.size();
        }
        const std::string line = cause.substr(start, end - start);
        const bool is_frame = line.rfind("Where: ", 0) == 0 || line.rfind("The game program crashed: ", 0) == 0 ||
                              line.rfind("Another program ended the game program: ", 0) == 0;
        if (!is_frame && report.find(line) == std::string::npos) {
            std::fprintf(stderr, "a cause line that the report does not hold: %s\n", line.c_str());
            std::abort();
        }
        start = end + 1;
    }
    return 0;
}
