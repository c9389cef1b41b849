// The layers as the include lines show them: the core names nothing above
// it, and only the program's entry names the program's top.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zolt::test {
namespace {

namespace fs = std::filesystem;

const char* const layers_above_core[] = {"renderer", "sound",   "physics", "network", "navigation",
                                         "servers",  "storage", "program", "video"};

// The folder a quoted zolt include names ("zolt/renderer/x.h" -> renderer),
// or nothing for another kind of line.
std::optional<std::string> included_zolt_folder(const std::string& line) {
    // Blanks may stand before and after the '#', so "  #  include <zolt/program/engine.h>" is
    // still read. A commented-out include stops here, because its first non-blank character is
    // '/'.
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') {
        return std::nullopt;
    }
    at = line.find_first_not_of(" \t", at + 1);
    // The npos test has to come first: compare throws when its start lies past the end of the
    // string. A line too short to hold the word just compares unequal.
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) {
        return std::nullopt;
    }
    // Either opening delimiter counts, so a zolt header in angle brackets falls under the same
    // folder rules.
    at = line.find_first_of("\"<", at + 7);
    if (at == std::string::npos || line.compare(at + 1, 5, "zolt/") != 0) {
        return std::nullopt;
    }
    // Skips the delimiter and the five characters of "zolt/". In #include "zolt/renderer/x.h" the
    // quote is at 9, so start is 15, the next slash is at 23, and the 8 characters between are
    // "renderer".
    const size_t start = at + 6;
    const size_t end = line.find('/', start);
    // A header directly under zolt/, such as "zolt/x.h", has no second slash and so belongs to no
    // layer.
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return line.substr(start, end - start);
}

// System headers that only platform layers may include: sockets, the online
// service's databases and its signatures.
const char* const platform_only_headers[] = {"sys/socket.h", "netinet/", "arpa/inet.h", "sqlite3.h",
                                             "libpq-fe.h",   "sodium.h", "sodium/"};

// rfind with position 0 can match only at the start, which makes it a prefix test. The closing
// slashes keep a sibling folder with a longer name from matching.
bool is_platform_path(const std::string& path) {
    return path.rfind("src/platform/", 0) == 0 || path.rfind("src/online_service/platform/", 0) == 0;
}

// The header an angle-bracket include line names, or nothing.
std::optional<std::string> included_system_header(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') {
        return std::nullopt;
    }
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) {
        return std::nullopt;
    }
    // The search for '>' starts at the '<' so that an earlier one cannot match. Without a '<' the
    // fallback start does not matter, as the next test rejects the line.
    const size_t open = line.find('<', at + 7);
    const size_t close = line.find('>', open == std::string::npos ? at : open);
    if (open == std::string::npos || close == std::string::npos) {
        return std::nullopt;
    }
    return line.substr(open + 1, close - open - 1);
}

// Why the include line breaks the layers in the file at that path (relative
// to the source root, with forward slashes), or nothing when it does not.
std::optional<std::string> find_layer_violation(const std::string& path, const std::string& line) {
    if (const std::optional<std::string> header = included_system_header(line)) {
        for (const char* platform_only : platform_only_headers) {
            // Entries are prefixes: "netinet/" covers netinet/in.h and whatever else is in that
            // folder.
            if (header->rfind(platform_only, 0) == 0 && !is_platform_path(path)) {
                return "only platform layers include <" + *header + ">";
            }
        }
    }
    const std::optional<std::string> folder = included_zolt_folder(line);
    if (!folder) {
        return std::nullopt;
    }
    // The list includes "program", so a core file that includes the program's top is reported by
    // this rule and never reaches the next one.
    if (path.rfind("src/zolt/core/", 0) == 0) {
        for (const char* layer : layers_above_core) {
            if (*folder == layer) {
                return "the core includes the " + *folder + " layer above it";
            }
        }
    }
    if (*folder == "program" && path != "src/zolt/main.cpp" && path.rfind("src/zolt/program/", 0) != 0 &&
        path.rfind("tests/", 0) != 0) {
        return "only the program's entry and tests include the program's top";
    }
    return std::nullopt;
}

