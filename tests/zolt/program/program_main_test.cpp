/*
 * Checks how the program reads its command line and how it ends. The connect arguments are parsed
 * in this process into one shared request; the other tests launch the built program and read its
 * exit code and output. Runs that depend on game files get a fresh game folder, which the
 * special-file cases alter before the launch.
 */
#include "zolt/program/program_main.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/game_folder.h"
#include "zolt/network/network_services.h"

namespace zolt {
namespace {

TEST(ProgramMain, ConnectArguments) {
    struct Case {
        std::vector<const char*> arguments;
        bool pending;
        bool to_lobby;
        uint32_t address;
        uint16_t port;
        uint64_t lobby_id;
    };
    // When a lobby and an address are both given the lobby wins, and address and port stay 0. An
    // address with three octets, an octet of 256, an option without its value and a lobby id with
    // a trailing letter each leave no request pending.
    const Case cases[] = {
        {{"+connect", "10.1.2.3:27015"}, true, false, 0x0A010203u, 27015, 0},
        {{"+connect_lobby", "109775241058209793", "+connect", "1.2.3.4:5"}, true, true, 0, 0, 109775241058209793ull},
        {{"+connect", "1.2.3:5"}, false, false, 0, 0, 0},
        {{"+connect", "1.2.3.256:5"}, false, false, 0, 0, 0},
        {{"+connect"}, false, false, 0, 0, 0},
        {{"+connect_lobby", "12x"}, false, false, 0, 0, 0},
        {{"window_width", "800"}, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The request outlives a parse, so without this a refused row would still show the pending
        // request of the row before it.
        core::cancel_connect_request();
        // The arguments hold no program name: index 0 is already the first option.
        core::parse_connect_arguments(static_cast<int>(c.arguments.size()), c.arguments.data());
        const network::ConnectRequest& request = network::get_connect_request();
        EXPECT_EQ(request.pending, c.pending) << c.arguments[0];
        EXPECT_EQ(request.to_lobby, c.to_lobby);
        EXPECT_EQ(request.address, c.address);
        EXPECT_EQ(request.port, c.port);
        EXPECT_EQ(request.lobby_id, c.lobby_id);
    }
}

TEST(ZoltProgram, EndsWithZeroOnTerminateSignal) {
    test::ProgramRun run;
    run.terminate_after_milliseconds = 500;
    run.working_folder = test::make_game_folder();
    const test::ChildResult result = test::run_program(ZOLT_BINARY_PATH, run);
    // Being killed by the signal would not count as an exit; the program has to handle it and
    // return by itself.
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, ExitCode::normal_end) << result.standard_error;
}

TEST(ZoltProgram, SpecialFilesAreRefusedWithTheirNameAndReasonInsteadOfBlocking) {
    struct Case {
        const char* name;
        // Makes the special file in the game folder and answers the program's arguments.
        std::function<std::vector<std::string>(const std::string& folder)> prepare;
        // A bad pack named in the list ends with 42, a bad pack list or configuration file with
        // 43.
        int exit_code;
        std::string report;
    };
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A program that simply opened it would hang until the run's deadline.
    const auto make_fifo = [](const std::string& path) { mkfifo(path.c_str(), 0600); };
    // Opening the stream truncates pack.list, so the given name becomes its only entry.
    const auto list_packs = [](const std::string& folder, const std::string& names) {
        std::ofstream(folder + "/pack.list") << names << "\n";
    };
    const std::string fifo_reason = "a FIFO, not a regular file";
    // The rows capture the helpers above by reference, so the table must not outlive this test.
    // The relative names in the reports are as the program was given them, without the folder's
    // path.
    const Case cases[] = {
        {"FIFO named as a pack",
         [&](const std::string& folder) {
             make_fifo(folder + "/fifo.pack");
             list_packs(folder, "fifo.pack");
             return std::vector<std::string>{};
         },
         42, "IO error 536870929 encountered while opening a file.\nfifo.pack: " + fifo_reason},
        {"folder named as a pack",
         [&](const std::string& folder) {
             std::filesystem::create_directory(folder + "/folder.pack");
             list_packs(folder, "folder.pack");
             return std::vector<std::string>{};
         },
         42, "IO error 21 encountered while opening a file.\nfolder.pack: a folder, not a regular file"},
        {"device named as a pack",
         [&](const std::string& folder) {
             list_packs(folder, "/dev/zero");
             return std::vector<std::string>{};
         },
         42, "IO error 536870930 encountered while opening a file.\n/dev/zero: a device, not a regular file"},
        {"FIFO as the pack list",
         [&](const std::string& folder) {
             // mkfifo fails on a path that exists, so the regular list has to go first.
             std::filesystem::remove(folder + "/pack.list");
             make_fifo(folder + "/pack.list");
             return std::vector<std::string>{};
         },
         43, "unable to open pack list pack.list\npack.list: " + fifo_reason},
        {"FIFO named as the configuration file",
         [&](const std::string& folder) {
             make_fifo(folder + "/settings");
             return std::vector<std::string>{"config", "settings"};
         },
         43, "unable to open config file settings\nsettings: " + fifo_reason},
        {"FIFO in the default configuration file's place",
         [&](const std::string& folder) {
             // No argument names a configuration file here, so the program must try config.txt by
             // itself.
             make_fifo(folder + "/config.txt");
             return std::vector<std::string>{};
         },
         43, "unable to open config file config.txt\nconfig.txt: " + fifo_reason},
        {"folder named as the configuration file",
         [&](const std::string& folder) {
             std::filesystem::create_directory(folder + "/settings");
             return std::vector<std::string>{"config", "settings"};
         },
         43, "unable to open config file settings\nsettings: a folder, not a regular file"},
        {"device named as the configuration file",
         [&](const std::string&) {
             return std::vector<std::string>{"config", "/dev/zero"};
         },
         43, "unable to open config file /dev/zero\n/dev/zero: a device, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ProgramRun run;
        run.working_folder = test::make_game_folder();
        // Runs once the folder exists and before the launch, since it both places the special file
        // and yields the arguments.
        run.arguments = c.prepare(run.working_folder);
        run.timeout_milliseconds = 60000;  // a deadline: loaded machines start these builds slowly
        const test::ChildResult result = test::run_program(ZOLT_BINARY_PATH, run);
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.exit_code, c.exit_code) << result.standard_error;
        // The newline pins the end of the reason, so extra text after it would fail the match.
        EXPECT_NE(result.standard_error.find("zolt: error: " + c.report + "\n"), std::string::npos)
            << result.standard_error;
        std::filesystem::remove_all(run.working_folder);
    }
}

TEST(ZoltProgram, HelpRequestPrintsUsage) {
    // No working folder is set, so the usage has to appear without a game folder made for the run.
    for (const char* argument : {"h", "?", "--h", "-?"}) {
        test::ProgramRun run;
        run.arguments = {argument};
        const test::ChildResult result = test::run_program(ZOLT_BINARY_PATH, run);
        EXPECT_EQ(result.exit_code, ExitCode::normal_end) << argument;
        EXPECT_NE(result.standard_output.find("usage: zolt"), std::string::npos) << argument;
    }
}

}  // namespace
}  // namespace zolt
