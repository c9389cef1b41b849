/*
 * Runs the game program on a thread of its own while the test's thread steers it and watches it
 * from outside. Starting fills a temporary folder with packs and an empty report, then launches
 * the program there; a watcher script writes packed numbers into that report, which the waits poll
 * and the unpack functions turn back into metres. The two threads share the atomic flags stop_ and
 * ended_ and the result, which is read only after the thread is joined. Waits, xdotool and stop
 * make sense only after a start, and every wait draws on the one deadline set when the game object
 * was made.
 */
#include "support/sample_x_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "support/launcher_session.h"
#include "zasm/lib/zasm_command.h"

namespace zolt::test {

namespace {

// A game asked to end (when the test is done, or gave up waiting at the end
// of its patience) has this long to do so before it is killed.
constexpr auto sample_x_ending_grace = std::chrono::seconds(30);
// The inverse of the factor 4000 in the script routine quarter_millimetres; the two have to change
// together.
constexpr float quarter_millimetre = 0.00025f;

// Argument 0 is the word pushed last, so vectors are pushed z first: "2.8, 4.0, 1.5" is x 1.5, y
// 4.0, z 2.8. Each release or drop must match the words pushed before the call, 13 for the raycast
// and 10 for find_actor. The clamps keep packed fields out of each other's bits: x and y stop at
// 2047, which fills 11 bits, and z + 1 m stops at 10.23 m, which fills the 10 bits above them.
constexpr const char* watcher_routines = R"(
next_frame:
    set_r0 1667         ; a 60th of a second: a slow frame's catching up looks many times at one target
    wait
    push_zero
    call builtin(get_clock_target)
    drop1
    push_r0
    push_argument1 0
    compare_unsigned
    jump_if_zero next_frame
    push_r0
    push_byte 0x20      ; input messages on clock 0
    call builtin(poll_input)
    drop1
    pop_r0
    return_to_caller

find_actor:
    push_one            ; exact shapes
    push_byte 3         ; the shape and the impact point
    push_argument1 7
    push_argument1 8
    push_argument1 9
    push_argument3 4
    push_argument3 1
    push_zero           ; the main scene
    push_argument1 0
    call builtin(physx_raycast_closest_shape)
    release 13
    push_r0
    jump_if_zero find_actor_none
    push_argument1 0
    pop_r0
    set_r2 0x01000172   ; the actor hit
    get_property
    return_to_caller
find_actor_none:
    set_r0 0
    return_to_caller

find_player:
    push_word 20.0
    push_byte 3         ; static and dynamic shapes
    push_byte 2         ; the player's group only
    push_words3 -1.0, 0.0, 0.0  ; down
    push_words3 2.8, 4.0, 1.5   ; from above where the player starts
    push_argument1 0
    call_local find_actor
    release 10
    push_r0
    jump_if_zero find_player_none
    set_r2 0x0100012C   ; the body's controller
    get_property
    return_to_caller
find_player_none:
    set_r0 0
    return_to_caller

write_position:
    reserve 3           ; x, y, z
    push_argument1 1
    pop_r0
    set_r2 0x3000000B
    get_property
    push_r0
    pop_local1 0
    push_r2
    pop_local1 1
    push_r4
    push_word 1.0
    add_float
    push_word 10.23
    minimum_float
    pop_local1 2
    push_local1 0
    call_local centimetres
    drop1
    push_r0
    push_local1 1
    call_local centimetres
    drop1
    push_r0
    push_byte 11
    shift_left
    bitwise_or
    push_local1 2
    call_local centimetres
    drop1
    push_r0
    push_byte 22
    shift_left
    bitwise_or
    push_argument1 0
    call builtin(set_config_unsigned)
    drop2
    return_to_caller

centimetres:
    push_argument1 0
    push_word 100.0
    multiply_float
    push_word 0.5
    add_float
    push_zero
    maximum_float
    push_word 2047.0
    minimum_float
    float_to_unsigned
    pop_r0
    return_to_caller

pack_place:
    push_argument1 1
    call_local quarter_millimetres
    drop1
    push_r0
    push_byte 16
    shift_left
    push_argument1 0
    call_local quarter_millimetres
    drop1
    push_r0
    bitwise_or
    pop_r0
    return_to_caller

quarter_millimetres:
    push_argument1 0
    push_word 4000.0
    multiply_float
    push_word 0.5
    add_float
    push_zero
    maximum_float
    push_word 65535.0
    minimum_float
    float_to_unsigned
    pop_r0
    return_to_caller

report:
    push_argument1 1
    push_argument1 0
    call builtin(set_config_unsigned)
    drop2
    return_to_caller

save_report:
    push_argument1 0
    push_byte 10
    divide_unsigned
    push_word 3600
    minimum_unsigned
    increment           ; never 0, so that every report holds it
    push_byte 19        ; dm_time_limit
    call builtin(set_config_unsigned)
    drop2
    call builtin(save_config_file)
    return_to_caller
)";

// GTEST_SKIP and the fatal asserts return from a function that returns
// nothing: the caller asks afterwards whether the test goes on.
void start_watched_game(SampleXGame& game, const std::string& main_body) {
    // Asked before the server's state, since without Xvfb the server cannot run and the test would
    // fail where it should be skipped.
    if (const std::string why = SampleXGame::why_not_runnable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(game.is_server_running()) << game.get_server_failure();
    ASSERT_EQ(game.start(make_watcher(main_body).c_str()), "");
}

}  // namespace

// Takes lines of the form "name = value" and passes over the others; a name that comes twice keeps
// its last value, and a value that does not start with a number reads as 0. In "dm_time_limit =
// 12" the separator is found at 13 and the digits start at 16.
SampleXGame::Report read_sample_x_report(const std::string& path) {
    std::istringstream text(read_file_bytes(path));
    SampleXGame::Report values;
    std::string line;
    while (std::getline(text, line)) {
        const size_t equals = line.find(" = ");
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] =
                static_cast<uint32_t>(std::strtoul(line.c_str() + equals + 3, nullptr, 10));
        }
    }
    return values;
}

