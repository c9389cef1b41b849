// The README's content example as a newcomer follows it, on a copy of the
// built sample: the files it shows are written and the script lines it
// shows are inserted where it says (each block marked by an
// "<!-- example: ... -->" line before it), then its commands run as written
// in a shell at the copy's root, where build/release/bin holds the tools and
// build/release/content the built sample. The game started on the packs they
// leave draws the imported lantern on the table in room A, at its size, where
// the sample without it shows the wall behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/io/temporary_folder.h"
#include "support/child_process.h"
#include "support/sample_camera.h"
#include "support/sample_capture.h"

namespace zolt {
namespace {

constexpr uint32_t width = 320;
constexpr uint32_t height = 240;
// The level is loaded and drawn by then.
constexpr uint32_t frame_number = 40;

struct ExampleBlock {
    std::string directive;  // the text after "example:"
    std::vector<std::string> lines;
};

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Every fenced block that follows an "<!-- example: ... -->" line.
std::vector<ExampleBlock> read_example_blocks(const std::string& readme, std::string* error) {
    std::istringstream stream(readme);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    constexpr const char* opening = "<!-- example:";
    std::vector<ExampleBlock> blocks;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trim(lines[i]);
        if (line.rfind(opening, 0) != 0) {
            continue;
        }
        const size_t end = line.rfind("-->");
        ExampleBlock block;
        block.directive = trim(line.substr(std::string(opening).size(), end - std::string(opening).size()));
        if (i + 1 >= lines.size() || trim(lines[i + 1]).rfind("```", 0) != 0) {
            *error = "line " + std::to_string(i + 1) + ": no fenced block follows \"" + line + "\"";
            return {};
        }
        size_t j = i + 2;
        for (; j < lines.size() && trim(lines[j]) != "```"; ++j) {
            block.lines.push_back(lines[j]);
        }
        if (j == lines.size()) {
            *error = "line " + std::to_string(i + 2) + ": the block is not closed";
            return {};
        }
        blocks.push_back(std::move(block));
        i = j;
    }
    return blocks;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// "write <path>", "insert into <path> before \"<line>\"" or "run"; an
// empty answer when done, else what went wrong.
std::string apply_block(const ExampleBlock& block, const std::filesystem::path& root, test::ChildResult* run) {
    const std::string& directive = block.directive;
    if (directive.rfind("write ", 0) == 0) {
        const std::filesystem::path path = root / directive.substr(6);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << join_lines(block.lines);
        return {};
    }
    constexpr const char* insert = "insert into ";
    if (directive.rfind(insert, 0) == 0) {
        const size_t before = directive.find(" before \"");
        if (before == std::string::npos || directive.back() != '"') {
            return "unreadable directive: " + directive;
        }
        const std::string file = directive.substr(std::string(insert).size(), before - std::string(insert).size());
        const std::string anchor = directive.substr(before + 9, directive.size() - before - 10);
        std::istringstream source(test::read_file_bytes((root / file).string()));
        std::string text;
        int found = 0;
        for (std::string line; std::getline(source, line);) {
            if (trim(line) == anchor) {
                ++found;
                text += join_lines(block.lines);
            }
            text += line + "\n";
        }
        if (found != 1) {
            return file + " holds the line \"" + anchor + "\" " + std::to_string(found) + " times, not once";
        }
        std::ofstream(root / file, std::ios::binary) << text;
        return {};
    }
    if (directive == "run") {
        const std::string script = (root / "readme-example.sh").string();
        std::ofstream(script) << "set -e\n" << join_lines(block.lines);
        test::ProgramRun program;
        program.arguments = {script};
        program.working_folder = root.string();
        // The sanitized tools build a pack or two and verify them all.
        program.timeout_milliseconds = 120000;
        *run = test::run_program("/bin/bash", program);
        if (!run->exited || run->exit_code != 0) {
            return "the commands failed (" + std::to_string(run->exit_code) + "):\n" + run->standard_output +
                   run->standard_error;
        }
        return {};
    }
    return "unknown directive: " + directive;
}

// The built sample laid out as a checkout after `make run`: the content
// sources, the tools in build/release/bin and the built content in
// build/release/content.
void lay_out_checkout(const std::filesystem::path& root) {
    const auto recursive = std::filesystem::copy_options::recursive;
    std::filesystem::copy(ZOLT_CONTENT_SOURCE_PATH, root / "content", recursive);
    std::filesystem::create_directories(root / "build/release/bin");
    for (const char* tool : {"zcontent", "zpack", "zasm", "zolt"}) {
        std::filesystem::create_symlink(std::filesystem::path(ZOLT_TOOLS_FOLDER) / tool,
                                        root / "build/release/bin" / tool);
    }
    std::filesystem::copy(ZOLT_CONTENT_PATH, root / "build/release/content", recursive);
}

// Leaves movies.pack out of the folder's "pack.list": without the intro the
// level starts at once, so a chosen frame shows the same moment in every run.
void leave_out_intro(const std::string& folder) {
    std::istringstream listed(test::read_file_bytes(folder + "/pack.list"));
    std::string kept;
    for (std::string line; std::getline(listed, line);) {
        if (trim(line) != "movies.pack") {
            kept += line + "\n";
        }
    }
    std::ofstream(folder + "/pack.list", std::ios::binary) << kept;
}

// Where the level's camera stands and how it is turned at the captured
// frame, as the game has it: the player's body places it.
struct SeenCamera {
    std::array<float, 3> place{};
    std::array<float, 4> turn{};
};

using Pixel = std::array<int, 3>;

int brightness(const Pixel& pixel) {
    return pixel[0] + pixel[1] + pixel[2];
}

int largest_difference(const Pixel& a, const Pixel& b) {
    int largest = 0;
    for (int channel = 0; channel < 3; ++channel) {
        largest = std::max(largest, std::abs(a[channel] - b[channel]));
    }
    return largest;
}

// The lantern as the README places it: on the table's top at (5.2, 5.9,
// 0.75), its amber body 18 cm wide from 4 to 30 cm above that, the knob on
// its cap reaching 40 cm.
constexpr double lantern_x = 5.2, lantern_y = 5.9, lantern_z = 0.75;

test::FramePixel project(const SeenCamera& camera, double x, double y, double z) {
    const std::array<double, 3> seen = test::to_camera_space({x, y, z}, camera.place, camera.turn);
    return test::project_camera_point(seen[0], seen[1], seen[2], width, height);
}

TEST(ReadmeContentExample, TheCommandsAsWrittenImportTheLanternAndTheLevelDrawsIt) {
    if (test::run_in_fresh_process()) {
        return;
    }
    const std::string readme = test::read_file_bytes(std::string(ZOLT_CONTENT_SOURCE_PATH) + "/../README.md");
    ASSERT_FALSE(readme.empty());
    std::string error;
    const std::vector<ExampleBlock> blocks = read_example_blocks(readme, &error);
    ASSERT_TRUE(error.empty()) << error;
    const auto has = [&](const char* start) {
        return std::any_of(blocks.begin(), blocks.end(),
                           [&](const ExampleBlock& block) { return block.directive.rfind(start, 0) == 0; });
    };
    ASSERT_TRUE(has("write ") && has("insert into ") && has("run")) << "the README's example is not marked whole";

    const test::TemporaryFolder checkout;
    lay_out_checkout(checkout.get_folder());
    test::ChildResult commands;
    for (const ExampleBlock& block : blocks) {
        SCOPED_TRACE(block.directive);
        const std::string problem = apply_block(block, checkout.get_folder(), &commands);
        ASSERT_TRUE(problem.empty()) << problem;
    }
    // The list keeps every pack the sample has and adds the new one.
    const std::string game_folder = checkout.get_path("build/release/content");
    std::istringstream listed(test::read_file_bytes(game_folder + "/pack.list"));
    std::vector<std::string> packs;
    for (std::string line; std::getline(listed, line);) {
        packs.push_back(trim(line));
    }
    for (const char* pack : {"game.pack", "textures.pack", "sounds.pack", "figure.pack", "level.pack", "movies.pack",
                             "banner.pack", "props.pack"}) {
        EXPECT_NE(std::find(packs.begin(), packs.end(), pack), packs.end()) << pack << " is not in pack.list";
    }

    // The built sample as it was and as the example leaves it, at the same
    // moment.
    const test::TemporaryFolder built_sample;
    std::filesystem::copy(ZOLT_CONTENT_PATH, built_sample.get_folder(), std::filesystem::copy_options::recursive);
    const std::string camera_file = checkout.get_path("camera");
    std::array<test::Frame, 2> frames;
    for (const bool with_lantern : {false, true}) {
        test::SampleCapture request;
        request.width = width;
        request.height = height;
        request.frames = {frame_number};
        request.game_folder = with_lantern ? game_folder : built_sample.get_folder().string();
        leave_out_intro(request.game_folder);
        // The glow would spread the lamp's light over its neighbours.
        request.settings = {{"compatibility_fix_disable_glow", "1"}};
        request.on_frame = [&](uint32_t frame) {
            SeenCamera camera;
            if (with_lantern && frame == frame_number && test::read_sample_camera(&camera.place, &camera.turn)) {
                std::ofstream(camera_file, std::ios::binary)
                    .write(reinterpret_cast<const char*>(&camera), sizeof camera);
            }
        };
        test::ChildResult result;
        frames[with_lantern] = test::run_sample_and_capture(request, &result)[0];
        ASSERT_EQ(result.exit_code, 0) << result.standard_error;
        ASSERT_EQ(frames[with_lantern].rgba.size(), size_t{width} * height * 4) << result.standard_error;
    }
    const test::Frame& without = frames[0];
    const test::Frame& with = frames[1];
    const std::string camera_bytes = test::read_file_bytes(camera_file);
    ASSERT_EQ(camera_bytes.size(), sizeof(SeenCamera)) << "the level's camera was not found";
    SeenCamera camera;
    std::memcpy(&camera, camera_bytes.data(), sizeof camera);

    // The middle of the body's face towards the camera shows the lantern's
    // lit amber in place of the darker wall and table behind it.
    const test::FramePixel body = project(camera, lantern_x - 0.09, lantern_y, lantern_z + 0.17);
    int amber = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const test::FramePixel at{body.column + dx, body.row + dy};
            const Pixel seen = test::read_frame_pixel(with, at);
            const Pixel behind = test::read_frame_pixel(without, at);
            // Amber keeps more green to its red than the bricks do.
            if (brightness(seen) > brightness(behind) + 60 && seen[1] * 10 > seen[0] * 6 && seen[2] * 2 < seen[0]) {
                ++amber;
            }
        }
    }
    EXPECT_EQ(amber, 9) << "the lantern's body at (" << body.column << ", " << body.row << ")";

    // Drawn at its imported size (centimetres to metres): a hand above the
    // knob and a hand beside the body, the frame is the sample's own.
    for (const test::FramePixel at : {project(camera, lantern_x, lantern_y, lantern_z + 0.55),
                                      project(camera, lantern_x - 0.09, lantern_y - 0.3, lantern_z + 0.17),
                                      project(camera, lantern_x - 0.09, lantern_y + 0.3, lantern_z + 0.17)}) {
        EXPECT_LE(largest_difference(test::read_frame_pixel(with, at), test::read_frame_pixel(without, at)), 8)
            << "beside the lantern at (" << at.column << ", " << at.row << ")";
    }
}

}  // namespace
}  // namespace zolt
