// The sample's online records in the whole program: the built sample plays
// through a directory service the test starts (on a SQLite store), its
// stack of crates settles on room A's floor, and a click knocks the crate in
// sight out of it; the top crate falls, and the breaker's achievement the
// records script (content/records.zasm) sets on hearing of it is stored by
// the service for the game's player, as another client of the service reads
// it back.
//
// And the time trial: the player turns to the door to room C, shoots it
// open and walks through into room C, where the records script's finish
// trigger stops the clock; the time reaches the service's time trial
// leaderboard, and Shift+Tab then opens the overlay, whose text lines (the
// player's name first) are read back from the frame. Without a service the same walk uploads
// nothing and the overlay stays shut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <vector>

#include "libs/io/temporary_folder.h"
#include "libs/opengl/opengl_capabilities.h"
#include "platform/display/sdl_window.h"
#include "platform/input/fake_input_backend.h"
#include "platform/online/online_client.h"
#include "support/crate_stack_knock.h"
#include "support/launcher_session.h"
#include "support/online_service_fixture.h"
#include "support/sample_capture.h"
#include "zolt/core/program_services.h"
#include "zolt/network/leaderboards.h"
#include "zolt/network/online_overlay.h"
#include "zolt/network/user_stats.h"
#include "zolt/physics/physx_controller.h"
#include "zolt/physics/physx_controller_server.h"
#include "zolt/renderer/font/font_server.h"
#include "zolt/renderer/graphics_library/display_mode.h"

