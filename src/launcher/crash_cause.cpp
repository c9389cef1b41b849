/*
 * Works out from a crash report's text why the game program ended, as a message for the player and
 * as a kind. read_crash_report fetches the text; find_crash_cause and classify_crash each split it
 * into lines and look for a signal first and a fault message second. Both must keep that order, or
 * the message and the kind would disagree.
 */
#include "launcher/crash_cause.h"

#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <vector>

#include "launcher/launcher_messages.h"

namespace zolt::launcher {
namespace {

// A report larger than this is not the game program's.
constexpr std::streamsize report_size_limit = 4 << 20;

// Empty lines inside the text are kept, because find_fault_message stops at one. A line feed at
// the very end adds no further line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The value of the first "name: value" line, or "".
std::string find_value(const std::vector<std::string>& lines, const std::string& name) {
    const std::string prefix = name + ": ";
    for (const std::string& line : lines) {
        // Searching back from position 0 tests only the line's start. The colon in the prefix
        // keeps "Signal" from matching a "Signal sent by" line.
        if (line.rfind(prefix, 0) == 0) {
            return line.substr(prefix.size());
        }
    }
    return {};
}

// The lines after "Fault message:" up to the first empty one.
std::string find_fault_message(const std::vector<std::string>& lines) {
    std::string message;
    bool is_inside = false;
    for (const std::string& line : lines) {
        if (is_inside) {
            if (line.empty()) {
                break;
            }
            message += (message.empty() ? "" : "\n") + line;
        } else if (line == "Fault message:") {
            is_inside = true;
        }
    }
    return message;
}

}  // namespace

std::string find_crash_cause(const std::string& report) {
    const std::vector<std::string> lines = split_lines(report);
    // A crash: its fault message is the reporter's own; the signal and the
    // routine it hit say more.
    if (const std::string signal = find_value(lines, "Signal"); !signal.empty()) {
        // Its number and name only: the code of a sent signal means nothing
        // to a player.
        const std::string name = signal.substr(0, signal.find(", code"));
        if (const std::string sender = find_value(lines, "Signal sent by"); !sender.empty()) {
            return format_launcher_string(LauncherString::game_ended_by_signal, {name, sender});
        }
        std::string place = find_value(lines, "Fault routine");
        const std::string module = find_value(lines, "Fault module");
        // With both known the place reads "routine (module)"; with only the module it is the
        // module, and with neither it is "unknown".
        if (place.empty()) {
            place = module.empty() ? "unknown" : module;
        } else if (!module.empty() && module != "unknown") {
            place += " (" + module + ")";
        }
        return format_launcher_string(LauncherString::game_crashed, {signal, place});
    }
    std::string cause = find_fault_message(lines);
    if (cause.empty()) {
        return {};
    }
    const std::string function = find_value(lines, "Function");
    const std::string source = find_value(lines, "Source file name");
    // If one of the two is empty, joining them gives the other alone; if both are, the place is
    // empty and no line is added.
    const std::string place = !function.empty() && !source.empty() ? function + ", " + source : function + source;
    if (!place.empty()) {
        cause += "\n" + format_launcher_string(LauncherString::fatal_error_place, {place});
    }
    return cause;
}

CrashKind classify_crash(const std::string& report) {
    const std::vector<std::string> lines = split_lines(report);
    if (!find_value(lines, "Signal").empty()) {
        // A sender means the signal came from outside, the same test that picks the message in
        // find_crash_cause.
        return find_value(lines, "Signal sent by").empty() ? CrashKind::fault : CrashKind::ended_from_outside;
    }
    return find_fault_message(lines).empty() ? CrashKind::unknown : CrashKind::fatal_error;
}

std::optional<std::string> read_crash_report(const std::string& path, int64_t written_since) {
    struct stat status = {};
    // A report older than written_since is left from an earlier run. One changed in that very
    // second is accepted, as is one of exactly the size limit.
    if (path.empty() || stat(path.c_str(), &status) != 0 || status.st_mtime < written_since ||
        status.st_size > report_size_limit) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    // An empty file gives an empty string and not nullopt, which classify_crash reports as
    // unknown.
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace zolt::launcher
