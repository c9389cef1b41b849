/*
 * Assembles scripts into game folders, describes the program's run in them and turns the numbers
 * it leaves in result.txt into values a test can check. The ten-second run goes through
 * make_two_player_folder, make_two_player_run and read_report; the mode with the watcher goes
 * through make_play_folder and read_play_seen. The folder has to be complete before the program
 * starts, because its arguments name result.txt as the configuration file. The watcher script
 * packs its values into a few numbers and make_play_seen unpacks them, so the bit layout must
 * change in both together.
 */
#include "support/two_player_game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/online/enet_online_client.h"
#include "support/sample_x_game.h"
#include "support/watcher_lines.h"
#include "zasm/lib/zasm_command.h"

namespace zolt::test {
namespace {

// The first task starts only the two-player mode's ten-second run and waits.
constexpr const char* two_player_main_body = R"(
    push_zero
    push_word code(0, 8, 3)
    start_task
idle:
    set_r0 100000
    wait
    jump idle
)";

// The level, its physics and the two-player mode, and once a frame a report
// of what this game sees: dm_levels = the player's place, tdm_levels = the
// other's figure's place (as unpack_place reads them), ctf_levels = the
// figure's turn in 3600ths (bits 0 to 11), walking (bit 12), shown (bit 13),
// seen walking since the start (bit 14) and this player's walk (bits 16 and
// 17: 0 before, 1 under way, 2 arrived), conquest_levels = this player's
// heading in 3600ths of a turn and dm_time_limit = 1 + the frames drawn,
// modulo 3600. With a walk, the player walks to TARGET_X,
// TARGET_Y at walking speed once the game runs and the other's updates come,
// looking at TARGET_HEADING.
const std::string play_watcher_body =
    R"(
    reserve 6           ; 0 the walk (0 before, 1 under way, 2 arrived), 1 seen walking, 2 frames, 3 scratch,
                        ; 4 clock 0's target at the last report, 5 the walk's step in metres
)" +
    test::start_level_tasks({test::LevelTask::pack, test::LevelTask::sounds, test::LevelTask::statics_and_crates,
                             test::LevelTask::rooms, test::LevelTask::two_player_mode}) +
    test::clear_locals({0, 1, 2, 4}) +
    R"(
frame:
    push_local1 4
    call_local next_frame
    drop1
    push_r0
    push_local1 4
    subtract            ; clock 0's ticks since the last frame
    push_word 10000
    minimum_unsigned
    unsigned_to_float
    push_word 0.00003   ; walking speed, 3 m/s
    multiply_float
    pop_local1 5
    push_r0
    pop_local1 4
    push_local1 2
    increment
    pop_local1 2
    push_word 0x00100202    ; the player
    pop_r0
    resolve_object
    push_r0
    jump_if_zero frame
    push_word 0x00100204    ; the other player as this game sees them
    pop_r0
    resolve_object
    push_r0
    jump_if_zero frame
    push_local1 0
    jump_if_not_zero walk
    push_byte WALKS
    jump_if_zero report_frame
    call builtin(get_network_game_state)
    push_r0
    push_byte 9
    compare_unsigned
    jump_if_not_zero report_frame
    push_word 0x00100204
    pop_r0
    resolve_object
    set_r2 0x0300070D   ; frames since its last update
    get_property
    push_r0
    push_byte 10
    compare_unsigned
    jump_if_not_negative report_frame
    push_one
    pop_local1 0
    push_word 0x00100203    ; the look
    pop_r0
    resolve_object
    push_word TARGET_HEADING
    set_r2 0x05000730
    set_property
walk:
    push_local1 0
    push_one
    compare_unsigned
    jump_if_not_zero report_frame
    push_word -0.1      ; down onto the floor
    push_word 0x00100202
    pop_r0
    resolve_object
    set_r2 0x3000000B
    get_property
    push_word TARGET_Y
    push_r2
    subtract_float
    push_word TARGET_X
    push_r0
    subtract_float      ; the way: y, x on top
    dup2
    length_vector2
    dup1
    pop_local1 3
    push_word 0.01
    compare_float
    jump_if_not_negative walk_on
    drop2
    drop1
    push_byte 2
    pop_local1 0
    jump report_frame
