// Room C's chain in the game program under X (support/sample_x_game.h), shot
// as a player shoots it: the player backs against room C's west wall, looks
// up at the chain's bottom link with the mouse and clicks; that link falls
// and the three above it stay, which the test reads from the screen where
// the links hang. A main task of the test's starts the level's tasks as the
// game does, puts the player in room C once, finds the links by rays and
// reports where they are and the physics steps taken once a drawn frame.
// A loaded machine draws fewer frames and, eight steps a frame at most, the
// world runs slower than the clock: every wait after the shot counts steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "support/sample_x_game.h"
#include "support/watcher_lines.h"

namespace zolt::sample_chain_x {
namespace {

using test::SampleXGame;
using Report = SampleXGame::Report;
using Rgb = test::XwdScreen::Rgb;

constexpr double pi = 3.14159265358979;

// The watcher's report, once a drawn frame (next_frame):
//   dm_time_limit                            1 + the frames, modulo 3600
//   conquest_score_limit                     1 + the main physics steps,
//                                            modulo 5000
//   ctf_time_limit, tdm_time_limit           the player's x and y in
//                                            centimetres
//   dm_levels, tdm_levels, ctf_levels,       the links from the top, each x
//   conquest_levels                          and y in centimetres in bits 0
//                                            to 10 and 11 to 21, z + 1 m in
//                                            bits 22 to 31
const std::string watcher_body =
    R"(
    reserve 8           ; 0 the player's character, once placed; 1 a ray's result; 2 to 5 the links; 6 frames;
                        ; 7 clock 0's target at the last report
)" +
    test::start_level_tasks({test::LevelTask::pack, test::LevelTask::sounds, test::LevelTask::statics_and_crates,
                             test::LevelTask::rooms, test::LevelTask::door_and_chain}) +
    test::clear_locals({0, 2, 6, 7}) + test::make_ray_result(1) + R"(
frame:
)" + test::count_next_frame(7, 6) +
    R"(
    push_local1 0
    jump_if_not_zero player_placed
    push_local1 1
    call_local find_player
    drop1
    push_r0
    pop_local1 0
    push_local1 0
    jump_if_zero frame
    push_words3 0.9, 12.0, 1.0  ; in room C, a step east of its west wall, facing the chain
    push_local1 0
    pop_r0
    set_r2 0x3000000B
    set_property
player_placed:
    push_local1 2
    jump_if_not_zero links_found
    push_word 2.85
    push_local1 1
    call_local link_at
    drop2
    push_r0
    pop_local1 2
    push_word 2.55
    push_local1 1
    call_local link_at
    drop2
    push_r0
    pop_local1 3
    push_word 2.25
    push_local1 1
    call_local link_at
    drop2
    push_r0
    pop_local1 4
    push_word 1.95
    push_local1 1
    call_local link_at
    drop2
    push_r0
    pop_local1 5
    push_local1 3       ; all four or none
    push_local1 4
    logical_and
    push_local1 5
    logical_and
    jump_if_not_zero links_found
    push_zero
    pop_local1 2
    jump frame
links_found:
    push_local1 2
    push_byte 27        ; dm_levels
    call_local write_position
    drop2
    push_local1 3
    push_byte 28        ; tdm_levels
    call_local write_position
    drop2
    push_local1 4
    push_byte 29        ; ctf_levels
    call_local write_position
    drop2
    push_local1 5
    push_byte 30        ; conquest_levels
    call_local write_position
    drop2
    push_local1 0
    pop_r0
    set_r2 0x3000000B
    get_property        ; the player's centre
    push_r2
    push_r0
    call_local centimetres
    drop1
    push_r0
    push_byte 21        ; ctf_time_limit: x in centimetres
    call builtin(set_config_unsigned)
    drop2
    call_local centimetres
    drop1
    push_r0
    push_byte 20        ; tdm_time_limit: y in centimetres
    call builtin(set_config_unsigned)
    drop2
    push_local1 6
    push_word 3600
    modulo_unsigned
    increment
    push_byte 19        ; dm_time_limit
    call builtin(set_config_unsigned)
    drop2
    call builtin(physx_get_simulation_time)
    push_r0
    push_word 1667
    divide_unsigned
    push_word 5000
    modulo_unsigned
    increment
    push_byte 26        ; conquest_score_limit
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
    jump frame

