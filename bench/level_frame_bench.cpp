// A frame of the sample level on Mesa's software renderer at 640 x 480 and
// 1280 x 720: the whole program runs in a child process from the built
// sample packs, and once the walking figure is in and the level has settled
// each frame's drawing of its viewports is timed, split by render layer (the
// GL work finished at every edge, so each layer's share is its own); what
// lies outside the layers is mostly the shadow maps. The peer is a bare GL
// loop in the same context and the same run: one forward pass drawing the
// level's own vertex and index buffers, every sub-part of every mesh once,
// from the level camera, lit in one shader by the level's lights (the sun,
// the three point lights and the spot light, with the base colour's
// ambient). A second run with debug_disable_shadows set is the peer of the
// first for the cost of the shadow maps, and a third whose viewport asks for
// no shadow splits (property 280 at 0) the peer for the sun's cascades
// alone; further runs add 1, 8 or 32 point lights round room A, all in
// view, against the level as it stands. The free runs also report the CPU
// time per frame of the main thread, of the driver's rasteriser threads and
// of the rest: which of them a faster frame has to shorten.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/opengl/opengl_capabilities.h"
#include "platform/display/sdl_window.h"
#include "zolt/core/object_server/property.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/navigation/loadable_area.h"
#include "zolt/program/loading_screen/loading_screen.h"
#include "zolt/program/program_main.h"
#include "zolt/renderer/backend/frame_pacing.h"
#include "zolt/renderer/backend/stream.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/batcher/render_timing.h"
#include "zolt/renderer/lights/light_instance.h"
#include "zolt/renderer/lights/light_server.h"
#include "zolt/renderer/mesh/mesh.h"
#include "zolt/renderer/mesh/mesh_server.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace {

using namespace zolt;
using Clock = std::chrono::steady_clock;

// Frames counted from when the walking figure is in the level: from then
// on it stands in room A playing its idle animation, its skinned pose new
// every frame, so the shadow maps it falls into are drawn every frame, as a
// player sees the level. Before it comes the maps are kept and the frame is
// cheaper than any a player waits for.
constexpr uint32_t settle_frames = 40;
// The figure's placement, named by content/bot.zasm once it is in.
constexpr uint32_t figure_placement_alias = 0x00100200;
// Should the figure never come (other content), the frames are timed from
// here on all the same.
constexpr uint32_t figure_wait_limit = 1200;
constexpr uint32_t timed_frames = 60;
constexpr uint32_t peer_frames = 60;
constexpr uint32_t layer_count = renderer::render_layer_count;
// The level's first frames, present to present: where building programs
// on first use would show as a hitch.
constexpr uint32_t first_frame_count = 6;
constexpr const char* level_child_flag = "--level-frame-child";

struct Measure {
    std::vector<double> frames;
    std::vector<double> peer;
    double layer_seconds[layer_count] = {};
    uint32_t peer_triangles = 0;
    // Present to present over the timed frames: the whole frame a player
    // waits for (scripts, physics, sound, drawing and the present itself).
    double present_seconds = 0;
    // From the program's start to its first present, and what it keeps
    // resident once the level runs.
    double first_present_seconds = 0;
    double first_frame_seconds[first_frame_count] = {};
    // The level's own first frames, from the first present after the
    // loading screen went (the interval since the screen's last present),
    // and when that first present came: what a warm-up behind the screen
    // moves out of the level's frames and into the loading.
    double level_present_seconds = 0;
    double level_frame_seconds[first_frame_count] = {};
    double resident_mib = 0;
    // CPU time over the timed frames: the main thread (the engine and the
    // driver's work on it), the driver's rasteriser threads, and the rest.
    double main_cpu_seconds = 0;
    double raster_cpu_seconds = 0;
    double other_cpu_seconds = 0;
};

// CPU seconds each kind of thread of this process has run so far, from the
// kernel's scheduler statistics (nanoseconds, where stat counts ticks).
struct ThreadTimes {
    double main = 0;
    double raster = 0;
    double other = 0;
};