// Members are initialised in the order the class declares them, and that order matters: size_ is
// built from screen_size_ ("320x240x24" by default), and server_ needs both size_ and
// screen_folder_. deadline_ comes last, so the patience starts counting once the server's
// constructor has returned.
SampleXGame::SampleXGame(bool captures_audio, std::chrono::seconds patience, ScreenSize size)
    : captures_audio_(captures_audio),
      patience_(patience),
      screen_size_(size),
      server_(size_.c_str(), screen_folder_.get_folder().c_str()),
      deadline_(std::chrono::steady_clock::now() + patience) {}

// The thread uses run_, result_ and the flags, so it has to be joined before they are destroyed;
// destroying a joinable std::thread would also end the test program. The join also makes result_
// complete before it is printed.
SampleXGame::~SampleXGame() {
    stop_.store(true);
    if (runner_.joinable()) {
        runner_.join();
    }
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "the game wrote:\n%s\n", result_.standard_error.c_str());
    }
}

std::string SampleXGame::why_not_runnable() {
    // The shell's "command -v" prints nothing for a program it cannot find, so empty output means
    // that xdotool is absent.
    if (!XvfbServer::is_installed() || read_command_output("command -v xdotool").empty()) {
        return "needs Xvfb and xdotool";
    }
    return "";
}

std::string write_sample_game(const TemporaryFolder& folder, const std::string& main_task) {
    std::vector<std::string> sources = {folder.write_file("main.zasm", main_task)};
    for (const auto& entry : std::filesystem::directory_iterator(ZOLT_CONTENT_SOURCE_PATH)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() == ".zasm" && path.filename() != "game.zasm") {
            sources.push_back(path.string());
        }
    }
    // A directory is listed in no fixed order; sorting gives the assembler the same order on every
    // machine, while the main task stays first.
    std::sort(sources.begin() + 1, sources.end());
    const std::string pack = folder.get_path("game.pack");
    std::vector<const char*> arguments = {"zasm", "assemble", "--key", "0", pack.c_str()};
    // The argument list holds bare pointers into pack and sources, so neither may change from here
    // until run_zasm returns.
    for (const std::string& source : sources) {
        arguments.push_back(source.c_str());
    }
    if (tools::run_zasm(static_cast<int>(arguments.size()), const_cast<char**>(arguments.data())) != 0) {
        return "zasm refused the scripts";
    }
    for (const char* name : {"textures.pack", "sounds.pack", "figure.pack", "level.pack"}) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder.get_path(name));
    }
    folder.write_file("pack.list", "game.pack\ntextures.pack\nsounds.pack\nfigure.pack\nlevel.pack\n");
    return "";
}