walk_on:
    push_words2 0.0, 0.0
    swap2
    normalize_vector2
    push_local1 3
    push_local1 5
    minimum_float
    scale_vector2       ; the move, 10 cm down with it
    push_word 0x00100202
    pop_r0
    resolve_object
    set_r2 0x3000000B
    get_property
    push_r4
    push_r2
    push_r0
    add_vector3         ; where to
    push_word 0xFFFFFFFB    ; every group but the crates'
    push_word 0x00100202
    pop_r0
    resolve_object
    push_r0
    call builtin(physx_move_controller)
    release 5
report_frame:
    push_word 0x00100202
    pop_r0
    resolve_object
    set_r2 0x3000000B
    get_property
    push_r0
    push_r2
    call_local pack_place
    drop2
    push_r0
    push_byte 27        ; dm_levels
    call_local report
    drop2
    push_word 0x00100204
    pop_r0
    resolve_object
    set_r2 0x01000705   ; the figure's placement
    get_property
    set_r2 0x3000000B
    get_property
    push_r0
    push_r2
    call_local pack_place
    drop2
    push_r0
    push_byte 28        ; tdm_levels
    call_local report
    drop2
    push_word 0x00100204
    pop_r0
    resolve_object
    set_r2 0x01000705
    get_property
    set_r2 0x4100000C   ; its rotation: a turn about z
    get_property
    push_r6
    push_r4
    arctangent2
    push_word 2.0
    multiply_float
    fraction
    push_word 3600.0
    multiply_float
    float_to_unsigned
    push_word 3599
    minimum_unsigned
    pop_local1 3
    push_word 0x00100204
    pop_r0
    resolve_object
    set_r2 0x0100070C   ; the figure's visual
    get_property
    set_r2 0x0300005B   ; shown
    get_property
    push_r0
    jump_if_zero report_hidden
    push_local1 3
    push_word 0x2000
    bitwise_or
    pop_local1 3
    push_word 0x00100204
    pop_r0
    resolve_object
    set_r2 0x0100070B   ; the walk track
    get_property
    set_r2 0x05000224   ; its weight to come
    get_property
    push_r0
    push_word 0.5
    compare_float
    jump_if_not_positive report_hidden
    push_local1 3
    push_word 0x1000
    bitwise_or
    pop_local1 3
    push_one
    pop_local1 1
report_hidden:
    push_local1 3
    push_local1 1
    push_byte 14
    shift_left
    bitwise_or
    push_local1 0
    push_byte 16
    shift_left
    bitwise_or
    push_byte 29        ; ctf_levels
    call_local report
    drop2
    push_word 0x00100203    ; the look
    pop_r0
    resolve_object
    push_r0
    jump_if_zero report_frames
    set_r2 0x05000730
    get_property
    push_r0
    fraction
    push_word 3600.0
    multiply_float
    float_to_unsigned
    push_word 3599
    minimum_unsigned
    push_byte 30        ; conquest_levels
    call_local report
    drop2
report_frames:
    push_local1 2
    push_word 3600
    modulo_unsigned
    increment
    push_byte 19        ; dm_time_limit
    call_local report
    drop2
    call builtin(save_config_file)
    jump frame

)";

// Each search resumes behind the text just put in, so a value that itself contains the name is not
// replaced again. The name must not be empty.
std::string replace_all(std::string text, const std::string& name, const std::string& value) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
    }
    return text;
}

}  // namespace

