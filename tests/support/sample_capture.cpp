/*
 * Runs the game in a child process and brings chosen frames back to the test as pixels. The parent
 * prepares a temporary folder; in the child, on_present counts presented frames, writes the wanted
 * ones there as raw RGBA and posts a close event at the last. The parent then reads the files back
 * in the order asked for. Files carry the pixels between the processes, so the folder must live
 * until they are read.
 */
#include "support/sample_capture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "libs/io/temporary_folder.h"
#include "libs/opengl/opengl_capabilities.h"
#include "libs/system/crash_report.h"
#include "platform/display/sdl_window.h"
#include "platform/system/folders.h"
#include "zolt/program/program_main.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/renderer/backend/rendering_commands.h"

namespace zolt::test {
namespace {

struct ChildCapture {
    const SampleCapture* request = nullptr;
    std::string folder;
    uint32_t frames = 0;
};

// The observer is registered with a null context, so on_present finds its state here. The child
// fills it before the program starts; request is borrowed and outlives the run.
ChildCapture child;

std::string frame_file(const std::string& folder, uint32_t frame) {
    return folder + "/frame" + std::to_string(frame) + ".rgba";
}

void on_present(int32_t, void*) {
    const SampleCapture& request = *child.request;
    // Loading-screen presents are skipped only until the first frame is counted; one shown later
    // counts like any other.
    if (request.count_from_level && child.frames == 0 && renderer::is_loading_screen_mode()) {
        return;
    }
    ++child.frames;
    // Runs before this frame's pixels are read, with numbers starting at 1.
    if (request.on_frame) {
        request.on_frame(child.frames);
    }
    for (const uint32_t frame : request.frames) {
        if (frame == child.frames) {
            std::vector<uint8_t> pixels(size_t{request.width} * request.height * 4);
            opengl::gl.glReadPixels(0, 0, static_cast<GLsizei>(request.width), static_cast<GLsizei>(request.height),
                                    GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            // The stream is a temporary, so the file is closed at the end of this statement,
            // before the game goes on.
            std::ofstream(frame_file(child.folder, frame), std::ios::binary)
                .write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
        }
    }
    // The last number listed ends the run, so it must be the largest: with 30, 10 the close is
    // posted at frame 10. With an empty list nothing here closes the game.
    if (!request.frames.empty() && child.frames == request.frames.back()) {
        platform::post_window_event(platform::WindowEventKind::close);
    }
}

void copy_sample_packs(const SampleCapture& request, const TemporaryFolder& folder) {
    for (const char* name : {"game.pack", "textures.pack", "sounds.pack", "figure.pack", "level.pack"}) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder.get_path(name));
    }
    // Without the movies' pack the level comes without the intro.
    std::string pack_list = "game.pack\ntextures.pack\nsounds.pack\nfigure.pack\nlevel.pack\n";
    if (request.with_banner) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/banner.pack", folder.get_path("banner.pack"));
        pack_list += "banner.pack\n";
    }
    if (request.with_movies) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/movies.pack", folder.get_path("movies.pack"));
        pack_list += "movies.pack\n";
    }
    // An optional pack is listed only when it was also copied.
    folder.write_file("pack.list", pack_list);
}

}  // namespace

std::vector<Frame> run_sample_and_capture(const SampleCapture& request, ChildResult* result) {
    // One empty frame still comes back for each number asked for, so the result keeps its expected
    // size.
    if (!is_fresh_process()) {
        *result = {};
        result->standard_error = "the sample runs only in a fresh test process: the test starts with run_in_fresh_process";
        return std::vector<Frame>(request.frames.size());
    }
    const TemporaryFolder folder;
    if (request.game_folder.empty()) {
        copy_sample_packs(request, folder);
    }
    // A given game folder is used in place and gets no packs copied in; captured frames go to the
    // temporary folder either way.
    const std::filesystem::path game_folder =
        request.game_folder.empty() ? folder.get_folder() : std::filesystem::path(request.game_folder);
    *result = run_in_child([&] {
        // Changed inside the child, so the test process keeps its own environment. SDL's dummy
        // audio driver needs no sound device.
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DISPLAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::filesystem::current_path(game_folder);
        child.request = &request;
        child.folder = folder.get_folder().string();
        renderer::set_present_observer(&on_present, nullptr);
        if (request.before_start) {
            request.before_start();
        }
        // Named variables, because the argument list keeps pointers into these strings until the
        // program returns.
        const std::string width = std::to_string(request.width);
        const std::string height = std::to_string(request.height);
        std::vector<const char*> arguments = {"zolt", "config", "", "window_width", width.c_str(), "window_height",
                                              height.c_str(), "use_fullscreen", "0",
                                              // A fixed frame period, no frame dropped for lateness: the
                                              // level's frame clock moves by one step a frame, so a
                                              // chosen frame shows the same moment on a loaded machine.
                                              "frame_rate_update_period", "0", "frame_drop_limit", "0"};
        for (const auto& [name, value] : request.settings) {
            arguments.push_back(name.c_str());
            arguments.push_back(value.c_str());
        }
        // Counted before the closing null is added, as argc leaves out the null that ends argv.
        const int count = static_cast<int>(arguments.size());
        arguments.push_back(nullptr);
        const int code = zolt::run_program(count, const_cast<char**>(arguments.data()));
        std::fprintf(stderr, "frames %u code %d\n", child.frames, code);
    });
    // A crash writes its report, not its standard error: the failure shows it.
    if (result->exit_code != 0) {
        result->standard_error += read_file_bytes(platform::get_documents_folder() + "/" + crash_report_folder_name +
                                                  "/" + crash_report_name + ".TXT");
    }
    std::vector<Frame> frames;
    for (const uint32_t number : request.frames) {
        Frame frame;
        frame.width = request.width;
        frame.height = request.height;
        const std::string bytes = read_file_bytes(frame_file(folder.get_folder().string(), number));
        // A frame the run never reached has no full file: its rgba stays empty although width and
        // height are set. A 640 x 480 frame needs 1,228,800 bytes.
        if (bytes.size() == size_t{request.width} * request.height * 4) {
            frame.rgba.assign(bytes.begin(), bytes.end());
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace zolt::test