// An empty return means that the files are in place and the thread is launched, not that the level
// is up; the caller still has to wait for a report or for the screen.
std::string SampleXGame::start(const char* main_task) {
    if (std::string failure = write_sample_game(folder_, main_task); !failure.empty()) {
        return failure;
    }
    run_game();
    return "";
}

std::string SampleXGame::start_as_shipped(const std::vector<std::string>& packs) {
    std::string list;
    std::error_code error;
    for (const std::string& name : packs) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder_.get_path(name), error);
        list += name + "\n";
        // The movies are copied only if the pack was, because a second copy that succeeded would
        // clear the first one's error before the test below sees it.
        if (name == "movies.pack" && !error) {
            std::filesystem::copy(std::string(ZOLT_CONTENT_PATH) + "/movies", folder_.get_path("movies"), error);
        }
        if (error) {
            return "could not copy " + name + ": " + error.message();
        }
    }
    folder_.write_file("pack.list", list);
    run_game();
    return "";
}

void SampleXGame::run_game() {
    // Starts the report off empty, so a wait that reads it before the game's first save finds no
    // values and goes on waiting.
    folder_.write_file("report.txt", "");
    run_.arguments = {"config", "report.txt", "window_width", std::to_string(screen_size_.width), "window_height",
                      std::to_string(screen_size_.height), "use_fullscreen", "0", "save_path", folder_.get_folder().string(),
                      // A fast mouse move is not sped up: each xdotool move
                      // turns the view by the counts the test gives.
                      "mouse_acceleration_factor", "1"};
    run_.arguments.insert(run_.arguments.end(), extra_arguments_.begin(), extra_arguments_.end());
    // Mesa's software driver behind GLX, unloaded at the end, leaves blocks
    // the leak check cannot name; the in-process suites check the game's
    // own leaks.
    run_.environment_overrides = {"DISPLAY=" + server_.get_display(),
                                  "ASAN_OPTIONS=intercept_tls_get_addr=0:detect_leaks=0"};
    if (captures_audio_) {
        run_.environment_overrides.push_back("SDL_AUDIODRIVER=disk");
        run_.environment_overrides.push_back("SDL_DISKAUDIOFILE=" + get_audio_path());
    } else {
        run_.environment_overrides.push_back("SDL_AUDIODRIVER=dummy");
    }
    run_.environment_overrides.insert(run_.environment_overrides.end(), extra_environment_.begin(),
                                      extra_environment_.end());
    run_.working_folder = folder_.get_folder().string();
    // A test that fails half-way ends the game it leaves running.
    run_.terminate_after_milliseconds = static_cast<int>(std::chrono::milliseconds(patience_).count());
    // Counted from the launch, the game is asked to end when the patience is over and killed after
    // the grace on top: with the default 240 s, at 240000 and 270000 ms.
    run_.timeout_milliseconds =
        static_cast<int>(std::chrono::milliseconds(patience_ + sample_x_ending_grace).count());
    run_.terminate_when = [this] { return stop_.load(); };
    // run_ must be complete by now, since the thread reads it without a lock.
    runner_ = std::thread([this] {
        result_ = run_program(ZOLT_BINARY_PATH, run_);
        // Set after the result is stored; it lets a wait give up as soon as the game is gone
        // instead of sitting out the deadline.
        ended_.store(true);
    });
}

void SampleXGame::xdotool(const std::string& arguments) const {
    // Output and errors are thrown away, so the effect of an input shows only in what a later wait
    // reads.
    read_command_output("DISPLAY=" + server_.get_display() + " xdotool " + arguments + " >/dev/null 2>&1");
}

