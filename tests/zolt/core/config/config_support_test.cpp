/*
 * Checks the program's config variables: the rows that modules declare, the order in which command
 * line and file set them, saving, the builtins that convert between types, and the profile export
 * and import. The variables are process-wide, so a test that changes them does so in a child
 * process through run_with_program_table. The child prints lines of the form name=value, and the
 * parent turns them into a map and compares the strings. The first test reads the table in the
 * test process itself and relies on the defaults still being in place there.
 */
#include "zolt/core/config/config_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "libs/utility/config_command_line.h"
#include "libs/utility/config_text.h"
#include "support/child_process.h"
#include "zolt/core/config/config_support_builtins.h"
#include "zolt/core/config/config_support_variables.h"
#include "zolt/core/main_thread/thread_affinity.h"
#include "zolt/core/resources/language.h"
#include "zolt/physics/physx_server.h"
#include "zolt/renderer/batcher/lit_one_pass.h"
#include "zolt/sound/sound_manager.h"

namespace zolt {
namespace {

TEST(ConfigSupport, ModulesDeclareTheirRows) {
    struct Case {
        uint32_t number;
        const char* name;
        ConfigVariableType type;
        uint32_t flags;
        // Null means that the variable's address is not compared, only its name, type, flags and
        // the presence of a default.
        const void* storage;
    };
    const Case cases[] = {
        {7, "multithreading_mode", ConfigVariableType::Unsigned, config_written_when_changed,
         &core::multithreading_mode},
        {9, "show_subtitles", ConfigVariableType::Bool, config_profile_variable, nullptr},
        {31, "dm_player_limit", ConfigVariableType::Unsigned, config_profile_variable, nullptr},
        {37, "default_language", ConfigVariableType::Unsigned, config_always_written, &default_language},
        {38, "pack_list", ConfigVariableType::String, config_never_written, &pack_list},
        {43, "mouse_acceleration_factor", ConfigVariableType::Float, config_written_when_changed,
         &mouse_acceleration_factor},
        {47, "config", ConfigVariableType::String, config_never_written, &config},
        {50, "disable_physx_physics", ConfigVariableType::Bool, config_written_when_changed,
         &physics::disable_physx_physics},
        {55, "sound_environment_enabled", ConfigVariableType::Bool, config_written_when_changed,
         &sound::sound_environment_enabled},
        {56, "xaudio_device_name", ConfigVariableType::String, config_written_when_changed, &sound::xaudio_device_name},
        {125, "save_path", ConfigVariableType::String, config_written_when_changed, &save_path},
        {127, "one_pass_lighting", ConfigVariableType::Bool, 0, &renderer::one_pass_lighting},
    };
    const ConfigVariableTable& table = get_config_variable_table();
    for (const Case& c : cases) {
        const ConfigVariableInfo* info = table.get_variable(c.number);
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_STREQ(info->name, c.name);
        EXPECT_EQ(info->type, c.type) << c.name;
        EXPECT_EQ(info->flags, c.flags) << c.name;
        if (c.storage != nullptr) {
            EXPECT_EQ(info->value, c.storage) << c.name;
        }
        EXPECT_TRUE(table.has_default_value(c.number)) << c.name;
    }
    // Numbers inside the table that no module declares. Reading one through a builtin gives 0,
    // while setting one is fatal, as later tests show.
    for (uint32_t number : {4u, 5u, 6u, 46u, 52u, 53u, 54u, 94u, 115u, 116u, 121u, 122u}) {
        EXPECT_EQ(table.get_variable(number), nullptr) << number;
    }
    EXPECT_STREQ(save_path, ".");
    EXPECT_STREQ(pack_list, "pack.list");
    // Null means that no file was named, which is different from naming one: loading then looks
    // for config.txt in the current folder and accepts that it may be missing.
    EXPECT_EQ(config, nullptr);
    EXPECT_EQ(default_language, 1u);
}

// The program's table is shared by the whole test process; these run apart.
std::map<std::string, std::string> run_with_program_table(const std::function<void()>& body) {
    const test::ChildResult result = test::run_in_child(body);
    // An ASSERT cannot be used in a function that returns a value, so a failed child still reaches
    // the parsing. The at() calls in the tests then throw for each value it did not print.
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    std::map<std::string, std::string> values;
    size_t start = 0;
    // Only text that ends in a newline counts as a line; a last piece without one is dropped.
    for (size_t end; (end = result.standard_output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = result.standard_output.substr(start, end - start);
        if (const size_t equals_sign = line.find('='); equals_sign != std::string::npos) {
            // Splits at the first equals sign, so a value may contain more of them. A name printed
            // twice keeps its last value.
            values[line.substr(0, equals_sign)] = line.substr(equals_sign + 1);
        }
    }
    return values;
}

void print_value(const char* name, uint32_t number) {
    // Reads through the unsigned builtin, so a bool prints as 0 or 1 and a float would lose its
    // fraction.
    std::printf("%s=%u\n", name, builtin_get_config_u32(number));
    std::fflush(stdout);
}

TEST(ConfigSupport, OutOfRangeAndUnparsedValuesLeaveVariablesAlone) {
    const auto values = run_with_program_table([] {
        const char* arguments[] = {"multithreading_mode", "7", "--Show_Subtitles=maybe", "--dm_frag_limit", "0x64"};
        // Covers the accepted spellings: a bare name or one with two dashes, in any letter case,
        // and the value after an equals sign or as the next argument. 7 is out of range and
        // "maybe" is no bool, so both variables keep their defaults, 2 and 1; 0x64 is read as 100.
        parse_config_command_line(5, arguments);
        char text[] = "dm_player_limit = 1\ntdm_player_limit = 2\nconquest_score_limit=5000;\nteam_color = -1";
        // Refusal is per line: the 1 for dm_player_limit and the -1 for team_color leave 8 and 2
        // in place, while the lines between them take effect. The semicolon after 5000 is not part
        // of the number.
        parse_config_text(text);
        print_value("mode", 7);
        print_value("subtitles", 9);
        print_value("frag", 23);
        print_value("dm_players", 31);
        print_value("tdm_players", 32);
        print_value("score", 26);
        print_value("color", 35);
    });
    EXPECT_EQ(values.at("mode"), "2");
    EXPECT_EQ(values.at("subtitles"), "1");
    EXPECT_EQ(values.at("frag"), "100");
    EXPECT_EQ(values.at("dm_players"), "8");
    EXPECT_EQ(values.at("tdm_players"), "2");
    EXPECT_EQ(values.at("score"), "5000");
    EXPECT_EQ(values.at("color"), "2");
}

TEST(ConfigSupport, FileReadAfterTheCommandLineWins) {
    test::TemporaryFolder folder;
    folder.write_file("config.txt", "multithreading_mode = 1\nsave_path = \"/games/my saves\"\n");
    const std::string named = folder.write_file("named.txt", "multithreading_mode = 0\n");
    const std::string folder_path = folder.get_folder().string();
    const auto values = run_with_program_table([&] {
        // Changing the folder inside the child leaves the test process where it was.
        std::filesystem::current_path(folder_path);
        const char* arguments[] = {"--multithreading_mode=0", "default_language", "3"};
        parse_config_command_line(3, arguments);
        // Loading comes after the command line, so the file's mode 1 replaces the 0 given there.
        // The file does not mention default_language, so the 3 from the command line stays.
        core::load_startup_config_file();
        print_value("mode", 7);
        print_value("language", 37);
        std::printf("save_path=%s\n", save_path);
    });
    EXPECT_EQ(values.at("mode"), "1");
    EXPECT_EQ(values.at("language"), "3");
    EXPECT_EQ(values.at("save_path"), "/games/my saves");

    const auto named_values = run_with_program_table([&] {
        std::filesystem::current_path(folder_path);
        const char* arguments[] = {"config", named.c_str(), "multithreading_mode", "2"};
        parse_config_command_line(4, arguments);
        // Three sources disagree here: the command line says 2, config.txt in the current folder
        // says 1 and the named file says 0. The result 0 shows that the named file is read, and
        // read last.
        core::load_startup_config_file();
        print_value("mode", 7);
    });
    EXPECT_EQ(named_values.at("mode"), "0");

    const auto no_file_values = run_with_program_table([&] {
        std::filesystem::current_path(folder_path);
        const char* arguments[] = {"config", "", "multithreading_mode", "0"};
        parse_config_command_line(4, arguments);
        // With no path to use, config.txt is not read although it is in the current folder: the
        // mode stays 0 instead of becoming 1. Saving has nowhere to write and returns 0.
        std::printf("no_path=%d\n", core::get_config_file_path() == nullptr);
        core::load_startup_config_file();
        print_value("mode", 7);
        std::printf("saved=%u\n", builtin_save_config_file());
    });
    EXPECT_EQ(no_file_values.at("no_path"), "1");
    EXPECT_EQ(no_file_values.at("mode"), "0");
    EXPECT_EQ(no_file_values.at("saved"), "0");

    // A file that was asked for by name must exist; only the default config.txt may be absent.
    const std::string missing = folder.get_path("missing.txt");
    const test::ChildResult result = test::run_in_child([&] {
        const char* arguments[] = {"config", missing.c_str()};
        parse_config_command_line(2, arguments);
        core::load_startup_config_file();
    });
    EXPECT_EQ(result.exit_code, ExitCode::crash);
    EXPECT_NE(result.standard_error.find("unable to open config file " + missing), std::string::npos);
}

TEST(ConfigSupport, ProgramReadsTheFileThatConfigNames) {
    test::TemporaryFolder folder;
    const std::string missing = folder.get_path("missing.txt");
    // Starts the real executable, to prove that its startup parses the command line before it
    // loads the file.
    test::ProgramRun run;
    run.arguments = {"--config", missing};
    // Home and documents point into the temporary folder, so the run neither reads nor changes the
    // user's own.
    run.environment_overrides = {"HOME=" + folder.get_folder().string(),
                                 "XDG_DOCUMENTS_DIR=" + folder.get_folder().string()};
    const test::ChildResult result = test::run_program(ZOLT_BINARY_PATH, run);
    EXPECT_EQ(result.exit_code, ExitCode::crash);
    EXPECT_NE(result.standard_error.find("unable to open config file " + missing), std::string::npos)
        << result.standard_error;
}

// The window's rows are always written, after the core's.
constexpr const char* always_written_window_lines =
    "window_width = 640\r\nwindow_height = 480\r\nuse_fullscreen = 0\r\nfullscreen_refresh_rate = 0\r\n";

TEST(ConfigSupport, SaveWithoutConfigWritesTheFileThatWasRead) {
    test::TemporaryFolder folder;
    const std::string folder_path = folder.get_folder().string();
    const auto values = run_with_program_table([&] {
        std::filesystem::current_path(folder_path);
        // The folder is empty, so there is nothing to read, yet config.txt is still remembered as
        // the file to save to.
        core::load_startup_config_file();
        set_config_unsigned(7, 1);
        set_config_unsigned(37, 4);
        std::printf("saved=%u\n", builtin_save_config_file());
    });
    EXPECT_EQ(values.at("saved"), "1");
    // The mode is written because 1 differs from its default 2, and the language because it is
    // always written. Rows follow the order of their numbers, 7 before 37, and lines end in a
    // carriage return and a newline.
    EXPECT_EQ(test::read_file_bytes(folder.get_path("config.txt")),
              std::string("multithreading_mode = 1\r\ndefault_language = 4\r\n") + always_written_window_lines);

    const std::string named = folder.get_path("Named.txt");
    const auto named_values = run_with_program_table([&] {
        const char* arguments[] = {"--config", named.c_str(), "--show_tutorial", "0"};
        parse_config_command_line(4, arguments);
        std::printf("path=%s\n", core::get_config_file_path());
        // Saves without loading first, since the path comes straight from the config variable. The
        // mode is unchanged and therefore missing from the file, while the language appears with
        // its default 1.
        std::printf("saved=%u\n", builtin_save_config_file());
    });
    EXPECT_EQ(named_values.at("path"), named);
    EXPECT_EQ(named_values.at("saved"), "1");
    EXPECT_EQ(test::read_file_bytes(named),
              std::string("show_tutorial = 0\r\ndefault_language = 1\r\n") + always_written_window_lines);
}

TEST(ConfigSupport, BuiltinsConvertBetweenTypesAndNeverWriteOverStorage) {
    const auto values = run_with_program_table([] {
        // A number given to a string variable changes nothing.
        const char* arguments[] = {"config", "x.txt"};
        parse_config_command_line(2, arguments);
        // Both the pointer and the text behind it are compared later, so a number written over the
        // pointer and one written into the characters would each be noticed.
        const char* const before = config;
        set_config_unsigned(47, 0x1234);
        set_config_signed(47, -1);
        set_config_float(47, 1.0f);
        set_config_bool(47, 1);
        std::printf("config_kept=%d\n", config == before && std::strcmp(config, "x.txt") == 0);
        // A string variable has no numeric reading, so each getter gives 0 for it.
        std::printf("config_reads=%u %d %g %u %g\n", builtin_get_config_u32(47), builtin_get_config_s32(47),
                    builtin_get_config_float(47), builtin_get_config_bool(47), builtin_get_config_as_float(47));
        // Bool variables take any non-zero value as true, NaN included.
        set_config_unsigned(9, 256);
        std::printf("subtitles_256=%u\n", builtin_get_config_u32(9));
        set_config_by_type(9, 0.0f);
        std::printf("subtitles_0=%u\n", builtin_get_config_bool(9));
        set_config_by_type(9, std::nanf(""));
        std::printf("subtitles_nan=%u\n", builtin_get_config_s32(9));
        // Floats to integers truncate toward zero; what the type cannot hold,
        // or the range refuses, is ignored.
        set_config_by_type(7, 1.9f);
        print_value("mode_1_9", 7);
        // Three different refusals: -1 does not fit an unsigned variable, NaN has no integer
        // value, and 3 fits the type but lies outside the variable's range. The mode stays 1.
        set_config_by_type(7, -1.0f);
        set_config_float(7, std::nanf(""));
        set_config_float(7, 3.0f);
        print_value("mode_after_refusals", 7);
        // Keeps the bits: -1 is stored as 4294967295 and reads back as -1 through the signed
        // getter.
        set_config_signed(27, -1);
        std::printf("levels=%u %d\n", builtin_get_config_u32(27), builtin_get_config_s32(27));
        // 6e9 is above 4294967295, the largest unsigned value, so it is ignored and the earlier
        // value stays.
        set_config_float(27, 6e9f);
        print_value("levels_after_huge", 27);
        // Integers to floats convert.
        set_config_unsigned(10, 1);
        std::printf("music=%g %g\n", builtin_get_config_float(10), builtin_get_config_as_float(10));
        // The variable holds 0.25, and reading it as an integer truncates to 0 without changing
        // what is stored.
        set_config_by_type(10, 0.25f);
        std::printf("music_u32=%u\n", builtin_get_config_u32(10));
        std::printf("mode_float=%g\n", builtin_get_config_as_float(7));
        // Empty slots and numbers outside the table read as 0.
        std::printf("empty=%u %g %u\n", builtin_get_config_u32(4), builtin_get_config_as_float(0),
                    builtin_get_config_bool(200));
    });
    EXPECT_EQ(values.at("config_kept"), "1");
    EXPECT_EQ(values.at("config_reads"), "0 0 0 0 0");
    EXPECT_EQ(values.at("subtitles_256"), "1");
    EXPECT_EQ(values.at("subtitles_0"), "0");
    EXPECT_EQ(values.at("subtitles_nan"), "1");
    EXPECT_EQ(values.at("mode_1_9"), "1");
    EXPECT_EQ(values.at("mode_after_refusals"), "1");
    EXPECT_EQ(values.at("levels"), "4294967295 -1");
    EXPECT_EQ(values.at("levels_after_huge"), "4294967295");
    EXPECT_EQ(values.at("music"), "1 1");
    EXPECT_EQ(values.at("music_u32"), "0");
    EXPECT_EQ(values.at("mode_float"), "1");
    EXPECT_EQ(values.at("empty"), "0 0 0");
}

TEST(ConfigSupport, SettingAnEmptySlotIsFatal) {
    // Reading slot 4 gives 0, but setting it ends the process, so this needs a child.
    const test::ChildResult result = test::run_in_child([] { set_config_bool(4, 1); });
    EXPECT_EQ(result.exit_code, ExitCode::crash);
    EXPECT_NE(result.standard_error.find("Attempting to set config variable 4 which does not exist in current build"),
              std::string::npos);
}

// Arrays as the array server will keep them: words by handle.
class FakeArrays final : public ConfigArrayAccess {
public:
    uint32_t create_array(const uint32_t* words, uint32_t word_count) override {
        // Copies the words, so the caller's buffer may go away. A null pointer with a count of 0
        // is a valid empty array.
        arrays[next_handle] = std::vector<uint32_t>(words, words + word_count);
        // Handles count upward and are not reused, so the handle of a destroyed array stays
        // unknown.
        return next_handle++;
    }
    bool get_array_words(uint32_t handle, const uint32_t** words, uint32_t* word_count) override {
        const auto found = arrays.find(handle);
        // For an unknown handle the two outputs are left unset, so a caller must look at the
        // result first.
        if (found == arrays.end()) {
            return false;
        }
        *words = found->second.data();
        *word_count = static_cast<uint32_t>(found->second.size());
        return true;
    }
    void destroy_array(uint32_t handle) override { arrays.erase(handle); }

    std::map<uint32_t, std::vector<uint32_t>> arrays;
    uint32_t next_handle = 0x07000001;
};

std::string get_array_text(const std::vector<uint32_t>& words) {
    // Reads up to the first zero byte, so the words must contain one; an empty vector must not be
    // passed.
    return std::string(reinterpret_cast<const char*>(words.data()));
}

TEST(ConfigSupport, ProfileExportAndImportRoundTrip) {
    const auto values = run_with_program_table([] {
        FakeArrays arrays;
        set_config_unsigned(23, 42);
        set_config_bool(9, 0);
        set_config_unsigned(7, 3);
        const uint32_t handle = builtin_get_profile_config(arrays);
        // Refers into the map entry, which the import below destroys. The text on the next line is
        // a copy and lives on.
        const std::vector<uint32_t>& words = arrays.arrays.at(handle);
        const std::string text = get_array_text(words);
        // The array is the text plus a terminator, rounded up to whole words: 19 bytes of text
        // need 5 words, and 20 bytes need 6, because the terminator no longer fits in the fifth.
        std::printf("sized=%d\n", words.size() == (text.size() + 4) / 4 && text.size() / 4 == words.size() - 1);
        std::printf("has_frag=%d\n", text.find("dm_frag_limit = 42\r\n") != std::string::npos);
        // The mode lacks the profile flag, so it must not appear in the export.
        std::printf("has_mode=%d\n", text.find("multithreading_mode") != std::string::npos);
        std::printf("starts=%s\n", text.substr(0, text.find('\r')).c_str());

        // Both values are moved away from the exported ones, so 42 and 0 can only return through
        // the import.
        set_config_unsigned(23, 10);
        set_config_bool(9, 1);
        builtin_set_profile_config(arrays, handle);
        print_value("frag", 23);
        print_value("subtitles", 9);
        // A successful import destroys the array it was given, so the handle must not be used
        // again.
        std::printf("destroyed=%d\n", arrays.arrays.empty());

        // Left alone: an empty array, and text without its terminator.
        const uint32_t empty = arrays.create_array(nullptr, 0);
        builtin_set_profile_config(arrays, empty);
        // None of these eight bytes is zero, so the text has no end inside the array.
        const uint32_t unterminated_words[] = {0x3D202020, 0x20202031};
        const uint32_t unterminated = arrays.create_array(unterminated_words, 2);
        builtin_set_profile_config(arrays, unterminated);
        // Both refused arrays still exist: unlike a successful import, a refused one leaves the
        // array with its owner.
        std::printf("kept=%zu\n", arrays.arrays.size());
    });
    EXPECT_EQ(values.at("sized"), "1");
    EXPECT_EQ(values.at("has_frag"), "1");
    EXPECT_EQ(values.at("has_mode"), "0");
    EXPECT_EQ(values.at("starts"), "show_subtitles = 0");
    EXPECT_EQ(values.at("frag"), "42");
    EXPECT_EQ(values.at("subtitles"), "0");
    EXPECT_EQ(values.at("destroyed"), "1");
    EXPECT_EQ(values.at("kept"), "2");

    const test::ChildResult result = test::run_in_child([] {
        FakeArrays arrays;
        // A handle that names no array is fatal, whereas an array with unusable contents is just
        // ignored.
        builtin_set_profile_config(arrays, 0x12345678);
    });
    EXPECT_EQ(result.exit_code, ExitCode::crash);
    EXPECT_NE(result.standard_error.find("set_config_variables requires a configuration array"), std::string::npos);
}

}  // namespace
}  // namespace zolt