ThreadTimes read_thread_times() {
    ThreadTimes times;
    const std::string main_thread = std::to_string(getpid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream schedstat(task.path() / "schedstat");
        std::ifstream comm(task.path() / "comm");
        double nanoseconds = 0;
        std::string name;
        if (!(schedstat >> nanoseconds) || !std::getline(comm, name)) {
            continue;
        }
        const double seconds = nanoseconds * 1e-9;
        if (task.path().filename() == main_thread) {
            times.main += seconds;
        } else if (name.rfind("llvmpipe", 0) == 0) {
            times.raster += seconds;
        } else {
            times.other += seconds;
        }
    }
    return times;
}

struct ChildState {
    uint32_t frame = 0;
    // Presents since the figure came in; 0 until then.
    uint32_t settled_frame = 0;
    bool figure_in = false;
    // Presents since the loading screen went; 0 until then.
    uint32_t level_frame = 0;
    bool loading_seen = false;
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t extra_lights = 0;
    bool cascades = true;
    // Without the layers' timing the frames run free, nothing waiting for
    // the GL between presents, as a player's do.
    bool layers = true;
    Clock::time_point last_present;
    Clock::time_point viewports_start;
    Clock::time_point layer_start;
    Clock::time_point timed_start;
    Clock::time_point program_start;
    ThreadTimes timed_start_cpu;
    Measure measure;
    std::string output;
};

ChildState child;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool is_timed_frame() {
    return child.settled_frame >= settle_frames && child.settled_frame < settle_frames + timed_frames;
}

void on_viewports(bool finished) {
    if (!is_timed_frame()) {
        return;
    }
    opengl::gl.glFinish();
    if (!finished) {
        child.viewports_start = Clock::now();
    } else {
        child.measure.frames.push_back(seconds_since(child.viewports_start));
    }
}

void on_layer(uint32_t index, bool finished) {
    if (!is_timed_frame() || index >= layer_count) {
        return;
    }
    opengl::gl.glFinish();
    if (!finished) {
        child.layer_start = Clock::now();
    } else {
        child.measure.layer_seconds[index] += seconds_since(child.layer_start);
    }
}

GLuint compile(GLenum kind, const char* source) {
    const GLuint shader = opengl::gl.glCreateShader(kind);
    opengl::gl.glShaderSource(shader, 1, &source, nullptr);
    opengl::gl.glCompileShader(shader);
    return shader;
}

// The level camera's view: eye (1.6, 4, 1.5) looking along +X with +Z up,
// 60 degrees high, as the sample's camera has it.
void make_view_projection(float out[16]) {
    const float near = 0.2f, far = 1400.0f;
    const float aspect = static_cast<float>(child.width) / static_cast<float>(child.height);
    const float f = 1.0f / std::tan(3.14159265f / 6.0f);
    // Rows of the view: right (0, -1, 0), up (0, 0, 1) and back (-1, 0, 0),
    // each with minus its dot product with the eye.
    const float eye[3] = {1.6f, 4.0f, 1.5f};
    const float v[16] = {0, -1, 0, eye[1], 0, 0, 1, -eye[2], -1, 0, 0, eye[0], 0, 0, 0, 1};
    const float p[16] = {
        f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), 2 * far * near / (near - far), 0, 0, -1, 0};
    // Column-major product p * v for GL.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += p[row * 4 + k] * v[k * 4 + column];
            }
            out[column * 4 + row] = sum;
        }
    }
}

struct PeerDraw {
    GLuint vertices = 0;
    GLuint indices = 0;
    GLsizei stride = 0;
    GLsizei count = 0;
    GLenum type = GL_UNSIGNED_SHORT;
    bool has_normal = false;
};

// The level's lighting as the level script sets it up, in one pass: the
// ambient base, the sun (its shadow's strength as a constant darkening),
// the three warm point lights and the spot light over room A's floor.
constexpr const char* forward_vertex_shader =
    "#version 120\n"
    "attribute vec3 position;\n"
    "attribute vec3 normal;\n"
    "uniform mat4 view_projection;\n"
    "varying vec3 world;\n"
    "varying vec3 surface_normal;\n"
    "void main() {\n"
    "    world = position;\n"
    "    surface_normal = normal;\n"
    "    gl_Position = view_projection * vec4(position, 1.0);\n"
    "}\n";
