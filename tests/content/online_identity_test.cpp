// The player who stays the same player, in the whole program: the built
// sample starts twice from one user folder whose configuration names only
// the directory service and the player's name (no +host, +join or
// +directory). The first start makes the account, keeps its key beside the
// configuration file for its owner alone, and knocks the crate stack over
// for the breaker's achievement; the second start is the same user, and its
// overlay, opened with Shift+Tab, shows the name and that achievement
// without the player earning it again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/display/sdl_window.h"
#include "platform/input/fake_input_backend.h"
#include "platform/online/online_client.h"
#include "support/crate_stack_knock.h"
#include "support/online_service_fixture.h"
#include "support/sample_capture.h"
#include "zolt/core/program_services.h"
#include "zolt/network/online_overlay.h"
#include "zolt/network/online_settings.h"
#include "zolt/network/user_stats.h"
#include "zolt/renderer/graphics_library/display_mode.h"

namespace zolt {
namespace {

using online_protocol::Message;
using online_protocol::MessageType;

constexpr uint32_t knock_last_frame = test::stack_knock_last_frame;
constexpr uint32_t breaker = 9;
constexpr uint32_t shift_tab_key = 9;
// The second start reads its records from the service in far less.
constexpr uint32_t return_frame_limit = 1800;

struct IdentityRun {
    platform::FakeInputBackend input;
    std::string report_path;
    bool knock = false;
    uint32_t overlay_frames = 0;
    bool done = false;
};
IdentityRun identity;

void finish_identity_run(const std::string& report) {
    std::ofstream(identity.report_path) << report;
    identity.done = true;
    platform::post_window_event(platform::WindowEventKind::close);
}

std::string describe_overlay() {
    std::string report = "user " + std::to_string(platform::get_online_client().get_user_id()) + "\n";
    const renderer::DisplayMode& mode = renderer::get_current_display_mode();
    for (const network::OverlayLine& line : network::layout_online_overlay(mode.width, mode.height, 10).lines) {
        report += "line " + line.text + "\n";
    }
    return report;
}

void drive_identity_run(uint32_t frame) {
    if (identity.done) {
        return;
    }
    if (identity.knock) {
        test::press_to_knock_stack(identity.input, frame);
        if (frame == knock_last_frame) {
            finish_identity_run("user " + std::to_string(platform::get_online_client().get_user_id()) + "\n");
        }
        return;
    }
    if (identity.overlay_frames == 0 && network::get_current_achievement(breaker)) {
        platform::WindowEvent shift_tab;
        shift_tab.kind = platform::WindowEventKind::key_down;
        shift_tab.key = shift_tab_key;
        shift_tab.shift = true;
        core::get_program_services().handle_window_event(shift_tab);
        identity.overlay_frames = 1;
    } else if (identity.overlay_frames != 0 && network::is_overlay_shown() && ++identity.overlay_frames == 4) {
        finish_identity_run(describe_overlay());
    } else if (frame == return_frame_limit - 1) {
        finish_identity_run("missing\n" + describe_overlay());
    }
}

void run_identity(bool knock, const std::string& config_path, const std::string& report_path,
                  test::ChildResult* result) {
    identity = {};
    identity.knock = knock;
    identity.report_path = report_path;
    test::SampleCapture request;
    request.frames = {knock ? knock_last_frame : return_frame_limit};
    request.before_start = [] { platform::set_input_backend(&identity.input); };
    request.on_frame = &drive_identity_run;
    request.settings = {{"initial_frame_rate", "60"}, {"config", config_path}};
    test::run_sample_and_capture(request, result);
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(OnlineIdentity, TwoStartsFromOneUserFolderAreOnePlayerWhoseAchievementComesBack) {
    if (test::run_in_fresh_process()) {
        return;
    }
    // The service on a loopback address of its own: the game plays at the
    // address that reaches it, apart from other tests' games.
    const uint32_t address = 0x7F000001u | (2 + static_cast<uint32_t>(getpid() + 11) % 250) << 8;
    const std::string address_text = "127.0." + std::to_string((address >> 8) & 0xFFu) + ".1";
    test::ScratchFolder service_folder("zolt-identity");
    test::ServiceSettings settings;
    settings.records = test::sample_records_path();
    settings.listen_address = address_text;
    test::ServiceProcess service;
    ASSERT_EQ(service.start(service_folder.path(), settings), "");

    const test::TemporaryFolder user_folder;
    const std::string config_path = user_folder.get_path("Config.txt");
    std::ofstream(config_path) << "online_directory = \"" << address_text << ":" << service.port()
                               << "\" ;\r\nonline_name = \"Ada\" ;\r\n";

    test::ChildResult first;
    run_identity(true, config_path, user_folder.get_path("first.txt"), &first);
    ASSERT_EQ(first.exit_code, 0) << first.standard_error;
    const std::vector<std::string> first_report = read_lines(user_folder.get_path("first.txt"));
    ASSERT_EQ(first_report.size(), 1u) << service.error_output() << first.standard_error;
    const uint64_t user = std::stoull(first_report[0].substr(5));
    ASSERT_NE(user, 0u) << "the game never reached the service\n" << first.standard_error;

    // The key lies beside the configuration file, for its owner alone.
    struct stat key_file {};
    ASSERT_EQ(stat(user_folder.get_path(network::account_key_file_name).c_str(), &key_file), 0);
    EXPECT_EQ(key_file.st_mode & 0777, 0600u);
    EXPECT_EQ(key_file.st_size, 65) << "32 bytes in hex and a line end";
    // Beside it, the service's key is pinned as it met it first.
    std::ifstream pins(user_folder.get_path(network::service_pin_file_name));
    const std::string pinned{std::istreambuf_iterator<char>(pins), std::istreambuf_iterator<char>()};
    EXPECT_EQ(pinned, address_text + ":" + std::to_string(service.port()) + " " + service.fingerprint() + "\n");

    // The achievement may still be on its way to the store as the first
    // program ends.
    test::DirectoryUser reader;
    reader.use_address(address);
    ASSERT_TRUE(reader.connect(service.port(), "", "reader"));
    ASSERT_TRUE(reader.wait_for_achievement(user, "achievement_breaker")) << first.standard_error;

    test::ChildResult second;
    run_identity(false, config_path, user_folder.get_path("second.txt"), &second);
    ASSERT_EQ(second.exit_code, 0) << second.standard_error;
    const std::vector<std::string> overlay = read_lines(user_folder.get_path("second.txt"));
    ASSERT_FALSE(overlay.empty()) << second.standard_error;
    EXPECT_EQ(overlay[0], "user " + std::to_string(user)) << "the second start is the same player";
    EXPECT_EQ(overlay, (std::vector<std::string>{"user " + std::to_string(user),
                                                 "line Player: Ada#" + std::to_string(static_cast<uint32_t>(user)),
                                                 "line Achievements: 1 of 50", "line achievement_breaker"}))
        << second.standard_error;
    EXPECT_EQ(second.standard_error.find("new account"), std::string::npos) << second.standard_error;
}

}  // namespace
}  // namespace zolt
