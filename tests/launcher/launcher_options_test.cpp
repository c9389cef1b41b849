/*
 * Tests how the launcher chooses display modes, sound devices, language texts, first-run quality
 * and online settings. Some tests call the choosing functions directly on lists built in the test.
 * Others run a whole FakeInstallation, act as the player through options_action, and look for
 * exact lines in the configuration file written at the end. Each installation has its own folders,
 * but an installed language module holds for the whole process, so the test that installs one
 * takes it out again.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "launcher/display_mode_list.h"
#include "launcher/language_module.h"
#include "launcher/launcher_fakes.h"
#include "launcher/launcher_strings.h"
#include "launcher/options_logic.h"
#include "launcher/sound_device_list.h"
#include "libs/io/temporary_folder.h"

namespace zolt::launcher {
namespace {

// A complete configuration with values the installation accepts: 1024 x 768 is above the 640 x 480
// its mode check asks for, and "default" is the sound list's own first entry. Passing another
// device name makes that the one thing out of place.
std::string make_clean_config(const test::FakeInstallation& installation, const std::string& device = "default") {
    return "save_path = \"" + installation.get_save_folder() + "\" ;\r\nxaudio_device_name = \"" + device +
           "\" ;\r\nwindow_width = 1024 ;\r\nwindow_height = 768 ;\r\nuse_fullscreen = 1 ;\r\n"
           "fullscreen_refresh_rate = 0 ;\r\ndefault_language = 1 ;\r\n";
}

// The desktop matters as much as the modes: a window has to fit it and needs its 32 bits, and its
// size is a fallback when the configured mode is not there.
DisplayModeList make_display(const std::vector<ReportedDisplayMode>& modes, DesktopMode desktop = {1280, 1024, 32}) {
    return DisplayModeList(modes, desktop);
}

TEST(LauncherDisplayModes, ListKeepsCommonSizesFirstAndOffersOnlyWhatTheDisplayReports) {
    const DisplayModeList modes = make_display({{1024, 768, 32, 60},
                                                {1024, 768, 16, 60},  // same mode in another depth: folded
                                                {1024, 768, 32, 60},
                                                {320, 240, 32, 60},   // too small
                                                {800, 600, 32, 1},    // a rate below 2 is unspecified
                                                {1920, 1080, 16, 0},  // only 16 bits: the game cannot set it
                                                {1920, 1080, 32, 75}});
    const std::vector<DisplayModeEntry>& entries = modes.get_entries();
    // Eleven common sizes come first, available or not, and the display's own modes follow from
    // index 11. Of the seven reported modes, two add entries; 800 x 600 with its rate of 1 only
    // makes the existing entry 1 available.
    ASSERT_EQ(entries.size(), 13u);
    EXPECT_EQ(entries[1].label, "800 x 600");
    EXPECT_TRUE(entries[1].available);
    EXPECT_EQ(entries[11].label, "1024 x 768 60Hz");
    EXPECT_EQ(entries[12].label, "1920 x 1080 75Hz");
    EXPECT_FALSE(entries[2].available);  // 1024 x 768 without a rate was not reported
    // Unavailable entries keep their index but are not listed, so a position in this list is not
    // an entry number: position 2 is entry 11.
    EXPECT_EQ(modes.get_listed_entries(), (std::vector<uint32_t>{0, 1, 11, 12}));
}

TEST(LauncherDisplayModes, FindingAnEntryPrefersTheExactRateThenTheHighestUpToTheLimit) {
    struct Case {
        const char* name;
        std::vector<ReportedDisplayMode> reported;
        uint32_t refresh;
        const char* found;  // label, or "" for none
    };
    // The limit is the wanted rate, or 60 when none is given. Asked for 75 with 60 and 70 on
    // offer, the search takes 70; asked for 60 with only 85 on offer, it finds nothing rather than
    // going over. An entry without a rate behaves like one at 60: it gives way to 70 but not to
    // 60.
    const Case cases[] = {
        {"unspecified takes 60 at most",
         {{1024, 768, 32, 60}, {1024, 768, 32, 70}, {1024, 768, 32, 85}},
         0,
         "1024 x 768 60Hz"},
        {"75 takes 70", {{1024, 768, 32, 60}, {1024, 768, 32, 70}}, 75, "1024 x 768 70Hz"},
        {"exact wins", {{1024, 768, 32, 60}, {1024, 768, 32, 75}}, 75, "1024 x 768 75Hz"},
        {"unspecified first gives way above 60", {{1024, 768, 32, 0}, {1024, 768, 32, 70}}, 75, "1024 x 768 70Hz"},
        {"unspecified first stays against 60", {{1024, 768, 32, 0}, {1024, 768, 32, 60}}, 75, "1024 x 768"},
        {"only faster rates", {{1024, 768, 32, 85}}, 60, ""},
    };
    for (const Case& row : cases) {
        const DisplayModeList modes = make_display(row.reported);
        const int32_t found = modes.find_mode_entry(1024, 768, row.refresh);
        // A negative result means that no entry was found and must not be used as an index.
        EXPECT_EQ(found >= 0 ? modes.get_entries()[found].label : "", row.found) << row.name;
    }
    // No usable entry for the configuration and no 800 x 600: the desktop's
    // size, else 640 x 480.
    EXPECT_EQ(make_display({{1280, 1024, 32, 60}}, {1920, 1200, 32}).select_current_entry(1024, 768, 0), 0u);
    const DisplayModeList desktop_only = make_display({{1280, 1024, 32, 0}});
    EXPECT_EQ(desktop_only.get_entries()[desktop_only.select_current_entry(1024, 768, 0)].label, "1280 x 1024");
    EXPECT_EQ(make_display({{800, 600, 32, 0}}).select_current_entry(1024, 768, 0), 1u);
}

TEST(LauncherDisplayModes, UsableModesNeedAnExactEntryAndWindowsATrueColourDesktopTheyFit) {
    const DisplayModeList modes = make_display({{800, 600, 32, 60}, {800, 600, 32, 75}, {1920, 1200, 32, 0}});
    // A rate of 0 has to match an entry without a rate. This check is stricter than
    // find_mode_entry, which would settle for the 60 Hz entry.
    EXPECT_FALSE(modes.is_video_mode_usable(800, 600, true, 0));  // only at 60 and 75 Hz
    EXPECT_TRUE(modes.is_video_mode_usable(800, 600, true, 75));
    EXPECT_TRUE(modes.is_video_mode_usable(800, 600, false, 60));
    EXPECT_TRUE(modes.is_video_mode_usable(1920, 1200, true, 0));
    EXPECT_FALSE(modes.is_video_mode_usable(1920, 1200, false, 0));  // larger than the desktop
    EXPECT_TRUE(modes.is_video_mode_usable(640, 480, true, 0));      // always offered
    // On a 16-bit desktop the same mode at the same rate fails as a window and passes in full
    // screen, where the desktop's depth does not count.
    const DisplayModeList shallow = make_display({{800, 600, 32, 60}}, {1280, 1024, 16});
    EXPECT_FALSE(shallow.is_video_mode_usable(800, 600, false, 60));
    EXPECT_TRUE(shallow.is_video_mode_usable(800, 600, true, 60));
}

TEST(LauncherVideoChoice, WindowedChoicesAreAskedAboutAndStoredOnlyWhenAccepted) {
    struct Case {
        const char* name;
        DesktopMode desktop;
        std::vector<MessageAnswer> answers;
        VideoChoice result;
        size_t questions;
    };
    // The choice is 1920 x 1200 in a window. A 2560 x 1600 desktop holds it and a 1280 x 1024 one
    // does not, and a 16-bit desktop raises a question of its own. Rows without answers get No,
    // because RecordingUi answers No once its list is empty. The two refusals give different
    // results, so the caller can tell which question was declined.
    const Case cases[] = {
        {"fits", {2560, 1600, 32}, {}, VideoChoice::stored, 0},
        {"16-bit desktop, No", {2560, 1600, 16}, {}, VideoChoice::refused_check_full_screen, 1},
        {"too large, No", {1280, 1024, 32}, {}, VideoChoice::refused_select_first_entry, 1},
        {"too large, Yes", {1280, 1024, 32}, {MessageAnswer::yes}, VideoChoice::stored, 1},
        {"both, Yes twice", {1280, 1024, 16}, {MessageAnswer::yes, MessageAnswer::yes}, VideoChoice::stored, 2},
    };
    for (const Case& row : cases) {
        // A new installation for each row, since messages and unused answers would otherwise carry
        // over and spoil the count of questions.
        test::FakeInstallation installation;
        ConfigMachine machine;
        LauncherConfig config(installation.ui, machine, installation.get_config_path());
        installation.ui.question_answers = row.answers;
        const DisplayModeList modes = make_display({{1920, 1200, 32, 60}}, row.desktop);
        const int32_t entry = modes.find_mode_entry(1920, 1200, 60);
        EXPECT_EQ(validate_video_choice(installation.ui, config, modes, entry, false), row.result) << row.name;
        EXPECT_EQ(installation.ui.messages.size(), row.questions) << row.name;
        // A refused choice must leave the configuration unmarked; only a stored one may count as a
        // change.
        EXPECT_EQ(config.is_changed(), row.result == VideoChoice::stored) << row.name;
        if (row.result == VideoChoice::stored) {
            EXPECT_EQ(config.get_record().window_width, 1920u) << row.name;
            EXPECT_EQ(config.get_record().fullscreen_refresh_rate, 60u) << row.name;
            EXPECT_FALSE(config.get_record().use_fullscreen) << row.name;
        }
    }
}

TEST(LauncherSoundDevices, ListOffersDefaultNoSoundAndDevicesOfAtMostSixteenChannelsOnce) {
    // The audio layer's "Default Device" and a driver's lone "System audio
    // output device" both play on the default: the list's own default
    // entry stands for them, and their ids still select it.
    const SoundDeviceList devices({{"0", "Default Device", 15, 2, true},
                                   {"hw:0", "Speakers", 0, 2},
                                   {"hw:1", "Theatre", 0, 18},
                                   {"hw:0", "Speakers again", 0, 2},
                                   {"hw:2", "", 0, 16},
                                   {"9", "System audio output device", 0, 2, true}});
    const std::vector<SoundDeviceEntry>& entries = devices.get_entries();
    // Six reported devices add only two entries. hw:1 has 18 channels, the second hw:0 repeats an
    // id, and the two system devices are covered by entry 0. hw:2 stays, as 16 channels are still
    // allowed, and is shown by its id because it has no name.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "System default output (recommended)");
    EXPECT_EQ(entries[0].id, "default");
    EXPECT_EQ(entries[1].name, "No sound (the game plays silently)");
    EXPECT_EQ(entries[1].id, "none");
    EXPECT_EQ(entries[2].name, "Speakers");
    EXPECT_EQ(entries[3].name, "hw:2");
    EXPECT_EQ(devices.find("hw:1"), -1);
    // Ids are matched exactly: neither a capital letter nor a trailing space is forgiven.
    EXPECT_EQ(devices.find("Default"), -1);
    EXPECT_EQ(devices.find("default "), -1);
    const std::string absent = "hw:1";
    // Where find reports -1, select_entry falls back to entry 0, for an unknown id and for a null
    // pointer alike, so its result can be used as an index.
    EXPECT_EQ(devices.select_entry(&absent), 0u);
    EXPECT_EQ(devices.select_entry(nullptr), 0u);
    // Index 7 is past the four entries and gives the default device's id instead of reading out of
    // bounds.
    EXPECT_EQ(devices.get_id(7), "default");
    const std::string stand_in = "0";
    EXPECT_EQ(devices.find(stand_in), -1);
    EXPECT_EQ(devices.select_entry(&stand_in), 0u);
    // This list is wider than the entries: it also holds the ids folded into the default entry,
    // which find does not report.
    const std::vector<std::string> ids = devices.get_ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), "9"), ids.end()) << "a configuration naming it stays valid";
}

// A configuration naming a device the machine does not offer falls back to
// the default device, and the options dialog stores what the player picks.
TEST(LauncherSoundDevices, AMissingDeviceFallsBackAndAChoiceIsWritten) {
    test::FakeInstallation installation;
    // hw:9 is present on the machine but has 18 channels, so it is not offered, and a
    // configuration that names it is treated like one naming an absent device.
    installation.environment.sound_devices =
        std::vector<platform::LauncherSoundDevice>{{"hw:0", "Speakers", 0, 2}, {"hw:9", "Theatre", 0, 18}};
    installation.write_config(make_clean_config(installation, "hw:9"));
    installation.ui.options_action = [](LauncherConfig& config, LauncherSession& session) {
        // The fallback has already happened when the sheet opens, so the player sees the device
        // that would really be used.
        EXPECT_EQ(config.get_record().xaudio_device_name, "default");
        const SoundDeviceList& devices = *session.sound_devices;
        store_sound_choice(config, devices, devices.find("hw:0"));
        // Marks the record as changed, as the dialog would, so that the launcher writes the file.
        config.set_changed();
        return true;
    };
    EXPECT_EQ(installation.run(), LauncherExitCode::normal_end);
    EXPECT_EQ(installation.ui.options_sheets, 1);
    ASSERT_FALSE(installation.ui.messages.empty());
    EXPECT_EQ(installation.ui.messages[0].title, "Warning");
    const std::string written = zolt::test::read_file_bytes(installation.get_config_path());
    EXPECT_NE(written.find("xaudio_device_name = \"hw:0\" ;\r\n"), std::string::npos) << written;
}

TEST(LauncherLanguageModules, StringsComeFromTheModuleWithEnglishForWhatItLacksOrBreaks) {
    const zolt::test::TemporaryFolder folder;
    const std::string path = get_language_module_path(folder.get_path(""), "german");
    EXPECT_EQ(path, folder.get_path("") + "/launcher_german.strings");
    // Each line holds an identifier, a tab and the text. The doubled backslash puts a backslash
    // and an n into the file, which the reader turns into a line break. A line that is no good
    // costs only itself: the others still load and English fills the gap.
    folder.write_file("launcher_german.strings",
                      "# German\r\n"
                      "2\tStandard\r\n"
                      "80\tQuorvane-Optionen\r\n"
                      "118\tQuorvane l\xC3\xA4uft bereits.\\nEnde.\r\n"
                      "50\tFehler: H-%2!u!.\r\n"         // an insert the English text lacks
                      "49\tFehler G-%1!u!, Text %2\r\n"  // the same inserts: taken
                      "48\tkaputt \xC3\r\n"              // broken UTF-8
                      "16\t\r\n"                         // empty
                      "x1\tnonsense\r\n");
    install_language_module(read_language_module(path));
    EXPECT_STREQ(get_launcher_string(LauncherString::default_sound_device), "Standard");
    EXPECT_STREQ(get_launcher_string(LauncherString::options_caption), "Quorvane-Optionen");
    EXPECT_STREQ(get_launcher_string(LauncherString::already_running), "Quorvane l\xC3\xA4uft bereits.\nEnde.");
    EXPECT_STREQ(get_launcher_string(LauncherString::game_start_failed), "Fehler G-%1!u!, Text %2");
    // The German line for this text uses %2, which the English one does not have, so it is
    // refused: its inserts would not fit the arguments that callers pass for the English text.
    EXPECT_EQ(std::string(get_launcher_string(LauncherString::game_failed)).rfind("Quorvane encountered", 0), 0u);
    EXPECT_STREQ(get_launcher_string(LauncherString::running_problem_title), "Problem running Quorvane");
    EXPECT_STREQ(get_launcher_string(LauncherString::no_sound_device), "No sound (the game plays silently)");
    // An empty module brings English back. Without this, later tests in the same process would
    // read German texts.
    install_language_module({});
    EXPECT_STREQ(get_launcher_string(LauncherString::default_sound_device), "System default output (recommended)");

    // Names that could lead out of the launcher's folder are not looked up.
    for (const char* name : {"../german", "German", "", "en_GB", "a/b"}) {
        // A refused name gives an empty path. "German" shows that a capital letter is enough for
        // that, as well as dots, slashes and an empty name.
        EXPECT_EQ(get_language_module_path("/opt/game", name), "") << name;
    }
    // A module file that does not exist reads as an empty module and is not an error, so the
    // launcher stays in English.
    EXPECT_TRUE(read_language_module(folder.get_path("launcher_klingon.strings")).strings.empty());
}

TEST(LauncherFirstRun, QualityFollowsTheGraphicsAndKeepsShadowsOnASoftwareRenderer) {
    // The quality settings have no fields of their own in ConfigRecord; they are kept as key and
    // value pairs among unknown_pairs, so they are looked up by name. A key that is not there
    // gives an empty string.
    const auto find_value = [](const ConfigRecord& record, const std::string& key) -> std::string {
        for (const ConfigPair& pair : record.unknown_pairs) {
            if (pair.key == key) {
                return pair.written_value;
            }
        }
        return "";
    };
    struct Case {
        std::optional<std::string> renderer;
        std::optional<uint64_t> memory;
        const char* shadows;
        const char* textures;
    };
    // Memory is in kilobytes, so 16ull << 20 is 16 GiB and 2ull << 20 is 2 GiB. Shadows follow the
    // renderer: the graphics card keeps 2 even with 2 GiB. Textures follow the memory as well:
    // that card gets 1 while the one with 16 GiB gets 2. The software renderer gets 1 for both in
    // spite of its 16 GiB.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 16ull << 20, "1", "1"},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 16ull << 20, "2", "2"},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", 2ull << 20, "2", "1"},
        {std::nullopt, std::nullopt, "", ""},
    };
    for (const Case& row : cases) {
        ConfigRecord record;
        ASSERT_TRUE(parse_config(record, ConfigMachine{}, default_config_text));
        // The default text has shadows off, so a 1 or 2 found afterwards was put there by
        // apply_first_run_quality.
        ASSERT_EQ(find_value(record, "shadowmaps_enabled"), "0");
        apply_first_run_quality(record, {row.renderer, row.memory});
        EXPECT_EQ(find_value(record, "shadowmaps_enabled"), row.shadows) << row.renderer.value_or("none");
        EXPECT_EQ(find_value(record, "texture_quality"), row.textures) << row.renderer.value_or("none");
    }

    // The whole first run on a software renderer writes shadows on.
    test::FakeInstallation installation;
    installation.graphics = {"llvmpipe (LLVM 15.0.6, 256 bits)", 8ull << 20};
    // No configuration file was written beforehand, so this run goes through the first-run path.
    EXPECT_EQ(installation.run(), LauncherExitCode::normal_end);
    const std::string written = zolt::test::read_file_bytes(installation.get_config_path());
    EXPECT_NE(written.find("shadowmaps_enabled = 1 ;\r\n"), std::string::npos) << written;
}

// The processors the first run counts are those the launcher may run on,
// which the game inherits, not all the machine has.
TEST(LauncherFirstRun, TheGraphicsFactsCountTheProcessorsTheGameMayUse) {
    struct Case {
        std::optional<ProcessorFacts> processor;
        std::optional<uint32_t> processors;
    };
    const auto processor = [](uint32_t count, uint64_t active_mask) {
        ProcessorFacts facts;
        facts.count = count;
        facts.active_mask = active_mask;
        return facts;
    };
    // The result is the number of bits set in the mask: 0b1010'0001 has three, so 3 of the 8
    // processors count.
    const Case cases[] = {
        {processor(8, 0xFF), 8},
        {processor(8, 0b1010'0001), 3},
        {processor(64, ~uint64_t{0}), 64},
        // Without a mask the report's count stands.
        {processor(6, 0), 6},
        {std::nullopt, std::nullopt},
    };
    for (const Case& row : cases) {
        ReportFacts facts;
        facts.opengl.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
        facts.memory = MemoryFacts{16ull << 20};
        facts.processor = row.processor;
        const GraphicsFacts graphics = get_graphics_facts(facts);
        EXPECT_EQ(graphics.processors, row.processors) << (row.processor ? row.processor->active_mask : 0);
        EXPECT_EQ(graphics.renderer, facts.opengl.renderer);
        EXPECT_EQ(graphics.memory_kilobytes, 16ull << 20);
    }
}

TEST(LauncherFirstRun, ASoftwareRendererStartsAtTheLargestListedModeItHoldsItsFrameRateAt) {
    // At 60 Hz throughout, so only the size decides. 1280 x 720 is 921,600 pixels, more than the
    // 786,432 of 1024 x 768, and is therefore the first size too large for eight processors.
    const std::vector<ReportedDisplayMode> monitor = {
        {640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}, {1280, 720, 32, 60}, {1280, 1024, 32, 60}};
    const char* const llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    // The rows follow from a share of 786,432 pixels for 8 processors. Six allow 589,824, which
    // holds 800 x 600 (480,000). Four allow 393,216, which holds only 640 x 480 (307,200). Sixteen
    // allow 1,572,864, which holds 1280 x 1024 (1,310,720) but not 1920 x 1080 (2,073,600).
    // Without the limit of 16, the row with 64 processors would end at 2560 x 1600.
    struct Case {
        const char* renderer;
        std::optional<uint32_t> processors;
        std::vector<ReportedDisplayMode> reported;
        DesktopMode desktop;
        const char* written;  // the display lines of the saved file
    };
    // The sample holds its rate on 1024 x 768 pixels with 8 processors
    // drawing, and on a share of them with fewer.
    const Case cases[] = {
        {llvmpipe, 8, monitor, {1280, 1024, 32},
         "window_width = 1024 ;\r\nwindow_height = 768 ;\r\nuse_fullscreen = 0 ;\r\nfullscreen_refresh_rate = 60 ;"},
        {llvmpipe, 6, monitor, {1280, 1024, 32},
         "window_width = 800 ;\r\nwindow_height = 600 ;\r\nuse_fullscreen = 0 ;\r\nfullscreen_refresh_rate = 60 ;"},
        {llvmpipe, 4, monitor, {1280, 1024, 32},
         "window_width = 640 ;\r\nwindow_height = 480 ;\r\nuse_fullscreen = 0 ;\r\nfullscreen_refresh_rate = 0 ;"},
        // It draws on no more than 16 threads however many processors.
        {llvmpipe, 64, {{1280, 1024, 32, 60}, {1920, 1080, 32, 60}, {2560, 1600, 32, 60}}, {2560, 1600, 32},
         "window_width = 1280 ;\r\nwindow_height = 1024 ;\r\nuse_fullscreen = 0 ;\r\nfullscreen_refresh_rate = 60 ;"},
        // Not knowing the processors, it counts on one.
        {llvmpipe, std::nullopt, monitor, {1280, 1024, 32},
         "window_width = 640 ;\r\nwindow_height = 480 ;\r\nuse_fullscreen = 0 ;\r\nfullscreen_refresh_rate = 0 ;"},
        // A display that reports only the desktop's size: 640 x 480 is
        // always listed.
        {llvmpipe, 4, {{1280, 1024, 32, 0}}, {1280, 1024, 32},
         "window_width = 640 ;\r\nwindow_height = 480 ;\r\nuse_fullscreen = 0 ;\r\nfullscreen_refresh_rate = 0 ;"},
        {"softpipe", 8, monitor, {1280, 1024, 32},
         "window_width = 640 ;\r\nwindow_height = 480 ;\r\nuse_fullscreen = 0 ;\r\nfullscreen_refresh_rate = 0 ;"},
        // No window on a 16-bit desktop: the mode is taken in full screen.
        {llvmpipe, 8, monitor, {1280, 1024, 16},
         "window_width = 1024 ;\r\nwindow_height = 768 ;\r\nuse_fullscreen = 1 ;\r\nfullscreen_refresh_rate = 60 ;"},
        // A graphics card keeps the file's own first choice.
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", 8, monitor, {1280, 1024, 32},
         "window_width = 800 ;\r\nwindow_height = 600 ;\r\nuse_fullscreen = 1 ;\r\nfullscreen_refresh_rate = 0 ;"},
    };
    for (const Case& row : cases) {
        test::FakeInstallation installation;
        installation.environment.display_modes = make_display(row.reported, row.desktop);
        // Emptied so that the installation's simple size check does not decide; the modes and
        // desktop of the row do.
        installation.environment.is_video_mode_usable = {};
        installation.graphics = {row.renderer, 8ull << 20, row.processors};
        EXPECT_EQ(installation.run(), LauncherExitCode::normal_end) << row.renderer;
        const std::string written = zolt::test::read_file_bytes(installation.get_config_path());
        // The lines are compared as one block because size, window and rate belong together. The
        // rate comes with the chosen entry: 800 x 600 is taken at 60 Hz, while 640 x 480 is the
        // entry that is always listed and has no rate, hence the 0.
        EXPECT_NE(written.find(row.written), std::string::npos)
            << row.renderer << " on " << row.processors.value_or(0) << "\n"
            << written;
    }
}

// On a software renderer the first run times the machine's drawing probe,
// which sees the processors' speed as well as their number, and judges the
// mode by that; only without a measurement does it count the processors.
TEST(LauncherFirstRun, ASoftwareRendererIsJudgedByTheMeasuredDrawingSpeed) {
    const std::vector<ReportedDisplayMode> monitor = {{640, 480, 32, 60},  {800, 600, 32, 60},   {1024, 768, 32, 60},
                                                      {1280, 720, 32, 60}, {1280, 1024, 32, 60}, {1920, 1080, 32, 60}};
    const char* const llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    struct Case {
        // The rate below is a time, so smaller is faster. Zero and negative rates still count as a
        // measurement made, but the mode then comes from the number of processors, which for eight
        // is 1024 x 768.
        const char* renderer;
        uint32_t processors;
        std::optional<double> seconds_per_pixel_pass;  // none: the probe could not draw
        uint32_t width, height;
        bool is_measured;
    };
    // On the machine the probe was set against, with the walking figure in,
    // a probe of 17 ns went with 1280 x 720 at about 30 frames a second and
    // one of 19 ns with 1024 x 768; 1280 x 1024 and 1920 x 1080 need faster
    // processors than it had.
    const Case cases[] = {
        {llvmpipe, 8, 14e-9, 1280, 1024, true},
        {llvmpipe, 8, 17e-9, 1280, 720, true},
        {llvmpipe, 8, 19e-9, 1024, 768, true},
        {llvmpipe, 8, 21e-9, 800, 600, true},
        {llvmpipe, 8, 28e-9, 640, 480, true},
        {llvmpipe, 8, 10e-9, 1920, 1080, true},
        // Many slow processors: the measurement stands over their number.
        {llvmpipe, 64, 160e-9, 640, 480, true},
        // A broken rate counts as none.
        {llvmpipe, 8, 0.0, 1024, 768, true},
        {llvmpipe, 8, -1.0, 1024, 768, true},
        // Without a measurement the processors decide, as the table has it:
        // half of them, half the pixels.
        {llvmpipe, 8, std::nullopt, 1024, 768, true},
        {llvmpipe, 4, std::nullopt, 640, 480, true},
        // Other renderers are not timed.
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", 8, 5e-9, 800, 600, false},
    };
    // The expected sizes cannot be worked out as rate times pixels against one fixed limit. 14 ns
    // on 1280 x 1024 makes 18.4 ms and is accepted, while 21 ns on 1024 x 768 makes 16.5 ms and is
    // not, so that row ends at 800 x 600. Change the rates and sizes in the table together.
    for (const Case& row : cases) {
        test::FakeInstallation installation;
        // The desktop is as large as the largest mode, so no size is ruled out for not fitting in
        // a window.
        installation.environment.display_modes = make_display(monitor, {1920, 1080, 32});
        installation.environment.is_video_mode_usable = {};
        // The launcher's own path from the report to the measurement.
        installation.environment.probe_graphics = {};
        installation.environment.gather_report = [&row](const ReportSources& sources) {
            ReportFacts facts;
            facts.config_file = sources.paths->config_file;
            facts.error_file = sources.paths->error_file;
            facts.opengl.renderer = row.renderer;
            // The optional has to hold a value before its count can be set through the arrow
            // below.
            facts.processor = ProcessorFacts{};
            facts.processor->count = row.processors;
            return facts;
        };
        // Counted as well as answered, so that the test sees whether the launcher timed the
        // drawing at all, not only which mode came out.
        uint32_t measurements = 0;
        installation.environment.measure_drawing = [&row, &measurements] {
            ++measurements;
            return row.seconds_per_pixel_pass;
        };
        EXPECT_EQ(installation.run(), LauncherExitCode::normal_end) << row.renderer;
        const std::string written = zolt::test::read_file_bytes(installation.get_config_path());
        // Only the size is compared here; the window and rate settings are left to the test before
        // this one.
        const std::string mode = "window_width = " + std::to_string(row.width) +
                                 " ;\r\nwindow_height = " + std::to_string(row.height) + " ;";
        EXPECT_NE(written.find(mode), std::string::npos)
            << row.renderer << " at " << row.seconds_per_pixel_pass.value_or(0) << "\n"
            << written;
        // One run measures at most once, even when the result turns out to be unusable, and a
        // graphics card is not timed at all.
        EXPECT_EQ(measurements, row.is_measured ? 1u : 0u) << row.renderer;
    }
}

TEST(LauncherMainWindow, TheWindowComesBackAfterEachRunUntilItIsClosed) {
    test::FakeInstallation installation;
    installation.ui.main_window_ends = {MainWindowEnd::start_game, MainWindowEnd::start_game};
    // The second run ends with 43, which brings up the failure message, and the main window still
    // comes back after it. The third window closes because the list of ends is used up.
    installation.set_exit_codes({"0", "43"});
    EXPECT_EQ(installation.run({}), LauncherExitCode::normal_end);
    EXPECT_EQ(installation.ui.main_windows, 3);
    EXPECT_EQ(installation.read_runs().size(), 2u);
    // The first run's dialog came once, inside the first window.
    EXPECT_EQ(installation.ui.first_run_dialogs, 1);
    // Only the failed run leaves a message; the run that ended with 0 leaves none.
    ASSERT_EQ(installation.ui.messages.size(), 1u);
    EXPECT_NE(installation.ui.messages[0].text.find("H-43"), std::string::npos);

    // The options reset deletes the file and ends the launcher unsaved.
    test::FakeInstallation reset;
    // The file has to exist first, or its absence at the end would prove nothing.
    reset.write_config(make_clean_config(reset));
    reset.ui.main_window_options = true;
    // This start is never reached: the sheet returns false, which closes the window before an end
    // is taken from the list. The empty list of runs below depends on that.
    reset.ui.main_window_ends = {MainWindowEnd::start_game};
    reset.ui.options_action = [&reset](LauncherConfig& config, LauncherSession& session) {
        // The answer is set just before the question it is meant for, so no earlier question can
        // use it up.
        reset.ui.question_answers = {MessageAnswer::yes};
        // A reset that was carried out asks the launcher to end. Saving the configuration on the
        // way out would bring the deleted file back, which the check below would catch.
        session.is_end_requested = reset_all_options(reset.ui, config);
        return false;
    };
    EXPECT_EQ(reset.run({}), LauncherExitCode::normal_end);
    EXPECT_FALSE(std::filesystem::exists(reset.get_config_path()));
    EXPECT_TRUE(reset.read_runs().empty());
    ASSERT_FALSE(reset.ui.messages.empty());
    EXPECT_EQ(reset.ui.messages.back().text.rfind("The game options have been successfully reset", 0), 0u);
}

// The Online page: what the game program reads as online_name and
// online_directory, refused with the reason the page shows when the
// directory service would refuse the name or the address is no address.
TEST(LauncherOnlineOptions, ANameAndDirectoryAreWrittenForTheGameAndBadOnesRefusedWithTheirReason) {
    test::FakeInstallation installation;
    // Begins with a name already stored, so the test can tell a replaced line from a second one
    // added beside it.
    installation.write_config(make_clean_config(installation) + "online_name = \"Ada\" ;\r\n");
    installation.ui.main_window_options = true;
    installation.ui.options_action = [](LauncherConfig& config, LauncherSession&) {
        // Reading gives the stored name and an empty directory, since the configuration has no
        // online_directory line.
        const OnlineChoice stored = read_online_choice(config.get_record());
        EXPECT_EQ(stored.name, "Ada");
        EXPECT_EQ(stored.directory, "");
        struct Case {
            OnlineChoice choice;
            const char* reason;
        };
        // Each row breaks one rule only. 64 bytes is one more than allowed, FF cannot occur in
        // UTF-8, and a double quote would clash with the quotes around the value in the file. The
        // addresses lack a port, have port 0, have a part above 255, or are followed by something
        // that is neither a fingerprint nor the word plain. The last fingerprint is too short: the
        // accepted one below has 64 digits.
        const Case refused[] = {
            {{std::string(64, 'a'), ""}, "longer than 63 bytes"},
            {{"Ada\xFF", ""}, "not UTF-8"},
            {{"Ada \"the\" first", ""}, "double quotes"},
            {{"Ada", "10.0.0.5"}, "a.b.c.d:port"},
            {{"Ada", "10.0.0.5:0"}, "a.b.c.d:port"},
            {{"Ada", "300.0.0.5:27099"}, "a.b.c.d:port"},
            {{"Ada", "10.0.0.5:27099 x"}, "a.b.c.d:port"},
            {{"Ada", "10.0.0.5:27099 sha256:abc"}, "fingerprint (sha256:...) or plain"},
        };
        for (const Case& c : refused) {
            // The function returns the reason for a refusal, and nothing when the choice was
            // stored.
            const std::optional<std::string> problem = store_online_choice(config, c.choice);
            EXPECT_TRUE(problem && problem->find(c.reason) != std::string::npos) << problem.value_or("accepted");
        }
        EXPECT_FALSE(config.is_changed()) << "a refused choice changes nothing";
        // The service's fingerprint may follow its address.
        EXPECT_EQ(store_online_choice(config, {"Ada Lovelace", "10.0.0.5:27099 sha256:" + std::string(64, 'e')}),
                  std::nullopt);
        EXPECT_TRUE(config.is_changed());
        return true;
    };
    // The empty argument list opens the main window, and main_window_options makes that window
    // open the sheet where the checks above run. The count below proves that they did.
    EXPECT_EQ(installation.run({}), LauncherExitCode::normal_end);
    EXPECT_EQ(installation.ui.options_sheets, 1);
    const std::string written = zolt::test::read_file_bytes(installation.get_config_path());
    EXPECT_NE(written.find("online_name = \"Ada Lovelace\" ;\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("online_directory = \"10.0.0.5:27099 sha256:" + std::string(64, 'e') + "\" ;\r\n"),
              std::string::npos)
        << written;
    EXPECT_EQ(written.find("online_name = \"Ada\" ;"), std::string::npos) << "replaced, not added";
}

}  // namespace
}  // namespace zolt::launcher