constexpr const char* forward_pixel_shader =
    "#version 120\n"
    "varying vec3 world;\n"
    "varying vec3 surface_normal;\n"
    "const vec3 sun_direction = vec3(0.3, 0.4, -0.866);\n"
    "const vec3 sun_colour = vec3(0.3, 0.32, 0.4);\n"
    "const vec3 point_colour = vec3(1.0, 0.85, 0.65);\n"
    "const vec4 points[3] = vec4[3](vec4(4.0, 6.0, 2.6, 7.0), vec4(12.0, 2.0, 2.6, 7.0), vec4(4.0, 12.0, 2.6, 7.0));\n"
    "const vec4 spot = vec4(5.5, 2.5, 2.9, 5.0);\n"
    "vec3 point_light(vec3 n, vec4 light, vec3 colour) {\n"
    "    vec3 to_light = light.xyz - world;\n"
    "    float d = length(to_light);\n"
    "    float falloff = clamp(1.0 - d / light.w, 0.0, 1.0);\n"
    "    return colour * falloff * max(dot(n, to_light / max(d, 0.0001)), 0.0);\n"
    "}\n"
    "void main() {\n"
    "    vec3 n = length(surface_normal) > 0.0 ? normalize(surface_normal) : vec3(0.0, 0.0, 1.0);\n"
    "    vec3 light = vec3(0.25, 0.25, 0.27);\n"
    "    light += sun_colour * max(dot(n, -normalize(sun_direction)), 0.0) * 0.2;\n"
    "    for (int i = 0; i < 3; ++i) {\n"
    "        light += point_light(n, points[i], point_colour);\n"
    "    }\n"
    "    vec3 to_spot = normalize(spot.xyz - world);\n"
    "    float inside = -to_spot.z > 0.7071 ? 1.0 : 0.0;\n"
    "    light += inside * point_light(n, spot, vec3(0.95, 1.0, 1.0) * 1.5);\n"
    "    gl_FragColor = vec4(min(light * vec3(0.6), vec3(1.0)), 1.0);\n"
    "}\n";

// Every sub-part of every live mesh: its vertex stream (position first) and
// its index stream, as the content builder lays them out.
std::vector<PeerDraw> collect_mesh_buffers() {
    std::vector<PeerDraw> draws;
    core::for_each_live_object(&renderer::mesh_server, [&](core::ServerObject* object) {
        const renderer::MeshRender& mesh = static_cast<renderer::Mesh*>(object)->get_render();
        if (mesh.resource_data == nullptr) {
            return;
        }
        for (uint32_t index = 0; index < mesh.header.sub_part_count; ++index) {
            const renderer::MeshSubPart sub_part = renderer::read_mesh_sub_part(mesh.resource_data, mesh.header, index);
            if (sub_part.stream_count < 2 || sub_part.first_stream + 1 >= mesh.stream_count) {
                continue;
            }
            const renderer::Stream* const vertices = mesh.streams[sub_part.first_stream];
            const renderer::Stream* const indices = mesh.streams[sub_part.first_stream + 1];
            PeerDraw draw;
            draw.vertices = vertices->copies[vertices->current_copy].buffer;
            draw.indices = indices->copies[indices->current_copy].buffer;
            draw.stride = static_cast<GLsizei>(vertices->get_stride());
            // The content builder's vertex: position, then the normal.
            draw.has_normal = draw.stride >= 24;
            const uint32_t index_size = indices->get_stride();
            draw.type = index_size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            draw.count = index_size != 0 ? static_cast<GLsizei>(indices->size / index_size) : 0;
            if (draw.vertices != 0 && draw.indices != 0 && draw.count > 0) {
                draws.push_back(draw);
            }
        }
    });
    return draws;
}

