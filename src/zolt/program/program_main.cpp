/*
 * Takes the process from its command line to its exit code. run_program does the platform setup
 * and answers a help request, then program_main reads the configuration, tries to go online, sets
 * the processor affinity and runs the engine from start to stop. The order matters because later
 * steps read what earlier ones set: the online services need the configured directory and name,
 * and the affinity choice needs multithreading_mode.
 */
#include "zolt/program/program_main.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libs/system/crash_report.h"
#include "libs/system/exit_code.h"
#include "libs/utility/config_command_line.h"
#include "libs/utility/config_variable_row.h"
#include "libs/utility/fatal_error.h"
#include "platform/system/affinity.h"
#include "platform/system/process.h"
#include "platform/system/threads.h"
#include "zolt/core/config/config_support.h"
#include "zolt/core/main_thread/thread_affinity.h"
#include "zolt/network/network_services.h"
#include "zolt/network/online_arguments.h"
#include "zolt/program/engine.h"

namespace zolt {

namespace {
const char help_text[] =
    "usage: zolt [name value | name=value]... [+connect a.b.c.d:port | +connect_lobby id]\n"
    "            [+host a.b.c.d | +join a.b.c.d] [+directory a.b.c.d:port]\n"
    "\n"
    "Runs the game on the resource packs named by \"pack.list\".\n"
    "Configuration variables may be given as a name followed by its value, or as\n"
    "name=value in one argument, each with up to two leading dashes; the\n"
    "configuration file read afterwards (\"config\", default \"config.txt\")\n"
    "takes precedence over the command line.\n"
    "  config <path>           the configuration file to read; \"\" reads none\n"
    "  +connect a.b.c.d:port   join the network game at that address\n"
    "  +connect_lobby id       join the network game of that lobby\n"
    "  +host a.b.c.d           play online over ENet at that address, ready to host\n"
    "  +join a.b.c.d           play online over ENet at that address and join the\n"
    "                          game that +connect names\n"
    "  +directory a.b.c.d:port with +host or +join: the player's identity, lobbies\n"
    "                          and tickets come from the directory service there\n"
    "  online_directory a.b.c.d:port   the same without +host or +join: the game\n"
    "                          plays at the address that reaches the service\n"
    "                          (after the port, optionally the service's TLS\n"
    "                          fingerprint sha256:..., or plain for plain TCP)\n"
    "  online_name <name>      the player's name online (default: the login name)\n";

// Skips at most two dashes and then compares the whole rest: h, -h, --h and --? match, while ---h
// and --help do not.
bool is_help_request(const char* argument) {
    for (int dash = 0; dash < 2 && *argument == '-'; ++dash) {
        ++argument;
    }
    return std::strcmp(argument, "h") == 0 || std::strcmp(argument, "?") == 0;
}
}  // namespace

int program_main(int argument_count, const char* const* arguments) {
    install_crash_report_handlers();
    // The count less one and the pointer plus one leave out the program name, so argument_count
    // must be at least 1.
    core::parse_connect_arguments(argument_count - 1, arguments + 1);
    // The file comes after the command line, so its values win.
    parse_config_command_line(argument_count - 1, arguments + 1);
    core::load_startup_config_file();
    // The configuration names the directory and the player's name.
    std::string online_message;
    if (!network::start_online_services(argument_count - 1, arguments + 1, &online_message)) {
        // As when the online services are missing: the game runs offline.
        std::fprintf(stderr, "zolt: playing offline: %s\n", online_message.c_str());
    }

    uint32_t process_mask = 0;
    uint32_t system_mask = 0;
    // Remembered because both the change here and the restoring at the end need masks that were
    // really read.
    const bool masks_known = platform::get_process_affinity_masks(&process_mask, &system_mask);
    if (masks_known) {
        // An empty choice leaves the affinity as the process was started with.
        if (const std::optional<uint32_t> mask = core::choose_start_affinity(core::multithreading_mode, system_mask)) {
            platform::set_process_affinity_mask(*mask);
        }
    }

    // Comes before start_engine because the engine's work belongs to the main thread.
    core::register_as_main_thread();
    core::start_engine();
    core::run_engine();
    core::stop_engine();
    // Stopped after the engine, whose shutdown still leaves the network game.
    network::stop_online_services();

    // Puts back the system mask, not the process mask read at the start, and only when
    // multithreading_mode is not 0.
    if (core::multithreading_mode != 0 && masks_known) {
        platform::set_process_affinity_mask(system_mask);
    }
    return static_cast<int>(get_exit_code_number(ExitCode::normal_end));
}

int run_program(int argument_count, char** arguments) {
    // Done before the arguments are looked at, so everything after it runs with the reduced
    // privileges.
    platform::drop_privileges();
    platform::install_quit_signal_handlers();

    static const char empty_argument[] = "";
    // Holds pointers into the caller's arguments, not copies, so those must outlive the run. There
    // is no null entry at the end; argument_count is the only bound.
    std::vector<const char*> utf8_arguments(static_cast<size_t>(argument_count));
    for (int index = 0; index < argument_count; ++index) {
        utf8_arguments[index] = arguments[index][0] != '\0' ? arguments[index] : empty_argument;
    }
    // Looks at every argument after the program name, so a help request counts anywhere on the
    // line, even where a value was expected. It is answered before program_main, so no
    // configuration is read and no engine started.
    for (int index = 1; index < argument_count; ++index) {
        if (is_help_request(utf8_arguments[index])) {
            std::fputs(help_text, stdout);
            return static_cast<int>(get_exit_code_number(ExitCode::normal_end));
        }
    }
    return program_main(argument_count, utf8_arguments.data());
}

}  // namespace zolt
