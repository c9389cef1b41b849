#pragma once
// The configuration file passed between the game and the launcher, each with
// its own reading and writing: the game writes what it read, the launcher
// reads and writes that, the game reads it again. After one such round the
// file must stay as it is, and nothing but the launcher's own keys may have
// changed on the way. Shared by the tests and the fuzz target; no test
// framework here.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/config_record.h"
#include "libs/utility/config_test_table.h"
#include "libs/utility/config_text.h"

namespace zolt::test {

inline launcher::ConfigMachine make_round_trip_machine() {
    launcher::ConfigMachine machine;
    machine.save_folder = "/home/player/Documents/Harlune/Quorvane/Saves";
    machine.is_video_mode_usable = [](uint32_t width, uint32_t height, bool, uint32_t) {
        return width >= 640 && height >= 480;
    };
    machine.sound_device_ids = {"default", "none"};
    return machine;
}

// The game's reading of the text and its writing of the file.
inline std::string write_as_game(std::string text) {
    const std::unique_ptr<TestConfig> config = TestConfig::make();
    parse_config_text(config->table, text.data(), static_cast<uint32_t>(text.size()), true);
    std::vector<char> storage(65536);
    StringBuffer buffer(storage.data(), static_cast<uint32_t>(storage.size()));
    dump_config_variables_to_buffer(config->table, buffer, ConfigDumpFilter::File, true);
    return buffer.get_text();
}

inline std::string write_as_launcher(std::string_view text) {
    const launcher::ConfigMachine machine = make_round_trip_machine();
    launcher::ConfigRecord record;
    launcher::parse_config(record, machine, text);
    return launcher::write_config_text(record, machine);
}

// The lines of a written file, without the launcher's own settings.
inline std::vector<std::string> get_lines_not_the_launchers(std::string_view text) {
    const launcher::ConfigMachine machine = make_round_trip_machine();
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t end = text.find("\r\n");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
        launcher::ConfigRecord record;
        launcher::parse_config(record, machine, line);
        if (!record.unknown_pairs.empty()) {
            lines.emplace_back(line);
        }
    }
    return lines;
}

struct ConfigRoundTrip {
    std::string game_written;
    std::string launcher_written;
    std::string game_rewritten;
    // Empty when the round held; else what went wrong.
    std::string fault;
};

inline ConfigRoundTrip run_config_round_trip(const std::string& text) {
    ConfigRoundTrip trip;
    trip.game_written = write_as_game(text);
    trip.launcher_written = write_as_launcher(trip.game_written);
    trip.game_rewritten = write_as_game(trip.launcher_written);
    if (get_lines_not_the_launchers(trip.game_rewritten) != get_lines_not_the_launchers(trip.game_written)) {
        trip.fault = "the game's lines changed on their way through the launcher";
    } else if (write_as_launcher(trip.game_rewritten) != trip.launcher_written) {
        trip.fault = "the launcher writes other text on the second round";
    } else if (write_as_game(write_as_launcher(trip.game_rewritten)) != trip.game_rewritten) {
        trip.fault = "the game writes other text on the second round";
    }
    return trip;
}

}  // namespace zolt::test