void run_peer() {
    const std::vector<PeerDraw> draws = collect_mesh_buffers();
    const GLuint program = opengl::gl.glCreateProgram();
    opengl::gl.glAttachShader(program, compile(GL_VERTEX_SHADER, forward_vertex_shader));
    opengl::gl.glAttachShader(program, compile(GL_FRAGMENT_SHADER, forward_pixel_shader));
    opengl::gl.glBindAttribLocation(program, 0, "position");
    opengl::gl.glBindAttribLocation(program, 1, "normal");
    opengl::gl.glLinkProgram(program);
    opengl::gl.glUseProgram(program);
    float view_projection[16];
    make_view_projection(view_projection);
    opengl::gl.glUniformMatrix4fv(opengl::gl.glGetUniformLocation(program, "view_projection"), 1, GL_FALSE,
                                  view_projection);
    opengl::gl.glDisable(GL_SCISSOR_TEST);
    opengl::gl.glDisable(GL_STENCIL_TEST);
    opengl::gl.glDisable(GL_BLEND);
    opengl::gl.glEnable(GL_DEPTH_TEST);
    opengl::gl.glDepthMask(GL_TRUE);
    opengl::gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    opengl::gl.glViewport(0, 0, static_cast<GLsizei>(child.width), static_cast<GLsizei>(child.height));
    opengl::gl.glEnableVertexAttribArray(0);
    for (uint32_t frame = 0; frame < peer_frames; ++frame) {
        opengl::gl.glFinish();
        const Clock::time_point start = Clock::now();
        opengl::gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const PeerDraw& draw : draws) {
            opengl::gl.glBindBuffer(GL_ARRAY_BUFFER, draw.vertices);
            opengl::gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, draw.stride, nullptr);
            if (draw.has_normal) {
                opengl::gl.glEnableVertexAttribArray(1);
                opengl::gl.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, draw.stride,
                                                 reinterpret_cast<const void*>(uintptr_t{12}));
            } else {
                opengl::gl.glDisableVertexAttribArray(1);
                const GLfloat up[3] = {0, 0, 1};
                opengl::gl.glVertexAttrib3fv(1, up);
            }
            opengl::gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.indices);
            opengl::gl.glDrawElements(GL_TRIANGLES, draw.count, draw.type, nullptr);
        }
        opengl::gl.glFinish();
        child.measure.peer.push_back(seconds_since(start));
    }
    for (const PeerDraw& draw : draws) {
        child.measure.peer_triangles += static_cast<uint32_t>(draw.count / 3);
    }
}

void write_measure() {
    std::ofstream out(child.output);
    out << child.measure.frames.size() << '\n';
    for (const double seconds : child.measure.frames) {
        out << seconds << '\n';
    }
    out << child.measure.peer.size() << '\n';
    for (const double seconds : child.measure.peer) {
        out << seconds << '\n';
    }
    for (const double seconds : child.measure.layer_seconds) {
        out << seconds << '\n';
    }
    out << child.measure.peer_triangles << '\n';
    out << child.measure.present_seconds << '\n';
    out << child.measure.first_present_seconds << '\n' << child.measure.resident_mib << '\n';
    out << child.measure.main_cpu_seconds << '\n'
        << child.measure.raster_cpu_seconds << '\n'
        << child.measure.other_cpu_seconds << '\n';
    for (const double seconds : child.measure.first_frame_seconds) {
        out << seconds << '\n';
    }
    out << child.measure.level_present_seconds << '\n';
    for (const double seconds : child.measure.level_frame_seconds) {
        out << seconds << '\n';
    }
}

// Point lights on a ring under room A's ceiling, each reaching its floor
// and walls, tied to the room.
void add_extra_lights(uint32_t count) {
    servers::LoadableArea* const area = servers::loadable_area_server.find_area(1);
    const core::ObjectHandle room = area != nullptr ? area->get_sector_slot(0) : 0;
    for (uint32_t index = 0; index < count; ++index) {
        renderer::Light* const light = renderer::light_server.create_light();
        if (light == nullptr || room == 0) {
            return;
        }
        const float angle = 6.2831853f * static_cast<float>(index) / static_cast<float>(count);
        const float position[3] = {4 + 2.5f * std::cos(angle), 4 + 2.5f * std::sin(angle), 2.5f};
        core::Property property;
        property.set_floats(renderer::light_property::position, position, 3);
        light->set_property(renderer::light_property::position, property);
        property.set_float(renderer::light_property::range, 6);
        light->set_property(renderer::light_property::range, property);
        property.set_float(renderer::light_property::intensity, 0.2f);
        light->set_property(renderer::light_property::intensity, property);
        property.set_u32(renderer::light_property::on, 1);
        light->set_property(renderer::light_property::on, property);
        renderer::LightInstance* const instance = renderer::light_instance_server.create_instance(light->get_handle());
        if (instance != nullptr) {
            property.set_u32(renderer::light_instance_property::sector, room);
            instance->set_property(renderer::light_instance_property::sector, property);
        }
    }
}

