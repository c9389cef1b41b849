/*
 * Checks how the launcher reads, judges and writes its configuration, first as text in memory and
 * then as a file on disk. The text tests parse into a ConfigRecord and write it out again, against
 * a made-up machine that settles which display modes, sound devices, save folder and language are
 * accepted. The file tests share a fixture: they put a Config.txt in a temporary folder, let a
 * LauncherConfig load, reload, save or delete it, and look at the record, the changed flag, the
 * messages and the bytes left. The last tests also send the file through the game's own
 * configuration code, because both programs write to it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launcher/error_codes.h"
#include "launcher/launcher_config.h"
#include "launcher/launcher_fakes.h"
#include "libs/io/temporary_folder.h"
#include "libs/utility/config_file.h"
#include "libs/utility/config_round_trip.h"
#include "platform/system/files.h"
#include "support/child_process.h"

namespace zolt::launcher {
namespace {

// The values here and in make_clean_text have to agree: the same save folder, language 1 and
// "device 7". If they differ, the clean text is no longer clean and the tests that expect status 0
// fail.
ConfigMachine make_machine() {
    ConfigMachine machine;
    machine.save_folder = "/home/player/Documents/Harlune/Quorvane/Saves";
    machine.language_number = 1;
    // Only the size counts; the window flag and the refresh rate are ignored. So 320 is too narrow
    // and 99999 too wide, while the default of 800 by 600 passes.
    machine.is_video_mode_usable = [](uint32_t width, uint32_t height, bool, uint32_t) {
        return width >= 640 && height >= 480 && width <= 4096 && height <= 4096;
    };
    // "device 9" and "gone", used further down, are left out on purpose so that they count as
    // unknown.
    machine.sound_device_ids = {"default", "none", "device 7"};
    return machine;
}

// The launcher's keys as a file that needs nothing rewritten.
std::string make_clean_text(const std::string& extra = "") {
    return extra +
           "save_path = \"/home/player/Documents/Harlune/Quorvane/Saves\" ;\r\n"
           "xaudio_device_name = \"device 7\" ;\r\n"
           "window_width = 1024 ;\r\nwindow_height = 768 ;\r\nuse_fullscreen = 0 ;\r\n"
           "fullscreen_refresh_rate = 60 ;\r\ndefault_language = 1 ;\r\n";
}

TEST(LauncherConfigText, DefaultTextIsExactAndGivesTheDefaults) {
    // The size is checked besides the text, so a change to the line ends or the two blank lines at
    // the end shows up as a plain number.
    EXPECT_EQ(default_config_text.size(), 131u);
    EXPECT_EQ(default_config_text,
              "xaudio_device_name = \"default\" ;\r\nwindow_width = 800 ;\r\nwindow_height = 600 ;\r\n"
              "use_fullscreen = 1 ;\r\nshadowmaps_enabled = 0 ;\r\n\r\n\r\n");
    ConfigRecord record;
    EXPECT_TRUE(parse_config(record, make_machine(), default_config_text));
    // The default text gives no fullscreen_refresh_rate, and the video settings count as invalid
    // although 800 by 600 is a usable size. The mask leaves the other status bits open.
    EXPECT_EQ(record.status & config_status::video_invalid, config_status::video_invalid);
    EXPECT_EQ(record.window_width, 800u);
    EXPECT_EQ(record.window_height, 600u);
    EXPECT_TRUE(record.use_fullscreen);
    // Only shadowmaps_enabled is foreign to the launcher; the blank lines at the end add no pairs.
    ASSERT_EQ(record.unknown_pairs.size(), 1u);
    EXPECT_EQ(record.unknown_pairs[0].key, "shadowmaps_enabled");
}

// The first of the launcher's own settings a file gets wrong is kept for the
// warning: which option, on which line, with which value.
TEST(LauncherConfigText, TheFirstUnusableSettingIsNamedWithItsLineAndValue) {
    struct Case {
        const char* name;
        std::string text;
        ConfigComplaint expected;
    };
    const std::string clean = make_clean_text();
    // Each row is the clean text with a single edit, so the complaint can have only one cause. The
    // text to replace must occur in it: otherwise find gives npos and replace throws.
    const auto replace = [&clean](const std::string& from, const std::string& to) {
        std::string text = clean;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const Case cases[] = {
        {"a word for a number", replace("window_width = 1024", "window_width = banana"),
         {ConfigComplaint::Kind::bad_value, "window_width", 3, "banana"}},
        {"a quoted word", replace("use_fullscreen = 0", "use_fullscreen = \"yes\""),
         {ConfigComplaint::Kind::bad_value, "use_fullscreen", 5, "yes"}},
        {"a key left out", replace("fullscreen_refresh_rate = 60 ;\r\n", ""),
         {ConfigComplaint::Kind::missing, "fullscreen_refresh_rate", 0, ""}},
        {"a mode the display lacks", replace("window_width = 1024", "window_width = 320"),
         {ConfigComplaint::Kind::unusable_mode, "window_width", 3, "320 x 768, in a window, 60 Hz"}},
        {"a sound device the machine lacks", replace("device 7", "device 9"),
         {ConfigComplaint::Kind::unknown_sound_device, "xaudio_device_name", 2, "device 9"}},
    };
    for (const Case& row : cases) {
        ConfigRecord record;
        // A bad setting doesn't make parse_config fail; it is only noted in the record. The return
        // value is about the text as a whole, as the size limit shows further down.
        ASSERT_TRUE(parse_config(record, make_machine(), row.text)) << row.name;
        ASSERT_TRUE(record.complaint.has_value()) << row.name;
        EXPECT_EQ(record.complaint->kind, row.expected.kind) << row.name;
        EXPECT_EQ(record.complaint->key, row.expected.key) << row.name;
        EXPECT_EQ(record.complaint->line, row.expected.line) << row.name;
        EXPECT_EQ(record.complaint->value, row.expected.value) << row.name;
    }
    // The counterpart of the rows: the same text without an edit gives no complaint.
    ConfigRecord record;
    ASSERT_TRUE(parse_config(record, make_machine(), clean));
    EXPECT_FALSE(record.complaint.has_value());
}

TEST(LauncherConfigText, RoundTripKeepsUnknownLinesInOrderAsTheyStood) {
    const ConfigMachine machine = make_machine();
    // The lines mix what has to survive: with and without a semicolon, both kinds of quotes, an
    // empty value, and one key given twice.
    const std::string text = make_clean_text(
        "# a comment\r\nshadowmaps_enabled = 0 ;\r\nplayer_name = \"Ann Lee\"\r\n\r\nquote = 'say \"hi\"'\r\n"
        "empty_name = \"\"\r\nbind = 5 ;\r\nbind = 6 ;\r\n");
    ConfigRecord record;
    ASSERT_TRUE(parse_config(record, machine, text));
    // Lines the launcher doesn't know are no reason to rewrite the file.
    EXPECT_EQ(record.status, 0u);
    EXPECT_EQ(record.window_width, 1024u);
    EXPECT_FALSE(record.use_fullscreen);
    EXPECT_EQ(record.xaudio_device_name, "device 7");
    const std::string written = write_config_text(record, machine);
    // The comment and the blank line are dropped. Both bind lines stay, in their order, whereas
    // for one of the launcher's own keys the later line replaces the earlier one.
    EXPECT_EQ(written,
              "shadowmaps_enabled = 0 ;\r\nplayer_name = \"Ann Lee\"\r\nquote = 'say \"hi\"'\r\n"
              "empty_name = \"\"\r\nbind = 5 ;\r\nbind = 6 ;\r\n" +
                  make_clean_text());
    // Parsing the output into a new record and writing it again must change nothing, or the file
    // would drift with each save.
    ConfigRecord again;
    ASSERT_TRUE(parse_config(again, machine, written));
    EXPECT_EQ(write_config_text(again, machine), written);
}

TEST(LauncherConfigText, LineRulesDecideWhatCountsAndUnreadableLinesAreKeptAsTheyStand) {
    struct Case {
        const char* name;
        std::string text;
        std::string kept_line;  // the unreadable line, written back as it stood; empty: none
        uint32_t status;
        uint32_t width;
    };
    // These pieces hold the launcher's settings except window_width and the sound device. A row
    // that gives no readable width therefore falls back to 800 with video_invalid, while a missing
    // sound device leaves the status at 0.
    const std::string display = "window_height = 768\nuse_fullscreen = 1\nfullscreen_refresh_rate = 0\n";
    const std::string save_path = "save_path = /home/player/Documents/Harlune/Quorvane/Saves\n";
    const std::string language = "default_language = 1\n";
    const std::string rest = display + save_path + language;
    // Some rows are told apart by the status alone: "800px" is ignored and the width is 800 either
    // way, but video_invalid shows that it came from the default. A width of -1 wraps to
    // 4294967295, beyond the 4096 the machine allows. The junk row gives its length, 14 bytes with
    // the line end and 12 without, which is what has to come back.
    const Case cases[] = {
        {"fewer than four characters", "a=b\n" + rest, "a=b", config_status::video_invalid, 800},
        {"blanks make four", "a = b\n" + rest, "", config_status::video_invalid, 800},
        {"no equals sign", "window_width 1024\n" + rest, "window_width 1024", config_status::video_invalid, 800},
        {"empty key", "\"\" = 5\n" + rest, "\"\" = 5", config_status::video_invalid, 800},
        {"bare empty value", "name = ;\n" + rest, "name = ;", config_status::video_invalid, 800},
        {"capitals, no blanks, no semicolon", "WINDOW_WIDTH=1024\n" + rest, "", 0, 1024},
        {"number in quotes", "window_width = \"1024\"\n" + rest, "", 0, 1024},
        {"number in apostrophes", "window_width = '1024'\n" + rest, "", 0, 1024},
        {"number with a unit is ignored", "window_width = 800px\n" + rest, "", config_status::video_invalid, 800},
        {"negative wraps and fails the display", "window_width = -1\n" + rest, "", config_status::video_invalid, 800},
        {"later line wins", "window_width = 640\nwindow_width = 1280\n" + rest, "", 0, 1280},
        {"other save folder asks for a rewrite", "window_width = 1024\nsave_path = /elsewhere\n" + display + language,
         "", config_status::needs_rewrite, 1024},
        {"other language asks for a rewrite", "window_width = 1024\ndefault_language = 3\n" + display + save_path, "",
         config_status::needs_rewrite, 1024},
        {"unknown sound device", "window_width = 1024\nxaudio_device_name = gone\n" + rest, "",
         config_status::sound_invalid, 1024},
        {"a last line's carriage return ends it", rest + "window_width = 1024\r", "", 0, 1024},
        {"a last line of a carriage return alone is blank", "window_width = 1024\n" + rest + "\r", "", 0, 1024},
        {"junk among good lines", "window_width = 1024\n" + std::string("\x01\x02\x03\xFF garbage\r\n", 14) + rest,
         std::string("\x01\x02\x03\xFF garbage", 12), 0, 1024},
        {"a last unreadable line loses its carriage return", "window_width = 1024\n" + rest + "odd\r", "odd", 0, 1024},
    };
    const ConfigMachine machine = make_machine();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ConfigRecord record;
        ASSERT_TRUE(parse_config(record, machine, row.text));
        EXPECT_EQ(record.status, row.status);
        EXPECT_EQ(record.window_width, row.width);
        const std::string written = write_config_text(record, machine);
        if (!row.kept_line.empty()) {
            // Unreadable lines are written first, wherever they stood: "odd" is the last line of
            // its text and the first of the output. A line that ended in a bare line feed also
            // gets a carriage return.
            EXPECT_EQ(written.find(row.kept_line + "\r\n"), 0u) << written;
        }
        // What was kept as unreadable has to be read as unreadable again, so a second pass gives
        // the same text.
        ConfigRecord again;
        ASSERT_TRUE(parse_config(again, machine, written));
        EXPECT_EQ(write_config_text(again, machine), written);
    }
    ConfigRecord record;
    // One byte over the limit is the case here in which parse_config refuses the text; a file of
    // exactly the limit is read, as a later test shows.
    EXPECT_FALSE(parse_config(record, machine, std::string(config_file_size_limit + 1, '#')));
}

class LauncherConfigFile : public ::testing::Test {
protected:
    // The fixture doesn't write Config.txt itself, so each test begins without a file and puts in
    // what it needs.
    LauncherConfigFile() : config_(ui_, make_machine(), folder_.get_path("Config.txt")) {}

    // Members are built in the order they are declared, and config_ is made from the other two, so
    // it has to stay last.
    test::RecordingUi ui_;
    zolt::test::TemporaryFolder folder_;
    LauncherConfig config_;
};

TEST_F(LauncherConfigFile, BadFilesGiveTheirMessageAndTheDefaults) {
    struct Case {
        const char* name;
        bool is_folder;
        std::string text;
        uint32_t status;
        const char* message_code;  // empty: no message
    };
    // A missing file and an empty one end in the same status, but only the empty one brings a
    // message. A file that is too big has a status of its own and stays silent.
    const Case cases[] = {
        {"missing", false, "", config_status::no_usable_file, ""},
        {"empty", false, "", config_status::no_usable_file, "I-1006."},
        {"a folder", true, "", config_status::no_usable_file, "I-5."},
        {"too big", false, std::string(config_file_size_limit + 1, '#'), config_status::invalid_entries, ""},
    };
    for (const Case& row : cases) {
        // The row before may have left a folder at this path, so the whole path is cleared;
        // remove_all accepts that nothing is there.
        std::filesystem::remove_all(config_.get_path());
        if (row.is_folder) {
            std::filesystem::create_directory(config_.get_path());
        } else if (std::string(row.name) != "missing") {
            folder_.write_file("Config.txt", row.text);
        }
        ui_.messages.clear();
        // A width no default has: finding 800 afterwards proves that load_config put the defaults
        // back and didn't just leave the record alone.
        config_.get_record().window_width = 1;
        config_.load_config();
        EXPECT_EQ(config_.get_record().status, row.status) << row.name;
        EXPECT_EQ(config_.get_record().window_width, 800u) << row.name;
        // The defaults are not on disk yet, so the configuration counts as changed.
        EXPECT_TRUE(config_.is_changed()) << row.name;
        if (row.message_code[0] == 0) {
            EXPECT_TRUE(ui_.messages.empty()) << row.name;
        } else {
            ASSERT_EQ(ui_.messages.size(), 1u) << row.name;
            EXPECT_EQ(ui_.messages[0].title, "Problem with configuration file");
            EXPECT_NE(ui_.messages[0].text.find(config_.get_path()), std::string::npos);
            // The full stop belongs to the code searched for, so "I-5." doesn't match a longer
            // number.
            EXPECT_NE(ui_.messages[0].text.find(row.message_code), std::string::npos) << ui_.messages[0].text;
        }
    }
}

// A line the launcher cannot read (here what an older game program wrote for
// a player's "a = b = c") costs none of the other settings and stays.
TEST_F(LauncherConfigFile, UnreadableLinesAreKeptAndTheOtherSettingsTaken) {
    // The second extra line has a quoted name made of an equals sign alone, which the launcher
    // can't read as a setting; the first is a normal line with a key it doesn't know.
    const std::string text = make_clean_text("player_name = Ann\r\n\"=\" = c\r\n");
    folder_.write_file("Config.txt", text);
    ASSERT_TRUE(config_.load_config());
    EXPECT_EQ(config_.get_record().status, 0u);
    EXPECT_EQ(config_.get_record().window_width, 1024u);
    EXPECT_EQ(config_.get_record().xaudio_device_name, "device 7");
    // Keeping an unreadable line is not a change, so loading such a file doesn't lead to a save.
    EXPECT_FALSE(config_.is_changed());
    EXPECT_TRUE(ui_.messages.empty());
    config_.get_record().window_width = 1280;
    // Taking the record and writing to it doesn't set the flag, as is_changed above shows after
    // several calls of get_record, so the change has to be announced.
    config_.set_changed();
    ASSERT_TRUE(config_.save_config());
    std::string expected = make_clean_text("player_name = Ann\r\n\"=\" = c\r\n");
    // The first "1024" in the text is the window width. Every other byte must match what was in
    // the file before.
    expected.replace(expected.find("1024"), 4, "1280");
    EXPECT_EQ(zolt::test::read_file_bytes(config_.get_path()), expected);
}

TEST_F(LauncherConfigFile, FileOfTheLimitIsReadAndARewriteIsSavedAtOnce) {
    std::string text = make_clean_text("player_name = x\r\n");
    text.replace(text.find("default_language = 1"), 20, "default_language = 3");
    // Line feeds pad the text to exactly the limit, the largest file that is still read. They are
    // blank lines and add no settings.
    text.append(config_file_size_limit - text.size(), '\n');
    folder_.write_file("Config.txt", text);
    EXPECT_TRUE(config_.load_config());
    // Language 3 differs from the machine's 1 and asks for a rewrite. load_config has already done
    // it by the time it returns, so both the status and the changed flag are clear.
    EXPECT_EQ(config_.get_record().status, 0u);
    EXPECT_FALSE(config_.is_changed());
    const std::string saved = zolt::test::read_file_bytes(config_.get_path());
    // The rewrite puts language 1 back and drops the padding, but keeps the player's line.
    EXPECT_EQ(saved, "player_name = x\r\n" + make_clean_text());
}

TEST_F(LauncherConfigFile, FailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
    folder_.write_file("Config.txt", "old = 1\r\n");
    config_.set_changed();
    // The fault makes one write fail as on a full disk. It is used up by the first save, and the
    // second one below goes through without any reset.
    platform::inject_file_fault(platform::FileCall::write, ENOSPC);
    EXPECT_FALSE(config_.save_config());
    EXPECT_EQ(zolt::test::read_file_bytes(config_.get_path()), "old = 1\r\n");
    // After a failed save the flag must stay set, or the change would be lost without a later
    // attempt.
    EXPECT_TRUE(config_.is_changed());
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].text.find("J-112."), std::string::npos) << ui_.messages[0].text;
    // Counts what is in the folder: only Config.txt may be left, so a half-written helper file
    // would make it two.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.get_folder())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);

    ui_.messages.clear();
    EXPECT_TRUE(config_.save_config());
    EXPECT_FALSE(config_.is_changed());
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(LauncherConfigFile, ReloadTakesTheGamesFileUnlessItIsBroken) {
    folder_.write_file("Config.txt", make_clean_text("bind = 1\r\n"));
    ASSERT_TRUE(config_.load_config());

    // The game leaves out what is at its default, language included.
    folder_.write_file("Config.txt",
                       "bind = 2\r\nwindow_width = 1280\r\nwindow_height = 1024\r\nuse_fullscreen = 1\r\n"
                       "fullscreen_refresh_rate = 0\r\n");
    config_.reload_config();
    // The game's file has no save_path and no sound device either, yet the status is 0 after the
    // reload.
    EXPECT_EQ(config_.get_record().window_width, 1280u);
    ASSERT_EQ(config_.get_record().unknown_pairs.size(), 1u);
    EXPECT_EQ(config_.get_record().unknown_pairs[0].written_value, "2");
    EXPECT_EQ(config_.get_record().status, 0u);

    // An unusable display mode keeps the launcher's; other keys still come.
    folder_.write_file("Config.txt", "bind = 3\r\nwindow_width = 99999\r\n");
    config_.reload_config();
    // 99999 is beyond the machine's 4096, so 1280 from the reload before stays, while bind moves
    // on from 2 to 3. A bad mode doesn't discard the rest of the file.
    EXPECT_EQ(config_.get_record().window_width, 1280u);
    EXPECT_EQ(config_.get_record().unknown_pairs[0].written_value, "3");

    // An empty file and one that is a byte too big are turned down whole. Where load_config would
    // go back to the defaults, a reload keeps the record it had, with width 1280 and bind 3.
    for (const std::string& broken : {std::string(), std::string(config_file_size_limit + 1, '#')}) {
        folder_.write_file("Config.txt", broken);
        config_.reload_config();
        EXPECT_EQ(config_.get_record().window_width, 1280u);
        EXPECT_EQ(config_.get_record().unknown_pairs[0].written_value, "3");
    }
    // A file that has gone is treated in the same way: the settings in memory stay.
    std::filesystem::remove(config_.get_path());
    config_.reload_config();
    EXPECT_EQ(config_.get_record().unknown_pairs[0].written_value, "3");
}

TEST_F(LauncherConfigFile, DeletingAFileThatIsNotThereSucceedsSilently) {
    // Only the outcome counts: no file at the path is success, whether or not there was one to
    // delete.
    EXPECT_TRUE(config_.delete_config());
    folder_.write_file("Config.txt", "a = b\r\n");
    EXPECT_TRUE(config_.delete_config());
    EXPECT_FALSE(std::filesystem::exists(config_.get_path()));
    EXPECT_TRUE(ui_.messages.empty());
}

// Odd lines in the file the game and the launcher share: each passes through
// the game's and the launcher's reading and writing of the real file, and
// comes back as it stood (a byte order mark is no part of a line), with the
// settings around it.
TEST_F(LauncherConfigFile, OddLinesComeBackAsTheyStoodThroughTheGameAndTheLauncher) {
    struct Case {
        const char* name;
        std::string line;
        std::string kept;  // the line as it comes back
    };
    // Most lines return byte for byte. The one with open quotes is read as a name holding a double
    // quote and a value holding an apostrophe, so each is written inside the other kind of quotes.
    // The carriage return in its row becomes part of the line end and must not be doubled.
    const Case cases[] = {
        {"no equals sign", "@@@ this line is broken", "@@@ this line is broken"},
        {"several equals signs", "a = b = c", "a = b = c"},
        {"a name holding an equals sign", "\"x=y\" = 2", "\"x=y\" = 2"},
        {"both quote characters in a name", "'\" = 1", "'\" = 1"},
        // Read as a setting: it comes back in the form the game writes.
        {"quotes left open", "\"open = 'half", "'\"open' = \"'half\""},
        {"a lone semicolon", ";", ";"},
        {"a setting and a loose word", "count = 7 ; offset", "count = 7 ; offset"},
        {"trailing blanks", "@@@ this line is broken  \t ", "@@@ this line is broken  \t "},
        {"a carriage return and line feed", "@@@ this line is broken\r", "@@@ this line is broken"},
        {"a byte order mark", "\xEF\xBB\xBF@@@ this line is broken", "@@@ this line is broken"},
        {"very long", "@@@ " + std::string(8000, 'x') + " y", "@@@ " + std::string(8000, 'x') + " y"},
    };
    // The settings follow the odd line, so a line that swallowed what comes after it would lose
    // them.
    const std::string settings = "count = 7\r\nplayer_name = \"Ann Lee\"\r\n";
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(config_.get_path());
        const std::string path = config_.get_path();
        { std::ofstream(path, std::ios::binary) << row.line << "\n" << settings; }
        // The second round starts from the file the launcher wrote in the first, so a line that is
        // doubled or altered at each pass shows up.
        for (int round = 0; round < 2; ++round) {
            // A new game configuration for each round makes sure that the 7 comes from the file
            // and not from the round before.
            auto game = zolt::test::TestConfig::make();
            load_config_file(game->table, true, path.c_str());
            EXPECT_EQ(game->count, 7u);
            ASSERT_TRUE(write_config_file(game->table, path.c_str()));
            config_.load_config();
            // Forces a write even when loading found nothing to change; otherwise the launcher's
            // writing might not be tested at all.
            config_.set_changed();
            ASSERT_TRUE(config_.save_config());
            const std::string written = zolt::test::read_file_bytes(path);
            // The line ends on both sides make this a match of the whole line, not of a part of a
            // longer one.
            EXPECT_NE(written.find("\n" + row.kept + "\r\n"), std::string::npos) << written;
            // The first and the last match are the same place, so the line is there exactly once.
            EXPECT_EQ(written.find("\n" + row.kept + "\r\n"), written.rfind("\n" + row.kept + "\r\n")) << written;
            EXPECT_NE(written.find("count = 7\r\n"), std::string::npos) << written;
            EXPECT_NE(written.find("player_name = \"Ann Lee\"\r\n"), std::string::npos) << written;
            // The broken line must not have been turned into a setting named after its first word.
            EXPECT_EQ(written.find("@@@ = "), std::string::npos) << written;
        }
    }
}

// The same for any text: after one round the file stays as it is.
TEST(LauncherConfigText, TheGamesFileComesBackFromTheLauncherUnchanged) {
    // In the last text the byte order mark is a literal of its own, because a hex escape takes in
    // every hex digit that follows: the "c" of "count" would become part of \xBF.
    const std::string texts[] = {
        "@@@ this line is broken\ncount = 7\nKEY_A = jump\n",
        "window_width = 1024\r\nwindow_height = 768\r\n;\r\nfoo\r\nbar\r\n= 5\r\nlabel = \"a b\"\r\n",
        "\xEF\xBB\xBF"
        "count 7 ; flag 1\r\n\"my key\" = 'say \"hi\"'\r\na = b = c\r\n",
    };
    for (const std::string& text : texts) {
        // The helper takes the text through both programs and gives back what went wrong as words,
        // empty if nothing did, along with what each of them wrote for the failure message.
        const zolt::test::ConfigRoundTrip trip = zolt::test::run_config_round_trip(text);
        EXPECT_EQ(trip.fault, "") << text << "\ngame:\n" << trip.game_written << "launcher:\n" << trip.launcher_written;
    }
}

}  // namespace
}  // namespace zolt::launcher