// The ASSERT in here returns from this function only: a test that goes on after a failed assembly
// finds a folder without its pack list and result.txt.
void make_two_player_folder(const TemporaryFolder& folder) {
    const std::string main_source = folder.write_file("main.zasm", std::string(main_task_head) + two_player_main_body);
    const std::string pack = folder.get_path("game.pack");
    const std::string two_player = std::string(ZOLT_CONTENT_SOURCE_PATH) + "/two_player.zasm";
    const std::string figure = std::string(ZOLT_CONTENT_SOURCE_PATH) + "/figure.zasm";
    // The pointers refer to the characters of the strings above, which therefore have to outlive
    // the run_zasm call.
    std::vector<const char*> arguments = {
        "zasm", "assemble", "--key", "0", pack.c_str(), main_source.c_str(), two_player.c_str(), figure.c_str()};
    ASSERT_EQ(tools::run_zasm(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data())), 0);
    for (const char* name : {"textures.pack", "figure.pack"}) {
        // copy_file throws when the target exists already, so the folder has to be a fresh one.
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder.get_path(name));
    }
    // Names the pack assembled above and the two copied ones, by their names within the folder.
    folder.write_file("pack.list", "game.pack\ntextures.pack\nfigure.pack\n");
    folder.write_file("result.txt", "");
}

// The online arguments come after the configuration and window size. The paths in the arguments
// are relative, which is why the working folder is set to the game's folder.
ProgramRun make_two_player_run(const TemporaryFolder& folder, const std::vector<std::string>& online_arguments) {
    ProgramRun run;
    run.working_folder = folder.get_folder().string();
    run.arguments = {"config", "result.txt", "window_width", "160", "window_height", "120"};
    run.arguments.insert(run.arguments.end(), online_arguments.begin(), online_arguments.end());
    // No display and no sound: the game runs offscreen.
    run.environment_overrides = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy"};
    run.timeout_milliseconds = 150000;
    return run;
}

// Finds "name = " and reads the number behind it: the 3 added to the name's length skips the " =
// ". For "tdm_levels = 400" the number starts 13 characters after the match, and stol stops at the
// first character that is not a digit.
long read_report(const TemporaryFolder& folder, const std::string& name) {
    const std::string text = read_file_bytes(folder.get_path("result.txt"));
    const size_t found = text.find(name + " = ");
    return found == std::string::npos ? -1 : std::stol(text.substr(found + name.size() + 3));
}

void expect_figure_followed_the_other(const TemporaryFolder& folder, const char* who) {
    // A missing report gives -1 and so fails the first check, which asks for more than 300 steps,
    // or over 1.5 m of way.
    const long step = read_report(folder, "tdm_levels");
    EXPECT_GT(step, 300) << who;
    // With step 400 the figure should stand at 2000 + 5 * 400 = 4000 mm, and 3998 to 4002 pass.
    EXPECT_NEAR(read_report(folder, "dm_levels"), 2000 + 5 * step, 2) << who;
}

}  // namespace zolt::test