// The level's viewport draws the sun without shadow splits.
void switch_cascades_off() {
    renderer::Viewport* const viewport = renderer::viewport_server.get_active_head();
    if (viewport == nullptr) {
        return;
    }
    const uint32_t split_count = core::make_property_id(core::property_type::unsigned_integer, 280);
    core::Property property;
    property.set_u32(split_count, 0);
    viewport->set_property(split_count, property);
}

double read_resident_mib() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void on_present(int32_t, void*) {
    if (!child.layers && is_timed_frame()) {
        child.measure.frames.push_back(seconds_since(child.last_present));
    }
    if (child.frame >= 1 && child.frame <= first_frame_count) {
        child.measure.first_frame_seconds[child.frame - 1] = seconds_since(child.last_present);
    }
    if (core::is_loading_screen_shown()) {
        child.loading_seen = true;
    } else if (child.loading_seen && child.level_frame < first_frame_count) {
        if (child.level_frame == 0) {
            child.measure.level_present_seconds = seconds_since(child.program_start);
        }
        child.measure.level_frame_seconds[child.level_frame++] = seconds_since(child.last_present);
    }
    child.last_present = Clock::now();
    ++child.frame;
    if (child.frame == 1) {
        child.measure.first_present_seconds = seconds_since(child.program_start);
    }
    if (!child.figure_in) {
        child.figure_in = core::resolve_handle(figure_placement_alias) != nullptr || child.frame >= figure_wait_limit;
        return;
    }
    ++child.settled_frame;
    if (child.settled_frame == settle_frames) {
        child.timed_start = Clock::now();
        child.timed_start_cpu = read_thread_times();
    } else if (child.settled_frame == settle_frames + timed_frames) {
        child.measure.present_seconds = seconds_since(child.timed_start);
        const ThreadTimes end = read_thread_times();
        child.measure.main_cpu_seconds = end.main - child.timed_start_cpu.main;
        child.measure.raster_cpu_seconds = end.raster - child.timed_start_cpu.raster;
        child.measure.other_cpu_seconds = end.other - child.timed_start_cpu.other;
    }
    if (child.settled_frame == settle_frames / 2) {
        add_extra_lights(child.extra_lights);
        if (!child.cascades) {
            switch_cascades_off();
        }
    }
    if (child.settled_frame == settle_frames + timed_frames) {
        child.measure.resident_mib = read_resident_mib();
        run_peer();
        write_measure();
        platform::post_window_event(platform::WindowEventKind::close);
    }
}

bool read_measure(const std::string& path, Measure* measure) {
    std::ifstream in(path);
    size_t count = 0;
    if (!(in >> count)) {
        return false;
    }
    measure->frames.resize(count);
    for (double& seconds : measure->frames) {
        in >> seconds;
    }
    in >> count;
    measure->peer.resize(count);
    for (double& seconds : measure->peer) {
        in >> seconds;
    }
    for (double& seconds : measure->layer_seconds) {
        in >> seconds;
    }
    in >> measure->peer_triangles >> measure->present_seconds >> measure->first_present_seconds >>
        measure->resident_mib >> measure->main_cpu_seconds >> measure->raster_cpu_seconds >>
        measure->other_cpu_seconds;
    for (double& seconds : measure->first_frame_seconds) {
        in >> seconds;
    }
    in >> measure->level_present_seconds;
    for (double& seconds : measure->level_frame_seconds) {
        in >> seconds;
    }
    return static_cast<bool>(in) && !measure->frames.empty() && !measure->peer.empty();
}