// The deadline is shared by all waits: time spent in one is gone for the next. If no report is
// accepted, *last keeps what the caller put there; after a false return it may hold a report that
// did not satisfy done.
bool SampleXGame::wait_for_report(const std::function<bool(const Report&)>& done, Report* last) const {
    const std::string path = folder_.get_path("report.txt");
    while (!ended_.load() && std::chrono::steady_clock::now() < deadline_) {
        const Report now = read_sample_x_report(path);
        // An empty file, or one read before this key is in it, is passed over and read again 10 ms
        // later.
        if (now.count("dm_time_limit") != 0) {
            *last = now;
            if (done(now)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool SampleXGame::wait_for_screen(const std::function<bool(const XwdScreen&)>& done, XwdScreen* last) const {
    const std::string path = screen_folder_.get_path("Xvfb_screen0");
    while (!ended_.load() && std::chrono::steady_clock::now() < deadline_) {
        XwdScreen screen;
        // A picture that cannot be read or has another size than the one asked for reaches neither
        // done nor *last.
        if (screen.read(path) && screen.width == screen_size_.width && screen.height == screen_size_.height) {
            *last = screen;
            if (done(screen)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void SampleXGame::screenshot(const std::string& name) const {
    ScreenPicture picture;
    if (!read_screen_picture(screen_folder_.get_path("Xvfb_screen0"), &picture)) {
        // Marks the test as failed but lets it run on, as a picture for a person decides nothing
        // in the test.
        ADD_FAILURE() << "no screen to save as " << name;
        return;
    }
    // Two levels up from the program: for build/bin/game the folder is build/sample-screenshots.
    const std::filesystem::path folder =
        std::filesystem::path(ZOLT_BINARY_PATH).parent_path().parent_path() / "sample-screenshots";
    std::filesystem::create_directories(folder);
    save_picture_as_png(picture, (folder / (name + ".png")).string());
}

ChildResult SampleXGame::stop() {
    stop_.store(true);
    return wait_for_end();
}

ChildResult SampleXGame::wait_for_end() {
    // After the first join the thread is no longer joinable, so a second call, or one before any
    // start, returns the stored result at once. This also lets stop, wait_for_end and the
    // destructor follow one another.
    if (runner_.joinable()) {
        runner_.join();
    }
    return result_;
}

// Entries 0, 2, 3 and 5 (the state-entry task) end at once; entry 4 hands
// a game object's messages to its handler code, as the sample's does.
const char main_task_head[] = R"(.code 0 1
.entry quiet
.entry main
.entry quiet
.entry quiet
.entry object_handler
.entry quiet
quiet:
    end_task
object_handler:
    push_r0
    push_r1
    call_popped
    drop1
    end_task
main:
)";

// The head ends with the label "main:", so the body becomes that task's code. The routines follow
// directly, so the body must end or loop by itself and not run on into next_frame.
std::string make_watcher(const std::string& main_body) {
    return main_task_head + main_body + watcher_routines;
}

bool start_or_skip(SampleXGame& game, const std::string& main_body) {
    start_watched_game(game, main_body);
    // A skip or a fatal assert only leaves start_watched_game, so the outcome is read from the
    // test's state. A fatal failure earlier in the same test gives false as well.
    return !::testing::Test::IsSkipped() && !::testing::Test::HasFatalFailure();
}

bool shows_crosshair(const XwdScreen& screen) {
    // Samples the pixel one row above the middle, at 160, 119 on the default screen, and allows
    // each colour channel a range instead of one exact value.
    const XwdScreen::Rgb seen = screen.at_from_top(screen.width / 2, screen.height / 2 - 1);
    return seen[0] > 240 && seen[1] > 210 && seen[1] < 240 && seen[2] > 40 && seen[2] < 90;
}

// For example, 419840150 holds 150 in the low 11 bits, 200 in the next 11 and 100 in the top 10,
// which gives x 1.5, y 2.0 and z 0.0 once the added metre is taken off again.
ReportedPosition unpack_position(uint32_t packed) {
    return {static_cast<double>(packed & 0x7FF) / 100.0, static_cast<double>((packed >> 11) & 0x7FF) / 100.0,
            static_cast<double>(packed >> 22) / 100.0 - 1.0};
}

// For example, 262152000 is 4000 in the high half and 8000 in the low half: x 1 m, y 2 m.
ReportedPlace unpack_place(uint32_t packed) {
    return {static_cast<float>(packed >> 16) * quarter_millimetre,
            static_cast<float>(packed & 0xFFFFu) * quarter_millimetre};
}

}  // namespace zolt::test
