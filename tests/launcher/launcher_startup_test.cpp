/*
 * Checks what the launcher does between its start and the start of the game. Two tests call the
 * argument parser and the language choice directly; the others build a FakeInstallation, damage or
 * adjust it, call run() and then look at the exit code, the recorded message boxes, the recorded
 * game runs and the files left behind. Changes to an installation have to come before run(), which
 * goes through the whole start-up. Rows of a table each get a new installation, so that no folder
 * or message carries over to the next.
 */
#include <gtest/gtest.h>

#include <set>

#include <filesystem>

#include "launcher/command_line.h"
#include "launcher/installation_checks.h"
#include "launcher/language.h"
#include "launcher/launcher_fakes.h"

namespace zolt::launcher {
namespace {

// Arguments are fed one at a time into the same command line, so a later switch can undo what an
// earlier one set.
TEST(LauncherCommandLine, SwitchesActInOrderAndTheRestIsPassedOn) {
    struct Case {
        std::vector<const char*> arguments;
        uint32_t mode;
        std::vector<std::string> passed;
        int gamma_resets;
    };
    // Switches take one dash and any letter case; "--silent" and "/silent" are therefore passed on
    // like ordinary arguments. A "+" option is passed on and also sets silent mode. Order decides
    // between it and "-visible": after "+connect" the switch clears silent again and the mode ends
    // at 0, but before "+connect_lobby" it is overruled.
    const Case cases[] = {
        {{"-OPTIONS", "-Silent"}, launch_mode::options_only | launch_mode::silent, {}, 0},
        {{"--silent", "/silent"}, 0, {"--silent", "/silent"}, 0},
        {{"+connect", "127.0.0.1:27015"}, launch_mode::silent, {"+connect", "127.0.0.1:27015"}, 0},
        {{"+connect", "127.0.0.1:27015", "-visible"}, 0, {"+connect", "127.0.0.1:27015"}, 0},
        {{"-visible", "+connect_lobby", "5"}, launch_mode::silent, {"+connect_lobby", "5"}, 0},
        {{"-reset-gamma", "window_width", "1024", "-RESET-GAMMA"}, 0, {"window_width", "1024"}, 2},
    };
    for (const Case& row : cases) {
        int gamma_resets = 0;
        LauncherCommandLine command_line;
        for (const char* argument : row.arguments) {
            // The callback runs during parsing, once for each reset switch. The last row has two
            // of them in different letter case and so counts 2, and neither is passed on.
            parse_argument(command_line, argument, [&gamma_resets] { ++gamma_resets; });
        }
        EXPECT_EQ(command_line.launch_mode, row.mode) << row.arguments[0];
        EXPECT_EQ(command_line.pass_through_arguments, row.passed) << row.arguments[0];
        EXPECT_EQ(gamma_resets, row.gamma_resets) << row.arguments[0];
    }
}

TEST(LauncherLanguage, SettingsFileWinsOverTheLocaleAndUnknownNamesAreEnglish) {
    const zolt::test::TemporaryFolder folder;
    // With no settings file the locale decides. The language code alone is enough, as "it" in the
    // next line shows.
    EXPECT_EQ(determine_language(folder.get_path("none.ini"), "de_DE.UTF-8"), "german");
    EXPECT_EQ(determine_language(folder.get_path("none.ini"), "it"), "italian");
    // A locale for a language the launcher doesn't know, and one that names no language, both end
    // at English.
    EXPECT_EQ(determine_language(folder.get_path("none.ini"), "pt_BR.UTF-8"), "english");
    EXPECT_EQ(determine_language(folder.get_path("none.ini"), "C"), "english");
    // The value in the file is returned as it stands, without a check against the known languages,
    // and it wins over a usable French locale. The line before it tests that other keys are passed
    // over.
    const std::string settings = folder.write_file("launcher.ini", "Other=1\r\nLanguage=klingon\r\n");
    EXPECT_EQ(determine_language(settings, "fr_FR.UTF-8"), "klingon");
    // An unknown name is caught here instead: it gets number 1, so the game still receives a
    // usable language number. Known names are found whatever their letter case.
    EXPECT_EQ(get_language_number("klingon"), 1u);
    EXPECT_EQ(get_language_number("French"), 4u);
    // A key with nothing after it counts as no choice, so the Spanish locale is used.
    const std::string empty = folder.write_file("empty.ini", "Language=\n");
    EXPECT_EQ(determine_language(empty, "es_ES"), "spanish");
}

// Each start-up failure of a fake installation: its message, its exit code,
// and the start-up report beside the configuration file.
TEST(LauncherStartup, FailedChecksShowTheirMessageAndEndWithTheirCode) {
    // One way to break an installation and what must follow. The code is a piece of the message
    // text, not the whole of it.
    struct Case {
        const char* name;
        std::function<void(test::FakeInstallation&)> break_installation;
        LauncherExitCode exit_code;
        const char* title;
        const char* code;
    };
    // Rows with several faults fix the order of the checks: a missing game program is reported
    // before missing libraries, and the input library before GL. In the folder rows an ordinary
    // file stands where a folder is needed. The long path has 240 letters and a slash before the
    // 23 characters of the save folder, at least 264 in all. The last row passes 5 as the error of
    // the free space query, and that number reappears in "F-5."
    const Case cases[] = {
        {"missing game",
         [](test::FakeInstallation& installation) {
             std::filesystem::remove(installation.get_launcher_folder() + "/zolt");
         },
         LauncherExitCode::installation_problem, "Problem with installation", "A-4."},
        {"missing game and libraries",
         [](test::FakeInstallation& installation) {
             std::filesystem::remove(installation.get_launcher_folder() + "/zolt");
             installation.missing_libraries = {"libGL.so.1", "libSDL2-2.0.so.0"};
         },
         LauncherExitCode::installation_problem, "Problem with installation", "A-4."},
        {"missing input library",
         [](test::FakeInstallation& installation) {
             installation.missing_libraries = {"libGL.so.1", "libSDL2-2.0.so.0"};
         },
         LauncherExitCode::directx_problem, "Problem with installation", "B-1."},
        {"missing GL", [](test::FakeInstallation& installation) { installation.missing_libraries = {"libGL.so.1"}; },
         LauncherExitCode::opengl_problem, "Problem with installation", "C-1."},
        {"folder cannot be made",
         [](test::FakeInstallation& installation) {
             installation.get_folder().write_file("Documents/Harlune", "a file in the way");
         },
         LauncherExitCode::folder_problem, "Problem running Quorvane", "E-183."},
        {"save folder name taken",
         [](test::FakeInstallation& installation) {
             std::filesystem::create_directories(installation.get_user_folder());
             installation.get_folder().write_file("Documents/Harlune/Quorvane/Saves", "");
         },
         LauncherExitCode::folder_problem, "Problem running Quorvane", "E-183."},
        {"long path",
         [](test::FakeInstallation& installation) {
             const std::string documents = installation.get_documents_folder() + "/" + std::string(240, 'd');
             installation.environment.documents_folder = documents;
         },
         LauncherExitCode::folder_path_too_long, "Problem running Quorvane", "L-206"},
        {"no free space", [](test::FakeInstallation& installation) { installation.set_free_space(52428799); },
         LauncherExitCode::folder_problem, "Problem running Quorvane", "F-112."},
        {"free space unknown", [](test::FakeInstallation& installation) { installation.set_free_space(0, 5); },
         LauncherExitCode::folder_problem, "Problem running Quorvane", "F-5."},
    };
    for (const Case& row : cases) {
        test::FakeInstallation installation;
        row.break_installation(installation);
        EXPECT_EQ(installation.run(), row.exit_code) << row.name;
        // Exactly one box: the first failed check ends the launcher, so later checks add no
        // message. It also guards the indexing below.
        ASSERT_EQ(installation.ui.messages.size(), 1u) << row.name;
        EXPECT_EQ(installation.ui.messages[0].title, row.title) << row.name;
        EXPECT_NE(installation.ui.messages[0].text.find(row.code), std::string::npos)
            << row.name << ": " << installation.ui.messages[0].text;
        // A failed check must end the launcher before the game program is started.
        EXPECT_TRUE(installation.read_runs().empty()) << row.name;
        // The path is taken from the environment after the row has changed it, because the long
        // path row moves the documents folder.
        const std::string report = zolt::test::read_file_bytes(installation.environment.documents_folder.value_or("") +
                                                               "/Harlune/Quorvane/LauncherReport.txt");
        // Only a folder that cannot be made leaves the report unwritten.
        if (std::string(row.name) != "folder cannot be made") {
            // Checked before the first two bytes are cut out. They must be FF FE, the byte order
            // mark of little-endian UTF-16.
            ASSERT_GE(report.size(), 2u) << row.name;
            EXPECT_EQ(report.substr(0, 2), "\xFF\xFE") << row.name;
        }
    }
}

// The installation box names what failed first: the libraries of the word
// it shows with the loader's reason, or the missing game program.
TEST(LauncherStartup, TheInstallationBoxNamesWhatFailedFirst) {
    // The text the box must begin with and, where given, a word that must not appear because its
    // check comes later.
    struct Case {
        const char* name;
        std::set<std::string> missing_libraries;
        bool is_game_missing;
        std::string first_lines;
        const char* not_named;
    };
    const std::string reason = "cannot open shared object file: No such file or directory";
    // With input and GL libraries both missing, just the input library is named, since the box
    // belongs to the check that failed first. Two libraries of the same check get a line each,
    // followed by one blank line and the advice. A missing game program hides the missing library
    // altogether.
    const Case cases[] = {
        {"online library",
         {"libenet.so.7"},
         false,
         "The library libenet.so.7 could not be loaded: " + reason +
             "\n\n"
             "Quorvane is not properly installed",
         nullptr},
        {"input library before GL",
         {"libGL.so.1", "libSDL2-2.0.so.0"},
         false,
         "The library libSDL2-2.0.so.0 could not be loaded: " + reason + "\n\nThe input and sound libraries",
         "libGL"},
        {"two physics libraries",
         {"libBulletDynamics.so.3.24", "libLinearMath.so.3.24"},
         false,
         "The library libBulletDynamics.so.3.24 could not be loaded: " + reason +
             "\nThe library libLinearMath.so.3.24 could not be loaded: " + reason + "\n\nQuorvane",
         nullptr},
        {"game program", {"libGL.so.1"}, true, "The game program '", "libGL"},
    };
    for (const Case& row : cases) {
        test::FakeInstallation installation;
        installation.missing_libraries = row.missing_libraries;
        if (row.is_game_missing) {
            std::filesystem::remove(installation.get_launcher_folder() + "/zolt");
        }
        // The exit code is left aside here, as the table of failed checks covers it.
        installation.run();
        ASSERT_EQ(installation.ui.messages.size(), 1u) << row.name;
        const std::string& text = installation.ui.messages[0].text;
        EXPECT_EQ(text.rfind(row.first_lines, 0), 0u) << row.name << ": " << text;
        if (row.not_named != nullptr) {
            EXPECT_EQ(text.find(row.not_named), std::string::npos) << row.name << ": " << text;
        }
        // The row's text stops at the opening quote because the installation's folder isn't known
        // until the installation exists. The rest of the line is therefore checked here, with the
        // real path.
        if (row.is_game_missing) {
            EXPECT_NE(text.find(installation.get_launcher_folder() + "/zolt' is missing.\n\n"), std::string::npos)
                << text;
        }
        EXPECT_EQ(text.find("Windows"), std::string::npos) << row.name;
        EXPECT_EQ(text.find("CDs"), std::string::npos) << row.name;
    }
}

// Tests both limits from each side. Exactly 52428800 free bytes, which is 50 * 1024 * 1024, and a
// save folder path of exactly 259 characters are accepted; one byte less or one character more is
// refused.
TEST(LauncherStartup, LimitsAreInclusiveWhereTheyShouldBe) {
    struct Case {
        uint64_t free_bytes;
        uint32_t save_folder_length;
        LauncherExitCode exit_code;
    };
    const Case cases[] = {
        {52428800, 259, LauncherExitCode::normal_end},
        {52428799, 259, LauncherExitCode::folder_problem},
        {52428800, 260, LauncherExitCode::folder_path_too_long},
    };
    for (const Case& row : cases) {
        test::FakeInstallation installation;
        installation.set_free_space(row.free_bytes);
        // "/Harlune/Quorvane/Saves" is 23 characters.
        const std::string documents = installation.get_documents_folder();
        // Pads the path so that the save folder's length is exactly the row's. With a documents
        // folder of 40 characters and a wanted length of 259, that takes 259 - 23 - 40 - 1 = 195
        // letters, and 40 + 1 + 195 + 23 is 259 again. The subtraction is unsigned, so a temporary
        // folder with a path of more than 235 characters would wrap around to a huge count.
        const std::string long_documents =
            documents + "/" + std::string(row.save_folder_length - 23 - documents.size() - 1, 'd');
        installation.environment.documents_folder = long_documents;
        EXPECT_EQ(installation.run(), row.exit_code) << row.free_bytes << " " << row.save_folder_length;
        // The accepted row also proves that the launcher went on: it made the save folder itself,
        // as the test did not, and started the game once.
        if (row.exit_code == LauncherExitCode::normal_end) {
            EXPECT_TRUE(installation.ui.messages.empty());
            EXPECT_EQ(installation.read_runs().size(), 1u);
            EXPECT_TRUE(std::filesystem::is_directory(long_documents + "/Harlune/Quorvane/Saves"));
        }
    }
}

TEST(LauncherStartup, SecondLauncherIsRefusedWithoutAReport) {
    test::FakeInstallation first;
    // Takes the single instance for the first launcher without running it.
    ASSERT_TRUE(first.environment.acquire_single_instance());
    test::FakeInstallation second;
    // Both installations now ask through the same function, so the second finds the instance
    // taken. With its own function it would know nothing of the first.
    second.environment.acquire_single_instance = first.environment.acquire_single_instance;
    EXPECT_EQ(second.run(), LauncherExitCode::already_running);
    ASSERT_EQ(second.ui.messages.size(), 1u);
    EXPECT_EQ(second.ui.messages[0].text, "Quorvane is already running.");
    EXPECT_EQ(second.ui.messages[0].title, "Problem running Quorvane");
    // The refusal has to come before any folder is made. As the report belongs in this folder, its
    // absence also shows that no report was written.
    EXPECT_FALSE(std::filesystem::exists(second.get_user_folder()));
}

TEST(LauncherStartup, GammaResetHappensEvenWhenACheckEndsTheLauncher) {
    test::FakeInstallation installation;
    // Bends the red curve at one point, so that a reset has something to put right.
    installation.gamma.current.red[10] = 1;
    std::filesystem::remove(installation.get_launcher_folder() + "/zolt");
    // The missing game program ends the launcher, yet the reset must already have happened while
    // the arguments were read.
    EXPECT_EQ(installation.run({"-reset-gamma"}), LauncherExitCode::installation_problem);
    EXPECT_EQ(installation.gamma.writes, 1);
    // The neutral curve is the index times 257, which stretches 0 to 255 over the full 16-bit
    // range: 10 gives 2570 and 255 gives 65535.
    EXPECT_EQ(installation.gamma.current.red[10], 10 * 257);
    EXPECT_EQ(installation.gamma.current.blue[255], 65535);
}

TEST(LauncherStartup, ConfigurationProblemsAreResolvedBeforeTheGameStarts) {
    {
        // Without a configuration file the launcher asks its first-run question, then writes the
        // file. The save path has to be the first line, which the comparison with position 0
        // checks.
        test::FakeInstallation first_run;
        EXPECT_EQ(first_run.run(), LauncherExitCode::normal_end);
        EXPECT_EQ(first_run.ui.first_run_dialogs, 1);
        const std::string written = zolt::test::read_file_bytes(first_run.get_config_path());
        // Without a GL context to judge by, the game program chooses its own
        // shadows rather than having them turned off.
        EXPECT_EQ(written.find("save_path = \"" + first_run.get_save_folder() + "\" ;\r\n"), 0u) << written;
        EXPECT_EQ(written.find("shadowmaps_enabled"), std::string::npos) << written;
        EXPECT_NE(written.find("default_language = 1 ;\r\n"), std::string::npos) << written;
    }
    {
        test::FakeInstallation cancelled;
        // Cancelling is a normal end, not a failure. It leaves no configuration file, so the next
        // start would count as a first run again.
        cancelled.ui.accept_dialogs = false;
        EXPECT_EQ(cancelled.run(), LauncherExitCode::normal_end);
        EXPECT_TRUE(cancelled.read_runs().empty());
        EXPECT_FALSE(std::filesystem::exists(cancelled.get_config_path()));
    }
    {
        // A line the launcher cannot read stays in the file; it resets nothing.
        test::FakeInstallation unreadable;
        unreadable.write_config("junk\r\nplayer_name = Ann\r\n");
        EXPECT_EQ(unreadable.run(), LauncherExitCode::normal_end);
        EXPECT_TRUE(unreadable.ui.messages.empty());
        EXPECT_EQ(unreadable.read_runs().size(), 1u);
        const std::string written = zolt::test::read_file_bytes(unreadable.get_config_path());
        // Position 0 means that the old lines still open the file unchanged. The launcher may add
        // settings, but only after them.
        EXPECT_EQ(written.find("junk\r\nplayer_name = Ann\r\n"), 0u) << written;
    }
    {
        // "+" options start the game without the main window, but a first
        // run still asks for the screen mode before it; cancelled, the game
        // does not start.
        test::FakeInstallation joining;
        EXPECT_EQ(joining.run({"+join", "127.0.0.2"}), LauncherExitCode::normal_end);
        EXPECT_EQ(joining.ui.first_run_dialogs, 1);
        EXPECT_EQ(joining.read_runs().size(), 1u);
        test::FakeInstallation cancelling;
        cancelling.ui.accept_dialogs = false;
        EXPECT_EQ(cancelling.run({"+join", "127.0.0.2"}), LauncherExitCode::normal_end);
        EXPECT_EQ(cancelling.ui.first_run_dialogs, 1);
        EXPECT_TRUE(cancelling.read_runs().empty());
    }
    {
        // Both switches together open the options sheet once and end without starting the game.
        test::FakeInstallation options;
        EXPECT_EQ(options.run({"-options", "-silent"}), LauncherExitCode::normal_end);
        EXPECT_EQ(options.ui.options_sheets, 1);
        EXPECT_TRUE(options.read_runs().empty());
    }
}

}  // namespace
}  // namespace zolt::launcher