// The runs: as the sample stands, without shadow maps, with 1, 8 and 32
// more lights, and without the sun's cascades.
struct Setting {
    bool shadows;
    uint32_t extra_lights;
    bool cascades;
    uint32_t width = 640;
    uint32_t height = 480;
    bool layers = true;
};
constexpr Setting settings[] = {{true, 0, true},
                                {false, 0, true},
                                {true, 1, true},
                                {true, 8, true},
                                {true, 32, true},
                                {true, 0, false},
                                {true, 0, true, 1280, 720},
                                {true, 0, true, 640, 480, false},
                                {true, 0, true, 1280, 720, false},
                                {true, 0, true, 1920, 1080, false}};
constexpr uint32_t wide_setting = 6;
constexpr uint32_t free_small_setting = 7;
constexpr uint32_t free_wide_setting = 8;
constexpr uint32_t free_full_hd_setting = 9;
constexpr uint32_t setting_count = std::size(settings);

// Runs the sample once per process and setting, and keeps what it measured.
const Measure* get_measure(uint32_t setting = 0) {
    static Measure measures[setting_count];
    static bool done[setting_count] = {};
    static bool valid[setting_count] = {};
    Measure& measure = measures[setting];
    if (done[setting]) {
        return valid[setting] ? &measure : nullptr;
    }
    done[setting] = true;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("zolt-level-bench-" + std::to_string(getpid()) + "-" + std::to_string(setting));
    std::filesystem::create_directories(folder);
    // The level's own packs: without the movies' pack the level starts at
    // once, with no intro before it.
    std::ofstream pack_list(folder / "pack.list");
    for (const char* name : {"game.pack", "textures.pack", "sounds.pack", "figure.pack", "level.pack"}) {
        std::filesystem::copy_file(std::string(ZOLT_CONTENT_PATH) + "/" + name, folder / name,
                                   std::filesystem::copy_options::overwrite_existing);
        pack_list << name << '\n';
    }
    pack_list.close();
    const std::string output = (folder / "measure.txt").string();
    // The child is this program started afresh, not a fork: what earlier
    // benchmarks left in this process (a world, its GL context, built pool
    // slots) stays out of the sample's run, and its first present counts the
    // program's own start.
    const std::string setting_text = std::to_string(setting);
    const std::string start_text = std::to_string(Clock::now().time_since_epoch().count());
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DISPLAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::filesystem::current_path(folder);
        const char* arguments[] = {"zolt_bench",   level_child_flag,   setting_text.c_str(),
                                   output.c_str(), start_text.c_str(), nullptr};
        execv("/proc/self/exe", const_cast<char**>(arguments));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    valid[setting] = read_measure(output, &measure);
    std::filesystem::remove_all(folder);
    return valid[setting] ? &measure : nullptr;
}

}  // namespace

// The level's run in the started child, given the setting, the measure
// file and the parent's clock reading at the start.
bool run_level_frame_child(int argument_count, char** arguments, int* status) {
    if (argument_count < 2 || std::strcmp(arguments[1], level_child_flag) != 0) {
        return false;
    }
    const auto setting = argument_count == 5 ? static_cast<uint32_t>(std::strtoul(arguments[2], nullptr, 10)) : 0;
    if (argument_count != 5 || setting >= setting_count) {
        *status = 2;
        return true;
    }
    child.output = arguments[3];
    child.program_start = Clock::time_point(Clock::duration(std::strtoll(arguments[4], nullptr, 10)));
    child.extra_lights = settings[setting].extra_lights;
    child.cascades = settings[setting].cascades;
    child.width = settings[setting].width;
    child.height = settings[setting].height;
    child.layers = settings[setting].layers;
    if (child.layers) {
        renderer::render_timing_observer.viewports = &on_viewports;
        renderer::render_timing_observer.layer = &on_layer;
    }
    renderer::set_present_observer(&on_present, nullptr);
    const std::string width = std::to_string(child.width);
    const std::string height = std::to_string(child.height);
    const bool shadows = settings[setting].shadows;
    // The free runs lift the frame-rate ceiling to its highest setting, so
    // that the rate is the frame's own.
    const char* program_arguments[] = {"zolt",
                                       "config",
                                       "",
                                       "window_width",
                                       width.c_str(),
                                       "window_height",
                                       height.c_str(),
                                       "use_fullscreen",
                                       "0",
                                       "debug_disable_shadows",
                                       shadows ? "0" : "1",
                                       "maximum_desired_frame_rate",
                                       "100",
                                       nullptr};
    const int count = child.layers ? 11 : 13;
    program_arguments[count] = nullptr;
    *status = run_program(count, const_cast<char**>(program_arguments));
    return true;
}

