// The sample's intro movie in the game program as a player sees and hears
// it, in an X server of its own: its frames fill the screen while its
// soundtrack is heard (SDL's disk driver writes what is heard), then the
// level follows; a key typed through X skips it. Every wait is on the
// server's screen or on the file heard, bounded in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/sample_x_game.h"

namespace zolt::sample_intro_x {
namespace {

// The intro's 100 frames at 25 a second.
constexpr uint32_t intro_frames = 100;
constexpr double intro_frames_per_second = 25;
// Frames seen enough to tell a movie from a still: a loaded machine draws
// only a few of the intro's frames, as a player there sees it, so its pace
// on the clock shows that it played on rather than being cut short.
constexpr uint32_t least_distinct_frames = 5;

// The intro's frame number: twelve grey blocks along the top, 32 x 32
// pixels of the 640 x 400 frame, light for a set bit; -1 when the top row
// does not look like them.
int32_t intro_frame_number(const test::XwdScreen& screen) {
    uint32_t number = 0;
    for (uint32_t bit = 0; bit < 12; ++bit) {
        const test::XwdScreen::Rgb seen = screen.at_from_top(bit * 16 + 8, 9);
        const bool grey = std::abs(seen[0] - seen[1]) < 24 && std::abs(seen[1] - seen[2]) < 24;
        const uint32_t sum = uint32_t{seen[0]} + seen[1] + seen[2];
        if (!grey || (sum > 120 && sum < 600)) {
            return -1;
        }
        number |= sum >= 600 ? 1u << bit : 0u;
    }
    return number < intro_frames ? static_cast<int32_t>(number) : -1;
}

// The intro and the level after it: every pack the sample ships.
std::string start_intro(test::SampleXGame& game) {
    return game.start_as_shipped({"game.pack", "textures.pack", "sounds.pack", "figure.pack", "level.pack",
                                  "movies.pack", "banner.pack"});
}

// What was heard so far: 32-bit float samples.
std::vector<float> read_heard(const test::SampleXGame& game) {
    const std::string bytes = test::read_file_bytes(game.get_audio_path());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The loudest tenth of a second heard (at most 48 kHz stereo): silence
// before the intro and after it does not count.
double loudest_window_rms(const std::vector<float>& samples) {
    constexpr size_t window = 9600;
    double loudest = 0.0;
    for (size_t first = 0; first + window <= samples.size(); first += window) {
        double sum = 0.0;
        for (size_t index = first; index < first + window; ++index) {
            sum += double{samples[index]} * samples[index];
        }
        loudest = std::max(loudest, std::sqrt(sum / window));
    }
    return loudest;
}

TEST(SampleIntroUnderX, TheIntroPlaysItsFramesWithItsSoundtrackThenTheLevelFollows) {
    if (const std::string why = test::SampleXGame::why_not_runnable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    test::SampleXGame game(true);
    ASSERT_TRUE(game.is_server_running()) << game.get_server_failure();
    ASSERT_EQ(start_intro(game), "");
    int32_t first_seen = -1;
    int32_t last_seen = -1;
    uint32_t distinct = 0;
    std::chrono::steady_clock::time_point first_seen_at;
    std::chrono::steady_clock::time_point last_seen_at;
    // Every screen read is looked at for the frame it shows.
    const auto watching = [&](bool (*done)(const test::XwdScreen&)) {
        return [&, done](const test::XwdScreen& screen) {
            const int32_t number = intro_frame_number(screen);
            if (number > last_seen) {
                if (first_seen < 0) {
                    first_seen = number;
                    first_seen_at = std::chrono::steady_clock::now();
                }
                last_seen = number;
                last_seen_at = std::chrono::steady_clock::now();
                ++distinct;
            }
            return done(screen);
        };
    };
    test::XwdScreen screen;
    ASSERT_TRUE(game.wait_for_screen(
        watching([](const test::XwdScreen& now) { return intro_frame_number(now) >= 10; }), &screen))
        << "the intro never showed its frames";
    const std::vector<float> heard_during = read_heard(game);
    ASSERT_TRUE(game.wait_for_screen(watching(test::shows_crosshair), &screen))
        << "the level never followed the intro";
    // Shown frame after frame to near its end, not cut short: from the first
    // frame seen to the last at least the movie's own time between them
    // passed, less a screen read's lateness on either side.
    EXPECT_GE(distinct, least_distinct_frames);
    EXPECT_GE(last_seen, 80);
    const double played_seconds = std::chrono::duration<double>(last_seen_at - first_seen_at).count();
    EXPECT_GT(played_seconds, 0.7 * (last_seen - first_seen) / intro_frames_per_second)
        << "frames " << first_seen << " to " << last_seen << " in " << played_seconds << " s, " << distinct
        << " of them seen";
    // The soundtrack, a loud tone, while the intro played.
    EXPECT_GT(loudest_window_rms(heard_during), 0.05) << heard_during.size() << " samples heard";
    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

TEST(SampleIntroUnderX, AKeySkipsTheIntro) {
    if (const std::string why = test::SampleXGame::why_not_runnable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    test::SampleXGame game(true);
    ASSERT_TRUE(game.is_server_running()) << game.get_server_failure();
    ASSERT_EQ(start_intro(game), "");
    test::XwdScreen screen;
    ASSERT_TRUE(
        game.wait_for_screen([](const test::XwdScreen& now) { return intro_frame_number(now) >= 5; }, &screen))
        << "the intro never showed its frames";
    game.xdotool("key space");
    int32_t last_seen = -1;
    ASSERT_TRUE(game.wait_for_screen(
        [&](const test::XwdScreen& now) {
            last_seen = std::max(last_seen, intro_frame_number(now));
            return test::shows_crosshair(now);
        },
        &screen))
        << "the level never followed the skipped intro";
    EXPECT_LT(last_seen, 60) << "the intro played on after the key";
    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

}  // namespace
}  // namespace zolt::sample_intro_x
