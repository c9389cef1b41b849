#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "platform/audio/output_limiter.h"
#include "platform/display/xvfb_server.h"
#include "support/child_process.h"
#include "zasm/lib/zasm_command.h"

namespace zolt {
namespace {

// Four seconds of 48 kHz stereo float samples: the hum has faded in and
// footsteps were heard by then.
constexpr uintmax_t heard_bytes_wanted = 4 * 48000 * 2 * sizeof(float);

// The first task starts only the sample level's sounds and waits, since the
// tasks it starts end with it.
constexpr const char* first_task = R"(.code 0 1
.entry quiet
.entry main
quiet:
    end_task
main:
    push_zero
    push_word code(0, 4, 1)
    start_task
idle:
    set_r0 100000
    wait
    jump idle
)";

// Impacts (the sample's positional cue 4, the crates' hit) in bursts of
// six every quarter second, a metre and a half to the left of a listener
// at the origin facing +y: together their hits reach several times full
// scale.
constexpr const char* loud_left_task = R"(.code 0 1
.entry quiet
.entry main
quiet:
    end_task
main:
    reserve 4           ; locals: 0 the listener's placement, 1 the hits' placement, 2 hits left, 3 a hit
    push_byte 1
    call builtin(set_default_bank_a)
    drop1
    set_r0 17
    set_r2 0
    create_object
    push_r0
    pop_local1 0
    set_r0 17
    set_r2 0
    create_object
    push_r0
    pop_local1 1
    push_words3 0.0, 0.0, -1.5
    push_local1 1
    pop_r0
    set_r2 0x30000036   ; world position
    set_property
    set_r0 45           ; the listener
    set_r2 0
    create_object
    push_r0
    pop_local1 3
    push_local1 0
    push_local1 3
    pop_r0
    set_r2 0x0100000A   ; its placement
    set_property
    push_byte 1
    push_local1 3
    pop_r0
    set_r2 0x03000185   ; active
    set_property
burst:
    push_byte 6
    pop_local1 2
hit:
    set_r0 46
    set_r2 4            ; an impact
    create_object
    push_r0
    pop_local1 3
    push_local1 1
    push_local1 3
    pop_r0
    set_r2 0x0100000A   ; at the hits' placement
    set_property
    push_byte 1
    push_local1 3
    pop_r0
    set_r2 0x03000178   ; auto-release
    set_property
    push_local1 3
    call builtin(play_sound)
    drop1
    push_local1 2
    decrement
    pop_local1 2
    push_local1 2
    jump_if_not_zero hit
    set_r0 25000        ; a quarter second
    wait
    jump burst
)";

// Runs the whole program on the first task's code and the given sources with
// the sample's sounds under
// SDL's disk driver, which writes what was heard (32-bit float samples) to
// a file, until four seconds were heard. Its window must be the active one,
// or the game is silent: hence the X server.
std::vector<float> hear_program(const test::XvfbServer& server, const char* first_task_source,
                                const std::vector<std::string>& more_sources) {
    const test::TemporaryFolder folder;
    const std::string main_source = folder.write_file("main.zasm", first_task_source);
    const std::string pack = folder.get_path("game.pack");
    std::vector<const char*> arguments = {"zasm", "assemble", "--key", "0", pack.c_str(), main_source.c_str()};
    for (const std::string& path : more_sources) {
        arguments.push_back(path.c_str());
    }
    EXPECT_EQ(tools::run_zasm(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data())), 0);
    for (const char* name : {"textures.pack", "sounds.pack"}) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder.get_path(name));
    }
    folder.write_file("pack.list", "game.pack\ntextures.pack\nsounds.pack\n");

    const std::string heard = folder.get_path("heard.raw");
    test::ProgramRun run;
    run.working_folder = folder.get_folder().string();
    run.arguments = {"window_width", "160", "window_height", "120"};
    run.environment_overrides = {"DISPLAY=" + server.get_display(), "SDL_AUDIODRIVER=disk",
                                 "SDL_DISKAUDIOFILE=" + heard};
    // Ended once enough was heard; a loaded machine takes longer to get there.
    run.terminate_after_milliseconds = 30000;
    run.terminate_when = [&heard] {
        std::error_code error;
        return std::filesystem::file_size(heard, error) >= heard_bytes_wanted && !error;
    };
    run.timeout_milliseconds = 60000;
    const test::ChildResult result = test::run_program(ZOLT_BINARY_PATH, run);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, ExitCode::normal_end) << result.standard_error;

    const std::string bytes = test::read_file_bytes(heard);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    EXPECT_GE(bytes.size(), heard_bytes_wanted) << "less than four seconds were written";
    return samples;
}

// The hall's hum fades in and the first footsteps sound within the first
// seconds.
TEST(SoundDemo, TheSampleLevelIsHeardThroughTheDiskDriver) {
    test::XvfbServer server;
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << server.get_failure();
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    const std::vector<float> samples =
        hear_program(server, first_task, {std::string(ZOLT_CONTENT_SOURCE_PATH) + "/sound_demo.zasm"});
    double sum = 0.0;
    for (const float sample : samples) {
        ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) <= 1.0f);
        sum += double{sample} * sample;
    }
    EXPECT_GT(std::sqrt(sum / samples.size()), 0.005);
}

// Bursts of loud hits to the listener's left: what is heard never passes
// full scale, though it comes close, and the left channel carries them.
TEST(SoundDemo, LoudHitsOnTheLeftStayWithinFullScaleAndAreHeardOnTheLeft) {
    test::XvfbServer server;
    if (!test::XvfbServer::is_installed()) {
        GTEST_SKIP() << server.get_failure();
    }
    ASSERT_TRUE(server.is_running()) << server.get_failure();
    const std::vector<float> samples = hear_program(server, loud_left_task, {});
    float peak = 0.0f;
    double left = 0.0, right = 0.0;
    for (size_t index = 0; index + 1 < samples.size(); index += 2) {
        ASSERT_TRUE(std::isfinite(samples[index]) && std::isfinite(samples[index + 1]));
        peak = std::max({peak, std::fabs(samples[index]), std::fabs(samples[index + 1])});
        left += double{samples[index]} * samples[index];
        right += double{samples[index + 1]} * samples[index + 1];
    }
    EXPECT_LE(peak, platform::OutputLimiter::ceiling);
    EXPECT_GT(peak, 0.85f) << "the hits should be loud enough to need the limiter";
    EXPECT_GT(left, 4.0 * right) << "left " << left << ", right " << right;
}

}  // namespace
}  // namespace zolt
