// The low-violence setting as content sees it, in the real program against
// the directory service: an operator turns it on for one account with the
// service's low-violence command, and a first task asking builtin 73 for
// query 42 hands its answer back through the configuration file. The
// account with the setting sees 1, another account 0, and a game with no
// service 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/online/account_key_file.h"
#include "support/child_process.h"
#include "support/game_folder.h"
#include "support/online_service_fixture.h"
#include "zasm/lib/zasm_command.h"

namespace zolt {
namespace {

// Writes 1 + the first lane of builtin 73's answer to query 42 (a float,
// 1.0 or 0.0) as a whole number to ctf_levels (a value the file keeps only
// when it is not the default 0), saves the configuration file and quits.
constexpr const char* low_violence_task = R"(.code 0 1
.entry quiet
.entry main
quiet:
    end_task
main:
    push_byte 42
    call builtin(query_system)
    drop1
    push_r0
    float_to_unsigned
    increment
    push_byte 29        ; ctf_levels
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
    call builtin(quit)
    end_task
)";

long read_query_answer(const test::TemporaryFolder& folder, const std::string& name) {
    const std::string text = test::read_file_bytes(folder.get_path("result.txt"));
    const size_t found = text.find(name + " = ");
    return found == std::string::npos ? -1 : std::stol(text.substr(found + name.size() + 3));
}

// The task's answer in a game whose folder keeps that account key (none:
// no account), started with the online arguments; -1 when none came.
long run_query(const std::string& account_key, const std::vector<std::string>& online_arguments) {
    const test::TemporaryFolder folder;
    const std::string source = folder.write_file("main.zasm", low_violence_task);
    const std::string pack = folder.get_path("game.pack");
    std::vector<const char*> zasm = {"zasm", "assemble", "--key", "0", pack.c_str(), source.c_str()};
    EXPECT_EQ(tools::run_zasm(static_cast<int>(zasm.size()), const_cast<char**>(zasm.data())), 0);
    test::copy_sample_textures_pack(folder.get_folder().string());
    folder.write_file("pack.list", "game.pack\ntextures.pack\n");
    folder.write_file("result.txt", "");
    if (!account_key.empty()) {
        std::string message;
        EXPECT_TRUE(platform::write_account_key(folder.get_path("Account.key"), account_key, &message)) << message;
    }
    test::ProgramRun run;
    run.working_folder = folder.get_folder().string();
    run.arguments = {"config", "result.txt", "window_width", "160", "window_height", "120"};
    run.arguments.insert(run.arguments.end(), online_arguments.begin(), online_arguments.end());
    run.environment_overrides = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy"};
    run.timeout_milliseconds = 60000;
    const test::ChildResult result = test::run_program(ZOLT_BINARY_PATH, run);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, ExitCode::normal_end) << result.standard_error;
    EXPECT_EQ(result.standard_error.find("playing offline"), std::string::npos) << result.standard_error;
    const long written = read_query_answer(folder, "ctf_levels");
    return written < 0 ? -1 : written - 1;
}

TEST(OnlineLowViolence, ContentSeesTheSettingOfTheAccountItLoggedOnAs) {
    test::ScratchFolder service_folder("zolt-low-violence");
    test::ServiceProcess service;
    ASSERT_EQ(service.start(service_folder.path(), test::ServiceSettings{}), "");
    struct Account {
        const char* name;
        std::string key;
        uint64_t user = 0;
    } accounts[] = {{"Ada", {}}, {"Bo", {}}};
    for (Account& account : accounts) {
        test::DirectoryUser maker;
        ASSERT_TRUE(maker.log_on(service.port(), "", account.name));
        account.key = maker.session().new_account_key();
        account.user = maker.id();
        ASSERT_FALSE(account.key.empty());
    }

    // The operator's side: Ada's account by its id, while the service runs.
    test::ProgramRun command;
    command.working_folder = service_folder.path();
    command.arguments = {service_folder.path() + "/zolt-online.conf", "low-violence", std::to_string(accounts[0].user),
                         "on"};
    const test::ChildResult set = test::run_program(test::online_service_path(), command);
    ASSERT_EQ(set.exit_code, 0) << set.standard_error;
    EXPECT_NE(set.standard_output.find("(Ada): low violence on"), std::string::npos) << set.standard_output;
    // A user nobody has is refused.
    command.arguments = {service_folder.path() + "/zolt-online.conf", "low-violence", "Nobody", "on"};
    EXPECT_EQ(test::run_program(test::online_service_path(), command).exit_code, 1);

    const std::string directory = "127.0.0.1:" + std::to_string(service.port());
    EXPECT_EQ(run_query(accounts[0].key, {"+join", "127.0.0.58", "+directory", directory}), 1) << "Ada";
    EXPECT_EQ(run_query(accounts[1].key, {"+join", "127.0.0.59", "+directory", directory}), 0) << "Bo";
    EXPECT_EQ(run_query("", {}), 0) << "no service";
}

}  // namespace
}  // namespace zolt
