// The content tools replace their outputs whole: a file hard-linked to an
// output keeps its bytes, a missing output folder is made, and a wrong
// command line is named rather than answered with the whole usage.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "support/child_process.h"
#include "zasm/lib/zasm_command.h"
#include "zcontent/lib/zcontent_command.h"
#include "zpack/lib/zpack_command.h"

namespace zolt::tools {
namespace {

using ToolCommand = int (*)(int, char**);

// Calls a tool's command function in a child process and answers its exit code and captured
// output. The arguments are taken by value because the command wants writable char pointers, which
// point into these strings until it returns.
test::ChildResult run_output_tool(ToolCommand command, std::vector<std::string> arguments) {
    return test::run_in_child([&] {
        std::vector<char*> pointers;
        for (std::string& argument : arguments) {
            pointers.push_back(argument.data());
        }
        const int exit_code = command(static_cast<int>(pointers.size()), pointers.data());
        // The streams are flushed by hand because quick_exit does not promise to do it, and the
        // tests compare the captured text.
        std::fflush(stdout);
        std::fflush(stderr);
        std::quick_exit(exit_code);
    });
}

// Two names share one file before the tool runs. Writing in place would change the bytes under
// both names, while putting a new file under the output's name leaves the other name with the old
// bytes.
TEST(ToolOutputs, AHardLinkedOutputIsReplacedNeverRewrittenInPlace) {
    test::TemporaryFolder folder;
    std::filesystem::create_directories(folder.get_path("files"));
    folder.write_file("files/10000002", "two");
    folder.write_file("a.zasm", ".code 0 1\n.entry a\na: end_task\n");
    folder.write_file("images.json", R"({"pack": {"file": "out.pack"}})");
    // "OUT" stands for the output and is replaced in the loop, since the path differs from case to
    // case.
    const struct {
        const char* name;
        ToolCommand command;
        std::vector<std::string> arguments;
    } cases[] = {
        {"zpack build", run_zpack, {"zpack", "build", "--key", "0", folder.get_path("files"), "OUT"}},
        {"zpack packlist", run_zpack, {"zpack", "packlist", "OUT", "game.pack"}},
        {"zasm assemble", run_zasm, {"zasm", "assemble", "OUT", folder.get_path("a.zasm")}},
        {"zcontent build", run_zcontent, {"zcontent", "build", folder.get_path("images.json"), "OUT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // zcontent takes a folder as its output and the manifest names the pack inside it, so its
        // output is built/out.pack. The other tools are given the path of the file itself,
        // built/out.
        const bool is_folder = std::string(c.name) == "zcontent build";
        const std::string output = folder.get_path(is_folder ? "built/out.pack" : "built/out");
        // Each case starts with an empty folder. A leftover from the case before would upset the
        // count of one entry at the end.
        std::filesystem::remove_all(folder.get_path("built"));
        std::filesystem::create_directories(folder.get_path("built"));
        folder.write_file(is_folder ? "built/out.pack" : "built/out", "kept");
        const std::string linked = folder.get_path("linked");
        std::filesystem::remove(linked);
        // The link lies outside the built folder, so it does not count as a file left beside the
        // output.
        std::filesystem::create_hard_link(output, linked);
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments) {
            argument = argument == "OUT" ? (is_folder ? folder.get_path("built") : output) : argument;
        }
        const test::ChildResult result = run_output_tool(c.command, arguments);
        ASSERT_EQ(result.exit_code, 0) << result.standard_error;
        EXPECT_EQ(test::read_file_bytes(linked), "kept");
        EXPECT_NE(test::read_file_bytes(output), "kept");
        // The old file had two links, output and linked. A count of one shows that the output's
        // name now belongs to a file of its own.
        EXPECT_EQ(std::filesystem::hard_link_count(output), 1u);
        // No temporary is left beside the output.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.get_path("built")),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// Uses packs and pack lists to cover three states of the output path: parents that do not exist, a
// parent that is a regular file, and a path that is itself a folder.
TEST(ToolOutputs, AMissingOutputFolderIsMadeAndAFolderInTheWayIsNamed) {
    test::TemporaryFolder folder;
    std::filesystem::create_directories(folder.get_path("files"));
    folder.write_file("files/10000002", "two");
    // Neither a nor a/b exists yet, so the build has to make two levels of folders before it can
    // write the pack.
    const std::string deep = folder.get_path("a/b/c.pack");
    test::ChildResult result = run_output_tool(run_zpack, {"zpack", "build", folder.get_path("files"), deep});
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    EXPECT_TRUE(std::filesystem::is_regular_file(deep));

    // A file where a folder should be: the error names it.
    folder.write_file("plain", "x");
    result = run_output_tool(run_zpack, {"zpack", "packlist", folder.get_path("plain/pack.list"), "a.pack"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.standard_error.find(folder.get_path("plain")), std::string::npos) << result.standard_error;

    // An output that is a folder is refused, not replaced.
    result = run_output_tool(run_zpack, {"zpack", "packlist", folder.get_path("a"), "a.pack"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.standard_error.find("a folder, not a regular file"), std::string::npos) << result.standard_error;
    // The refused output was folder a, which holds the pack built above. The pack's survival shows
    // that the folder was not cleared to make room.
    EXPECT_TRUE(std::filesystem::is_regular_file(deep));
}

// A wrong command line ends with exit code 2, whereas the failed writes in the test above end with
// 1. The message carries the tool's name and the exact complaint.
TEST(ToolOutputs, ZpackNamesWhatIsWrongWithItsArguments) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"zpack"}, "no command given"},
        {{"zpack", "pack"}, "unknown command \"pack\""},
        {{"zpack", "build", "--key"}, "--key needs a number"},
        {{"zpack", "build", "--key", "-1", "a", "b"}, "--key takes a number from 0 to 0xFFFFFFFF, not \"-1\""},
        {{"zpack", "build", "--level", "a", "b"}, "unknown option --level"},
        {{"zpack", "build", "a"}, "not 1 paths"},
        {{"zpack", "list", "a", "b"}, "list takes one pack, not 2 arguments"},
        {{"zpack", "verify"}, "verify takes at least one pack"},
        {{"zpack", "packlist", "out"}, "packlist takes the list to write and at least one pack"},
    };
    // The paths "a", "b" and "out" are never created. These cases have to fail on the arguments
    // alone, before a file is opened.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const test::ChildResult result = run_output_tool(run_zpack, c.arguments);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.standard_error.find("zpack: "), std::string::npos) << result.standard_error;
        EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << result.standard_error;
        EXPECT_EQ(result.standard_error.find("usage:"), std::string::npos) << result.standard_error;
    }
    for (const char* command : {"list", "build", "verify", "packlist"}) {
        const test::ChildResult result = run_output_tool(run_zpack, {"zpack", command, "--help"});
        EXPECT_EQ(result.exit_code, 0) << command;
        // Searching backwards from position 0 can match only at the start, so this asks for output
        // that begins with the usage, not merely contains it.
        EXPECT_EQ(result.standard_output.rfind("usage: zpack", 0), 0u) << command;
        EXPECT_EQ(result.standard_error, "");
    }
}

// Both packs are built from the same folder, so both hold resource 0x10000002, the id taken from
// the file's name. The first is reported as ok on standard output, the second as a duplicate on
// standard error, and the one failure decides the exit code.
TEST(ToolOutputs, ZpackVerifyGivesEachPackOneVerdictAndFailsOnADuplicate) {
    test::TemporaryFolder folder;
    std::filesystem::create_directories(folder.get_path("files"));
    folder.write_file("files/10000002", "two");
    const std::string first = folder.get_path("first.pack");
    const std::string second = folder.get_path("second.pack");
    ASSERT_EQ(run_output_tool(run_zpack, {"zpack", "build", folder.get_path("files"), first}).exit_code, 0);
    ASSERT_EQ(run_output_tool(run_zpack, {"zpack", "build", folder.get_path("files"), second}).exit_code, 0);
    const test::ChildResult result = run_output_tool(run_zpack, {"zpack", "verify", first, second});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.standard_output, first + ": ok, 1 resources, 0 packed\n");
    EXPECT_EQ(result.standard_error, "zpack: " + second + ": resource 0x10000002 is also in " + first + "\n");
}

}  // namespace
}  // namespace zolt::tools