; r0 = the link of the chain whose middle hangs at the height (argument 1),
; found by a ray from the south; 0 for none. Argument 0: the ray's result
; object.
link_at:
    push_word 5.0
    push_byte 2         ; dynamic shapes
    push_word 0xFFFFFFFF    ; every group
    push_words3 0.0, 1.0, 0.0   ; along +y
    push_argument1 1
    push_word 10.0
    push_word 5.5       ; from (5.5, 10, height)
    push_argument1 0
    call_local find_actor
    release 10
    return_to_caller
)";

using Position = test::ReportedPosition;

constexpr int link_count = 4;
constexpr const char* link_keys[link_count] = {"dm_levels", "tdm_levels", "ctf_levels", "conquest_levels"};
// Where the links hang: from room C's ceiling at (5.5, 12, 3), 0.3 m each.
constexpr Position ceiling = {5.5, 12, 3};
constexpr Position hanging[link_count] = {{5.5, 12, 2.85}, {5.5, 12, 2.55}, {5.5, 12, 2.25}, {5.5, 12, 1.95}};
// The player's body stands 0.9 m above the floor, the eye 0.7 m above it.
constexpr double eye_height = 1.6;
// Room C's west wall at x = 0 stops the player's capsule (radius 0.3 and its
// skin of 0.1) there.
constexpr double stop_at_west_wall = 0.4;
// Steps of a 60th of a second.
constexpr uint32_t steps_per_second = 60;

bool has_links(const Report& report) {
    for (const char* key : {"ctf_time_limit", "tdm_time_limit", "conquest_score_limit"}) {
        if (report.count(key) == 0) {
            return false;
        }
    }
    for (const char* key : link_keys) {
        if (report.count(key) == 0) {
            return false;
        }
    }
    return true;
}

Position link_position(const Report& report, int index) {
    return test::unpack_position(report.at(link_keys[index]));
}

Position player_eye(const Report& report) {
    return {report.at("ctf_time_limit") / 100.0, report.at("tdm_time_limit") / 100.0, eye_height};
}