namespace zolt::test {

// Searches again and again for a game at one address until it answers. A client that cannot start
// is recorded as a test failure; a search that cannot be requested and a patience that runs out
// just give false.
bool wait_until_hosted(uint32_t network, int patience) {
    platform::EnetSettings settings;
    settings.account = 3;
    settings.bind_address = 0x7F000003u | (network << 8);
    settings.lan_first = 0x7F000001u | (network << 8);
    settings.lan_last = settings.lan_first;
    platform::EnetOnlineClient searcher;
    std::string message;
    if (!searcher.start(settings, &message)) {
        ADD_FAILURE() << message;
        return false;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(patience);
    // The time limit is looked at between searches, not within one, so the wait can last longer
    // than the patience by the rest of the last search.
    while (std::chrono::steady_clock::now() < limit) {
        if (!searcher.request_lan_server_list(searcher.get_app_id())) {
            return false;
        }
        for (;;) {
            platform::ServerItem item;
            const platform::LanSearchAnswer answer = searcher.poll_lan_server_list(&item);
            if (answer == platform::LanSearchAnswer::responded) {
                return true;
            }
            // A search that completes with no answer is not the end: the outer loop starts a new
            // one, since the host may still be starting.
            if (answer == platform::LanSearchAnswer::complete) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return false;
}

// Fills in the placeholders of the watcher's body. WALKS becomes 1 or 0, and with 0 the script
// jumps to its report before it can start the walk.
std::string make_play_watcher(const PlayWalk* walk) {
    std::string body = replace_all(play_watcher_body, "WALKS", walk != nullptr ? "1" : "0");
    // Without a walk the targets still need numbers for the script to assemble, so they become
    // zeros that the script never reaches.
    const PlayWalk none;
    const PlayWalk& to = walk != nullptr ? *walk : none;
    // std::to_string writes a float with six decimals, 2.5 as 2.500000, so the word keeps the
    // decimal point that the body's other float words have.
    body = replace_all(body, "TARGET_X", std::to_string(to.x));
    body = replace_all(body, "TARGET_Y", std::to_string(to.y));
    body = replace_all(body, "TARGET_HEADING", std::to_string(to.heading));
    return make_watcher(body);
}

void make_play_folder(const TemporaryFolder& folder, const PlayWalk* walk) {
    // write_sample_game returns a text that has to be empty; otherwise the test fails here with
    // that text and result.txt is not written.
    ASSERT_EQ(write_sample_game(folder, make_play_watcher(walk)), "");
    folder.write_file("result.txt", "");
}

PlaySeen read_play_seen(const TemporaryFolder& folder) {
    const SampleXGame::Report report = read_sample_x_report(folder.get_path("result.txt"));
    // The watcher reports dm_time_limit last before it saves, so its presence tells that a frame's
    // report has been saved. Until then the result has reported false and zeros elsewhere.
    return report.count("dm_time_limit") != 0 ? make_play_seen(report) : PlaySeen{};
}

// Expects a report that holds dm_time_limit, which read_play_seen checks first: reported is set
// here without another look.
PlaySeen make_play_seen(const std::map<std::string, uint32_t>& report) {
    // A missing name counts as 0. The watcher leaves out conquest_levels while the look does not
    // resolve, for example, and look is then 0 unless an earlier report gave it.
    const auto value = [&report](const char* name) {
        const auto found = report.find(name);
        return found == report.end() ? 0u : found->second;
    };
    PlaySeen seen;
    seen.reported = true;
    const ReportedPlace own = unpack_place(value("dm_levels"));
    const ReportedPlace other = unpack_place(value("tdm_levels"));
    const uint32_t flags = value("ctf_levels");
    seen.x = own.x;
    seen.y = own.y;
    seen.other_x = other.x;
    seen.other_y = other.y;
    // The turn is at most 3599 and so fits in the low 12 bits. Flags of 0x27384 give 0x384 = 900,
    // a quarter turn, with walking, shown and seen walking all set and the walk at 2, arrived.
    seen.other_turn = static_cast<float>(flags & 0xFFFu) / 3600.0f;
    seen.other_walking = (flags & 0x1000u) != 0;
    seen.other_shown = (flags & 0x2000u) != 0;
    seen.other_seen_walking = (flags & 0x4000u) != 0;
    seen.walk = static_cast<int>((flags >> 16) & 3u);
    seen.look = static_cast<float>(value("conquest_levels")) / 3600.0f;
    // The watcher adds 1 after taking the count modulo 3600, so reports of 1 to 3600 become 0 to
    // 3599.
    seen.frames = value("dm_time_limit") - 1;
    return seen;
}

// The figure's turn is half a turn from the heading. Subtracting the floor brings both ends back
// into range: 0.75 gives 1.25 and then 0.25, and -0.75 gives -0.25 and then 0.75.
float figure_turn_of(float heading) {
    const float turn = heading + 0.5f;
    return turn - std::floor(turn);
}

}  // namespace zolt::test
