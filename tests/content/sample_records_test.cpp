// The sample's online records in the whole program: the built sample plays
// through a directory service the test starts (on a SQLite store), its
// stack of crates settles on room A's floor, and a click knocks the crate in
// sight out of it; the top crate falls, and the breaker's achievement the
// records script (content/records.zasm) sets on hearing of it is stored by
// the service for the game's player, as another client of the service reads
// it back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "libs/io/temporary_folder.h"
#include "platform/input/fake_input_backend.h"
#include "platform/online/online_client.h"
#include "support/online_service_fixture.h"
#include "support/sample_capture.h"

namespace zolt {
namespace {

using online_protocol::Message;
using online_protocol::MessageType;
using online_protocol::StatValue;

// The stack settles in two seconds of the level's frames; clicks come after
// them, a second apart, and the top crate is down within half a second of
// the one that knocks the crate under it out.
constexpr uint32_t first_click = 180;
constexpr uint32_t click_count = 4;
constexpr uint32_t last_frame = first_click + 60 * click_count + 60;
constexpr uint32_t mouse_left = 0;

platform::FakeInputBackend records_input;
std::string user_id_path;

void drive_records(uint32_t frame) {
    if (frame >= first_click && frame < first_click + 60 * click_count) {
        records_input.set_button(mouse_left, (frame - first_click) % 60 < 5);
    }
    if (frame == last_frame) {
        std::ofstream(user_id_path) << platform::get_online_client().get_user_id();
    }
}

std::string address_text(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFFu) + "." +
           std::to_string((address >> 8) & 0xFFu) + "." + std::to_string(address & 0xFFu);
}

TEST(SampleRecords, KnockingTheCrateStackOverStoresTheBreakersAchievementWithTheService) {
    test::ScratchFolder service_folder("zolt-records");
    test::ServiceProcess service;
    ASSERT_EQ(service.start(service_folder.path(), test::ServiceSettings{}), "");

    const test::TemporaryFolder folder;
    user_id_path = folder.get_path("user.txt");
    // An address of its own keeps the run apart from other tests' players.
    const uint32_t own_address = 0x7F000001u | (2 + static_cast<uint32_t>(getpid()) % 250) << 16;
    test::ChildResult result;
    test::SampleCapture request;
    request.frames = {last_frame};
    request.before_start = [] { platform::set_input_backend(&records_input); };
    request.on_frame = &drive_records;
    request.settings = {{"initial_frame_rate", "60"},
                        {"+join", address_text(own_address)},
                        {"+directory", "127.0.0.1:" + std::to_string(service.port())}};
    test::run_sample_and_capture(request, &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    uint64_t user = 0;
    std::ifstream(user_id_path) >> user;
    ASSERT_NE(user, 0u) << "the game never reached the service\n" << result.standard_error;

    // The game stores the achievement as its last frames run; the service
    // may still be writing it as the program ends.
    test::DirectoryUser reader;
    ASSERT_TRUE(reader.connect(service.port(), "", "reader"));
    bool achieved = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!achieved && std::chrono::steady_clock::now() < deadline) {
        const uint32_t asked = reader.session().request_user_stats(user);
        Message stats;
        ASSERT_TRUE(
            reader.wait_for(MessageType::user_stats, &stats, [asked](const Message& m) { return m.request == asked; }));
        for (const StatValue& value : stats.values) {
            achieved = achieved || (value.name == "achievement_breaker" && value.value == 1);
        }
    }
    EXPECT_TRUE(achieved) << service.error_output() << result.standard_error;
}

}  // namespace
}  // namespace zolt