double distance(const Position& a, const Position& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The links from the top down that hang within the distance of their places.
int links_in_place(const Report& report, double within) {
    int count = 0;
    while (count < link_count && distance(link_position(report, count), hanging[count]) < within) {
        ++count;
    }
    return count;
}

uint32_t frames_since(const Report& now, const Report& before) {
    return (now.at("dm_time_limit") + 3600 - before.at("dm_time_limit")) % 3600;
}

uint32_t steps_since(const Report& now, const Report& before) {
    return (now.at("conquest_score_limit") + 5000 - before.at("conquest_score_limit")) % 5000;
}

// The mouse's counts up that turn a level view from the eye onto the point:
// a 3600th of a turn each at the default sensitivity, the runner turning
// off the mouse's acceleration.
int counts_up_onto(const Position& eye, const Position& point) {
    return static_cast<int>(std::lround(std::atan2(point.z - eye.z, point.x - eye.x) / (2 * pi) * 3600));
}

// The level's camera at the eye: looking along +X, turned up by the pitch
// (turns), 60 degrees high. False for a point outside the screen.
bool project(const Position& eye, double pitch, const Position& point, uint32_t* column, uint32_t* row) {
    const double up_turn = pitch * 2 * pi;
    const double dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
    const double ahead = dx * std::cos(up_turn) + dz * std::sin(up_turn);
    const double up = dz * std::cos(up_turn) - dx * std::sin(up_turn);
    const double right = -dy;
    if (ahead <= 0.1) {
        return false;
    }
    const double tan_half_height = std::tan(pi / 6);
    const double tan_half_width = tan_half_height * SampleXGame::screen_width / SampleXGame::screen_height;
    *column = static_cast<uint32_t>((1 + right / (ahead * tan_half_width)) * SampleXGame::screen_width / 2);
    *row = static_cast<uint32_t>((1 - up / (ahead * tan_half_height)) * SampleXGame::screen_height / 2);
    return *column >= 1 && *column + 1 < SampleXGame::screen_width && *row < SampleXGame::screen_height;
}

// The links' grey metal, lit or in shade.
bool is_grey(const Rgb& seen) {
    const int most = std::max({seen[0], seen[1], seen[2]});
    const int least = std::min({seen[0], seen[1], seen[2]});
    return most >= 30 && 4 * (most - least) <= most;
}

int colour_difference(const Rgb& a, const Rgb& b) {
    int largest = 0;
    for (size_t channel = 0; channel < 3; ++channel) {
        largest = std::max(largest, std::abs(a[channel] - b[channel]));
    }
    return largest;
}

std::string describe(const Rgb& seen) {
    return std::to_string(seen[0]) + ", " + std::to_string(seen[1]) + ", " + std::to_string(seen[2]);
}

std::string describe_links(const Report& report) {
    std::string text;
    for (int index = 0; index < link_count; ++index) {
        const Position at = link_position(report, index);
        text +=
            (index == 0 ? "" : "; ") + std::to_string(at.x) + ", " + std::to_string(at.y) + ", " + std::to_string(at.z);
    }
    return text;
}

// A link some four pixels wide and twelve high from the west wall: a block
// of its pixels across its middle, and the brick wall behind it 0.2 to
// 0.3 m south, the sample least like the link (the bricks' mortar is
// greyish too).
constexpr int block_columns = 4;
constexpr double block_heights[] = {-0.1, -0.05, 0.0, 0.05, 0.1};
constexpr int block_size = block_columns * static_cast<int>(std::size(block_heights));

struct LinkSight {
    std::array<Rgb, block_size> block;
    Rgb wall;
};
using Sight = std::array<LinkSight, link_count>;

Rgb read_point(const test::XwdScreen& screen, const Position& eye, double pitch, const Position& point,
               int column_offset = 0) {
    uint32_t column = 0, row = 0;
    EXPECT_TRUE(project(eye, pitch, point, &column, &row));
    return screen.at_from_top(column + column_offset, row);
}

Sight read_links(const test::XwdScreen& screen, const Position& eye, double pitch) {
    Sight sight;
    for (int index = 0; index < link_count; ++index) {
        LinkSight& link = sight[index];
        int at = 0;
        for (const double height : block_heights) {
            Position point = hanging[index];
            point.z += height;
            for (int column = -block_columns / 2; column < block_columns / 2; ++column) {
                link.block[at++] = read_point(screen, eye, pitch, point, column);
            }
        }
        const Rgb middle = link.block[block_size / 2];
        int unlike = -1;
        for (const double south : {0.2, 0.25, 0.3}) {
            Position point = hanging[index];
            point.y -= south;
            const Rgb wall = read_point(screen, eye, pitch, point);
            if (colour_difference(wall, middle) > unlike) {
                unlike = colour_difference(wall, middle);
                link.wall = wall;
            }
        }
    }
    return sight;
}

// A link in sight: most of its block grey, unlike the wall behind it.
bool shows_link(const LinkSight& link) {
    int shown = 0;
    for (const Rgb& seen : link.block) {
        shown += is_grey(seen) && colour_difference(seen, link.wall) >= 24 ? 1 : 0;
    }
    return 2 * shown > block_size;
}

// The pixels of the block that show as they did.
int unchanged(const LinkSight& now, const LinkSight& before) {
    int count = 0;
    for (int at = 0; at < block_size; ++at) {
        count += colour_difference(now.block[at], before.block[at]) < 16 ? 1 : 0;
    }
    return count;
}

TEST(SampleChainUnderX, AClickAtTheCrosshairOnTheBottomLinkDropsThatLinkAlone) {
    SampleXGame game;
    if (!test::start_or_skip(game, watcher_body)) {
        return;
    }
    Report report;
    ASSERT_TRUE(game.wait_for_report(
        [](const Report& now) { return has_links(now) && links_in_place(now, 0.05) == link_count; }, &report))
        << "the chain never hung in room C";
    // Back against the west wall: the camera follows the player once it
    // walks, and the wall stops it at the same place however long the
    // frames are.
    game.xdotool("keydown s");
    ASSERT_TRUE(
        game.wait_for_report([](const Report& now) { return player_eye(now).x < stop_at_west_wall + 0.05; }, &report))
        << "the player never reached the west wall: " << player_eye(report).x;
    game.xdotool("keyup s");
    const Report stopped = report;
    ASSERT_TRUE(game.wait_for_report([&](const Report& now) { return frames_since(now, stopped) >= 3; }, &report));
    const Position eye = player_eye(report);
    EXPECT_NEAR(eye.x, stop_at_west_wall, 0.03);
    EXPECT_NEAR(eye.y, hanging[3].y, 0.02);
    // The player turns up onto the bottom link's middle a few counts at a
    // time, each move given frames to reach the look.
    const int counts_up = counts_up_onto(eye, hanging[3]);
    for (int moved = 0; moved < 4; ++moved) {
        const Report before = report;
        const int counts = counts_up / 4 + (moved < counts_up % 4 ? 1 : 0);
        game.xdotool("mousemove_relative -- 0 -" + std::to_string(counts));
        ASSERT_TRUE(game.wait_for_report([&](const Report& now) { return frames_since(now, before) >= 3; }, &report));
    }
    const double pitch = counts_up / 3600.0;
    // The level is drawn once its pack has loaded: then every link stands
    // out from the wall behind it.
    test::XwdScreen screen;
    Sight before;
    ASSERT_TRUE(game.wait_for_screen(
        [&](const test::XwdScreen& now) {
            before = read_links(now, eye, pitch);
            return std::all_of(before.begin(), before.end(), shows_link);
        },
        &screen))
        << "the bottom link shows " << describe(before[3].block[block_size / 2]) << ", the wall beside it "
        << describe(before[3].wall);

    game.xdotool("click 1");
    ASSERT_TRUE(game.wait_for_report([](const Report& now) { return link_position(now, 3).z < 1.0; }, &report))
        << "the bottom link never fell; it is at z = " << link_position(report, 3).z;
    // Two seconds of the world later the links above still hang from the
    // ceiling, each within reach of it through the links above; the shot's
    // pull on them may keep them swinging a while.
    const Report fell = report;
    ASSERT_TRUE(game.wait_for_report([&](const Report& now) { return steps_since(now, fell) >= 2 * steps_per_second; },
                                     &report));
    EXPECT_LT(link_position(report, 3).z, 1.0);
    EXPECT_LT(distance(link_position(report, 0), hanging[0]), 0.05) << describe_links(report);
    for (int index = 1; index < 3; ++index) {
        EXPECT_LT(distance(link_position(report, index), ceiling), 0.3 * index + 0.15 + 0.05)
            << index << ": " << describe_links(report);
    }

    // Where the bottom link hung the wall shows; the top link, which hangs
    // still at the ceiling, shows as it did.
    Sight after;
    ASSERT_TRUE(game.wait_for_screen(
        [&](const test::XwdScreen& now) {
            after = read_links(now, eye, pitch);
            return 2 * unchanged(after[3], before[3]) < block_size;
        },
        &screen))
        << "the screen still shows the bottom link: " << describe(after[3].block[block_size / 2]);
    EXPECT_TRUE(shows_link(after[0])) << "the top link shows " << describe(after[0].block[block_size / 2])
                                      << " where it showed " << describe(before[0].block[block_size / 2]);
    EXPECT_GT(2 * unchanged(after[0], before[0]), block_size);

    const test::ChildResult result = game.stop();
    EXPECT_TRUE(result.exited) << result.standard_error;
}

}  // namespace
}  // namespace zolt::sample_chain_x