namespace zolt {
namespace {

using online_protocol::BoardEntry;
using online_protocol::Message;
using online_protocol::MessageType;

constexpr uint32_t last_frame = test::stack_knock_last_frame;
constexpr uint32_t mouse_left = 0;

// The service as `make online` runs it: the game's records are its own,
// not the clients'.
test::ServiceSettings sample_service_settings() {
    test::ServiceSettings settings;
    settings.records = test::sample_records_path();
    return settings;
}

std::string address_text(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFFu) + "." +
           std::to_string((address >> 8) & 0xFFu) + "." + std::to_string(address & 0xFFu);
}

// The time trial's walk, after the clicks that knock the crate stack over
// (as above) in a new player's session: a mouse move turns the heading 0.15
// turn left of +X, to the door to room C; W walks a metre towards it, five
// clicks shoot it open, and W then walks on through the doorway until the
// player stands well inside the finish (y 8.5 to 11.5 across room C).
constexpr uint32_t trial_width = 400;
constexpr uint32_t trial_height = 300;
constexpr uint32_t scan_code_w = 0x11;
constexpr int32_t turn_to_door = -540;
// Frames from the turn: offline, with no achievement to show, the walk
// starts at once.
constexpr uint32_t walk_start = 9;
constexpr uint32_t first_shot = walk_start + 30;
constexpr uint32_t shot_count = 5;
constexpr uint32_t shot_every = 10;
constexpr uint32_t walk_on = first_shot + shot_count * shot_every + 60;
constexpr float finish_y = 10.0f;
// Frames the run may take at most; it ends sooner, once it has what it came for.
constexpr uint32_t trial_frame_limit = 3600;
constexpr uint32_t time_trial_leaderboard = 37;
constexpr uint32_t breaker_achievement = 9;
constexpr uint32_t overlay_tab_key = 9;

struct TrialRun {
    platform::FakeInputBackend input;
    std::string report_path;
    bool online = false;
    // A returning player's session: the stack's achievement is the
    // player's already, so the walk needs no clicks before it; it turns once
    // the time the service keeps has come, which it reads as it starts.
    bool returning = false;
    bool walking_on = false;
    geometry::Vector3 turned_at;
    uint32_t turn_frame = 31;
    uint32_t in_room_c = 0;  // the frame the player was first past the finish line
    uint32_t overlay_frames = 0;
    bool done = false;
    // The kept time the overlay would show as the walk to room C starts,
    // -1 for none.
    int32_t kept_at_walk = -1;
    bool saw_upload = false;
};
TrialRun trial;

void finish_trial(const std::string& report) {
    std::ofstream(trial.report_path + ".kept") << trial.kept_at_walk;
    std::ofstream(trial.report_path) << report;
    trial.done = true;
    platform::post_window_event(platform::WindowEventKind::close);
}

// The overlay's text lines as drawn: each with its box (left, bottom, right,
// top, from the font's advances and metrics) and its text; then the frame.
void report_overlay() {
    const renderer::Font* const font = renderer::select_font(network::overlay_font_number);
    if (font == nullptr) {
        finish_trial("no font");
        return;
    }
    const renderer::DisplayMode& mode = renderer::get_current_display_mode();
    const network::OverlayLayout layout =
        network::layout_online_overlay(mode.width, mode.height, font->get_metrics().line_height);
    std::ostringstream report;
    report << "user " << platform::get_online_client().get_user_id() << '\n';
    const renderer::SolidRectangle& panel = layout.rectangles[0];
    report << "panel " << panel.x << ' ' << panel.y << ' ' << panel.width << ' ' << panel.height << '\n';
    // The centres of the cells of achievements 1 and 9 (the breaker).
    for (const size_t cell : {1, 9}) {
        const renderer::SolidRectangle& r = layout.rectangles[cell];
        report << "cell " << r.x + r.width / 2 << ' ' << r.y + r.height / 2 << '\n';
    }
    for (const network::OverlayLine& line : layout.lines) {
        int32_t width = 0;
        for (const char c : line.text) {
            renderer::GlyphRecord glyph{};
            if (c == ' ') {
                width += font->get_metrics().space_width;
            } else if (font->find_glyph(static_cast<uint16_t>(c), &glyph)) {
                width += glyph.advance + glyph.extra_advance;
            }
        }
        report << "line " << line.x << ' ' << line.baseline_y - font->get_metrics().descent << ' ' << line.x + width
               << ' ' << line.baseline_y + font->get_metrics().ascent << ' ' << line.text << '\n';
    }
    std::vector<uint8_t> pixels(size_t{mode.width} * mode.height * 4);
    opengl::gl.glReadPixels(0, 0, static_cast<GLsizei>(mode.width), static_cast<GLsizei>(mode.height), GL_RGBA,
                            GL_UNSIGNED_BYTE, pixels.data());
    report << "frame " << std::string(pixels.begin(), pixels.end());
    finish_trial(report.str());
}

// As the window reports it.
void press_shift_tab() {
    platform::WindowEvent shift_tab;
    shift_tab.kind = platform::WindowEventKind::key_down;
    shift_tab.key = overlay_tab_key;
    shift_tab.shift = true;
    core::get_program_services().handle_window_event(shift_tab);
}

void drive_trial(uint32_t frame) {
    if (trial.done) {
        return;
    }
    if (trial.returning && trial.turn_frame == 0) {
        int32_t kept = 0;
        if (network::get_confirmed_leaderboard_score(time_trial_leaderboard, &kept)) {
            trial.turn_frame = std::max(frame + 1, uint32_t{31});
        } else if (frame == trial_frame_limit - 1) {
            finish_trial("no kept time");
        }
        return;
    }
    if (trial.online) {
        if (!trial.returning) {
            test::press_to_knock_stack(trial.input, frame);
        }
        // The records script uploads as soon as the player enters room C's
        // trigger, which can be before the finish line here.
        const network::LeaderboardWriterState writer = network::get_leaderboard_writer_state();
        trial.saw_upload = trial.saw_upload || writer == network::LeaderboardWriterState::waiting_for_find ||
                           writer == network::LeaderboardWriterState::waiting_for_upload;
    }
    if (frame == trial.turn_frame) {
        trial.input.move_mouse(turn_to_door, 0, 0);
    }
    const uint32_t step = frame - trial.turn_frame;
    if (frame == trial.turn_frame + walk_start) {
        int32_t kept = 0;
        trial.kept_at_walk = network::get_confirmed_leaderboard_score(time_trial_leaderboard, &kept) ? kept : -1;
    }
    if (frame >= trial.turn_frame && (step == walk_start || step == walk_on)) {
        trial.input.set_key(scan_code_w, true);
        trial.walking_on = step == walk_on;
    }
    for (uint32_t shot = 0; shot < shot_count; ++shot) {
        const uint32_t at = trial.turn_frame + first_shot + shot * shot_every;
        if (frame == at || frame == at + 2) {
            trial.input.set_button(mouse_left, frame == at);
        }
    }
    const auto* const player =
        static_cast<const physics::PhysXController*>(physics::physx_controller_server.get_live_list().get_head());
    if (player == nullptr) {
        return;
    }
    const geometry::Vector3 at = player->get_position();
    if (frame == trial.turn_frame) {
        trial.turned_at = at;
    }
    if (frame > trial.turn_frame + walk_start && frame < trial.turn_frame + first_shot && !trial.walking_on &&
        geometry::length(at - trial.turned_at) > 1.0f) {
        trial.input.set_key(scan_code_w, false);
    }
    if (trial.walking_on && at.y > finish_y) {
        trial.input.set_key(scan_code_w, false);
        trial.walking_on = false;
        trial.in_room_c = frame;
    }
    if (trial.in_room_c == 0) {
        if (frame == trial_frame_limit - 1) {
            finish_trial("stuck " + std::to_string(at.x) + " " + std::to_string(at.y));
        }
        return;
    }
    if (!trial.online) {
        // The script has long given its one upload up by then.
        if (frame == trial.in_room_c + 60) {
            press_shift_tab();
        } else if (frame == trial.in_room_c + 120) {
            int32_t score = 0;
            finish_trial("offline " + std::to_string(static_cast<uint32_t>(network::get_leaderboard_writer_state())) +
                         " " +
                         std::to_string(network::get_confirmed_leaderboard_score(time_trial_leaderboard, &score)) +
                         " " + std::to_string(network::is_overlay_shown()));
        }
        return;
    }
    // The overlay opens once the service has answered the time's upload and
    // confirmed the breaker's achievement. A player who kept a time has one
    // confirmed from the start.
    int32_t score = 0;
    const bool confirmed = network::get_confirmed_leaderboard_score(time_trial_leaderboard, &score);
    const bool achieved = network::get_current_achievement(breaker_achievement);
    const network::LeaderboardWriterState writer = network::get_leaderboard_writer_state();
    const bool answered = trial.saw_upload && writer == network::LeaderboardWriterState::ready;
    if (trial.overlay_frames == 0 && frame == trial_frame_limit - 1) {
        finish_trial("missing " + std::to_string(confirmed) + " " + std::to_string(achieved) + " " +
                     std::to_string(trial.saw_upload) + " " + std::to_string(static_cast<uint32_t>(writer)));
    } else if (trial.overlay_frames == 0 && confirmed && achieved && answered) {
        press_shift_tab();
        trial.overlay_frames = 1;
    } else if (trial.overlay_frames != 0 && network::is_overlay_shown() && ++trial.overlay_frames == 4) {
        report_overlay();
    }
}

// With a configuration file, the player's account key is kept beside it
// from one run to the next; without, each run is a new player.
void run_trial(bool online, uint16_t service_port, const std::string& report_path, test::ChildResult* result,
               const std::string& config_path = "", bool returning = false) {
    trial = {};
    trial.online = online;
    trial.returning = returning;
    trial.turn_frame = returning ? 0 : online ? last_frame : 31;
    trial.report_path = report_path;
    test::SampleCapture request;
    request.width = trial_width;
    request.height = trial_height;
    request.frames = {trial_frame_limit};
    request.before_start = [] { platform::set_input_backend(&trial.input); };
    request.on_frame = &drive_trial;
    request.settings = {{"initial_frame_rate", "60"}, {"mouse_acceleration_factor", "1"}};
    if (online) {
        const uint32_t own_address = 0x7F000001u | (2 + static_cast<uint32_t>(getpid() + 7) % 250) << 16;
        request.settings.push_back({"+join", address_text(own_address)});
        request.settings.push_back({"+directory", "127.0.0.1:" + std::to_string(service_port)});
        request.settings.push_back({"online_name", "Ada"});
        if (!config_path.empty()) {
            request.settings.push_back({"config", config_path});
        }
    }
    test::run_sample_and_capture(request, result);
}

struct TextBox {
    int32_t left = 0, bottom = 0, right = 0, top = 0;
    std::string text;
};

// The player's time on the service's time trial board as a reader
// connected afresh reads it (an idle connection is dropped while a session
// plays): its entries, none when the reader gets no answer.
std::vector<BoardEntry> read_time_trial(uint16_t port) {
    test::DirectoryUser reader;
    if (!reader.connect(port, "", "reader")) {
        return {};
    }
    Message board;
    const uint32_t found =
        reader.session().find_leaderboard("leaderboard_sp_time_trial_0", online_protocol::sort_find_only, 0);
    if (!reader.wait_for(MessageType::leaderboard, &board, [found](const Message& m) { return m.request == found; }) ||
        board.board == 0) {
        return {};
    }
    Message entries;
    const uint32_t asked = reader.session().download_entries(board.board, 0, 1, 10);
    if (!reader.wait_for(MessageType::leaderboard_entries, &entries,
                         [asked](const Message& m) { return m.request == asked; })) {
        return {};
    }
    return entries.entries;
}

// A new player's first online session, whose walk knocks the crate stack
// over, reaches room C and opens the overlay: the suite's tests each look
// at a part of it, and the second session plays on from it, so the sample
// runs once for them all. The service keeps running for the second session;
// the board is read as the first session left it.
struct FirstSession {
    test::ScratchFolder service_folder{"zolt-records"};
    test::ServiceProcess service;
    std::string service_failure;
    test::TemporaryFolder folder;
    std::string config;
    std::string report_path;
    test::ChildResult result;
    std::vector<BoardEntry> board;
};

FirstSession& get_first_session() {
    static FirstSession session;
    static bool ran = false;
    if (!ran) {
        ran = true;
        session.service_failure = session.service.start(session.service_folder.path(), sample_service_settings());
        if (session.service_failure.empty()) {
            session.config = session.folder.write_file("config.txt", "");
            session.report_path = session.folder.get_path("first.txt");
            run_trial(true, session.service.port(), session.report_path, &session.result, session.config);
            session.board = read_time_trial(session.service.port());
        }
    }
    return session;
}

// The achievement the records script sets on hearing the top crate fall is
// stored by the service for the game's player, as another client reads it.
TEST(SampleRecords, KnockingTheCrateStackOverStoresTheBreakersAchievementWithTheService) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    FirstSession& session = get_first_session();
    ASSERT_EQ(session.service_failure, "");
    ASSERT_EQ(session.result.exit_code, 0) << session.result.standard_error;
    std::ifstream in(session.report_path, std::ios::binary);
    std::string word;
    uint64_t user = 0;
    ASSERT_TRUE(in >> word >> user) << "no report\n" << session.result.standard_error;
    ASSERT_EQ(word, "user") << word << ' ' << user << '\n' << session.result.standard_error;
    ASSERT_NE(user, 0u) << "the game never reached the service\n" << session.result.standard_error;
    test::DirectoryUser reader;
    ASSERT_TRUE(reader.connect(session.service.port(), "", "reader"));
    EXPECT_TRUE(reader.wait_for_achievement(user, "achievement_breaker"))
        << session.service.error_output() << session.result.standard_error;
}