namespace {

void report(benchmark::State& bench, const std::vector<double>& seconds) {
    size_t index = 0;
    for (auto _ : bench) {
        bench.SetIterationTime(seconds[index++ % seconds.size()]);
    }
}

// Each layer's time a frame, and the rest of the frame outside the layers
// (the shadow maps' passes, the frame-buffer copies, the CPU's share).
void level_frame_zolt(benchmark::State& bench, uint32_t setting) {
    const Measure* const measure = get_measure(setting);
    if (measure == nullptr) {
        bench.SkipWithError("the sample did not run");
        return;
    }
    report(bench, measure->frames);
    const double frames = static_cast<double>(measure->frames.size());
    static const char* const names[layer_count] = {
        "depth",     "depth_only", "nmap",       "nmap_decal",  "fake_shadows", "mask_pass",
        "nmap_lit",  "lit_decal",  "blended",    "debug_draw",  "10",           "11",
        "near_nmap", "near_lit",   "near_blend", "screen_copy", "glow"};
    double layers = 0;
    for (uint32_t index = 0; index < layer_count; ++index) {
        layers += measure->layer_seconds[index];
        if (measure->layer_seconds[index] > 0 && index < std::size(names) && names[index] != nullptr) {
            bench.counters[std::string("us_") + names[index]] = measure->layer_seconds[index] / frames * 1e6;
        }
    }
    double total = 0;
    for (const double seconds : measure->frames) {
        total += seconds;
    }
    bench.counters["us_outside_layers"] = (total - layers) / frames * 1e6;
    // Every layer edge waits for the GL here, so this rate is a floor.
    if (measure->present_seconds > 0) {
        bench.counters["frames_per_second"] = timed_frames / measure->present_seconds;
    }
    bench.counters["first_present_s"] = measure->first_present_seconds;
    for (uint32_t k = 0; k < first_frame_count; ++k) {
        bench.counters["frame_" + std::to_string(k + 2) + "_ms"] = measure->first_frame_seconds[k] * 1e3;
    }
    bench.counters["level_present_s"] = measure->level_present_seconds;
    for (uint32_t k = 0; k < first_frame_count; ++k) {
        bench.counters["level_frame_" + std::to_string(k + 1) + "_ms"] = measure->level_frame_seconds[k] * 1e3;
    }
    bench.counters["resident_mib"] = measure->resident_mib;
}

void level_frame_bare_gl(benchmark::State& bench, uint32_t setting) {
    const Measure* const measure = get_measure(setting);
    if (measure == nullptr) {
        bench.SkipWithError("the sample did not run");
        return;
    }
    report(bench, measure->peer);
    bench.counters["triangles"] = measure->peer_triangles;
}

// The whole frame, shadow passes included, against the same frame with
// shadow maps switched off.
void level_frame_setting(benchmark::State& bench, uint32_t setting) {
    const Measure* const measure = get_measure(setting);
    if (measure == nullptr) {
        bench.SkipWithError("the sample did not run");
        return;
    }
    report(bench, measure->frames);
    if (!settings[setting].layers) {
        double total = 0;
        for (const double seconds : measure->frames) {
            total += seconds;
        }
        bench.counters["frames_per_second"] = total > 0 ? static_cast<double>(measure->frames.size()) / total : 0;
        // Where the frame goes, per frame: the main thread bounds the rate
        // when it is busy for most of the frame; the rasteriser's time is
        // spread over its threads.
        bench.counters["main_cpu_ms"] = measure->main_cpu_seconds / timed_frames * 1e3;
        bench.counters["raster_cpu_ms"] = measure->raster_cpu_seconds / timed_frames * 1e3;
        bench.counters["other_cpu_ms"] = measure->other_cpu_seconds / timed_frames * 1e3;
    }
}

}  // namespace

