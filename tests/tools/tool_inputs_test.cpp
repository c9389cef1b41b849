// The content tools take inputs and outputs as the engine opens files: a FIFO
// or a device named anywhere is refused at once by name and kind, where a
// plain open would wait for a writer for ever or read /dev/zero without end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "support/child_process.h"
#include "zasm/lib/zasm_command.h"
#include "zcontent/lib/zcontent_command.h"
#include "zpack/lib/zpack_command.h"

namespace zolt::tools {
namespace {

using Command = int (*)(int, char**);

// A tool that would block is stopped by the alarm, which the test sees as
// a child that did not exit.
test::ChildResult run_tool(Command command, std::vector<std::string> arguments) {
    return test::run_in_child([&] {
        alarm(10);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) {
            // The pointers borrow the strings' own writable buffers. The vector is a by-value
            // parameter and is not resized after this, so they stay valid for the whole call.
            pointers.push_back(argument.data());
        }
        const int exit_code = command(static_cast<int>(pointers.size()), pointers.data());
        // quick_exit skips the ordinary exit handlers and is not bound to flush the C streams, so
        // buffered messages are pushed out first. Without this the parent could miss the error
        // text it searches.
        std::fflush(stdout);
        std::fflush(stderr);
        std::quick_exit(exit_code);
    });
}

// Each case puts a FIFO or a device in one role, such as manifest, listed resource, source or
// output, and runs the tool in a child. The other inputs a case needs are well formed, so that the
// refusal can be put down to the special file alone.
TEST(ToolInputs, FifosAndDevicesAreRefusedByNameWithoutWaitingOrEndlessReads) {
    test::TemporaryFolder folder;
    const std::string fifo = folder.get_path("fifo");
    // Nobody ever opens the other end, so a plain blocking open of this FIFO would never return.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder.get_path("files"));
    folder.write_file("files/10000002", "two");
    folder.write_file("fifo_manifest.txt", "1 fifo\n");
    folder.write_file("zero_manifest.txt", "1 /dev/zero\n");
    folder.write_file("a.zasm", ".code 0 1\n.entry a\na: end_task\n");
    // The manifest itself is valid JSON and a regular file. The device appears only as the
    // texture's source, so the tool has to parse the manifest before it meets it.
    folder.write_file("images.json", R"({"pack": {"file": "p.pack"},
        "textures": [{"id": "0x20000010", "source": "/dev/zero", "format": "rgba8"}]})");
    folder.write_file("mesh.json", R"({"pack": {"file": "p.pack"},
        "meshes": [{"id": "0x0002", "source": "fifo.gltf", "materials": {}}]})");
    ASSERT_EQ(mkfifo(folder.get_path("fifo.gltf").c_str(), 0600), 0);
    const std::string fifo_kind = "a FIFO, not a regular file";
    const std::string device_kind = "a device, not a regular file";
    // The path is the text looked for in the error, not always a full path: a file named inside a
    // manifest is expected as written there, such as "fifo" or "fifo.gltf".
    const struct {
        const char* name;
        Command command;
        std::vector<std::string> arguments;
        std::string path;
        std::string kind;
    } cases[] = {
        {"zpack manifest", run_zpack, {"zpack", "build", fifo, folder.get_path("o.pack")}, fifo, fifo_kind},
        {"zpack resource",
         run_zpack,
         {"zpack", "build", folder.get_path("fifo_manifest.txt"), folder.get_path("o.pack")},
         "fifo",
         fifo_kind},
        {"zpack resource device",
         run_zpack,
         {"zpack", "build", folder.get_path("zero_manifest.txt"), folder.get_path("o.pack")},
         "/dev/zero",
         device_kind},
        {"zpack verify", run_zpack, {"zpack", "verify", "/dev/zero"}, "/dev/zero", device_kind},
        {"zpack output", run_zpack, {"zpack", "build", "--key", "0", folder.get_path("files"), fifo}, fifo, fifo_kind},
        {"zasm source", run_zasm, {"zasm", "assemble", folder.get_path("o.pack"), fifo}, fifo, fifo_kind},
        {"zasm output", run_zasm, {"zasm", "assemble", fifo, folder.get_path("a.zasm")}, fifo, fifo_kind},
        {"zasm disassemble", run_zasm, {"zasm", "disassemble", "/dev/zero"}, "/dev/zero", device_kind},
        {"zcontent manifest", run_zcontent, {"zcontent", "build", fifo}, fifo, fifo_kind},
        {"zcontent texture",
         run_zcontent,
         {"zcontent", "build", folder.get_path("images.json")},
         "/dev/zero",
         device_kind},
        {"zcontent glTF", run_zcontent, {"zcontent", "build", folder.get_path("mesh.json")}, "fifo.gltf", fifo_kind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ChildResult result = run_tool(c.command, c.arguments);
        // A child stopped by the alarm has no exit code of its own to compare, so a blocked tool
        // ends the test here instead of going on to the next case.
        ASSERT_TRUE(result.exited) << "the tool blocked";
        EXPECT_EQ(result.exit_code, 1) << result.standard_error;
        EXPECT_NE(result.standard_error.find(c.path), std::string::npos) << result.standard_error;
        EXPECT_NE(result.standard_error.find(c.kind), std::string::npos) << result.standard_error;
    }
}

}  // namespace
}  // namespace zolt::tools