TEST(SampleRecords, TheTimeToRoomCReachesTheTimeTrialAndTheOverlayWritesIt) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    FirstSession& session = get_first_session();
    ASSERT_EQ(session.service_failure, "");
    const test::ChildResult& result = session.result;
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;

    std::ifstream in(session.report_path, std::ios::binary);
    std::string word;
    uint64_t user = 0;
    ASSERT_TRUE(in >> word >> user) << "no report\n" << result.standard_error;
    ASSERT_EQ(word, "user") << word << ' ' << user << '\n' << result.standard_error;
    int32_t panel_x = 0, panel_y = 0, panel_width = 0, panel_height = 0;
    ASSERT_TRUE(in >> word >> panel_x >> panel_y >> panel_width >> panel_height);
    int32_t cells[2][2] = {};
    for (auto& cell : cells) {
        ASSERT_TRUE(in >> word >> cell[0] >> cell[1]);
    }
    std::vector<TextBox> lines;
    while (in >> word && word == "line") {
        TextBox box;
        in >> box.left >> box.bottom >> box.right >> box.top;
        in.get();
        std::getline(in, box.text);
        lines.push_back(box);
    }
    ASSERT_EQ(word, "frame");
    in.get();
    const std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pixels.size(), size_t{trial_width} * trial_height * 4);

    // The service holds the player's time on the time trial.
    ASSERT_EQ(session.board.size(), 1u) << session.service.error_output();
    const BoardEntry& entry = session.board[0];
    EXPECT_EQ(entry.user, user);
    // At least the walk's frames at 60 a second, the shots' pause included.
    EXPECT_GT(entry.score, static_cast<int32_t>((last_frame + walk_on) * 1000 / 60));

    const auto pixel = [&](int32_t x, int32_t y) {
        const auto* const p = reinterpret_cast<const uint8_t*>(&pixels[(size_t(y) * trial_width + size_t(x)) * 4]);
        return 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    EXPECT_EQ(pixel(cells[0][0], cells[0][1]), network::overlay_locked_color);
    EXPECT_EQ(pixel(cells[1][0], cells[1][1]), network::overlay_unlocked_color) << "the breaker's cell";
    // The overlay's text: the breaker's achievement and the time as the
    // service confirmed it, each drawn where laid out.
    std::string seconds = std::to_string(entry.score % 1000);
    seconds = std::to_string(entry.score / 1000) + "." + std::string(3 - seconds.size(), '0') + seconds + " s";
    ASSERT_EQ(lines.size(), 4u) << (lines.empty() ? "" : lines.back().text);
    EXPECT_EQ(lines[0].text, "Player: Ada#" + std::to_string(static_cast<uint32_t>(user))) << "the player's handle";
    EXPECT_EQ(lines[1].text, "Achievements: 1 of 50");
    EXPECT_EQ(lines[2].text, "achievement_breaker");
    EXPECT_EQ(lines[3].text, "leaderboard_sp_time_trial_0: " + seconds);
    const auto is_lit = [](uint32_t color) {
        return ((color >> 16) & 0xFFu) > 0x80u && ((color >> 8) & 0xFFu) > 0x80u && (color & 0xFFu) > 0x80u;
    };
    for (const TextBox& line : lines) {
        uint32_t lit = 0;
        for (int32_t y = line.bottom; y < line.top; ++y) {
            for (int32_t x = line.left; x < line.right; ++x) {
                lit += is_lit(pixel(x, y)) ? 1 : 0;
            }
        }
        uint32_t glyphs = 0;
        for (const char c : line.text) {
            glyphs += c != ' ' ? 1 : 0;
        }
        // Every glyph lights some pixels of the white text.
        EXPECT_GE(lit, 3 * glyphs) << line.text;
        EXPECT_LT(lit, (line.right - line.left) * (line.top - line.bottom) / 2) << line.text;
        // Beyond its end to the panel's edge the line leaves the panel bare.
        for (int32_t y = line.bottom; y < line.top; ++y) {
            for (int32_t x = line.right + 2; x < panel_x + panel_width; ++x) {
                ASSERT_EQ(pixel(x, y), network::overlay_panel_color) << line.text << " at " << x << ", " << y;
            }
        }
    }
    // Below the last line the panel is bare too.
    for (int32_t y = panel_y; y < lines.back().bottom - 1; ++y) {
        for (int32_t x = panel_x; x < panel_x + panel_width; ++x) {
            ASSERT_EQ(pixel(x, y), network::overlay_panel_color) << x << ", " << y;
        }
    }
}