TEST(IncludeLayers, TheRulesCatchEveryKindOfBackEdge) {
    struct Case {
        const char* path;
        const char* line;
        bool breaks;
    };
    // Only the strings are examined, so these paths need not exist. The false rows guard against
    // rules that catch too much: "zolt/core/program_services.h" has "program" in its file name,
    // but its folder is core.
    const Case cases[] = {
        {"src/zolt/core/object_server/server_base.h", "#include \"zolt/renderer/backend/rendering_command.h\"", true},
        {"src/zolt/core/events/event_server.cpp", "#include \"zolt/renderer/backend/frame_pacing.h\"", true},
        {"src/zolt/core/input/input.cpp", "#include \"zolt/renderer/graphics_library/game_window.h\"", true},
        {"src/zolt/core/script/interpreter_task_opcodes.cpp", "#include \"zolt/storage/save_manager.h\"", true},
        {"src/zolt/core/resources/resource_loader_thread.cpp", "#include \"zolt/network/network_services.h\"", true},
        {"src/zolt/core/x.cpp", "#include \"zolt/sound/sound_manager.h\"", true},
        {"src/zolt/core/x.cpp", "#include \"zolt/physics/physx_server.h\"", true},
        {"src/zolt/core/x.cpp", "#include \"zolt/navigation/sector.h\"", true},
        {"src/zolt/core/x.cpp", "  #  include <zolt/program/engine.h>", true},
        {"src/zolt/physics/physx_server.cpp", "#include \"zolt/program/program_main.h\"", true},
        {"src/zolt/renderer/view/lightmap_prefetch.cpp", "#include \"zolt/program/engine.h\"", true},
        {"src/zolt/core/x.cpp", "#include \"zolt/core/program_services.h\"", false},
        {"src/zolt/core/x.cpp", "// #include \"zolt/renderer/x.h\"", false},
        {"src/zolt/renderer/x.cpp", "#include \"zolt/navigation/sector.h\"", false},
        {"src/zolt/main.cpp", "#include \"zolt/program/program_main.h\"", false},
        {"src/zolt/program/engine.cpp", "#include \"zolt/program/frame_loop.h\"", false},
        {"tests/zolt/program/engine_test.cpp", "#include \"zolt/program/engine.h\"", false},
        {"src/online_service/directory_store.cpp", "#include <sqlite3.h>", true},
        {"src/online_service/directory_service.cpp", "#include <sys/socket.h>", true},
        {"src/online_service/main.cpp", "#include <libpq-fe.h>", true},
        {"src/zolt/network/x.cpp", "#include <netinet/in.h>", true},
        {"src/zolt/network/x.cpp", "#include <sodium.h>", true},
        {"src/online_service/platform/sqlite_database.cpp", "#include <sqlite3.h>", false},
        {"src/online_service/platform/tcp_service_loop.cpp", "#include <sys/socket.h>", false},
        {"src/platform/online/directory_client.cpp", "#include <arpa/inet.h>", false},
        {"src/online_service/directory_service.cpp", "#include <string>", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_layer_violation(c.path, c.line).has_value(), c.breaks) << c.path << ": " << c.line;
    }
}

TEST(IncludeLayers, NoSourceFileBreaksTheLayers) {
    const fs::path root = fs::path(ZOLT_TEST_SOURCE_PATH).parent_path();
    const fs::path sources = root / "src";
    // Stops at a wrong root before the directory walk, which would throw on a missing folder.
    ASSERT_TRUE(fs::is_directory(sources / "zolt" / "core")) << sources;
    std::vector<std::string> violations;
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sources)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) {
            continue;
        }
        ++files;
        // generic_string gives forward slashes on every platform, which the prefix tests depend
        // on.
        const std::string path = entry.path().lexically_relative(root).generic_string();
        std::ifstream file(entry.path());
        std::string line;
        for (uint32_t number = 1; std::getline(file, line); ++number) {
            if (const std::optional<std::string> why = find_layer_violation(path, line)) {
                violations.push_back(path + ":" + std::to_string(number) + ": " + *why + ": " + line);
            }
        }
    }
    // Without this floor, a walk that found few or no files would pass with an empty list of
    // violations.
    EXPECT_GT(files, 100u);
    std::string report;
    for (const std::string& violation : violations) {
        report += violation + "\n";
    }
    // Violations are gathered over the whole tree first, so one failing run lists them all.
    EXPECT_TRUE(violations.empty()) << report;
}

}  // namespace
}  // namespace zolt::test