BENCHMARK_CAPTURE(level_frame_setting, on, 0)
    ->Name("level_frame_shadows/zolt/640x480")
    ->UseManualTime()
    ->Iterations(timed_frames);
BENCHMARK_CAPTURE(level_frame_setting, off, 1)
    ->Name("level_frame_shadows/shadows_off/640x480")
    ->UseManualTime()
    ->Iterations(timed_frames);
// Each against level_frame_shadows/zolt: the cost of more lights in view.
BENCHMARK_CAPTURE(level_frame_setting, one, 2)
    ->Name("level_frame_lights/plus_1/640x480")
    ->UseManualTime()
    ->Iterations(timed_frames);
BENCHMARK_CAPTURE(level_frame_setting, eight, 3)
    ->Name("level_frame_lights/plus_8/640x480")
    ->UseManualTime()
    ->Iterations(timed_frames);
BENCHMARK_CAPTURE(level_frame_setting, thirty_two, 4)
    ->Name("level_frame_lights/plus_32/640x480")
    ->UseManualTime()
    ->Iterations(timed_frames);
// The sun's cascades: the level as it stands against its viewport without
// shadow splits, spot-light shadows drawn in both.
BENCHMARK_CAPTURE(level_frame_setting, cascades_on, 0)
    ->Name("level_frame_sun_cascades/zolt/640x480")
    ->UseManualTime()
    ->Iterations(timed_frames);
BENCHMARK_CAPTURE(level_frame_setting, cascades_off, 5)
    ->Name("level_frame_sun_cascades/no_cascades/640x480")
    ->UseManualTime()
    ->Iterations(timed_frames);
BENCHMARK_CAPTURE(level_frame_zolt, small, 0)
    ->Name("level_frame/zolt/640x480")
    ->UseManualTime()
    ->Iterations(timed_frames);
BENCHMARK_CAPTURE(level_frame_bare_gl, small, 0)
    ->Name("level_frame/bare_gl/640x480")
    ->UseManualTime()
    ->Iterations(peer_frames);
BENCHMARK_CAPTURE(level_frame_zolt, wide, wide_setting)
    ->Name("level_frame/zolt/1280x720")
    ->UseManualTime()
    ->Iterations(timed_frames);
BENCHMARK_CAPTURE(level_frame_bare_gl, wide, wide_setting)
    ->Name("level_frame/bare_gl/1280x720")
    ->UseManualTime()
    ->Iterations(peer_frames);
// The whole frame as a player has it, present to present with nothing
// waiting on the GL in between, against the bare forward pass.
BENCHMARK_CAPTURE(level_frame_setting, small, free_small_setting)
    ->Name("level_frame_free/zolt/640x480")
    ->UseManualTime()
    ->Iterations(timed_frames);
BENCHMARK_CAPTURE(level_frame_bare_gl, small, free_small_setting)
    ->Name("level_frame_free/bare_gl/640x480")
    ->UseManualTime()
    ->Iterations(peer_frames);
BENCHMARK_CAPTURE(level_frame_setting, wide, free_wide_setting)
    ->Name("level_frame_free/zolt/1280x720")
    ->UseManualTime()
    ->Iterations(timed_frames);
BENCHMARK_CAPTURE(level_frame_bare_gl, wide, free_wide_setting)
    ->Name("level_frame_free/bare_gl/1280x720")
    ->UseManualTime()
    ->Iterations(peer_frames);
BENCHMARK_CAPTURE(level_frame_setting, full_hd, free_full_hd_setting)
    ->Name("level_frame_free/zolt/1920x1080")
    ->UseManualTime()
    ->Iterations(timed_frames);
BENCHMARK_CAPTURE(level_frame_bare_gl, full_hd, free_full_hd_setting)
    ->Name("level_frame_free/bare_gl/1920x1080")
    ->UseManualTime()
    ->Iterations(peer_frames);
