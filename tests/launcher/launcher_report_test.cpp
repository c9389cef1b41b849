/*
 * Checks the launcher's system report, the probes that supply its facts and the cause it draws
 * from a crash report. A ReportFacts value goes through build_system_report into a buffer of
 * UTF-16 text, which is narrowed to plain characters and cut up by heading, so that a test can
 * compare one section at a time. The first tests invent the facts, while later ones read imitation
 * kernel files, probe the real machine and inspect the built game program. The last two follow a
 * crash report, once through a whole launcher run and once as bare text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launcher/crash_cause.h"
#include "launcher/game_process.h"
#include "launcher/installation_checks.h"
#include "launcher/launcher_fakes.h"
#include "launcher/report_probes.h"
#include "launcher/system_report.h"
#include "libs/io/temporary_folder.h"

namespace zolt::launcher {
namespace {

// Keeps ASCII and turns each other UTF-16 unit into one '?', so a character outside the basic
// plane gives two. Comparisons made through this text can't tell one non-ASCII character from
// another.
std::string to_utf8_text(const std::u16string& text) {
    std::string out;
    for (const char16_t character : text) {
        out += character < 0x80 ? static_cast<char>(character) : '?';
    }
    return out;
}

std::string build_report_text(const ReportFacts& facts) {
    ReportBuffer report;
    build_system_report(report, facts);
    return to_utf8_text(report.get_text());
}

// The text between one heading and the next.
std::string get_section(const std::string& report, const std::string& heading) {
    // The colon and line end are part of the search, so a heading's words inside a line of text
    // don't count as the section's start.
    const size_t start = report.find(heading + ":\r\n");
    if (start == std::string::npos) {
        return "<no section " + heading + ">";
    }
    // Skips two line ends, that of the heading and that of the dashes under it, so the body starts
    // at the section's first line.
    const size_t body = report.find("\r\n", report.find("\r\n", start) + 2) + 2;
    // A following heading is recognised by a colon, a line end and dashes. A line such as "Display
    // :5:" ends in a colon too, but no dashes follow it, so it doesn't end the section.
    const size_t end = report.find(":\r\n---", body);
    // Searching backwards finds the last blank line before the next heading, so blank lines inside
    // a section survive. Adding 2 keeps the line end of the last line and drops the blank one. In
    // a section without lines the pair found begins at the end of the dashes, which makes cut
    // equal to body and the result empty.
    const size_t cut = end == std::string::npos ? report.size() : report.rfind("\r\n\r\n", end) + 2;
    return report.substr(body, cut - body);
}

// Fills the facts with fixed values, mixing present and absent ones so that both wordings of a
// line get tested. The configuration file is really written to the folder and is quoted when the
// report is built, so the caller has to keep the folder until then.
ReportFacts make_fake_machine(const zolt::test::TemporaryFolder& folder) {
    ReportFacts facts;
    // Day, month, year, hour, minute, second and milliseconds. The single digits test the padding:
    // this must print as 07.03.2026 09:05:04.012.
    facts.time = ReportTime{7, 3, 2026, 9, 5, 4, 12, "CET"};
    facts.operating_system = OperatingSystemFacts{"Linux", "6.1.0", "#1 SMP", "x86_64", "Debian GNU/Linux 12"};
    // 5000000000 is more than 32 bits can hold, so a narrower count anywhere on the way to the
    // report would change the printed page file size.
    facts.memory = MemoryFacts{16318004, 9000000, 5000000000, 0};
    facts.opengl.result = OpenGlProbeResult::read;
    facts.opengl.vendor = "Mesa";
    facts.opengl.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    facts.opengl.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    facts.opengl.extensions = "GL_ARB_multisample GL_EXT_abgr";
    ProcessorFacts processor;
    processor.count = 8;
    processor.active_mask = 0xFF;
    processor.name = "Test CPU";
    processor.architecture = "x86_64";
    processor.sse2 = true;
    facts.processor = processor;
    facts.locale = {{"LANG", "en_GB.UTF-8"}};
    facts.display_name = "Display :5";
    // One mode is given, yet the expected section also lists 640 x 480, without a refresh rate and
    // ahead of it. That entry comes from DisplayModeList, not from this data.
    facts.display_modes = DisplayModeList({{1280, 1024, 32, 60}}, {1280, 1024, 32}).get_entries();
    facts.desktop = {1280, 1024, 32};
    facts.adapters = std::vector<DisplayAdapterFacts>{
        {"card0", {{"Name", "card0"}, {"Description", "i915"}, {"Driver version", std::nullopt}}}};
    facts.sound_devices = std::vector<SoundDeviceFacts>{{"Speakers", "hw:0", 15, 2}, {"Theatre", "hw:1", 0, 18}};
    facts.mouse = MouseFacts{true, 3, true, false};
    facts.user.computer_name = "box";
    facts.user.user_name = "ann";
    facts.user.personal_folder = "/home/ann/Documents";
    facts.settings_path = "/etc/quorvane.ini";
    facts.running_executable = "/opt/quorvane/launcher";
    facts.executables = {{"/opt/quorvane/zolt", false, std::nullopt}};
    // Free space is given in bytes and printed in kilobytes: 4096 * 1024 becomes "4096 KB". The
    // folder without a value gets no line at all.
    facts.free_space = {{"/opt/quorvane", 4096 * 1024}, {"/gone", std::nullopt}};
    // Three outcomes for a module: found with a version, not found, and found without a version,
    // which prints as "unknown".
    facts.modules = {{"libGL.so.1", true, "1.7.0"}, {"libenet.so.7", false, std::nullopt}, {"libX.so.1", true, {}}};
    facts.data_files = {{"pack.list", 40, file_attribute::archive},
                        {"data", 4096, file_attribute::directory | file_attribute::read_only}};
    // The value kept here is the path of the file just written; the report opens it to quote its
    // contents. The error file below gets a path but is not written.
    facts.config_file = folder.write_file("Config.txt", "window_width = 800 ;\r\n");
    facts.error_file = folder.get_path("Debug/ERROR.TXT");
    return facts;
}

TEST(LauncherReport, AFakeMachineGivesEverySectionItsLines) {
    const zolt::test::TemporaryFolder folder;
    const std::string report = build_report_text(make_fake_machine(folder));
    // rfind with position 0 can match at the very start and nowhere else, so this also proves that
    // the date section comes first.
    EXPECT_EQ(report.rfind("Date and time:\r\n--------------\r\nCurrent time: 07.03.2026 09:05:04.012 CET\r\n", 0), 0u);
    EXPECT_EQ(get_section(report, "Memory information"),
              "Physical memory: 16318004 KB\r\nAvailable physical memory: 9000000 KB\r\n"
              "Page file size: 5000000000 KB\r\nAvailable in page file: 0 KB\r\n");
    EXPECT_EQ(get_section(report, "OpenGL"),
              "Vendor:Mesa\r\nRenderer:llvmpipe (LLVM 15.0.6, 256 bits)\r\n"
              "Version:4.5 (Compatibility Profile) Mesa 22.3.6\r\nShading language:Unknown\r\n"
              "Extensions:GL_ARB_multisample GL_EXT_abgr\r\n");
    // A search rather than an equality, because these two lines are just part of the section.
    EXPECT_NE(get_section(report, "CPU information")
                  .find("Number of processors: 8\r\nActive processor mask: "
                        "0x000000FF\r\n"),
              std::string::npos);
    // The blank line between the modes and the adapter belongs to the section. The adapter
    // property without a value is named in a line of its own instead of being left out.
    EXPECT_EQ(get_section(report, "Rendering devices"),
              "Display :5:\r\n  640 x 480\r\n  1280 x 1024 60Hz\r\n\r\nName: 'card0'\r\nDescription: 'i915'\r\n"
              "Unable query property 'Driver version'\r\n");
    // Devices are numbered from 0. The one with 18 channels is still listed, with the remark that
    // it is ignored, so a reader of the report can see why it isn't used.
    EXPECT_EQ(get_section(report, "Sound devices"),
              "0: Name: 'Speakers' Id: 'hw:0' Roles: 0x0000000f Channel count: 2\r\n"
              "1: Name: 'Theatre' Id: 'hw:1' Roles: 0x00000000 Channel count: 18 Ignored. Unsupported number of "
              "channels.\r\n");
    EXPECT_EQ(get_section(report, "Mouse devices"), "Present: yes\r\nButtons: 3\r\nWheel: yes\r\nSwap buttons: no\r\n");
    EXPECT_EQ(get_section(report, "Desktop and monitor information"),
              "Resolution: 1280x1024\r\nColor depth: 32 bpp\r\n");
    EXPECT_EQ(get_section(report, "Game registry information"), "/etc/quorvane.ini: not found\r\n");
    EXPECT_EQ(get_section(report, "Game exectuable version"),
              "Running executable: /opt/quorvane/launcher\r\nRunning executable version: unknown\r\n"
              "/opt/quorvane/zolt version: file not found\r\n");
    EXPECT_EQ(get_section(report, "Free disk space information"), "/opt/quorvane: 4096 KB\r\n");
    EXPECT_EQ(get_section(report, "System module information"),
              "libGL.so.1 version: 1.7.0\r\nlibenet.so.7 version: not found.\r\nlibX.so.1 version: unknown\r\n");
    // The number is the combined attribute bits and the letters name them: directory and read-only
    // together give 0x00000011 and "Di Ro".
    EXPECT_EQ(get_section(report, "Game data files"),
              "pack.list: 40 bytes, attributes 0x00000020 (Ar)\r\ndata: 4096 bytes, attributes 0x00000011 (Di Ro)\r\n");
    // Searched for in the whole report, because "Contents of the file:" with its dashes looks like
    // a heading and get_section would stop there.
    EXPECT_NE(report.find("Configuration file:\r\n-------------------\r\nFile name: " + folder.get_path("Config.txt") +
                          "\r\n\r\nContents of the file:\r\n---------------------\r\nwindow_width = 800 ;\r\n"
                          "---------------------\r\n"),
              std::string::npos);
    // Comparing everything from this heading to the end shows that the error file is the last
    // section and that nothing follows it.
    EXPECT_EQ(report.substr(report.find("Error file:")),
              "Error file:\r\n-------------------\r\nFile name: " + folder.get_path("Debug/ERROR.TXT") +
                  "\r\nThe file does not exist.\r\nUnable to open the file.\r\n");
}

// Facts that were left at their defaults stand for probes that found nothing. The headings must
// still be there: get_section returns a "<no section" text for a missing one, which would fail
// these comparisons.
TEST(LauncherReport, FailedProbesWriteTheirPlaceholders) {
    ReportFacts facts;
    facts.opengl.result = OpenGlProbeResult::no_context;
    const std::string report = build_report_text(facts);
    EXPECT_EQ(get_section(report, "Date and time"), "Current time: unknown\r\n");
    EXPECT_EQ(get_section(report, "Memory information"), "");
    EXPECT_EQ(get_section(report, "OpenGL"), "Unable to create OGL context\r\n");
    EXPECT_EQ(get_section(report, "Rendering devices"),
              "Unable to open the display\r\nUnable to list the display adapters\r\n");
    EXPECT_EQ(get_section(report, "Sound devices"), "Unable to initialize FAudio\r\n");
    EXPECT_EQ(get_section(report, "Mouse devices"), "Present: no\r\n");
    EXPECT_EQ(get_section(report, "Game data files"), "None found.\r\n");
    // The same facts with just the GL result changed, so the different line can come from nothing
    // else. A missing library and a missing context need separate wordings.
    facts.opengl.result = OpenGlProbeResult::no_library;
    EXPECT_EQ(get_section(build_report_text(facts), "OpenGL"), "Unable to load libGL.so.1\r\n");
}

TEST(LauncherReport, QuotedFilesStopAtSixtyKilobytesAndNameWhyTheyCannotBeRead) {
    const zolt::test::TemporaryFolder folder;
    // Quotes one file into a fresh buffer, so no text of an earlier call can reach a later
    // comparison.
    const auto quote = [](const std::string& path) {
        ReportBuffer report;
        append_quoted_file(report, path);
        return to_utf8_text(report.get_text());
    };
    // 60 * 1024 is 61440, and a file of exactly that size is still quoted. One byte more gives the
    // size message in place of the contents.
    const std::string exact = folder.write_file("exact.txt", std::string(61440, 'x'));
    EXPECT_NE(quote(exact).find("Contents of the file:"), std::string::npos);
    const std::string larger = folder.write_file("larger.txt", std::string(61441, 'x'));
    EXPECT_EQ(quote(larger), "File name: " + larger + "\r\nThe file is bigger than 60KB.\r\n");
    // The parent of this path is an ordinary file, not a folder. That must give "The path does not
    // exist.", where a name that is merely absent gives "The file does not exist."
    const std::string under_file = exact + "/inner.txt";
    EXPECT_EQ(quote(under_file),
              "File name: " + under_file + "\r\nThe path does not exist.\r\nUnable to open the file.\r\n");
    EXPECT_EQ(quote(""), "");
}

TEST(LauncherReport, ProbesReadTheKernelsFiles) {
    const zolt::test::TemporaryFolder folder;
    // MemFree is a decoy: the available memory has to come from MemAvailable, so 1 kB would be the
    // wrong answer. The differing runs of spaces test that the columns aren't fixed.
    const std::string meminfo = folder.write_file(
        "meminfo", "MemTotal:       16318004 kB\nMemFree:  1 kB\nMemAvailable:    9000000 kB\nSwapTotal: 0 kB\n");
    const std::optional<MemoryFacts> memory = read_memory_facts(meminfo);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->total_kilobytes, 16318004u);
    EXPECT_EQ(memory->available_kilobytes, 9000000u);
    // A file without the expected fields and a file that can't be opened both give no facts,
    // rather than facts full of zeros.
    EXPECT_FALSE(read_memory_facts(folder.write_file("junk", "nothing here\n")));
    EXPECT_FALSE(read_memory_facts(folder.get_path("missing")));

    // Two processor blocks, of which the second has no flags line. It must raise the count to 2
    // without clearing what the first block said about SSE2.
    const std::string cpuinfo = folder.write_file("cpuinfo",
                                                  "processor\t: 0\nmodel name\t: Test CPU\nflags\t\t: fpu mmx sse "
                                                  "sse2 cx8 tsc\n\nprocessor\t: 1\nmodel name\t: Test CPU\n");
    const std::optional<ProcessorFacts> processor = read_processor_facts(cpuinfo);
    ASSERT_TRUE(processor);
    EXPECT_EQ(processor->count, 2u);
    EXPECT_EQ(processor->name, "Test CPU");
    EXPECT_TRUE(processor->sse2);
    EXPECT_FALSE(processor->pae);
    EXPECT_FALSE(processor->fp_emulated);

    // The version is what follows ".so." in the file name. Digits elsewhere in the path, as in
    // x86_64, don't count, and a name that ends in ".so" has no version.
    EXPECT_EQ(get_library_version("/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0.0.0"), "0.0.0");
    EXPECT_EQ(get_library_version("/usr/lib/libenet.so.7.0.6"), "7.0.6");
    EXPECT_EQ(get_library_version("/usr/lib/libfoo.so"), std::nullopt);
}

// This machine's report: its real memory size, and its real GL renderer when
// a context can be made here.
TEST(LauncherReport, ThisMachinesReportNamesItsMemoryAndRenderer) {
    // The sources hold a pointer to these paths, so they have to live until the facts are
    // gathered.
    LauncherPaths paths;
    paths.launcher_folder = ZOLT_LAUNCHER_FOLDER;
    paths.game_program = paths.launcher_folder + "/zolt";
    ReportSources sources;
    sources.paths = &paths;
    const ReportFacts facts = gather_report_facts(sources);
    ASSERT_TRUE(facts.memory);
    // Reads the kernel's file a second time for comparison. Total memory is the same in both
    // readings, while the available amount may change between them and is therefore not compared.
    const std::optional<MemoryFacts> own = read_memory_facts("/proc/meminfo");
    ASSERT_TRUE(own);
    ReportBuffer buffer;
    build_system_report(buffer, facts);
    const std::string report = to_utf8_text(buffer.get_text());
    EXPECT_NE(report.find("Physical memory: " + std::to_string(own->total_kilobytes) + " KB\r\n"), std::string::npos);
    // Any other result of the GL probe ends the test here and prints the whole report, which shows
    // what the machine did offer. The renderer's name is read below only after this has passed.
    ASSERT_EQ(facts.opengl.result, OpenGlProbeResult::read) << report;
    ASSERT_TRUE(facts.opengl.renderer);
    EXPECT_NE(report.find("Renderer:" + *facts.opengl.renderer + "\r\n"), std::string::npos);
    // The version differs from machine to machine, so the check stops before it.
    EXPECT_NE(report.find("libGL.so.1 version: "), std::string::npos) << report;
}

// Compares the libraries recorded in the built game program with the launcher's own list. A
// library newly linked into the game but not added to get_required_libraries fails here by name.
// The comparison goes one way: extra entries in the launcher's list are accepted.
TEST(LauncherReport, TheLibraryCheckCoversEveryLibraryTheGameLinks) {
    // The quotes keep a path with spaces in one piece. Error output is dropped, so a missing
    // readelf shows up as an empty list further down.
    const std::string command = "readelf -d '" + std::string(ZOLT_BINARY_PATH) + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> needed;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text = line;
        const size_t open = text.find("Shared library: [");
        if (open != std::string::npos) {
            // The searched text is 17 characters long, so the name starts at open + 17 and runs to
            // the bracket. With open at 40 and the bracket at 67, the length is 67 - 40 - 17 = 10,
            // which fits "libGL.so.1".
            needed.push_back(text.substr(open + 17, text.find(']', open) - open - 17));
        }
    }
    pclose(pipe);
    // popen succeeds as soon as the shell starts, even if the command then fails. Without this
    // check the loop below would have nothing to compare and the test would pass.
    ASSERT_FALSE(needed.empty());
    std::set<std::string> checked;
    for (const RequiredLibrary& library : get_required_libraries()) {
        checked.insert(library.name);
    }
    // The dots in "libc." and "libm." matter: without them any library whose name merely begins
    // with those letters would be excused.
    for (const std::string& name : needed) {
        // The C and C++ runtimes and the sanitizers come with the compiler.
        const bool is_runtime = name.rfind("libc.", 0) == 0 || name.rfind("libm.", 0) == 0 ||
                                name.rfind("libstdc++", 0) == 0 || name.rfind("libgcc_s", 0) == 0 ||
                                name.rfind("libasan", 0) == 0 || name.rfind("libubsan", 0) == 0 ||
                                name.rfind("libtsan", 0) == 0 || name.rfind("ld-linux", 0) == 0;
        EXPECT_TRUE(is_runtime || checked.count(name) == 1) << name;
    }
}

// A failing game program's box names the cause its crash report gives
// first, then the advice of its exit code; only this run's report counts.
TEST(LauncherGameFailure, TheBoxNamesTheCauseOfTheCrashReportOfThisRunFirst) {
    test::FakeInstallation installation;
    installation.write_config("save_path = \"" + installation.get_save_folder() +
                              "\" ;\r\nxaudio_device_name = \"default\" ;\r\nwindow_width = 1024 ;\r\n"
                              "window_height = 768 ;\r\nuse_fullscreen = 1 ;\r\nfullscreen_refresh_rate = 0 ;\r\n"
                              "default_language = 1 ;\r\n");
    const std::string report_path = installation.get_user_folder() + "/Debug/ERROR.TXT";
    // The shell's redirection in the script creates a file but no folders, so the folder has to be
    // there before the game runs.
    std::filesystem::create_directories(installation.get_user_folder() + "/Debug");
    // A script that writes its crash report and fails, as the game does.
    const std::string game = installation.get_launcher_folder() + "/zolt";
    // The doubled backslashes leave \r\n in the script for the shell's printf to turn into line
    // ends. The report text is printf's format and stands in single quotes, so a percent sign or
    // an apostrophe added to it would need escaping. The unnamed stream closes at the end of the
    // statement, so the script is complete before the launcher starts it.
    std::ofstream(game) << "#!/bin/sh\nprintf 'System information:\\r\\nUser name: player\\r\\n\\r\\n"
                           "Function: void zolt::open_packs()\\r\\nSource file name: src/packs.cpp(61)\\r\\n\\r\\n"
                           "Fault message:\\r\\npack file level.pack not found\\r\\n\\r\\nLog file name: x\\r\\n' > '" +
                               report_path + "'\nexit 43\n";
    EXPECT_EQ(installation.run(), LauncherExitCode::game_failed);
    ASSERT_EQ(installation.ui.messages.size(), 1u);
    const std::string& text = installation.ui.messages[0].text;
    // The order is what counts: the cause, where it happened, a blank line, then the general
    // advice. The function and source file are two lines in the crash report and one in the box.
    EXPECT_EQ(text.rfind("pack file level.pack not found\nWhere: void zolt::open_packs(), src/packs.cpp(61)\n\n"
                         "Quorvane encountered a problem while it was running.",
                         0),
              0u)
        << text;
    // The script's exit status 43 appears behind the letter H.
    EXPECT_NE(text.find("Exit code: H-43."), std::string::npos) << text;
    // The crash report also holds system details such as the player's name, which must not reach
    // the box.
    EXPECT_EQ(text.find("User name"), std::string::npos) << text;
    ASSERT_EQ(installation.ui.crash_report_paths.size(), 1u);
    EXPECT_EQ(installation.ui.crash_report_paths[0], report_path);

    // An old report is not this run's.
    EXPECT_FALSE(read_crash_report(report_path, std::time(nullptr) + 100));
}

TEST(LauncherGameFailure, TheCauseIsTheFatalMessageOrTheSignalOfACrash) {
    struct Case {
        const char* name;
        const char* report;
        const char* cause;
        CrashKind kind;
    };
    // The rows show which line decides. "Signal sent by" outranks the fault's place, and a signal
    // outranks the fault message, as the third row has both. A message runs to the next blank
    // line, with either kind of line end, and "Where:" appears only if the report gives a place.
    const Case cases[] = {
        {"fatal error", "Function: f()\r\nSource file name: a.cpp(3)\r\n\r\nFault message:\r\nbad pack\r\n\r\n",
         "bad pack\nWhere: f(), a.cpp(3)", CrashKind::fatal_error},
        {"message of two lines", "Fault message:\nfirst\nsecond\n\nLog file name: x\n", "first\nsecond",
         CrashKind::fatal_error},
        {"crash in a routine",
         "Fault message:\r\nA Win32 exception has occured.\r\n\r\nSignal: SIGSEGV (11), code 1\r\n"
         "Fault module: /game/zolt\r\nFault routine: zolt::step + 0x1c\r\n",
         "The game program crashed: SIGSEGV (11), code 1 in zolt::step + 0x1c (/game/zolt).", CrashKind::fault},
        {"crash in no known routine", "Signal: SIGBUS (7), code 2\r\nFault module: unknown\r\n",
         "The game program crashed: SIGBUS (7), code 2 in unknown.", CrashKind::fault},
        // Where the thread was when another program's signal came is no
        // fault's place.
        {"signal from another program",
         "Signal: SIGSEGV (11), code 0\r\nSignal sent by: kill (process 4242)\r\n"
         "Fault module: /usr/lib/x86_64-linux-gnu/libc.so.6\r\n",
         "Another program ended the game program: kill (process 4242) sent it the signal SIGSEGV (11). The game "
         "itself did not fail.",
         CrashKind::ended_from_outside},
        {"no cause", "System information:\r\nUser name: player\r\n", "", CrashKind::unknown},
    };
    // Text and kind come from two separate functions reading the same report, so both are checked
    // for each row to keep them in agreement.
    for (const Case& row : cases) {
        EXPECT_EQ(find_crash_cause(row.report), row.cause) << row.name;
        EXPECT_EQ(classify_crash(row.report), row.kind) << row.name;
    }
}

}  // namespace
}  // namespace zolt::launcher