// The overlay's time line as the report wrote it, "" when there is none.
std::string read_overlay_time_line(const std::string& report_path) {
    std::istringstream in(test::read_file_bytes(report_path));
    std::string line;
    while (std::getline(in, line) && line.rfind("frame ", 0) != 0) {
        const size_t at = line.find(" leaderboard_sp_time_trial_0: ");
        if (line.rfind("line ", 0) == 0 && at != std::string::npos) {
            return line.substr(at + 1);
        }
    }
    return "";
}

// The overlay's frame of the report as a PNG for a person to look at, in
// the build's sample-screenshots folder.
void save_overlay_frame(const std::string& report_path, const std::string& name) {
    const std::string report = test::read_file_bytes(report_path);
    const size_t at = report.find("\nframe ");
    const size_t size = size_t{trial_width} * trial_height * 4;
    if (at == std::string::npos || report.size() - (at + 7) != size) {
        return;
    }
    test::ScreenPicture picture;
    picture.width = trial_width;
    picture.height = trial_height;
    for (uint32_t row = 0; row < trial_height; ++row) {
        // The frame was read bottom row first.
        const auto* const line =
            reinterpret_cast<const uint8_t*>(report.data() + at + 7 + size_t{trial_height - 1 - row} * trial_width * 4);
        for (uint32_t x = 0; x < trial_width; ++x) {
            picture.pixels.push_back(uint32_t{line[4 * x]} << 16 | uint32_t{line[4 * x + 1]} << 8 | line[4 * x + 2]);
        }
    }
    const std::filesystem::path folder =
        std::filesystem::path(ZOLT_BINARY_PATH).parent_path().parent_path() / "sample-screenshots";
    std::filesystem::create_directories(folder);
    test::save_picture_as_png(picture, (folder / (name + ".png")).string());
}

