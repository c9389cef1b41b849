// The sample's loading picture as a player sees it on the first start after
// a build, when the GL driver's shader cache is still empty: in an X server
// of its own, the game's window shows the turning checker from the moment
// the level's pack loads until the level itself replaces it, never a black
// window while the driver builds the level's shaders. Every wait is on the
// server's screen, bounded in time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "libs/io/temporary_folder.h"
#include "support/sample_x_game.h"

namespace zolt::sample_loading_x {
namespace {

using Game = test::SampleXGame;

// The checker picture, 128 pixels square in the middle of the window: its
// red and cream squares.
constexpr uint32_t picture_half_size = 64;
constexpr uint32_t sample_step = 4;
// Of the 32 x 32 samples in the picture's square, a turned picture shows
// hundreds of each colour; the level near the crosshair shows none of both.
constexpr uint32_t least_samples_of_each_colour = 40;
// Pixels from the window's edges: the picture never reaches there.
constexpr uint32_t corner_margin = 8;

bool is_red_square(const test::XwdScreen::Rgb& seen) {
    return seen[0] > 160 && seen[1] < 110 && seen[2] < 100;
}

bool is_cream_square(const test::XwdScreen::Rgb& seen) {
    return seen[0] > 210 && seen[1] > 190 && seen[1] < 245 && seen[2] > 140 && seen[2] < 215;
}

bool is_black(const test::XwdScreen::Rgb& seen) {
    return seen[0] == 0 && seen[1] == 0 && seen[2] == 0;
}

bool is_all_black(const test::XwdScreen& screen) {
    for (uint32_t y = 0; y < screen.height; y += 2) {
        for (uint32_t x = 0; x < screen.width; x += 2) {
            if (!is_black(screen.at_from_top(x, y))) {
                return false;
            }
        }
    }
    return true;
}

// The checker over the still black frame of the level that is not there
// yet: both colours in the middle, the corners black.
bool shows_loading_picture(const test::XwdScreen& screen) {
    const uint32_t right = screen.width - corner_margin;
    const uint32_t bottom = screen.height - corner_margin;
    for (const auto& [x, y] : {std::pair{corner_margin, corner_margin}, std::pair{right, corner_margin},
                               std::pair{corner_margin, bottom}, std::pair{right, bottom}}) {
        if (!is_black(screen.at_from_top(x, y))) {
            return false;
        }
    }
    uint32_t red = 0;
    uint32_t cream = 0;
    for (uint32_t y = screen.height / 2 - picture_half_size; y < screen.height / 2 + picture_half_size;
         y += sample_step) {
        for (uint32_t x = screen.width / 2 - picture_half_size; x < screen.width / 2 + picture_half_size;
             x += sample_step) {
            const test::XwdScreen::Rgb seen = screen.at_from_top(x, y);
            red += is_red_square(seen) ? 1 : 0;
            cream += is_cream_square(seen) ? 1 : 0;
        }
    }
    return red >= least_samples_of_each_colour && cream >= least_samples_of_each_colour;
}

// Which squares the picture's middle shows: another turn shows others.
std::string picture_pose(const test::XwdScreen& screen) {
    std::string pose;
    for (uint32_t y = screen.height / 2 - picture_half_size; y < screen.height / 2 + picture_half_size;
         y += sample_step) {
        for (uint32_t x = screen.width / 2 - picture_half_size; x < screen.width / 2 + picture_half_size;
             x += sample_step) {
            const test::XwdScreen::Rgb seen = screen.at_from_top(x, y);
            pose += is_red_square(seen) ? 'r' : is_cream_square(seen) ? 'c' : '.';
        }
    }
    return pose;
}

bool holds_any_file(const std::filesystem::path& folder) {
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->is_regular_file()) {
            return true;
        }
    }
    return false;
}

TEST(SampleLoadingUnderX, OnAnEmptyShaderCacheThePictureTurnsUntilTheLevelReplacesIt) {
    if (const std::string why = Game::why_not_runnable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The first start after a build: the driver has no shader of the level
    // cached and builds each at its first draw.
    test::TemporaryFolder shader_cache;
    Game game;
    ASSERT_TRUE(game.is_server_running()) << game.get_server_failure();
    game.add_environment({"MESA_SHADER_CACHE_DIR=" + shader_cache.get_folder().string()});
    ASSERT_EQ(game.start_as_shipped({"game.pack", "textures.pack", "sounds.pack", "figure.pack", "level.pack"}), "");

    test::XwdScreen screen;
    ASSERT_TRUE(game.wait_for_screen(
        [](const test::XwdScreen& now) { return shows_loading_picture(now) || test::shows_crosshair(now); }, &screen))
        << "neither the loading picture nor the level showed";
    ASSERT_TRUE(shows_loading_picture(screen)) << "the level came without the loading picture before it";
    std::set<std::string> poses = {picture_pose(screen)};
    uint32_t screens = 0;
    uint32_t black_screens = 0;
    bool shot = false;
    ASSERT_TRUE(game.wait_for_screen(
        [&](const test::XwdScreen& now) {
            if (test::shows_crosshair(now)) {
                return true;
            }
            ++screens;
            if (shows_loading_picture(now)) {
                poses.insert(picture_pose(now));
                if (poses.size() == 3 && !shot) {
                    game.screenshot("loading_warmup");
                    shot = true;
                }
            } else if (is_all_black(now)) {
                ++black_screens;
            }
            return false;
        },
        &screen))
        << "the level never replaced the loading picture";
    // The picture, turning, until the level's first frame replaced it.
    EXPECT_EQ(black_screens, 0u) << "of " << screens << " screens read";
    EXPECT_GE(poses.size(), 2u) << "the picture stood still";
    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
    // The driver did build into the cache the game was given.
    EXPECT_TRUE(holds_any_file(shader_cache.get_folder()));
}

}  // namespace
}  // namespace zolt::sample_loading_x