std::string format_seconds(int32_t milliseconds) {
    std::string thousandths = std::to_string(milliseconds % 1000);
    return std::to_string(milliseconds / 1000) + "." + std::string(3 - thousandths.size(), '0') + thousandths + " s";
}

// The same player's second session: the overlay has the time the service
// keeps from the start, before room C is reached again, and afterwards
// the better of the kept time and the new one, as the service keeps it.
TEST(SampleRecords, ASecondSessionShowsTheKeptTimeFromTheStartAndThenTheBetterOne) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    FirstSession& session = get_first_session();
    ASSERT_EQ(session.service_failure, "");
    const test::ChildResult& first = session.result;
    ASSERT_EQ(first.exit_code, 0) << first.standard_error;
    EXPECT_EQ(test::read_file_bytes(session.report_path + ".kept"), "-1") << "a new player keeps no time";
    const std::string first_line = read_overlay_time_line(session.report_path);
    ASSERT_FALSE(first_line.empty()) << first.standard_error;

    // The service's time for the player.
    const auto kept_time = [](const std::vector<BoardEntry>& board) { return board.size() == 1 ? board[0].score : -1; };
    const int32_t after_first = kept_time(session.board);
    ASSERT_GT(after_first, 0);
    EXPECT_EQ(first_line, "leaderboard_sp_time_trial_0: " + format_seconds(after_first));

    test::ChildResult second;
    const std::string second_path = session.folder.get_path("second.txt");
    run_trial(true, session.service.port(), second_path, &second, session.config, true);
    ASSERT_EQ(second.exit_code, 0) << second.standard_error;
    EXPECT_EQ(test::read_file_bytes(second_path + ".kept"), std::to_string(after_first))
        << "the kept time at the start of the second session";
    const int32_t after_second = kept_time(read_time_trial(session.service.port()));
    ASSERT_GT(after_second, 0);
    EXPECT_LE(after_second, after_first) << "the service keeps the better time";
    EXPECT_EQ(read_overlay_time_line(second_path), "leaderboard_sp_time_trial_0: " + format_seconds(after_second));
    save_overlay_frame(second_path, "records_overlay_second_session");
    std::fprintf(stderr, "kept %d after the first session, %d after the second\n", after_first, after_second);
}

TEST(SampleRecords, WithoutAServiceTheSameWalkUploadsNothingAndNoOverlayOpens) {
    if (test::run_in_fresh_process(test::FreshProcess::suite)) {
        return;
    }
    const test::TemporaryFolder folder;
    test::ChildResult result;
    run_trial(false, 0, folder.get_path("trial.txt"), &result);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    std::ifstream in(folder.get_path("trial.txt"));
    std::string word;
    uint32_t writer_state = 99;
    int confirmed = -1;
    int overlay_shown = -1;
    ASSERT_TRUE(in >> word >> writer_state >> confirmed >> overlay_shown) << result.standard_error;
    ASSERT_EQ(word, "offline");
    EXPECT_EQ(writer_state, static_cast<uint32_t>(network::LeaderboardWriterState::unavailable));
    EXPECT_EQ(confirmed, 0);
    EXPECT_EQ(overlay_shown, 0);
}

}  // namespace
}  // namespace zolt
