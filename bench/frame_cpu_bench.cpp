// What a frame costs the engine's own code for each visual it draws: 10,
// 100 or 1000 textured boxes (as the sample's crates) in one room, drawn
// through the whole render path (the server passes, the view's sector walk
// and culling, placement, the render layers, the batcher and each
// request's draw setup) into a GL call recorder that skips the driver, so
// only the CPU the engine spends is timed. The peer is a bare loop issuing
// the same GL calls into the same recorder: the view's target, clear and
// matrices and the pass's program, texture, tests and streams once, then
// for every box its object transform as the three texture coordinate sets
// the object shader reads, and its draw.
//
// frame_cpu_with_driver times the same two frames with the recorder calling
// the driver (llvmpipe) and each frame finished: the main thread's CPU time,
// what a player's frame costs that thread. The bare loop then draws with the
// program, texture, streams and indices the engine's own frame used.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/geometry/quaternion.h"
#include "support/gl_context.h"
#include "zolt/renderer/backend/stream_fibres.h"
#include "zolt/renderer/visuals/visual_world.h"

namespace {

using namespace zolt;
using namespace zolt::renderer;
using opengl::gl;

constexpr uint32_t textured_object_entry = 24;
constexpr uint32_t crate_mesh = 2;
constexpr uint32_t crate_texture_id = 0x20007200;
constexpr uint32_t texels = 4;
constexpr float half_edge = 0.5f;

test_support::TextureFixture make_crate_texture() {
    test_support::TextureFixture fixture;
    fixture.id = crate_texture_id;
    fixture.format = make_texture_format(TexelFormat::rgba8, TextureTarget::texture_2d, 1, TextureFilter::nearest, 0);
    fixture.width = fixture.height = texels;
    fixture.surfaces = test_support::make_surfaces(fixture.format, texels, texels, 1,
                                                   [](uint32_t, uint32_t, uint32_t x, uint32_t y, uint8_t* element) {
                                                       element[0] = 40;
                                                       element[1] = static_cast<uint8_t>(60 + 40 * y);
                                                       element[2] = static_cast<uint8_t>(90 + 40 * x);
                                                       element[3] = 255;
                                                   });
    return fixture;
}

MeshBuild make_crate() {
    return test_support::make_white_vertex_cube_build(half_edge, textured_object_entry, {crate_texture_id});
}

// A grid of small boxes in front of a camera in room 0 looking along +Y,
// every one of them in view.
geometry::Vector3 crate_position(uint32_t index) {
    const uint32_t column = index % 10;
    const uint32_t row = index / 10 % 10;
    const uint32_t layer = index / 100;
    return {3.6f + 0.3f * static_cast<float>(column), 4.0f + 0.5f * static_cast<float>(layer),
            0.6f + 0.3f * static_cast<float>(row)};
}

geometry::Quaternion crate_rotation(uint32_t index) {
    const float half_angle = 0.05f * static_cast<float>(index % 13);
    return geometry::normalize({0, 0, std::sin(half_angle), std::cos(half_angle)});
}

class CrateRoom : public test_support::VisualWorld {
public:
    // False, with the reason, when there is no GL or the world failed.
    bool open(std::string* failure) {
        use_sample_shader_library_ = true;
        test_support::add_mesh(extra_resources_, crate_mesh, test_support::lay_out_mesh(make_crate()));
        const test_support::TextureResources texture = test_support::lay_out(make_crate_texture());
        extra_resources_.push_back(test::make_resource(crate_texture_id, texture.header));
        extra_resources_.push_back(test::make_resource(get_resident_levels_id(crate_texture_id), texture.resident, 4));
        SetUp();
        opened_ = true;
        if (IsSkipped() || HasFailure()) {
            *failure = "no GL world";
            return false;
        }
        make_camera_view();
        return true;
    }

    // Makes or destroys boxes until there are count, and settles the frame.
    bool set_crate_count(uint32_t count, std::string* failure) {
        while (crates_.size() < count) {
            const auto index = static_cast<uint32_t>(crates_.size());
            Visual* const visual = visual_server.create_visual(crate_mesh);
            core::Placement* const placement = make_placement(crate_position(index));
            placement->set_local_rotation(crate_rotation(index));
            core::Property value;
            value.set_u32(0x1000000, placement->get_handle());
            visual->set_property(visual_property::placement, value);
            set_float(visual, visual_property::uniform_scale, 0.2f);
            crates_.push_back({visual, placement});
        }
        while (crates_.size() > count) {
            visual_server.destroy_object_internal(crates_.back().visual);
            core::placement_server.destroy_object_internal(crates_.back().placement);
            crates_.pop_back();
        }
        // The first frame uploads the texture the material binds.
        run_server_passes();
        run_frame(nullptr);
        frame();
        visual_server.release_dead_objects(true);
        core::placement_server.release_dead_objects(true);
        frame();
        if (HasFailure()) {
            *failure = "the frame failed";
            return false;
        }
        return true;
    }

    void close() {
        if (opened_) {
            TearDown();
            opened_ = false;
        }
    }

    // The frame as the engine runs it: the server passes, then the views.
    void frame() {
        run_server_passes();
        draw_view();
    }

    void TestBody() override {}

private:
    void make_camera_view() {
        Camera* const camera = camera_server.create_camera();
        core::Property value;
        value.set_float(0x5000000, 0.25f);
        camera->set_property(camera_property::horizontal_field_of_view, value);
        value.set_float(0x5000000, 0);
        camera->set_property(camera_property::vertical_field_of_view, value);
        const float position[] = {5, 1, 2};
        value.set_floats(0x3000000, position, 3);
        camera->set_property(camera_property::position, value);
        viewport_ = static_cast<Viewport*>(viewport_server.create_object_internal(0));
        value.set_u32(0x10000FB, camera->get_handle());
        viewport_->set_property(0x10000FB, value);
        // The layers a lit, textured visual needs; no glow over it.
        value.set_u32(0x30000FE, 0x0F3FF);
        viewport_->set_property(0x30000FE, value);
    }

    struct Crate {
        Visual* visual;
        core::Placement* placement;
    };
    std::vector<Crate> crates_;
    bool opened_ = false;
};

// A world for each run, closed with it: the engine's servers are single,
// and the benchmarks after this one find them as they were.
struct RoomCloser {
    void operator()(CrateRoom* room) const {
        room->close();
        delete room;
    }
};
using OpenRoom = std::unique_ptr<CrateRoom, RoomCloser>;

OpenRoom open_room(benchmark::State& state, uint32_t count) {
    std::string failure = "no GL world";
    OpenRoom room(new CrateRoom);
    if (!room->open(&failure) || !room->set_crate_count(count, &failure)) {
        state.SkipWithError(failure.c_str());
        return nullptr;
    }
    return room;
}

double read_thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Runs the timed frames. With the driver called, each frame is finished and
// its time is the main thread's CPU time.
template <typename Frame>
void time_frames(benchmark::State& state, test::GlCallRecorder::Driver driver, Frame&& frame) {
    const bool driven = driver == test::GlCallRecorder::Driver::called;
    for (auto _ : state) {
        const double start = driven ? read_thread_cpu_seconds() : 0;
        frame();
        if (driven) {
            gl.glFinish();
            state.SetIterationTime(read_thread_cpu_seconds() - start);
        }
    }
    // A refused call would make the frame cheaper than the one it stands for.
    if (driven && gl.glGetError() != GL_NO_ERROR) {
        state.SkipWithError("the frame made a GL error");
    }
}

void run_zolt_frames(benchmark::State& state, test::GlCallRecorder::Driver driver) {
    const auto count = static_cast<uint32_t>(state.range(0));
    const OpenRoom room = open_room(state, count);
    if (room == nullptr) {
        return;
    }
    size_t calls = 0;
    {
        test::GlCallRecorder recorder(driver);
        time_frames(state, driver, [&] {
            recorder.clear();
            room->frame();
        });
        calls = recorder.names().size();
        // The calls of the last frame by name, for seeing what the engine issues.
        if (std::getenv("ZOLT_BENCH_FRAME_CALLS") != nullptr) {
            std::map<std::string, uint32_t> counts;
            for (const char* const name : recorder.names()) {
                ++counts[name];
            }
            for (const auto& [name, number] : counts) {
                std::printf("%8u %s\n", number, name.c_str());
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.counters["gl_calls_per_visual"] = static_cast<double>(calls) / count;
}

void frame_cpu_zolt(benchmark::State& state) {
    run_zolt_frames(state, test::GlCallRecorder::Driver::skipped);
}

void frame_cpu_with_driver_zolt(benchmark::State& state) {
    run_zolt_frames(state, test::GlCallRecorder::Driver::called);
}

// What the engine's frame drew with: its program, texture, streams and
// indices, noted by wrapping those entry points for one frame.
struct EngineDraw {
    struct Stream {
        GLint size = 0;
        GLenum type = 0;
        GLsizei stride = 0;
        const void* pointer = nullptr;
    };
    GLuint program = 0;
    GLuint texture = 0;
    Stream vertices, coordinates, colours;
    GLsizei index_count = 0;
    GLenum index_type = 0;
    const void* indices = nullptr;
};

EngineDraw noted_draw;

void GLAPIENTRY note_use_program(GLuint program) {
    noted_draw.program = program != 0 ? program : noted_draw.program;
}
void GLAPIENTRY note_bind_texture(GLenum target, GLuint texture) {
    if (target == GL_TEXTURE_2D && texture != 0) {
        noted_draw.texture = texture;
    }
}
void GLAPIENTRY note_vertex_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    noted_draw.vertices = {size, type, stride, pointer};
}
void GLAPIENTRY note_coordinate_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    noted_draw.coordinates = {size, type, stride, pointer};
}
void GLAPIENTRY note_colour_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    noted_draw.colours = {size, type, stride, pointer};
}
void GLAPIENTRY note_draw(GLenum, GLsizei count, GLenum type, const void* indices) {
    noted_draw.index_count = count;
    noted_draw.index_type = type;
    noted_draw.indices = indices;
}

EngineDraw note_engine_draw(CrateRoom& room) {
    noted_draw = {};
    test::GlCallRecorder recorder(test::GlCallRecorder::Driver::skipped);
    test::ScopedValue program(gl.glUseProgram, &note_use_program);
    test::ScopedValue texture(gl.glBindTexture, &note_bind_texture);
    test::ScopedValue vertices(gl.glVertexPointer, &note_vertex_pointer);
    test::ScopedValue coordinates(gl.glTexCoordPointer, &note_coordinate_pointer);
    test::ScopedValue colours(gl.glColorPointer, &note_colour_pointer);
    test::ScopedValue draw(gl.glDrawElements, &note_draw);
    room.frame();
    return noted_draw;
}

// What the loop keeps of each box: where it stands and what it draws.
struct BareCrate {
    geometry::Vector3 position;
    geometry::Quaternion rotation;
    float scale = 0.2f;
};

void run_bare_loop(benchmark::State& state, test::GlCallRecorder::Driver driver) {
    const auto count = static_cast<uint32_t>(state.range(0));
    const OpenRoom room = open_room(state, count);
    if (room == nullptr) {
        return;
    }
    const EngineDraw draw = note_engine_draw(*room);
    std::vector<BareCrate> crates(count);
    for (uint32_t index = 0; index < count; ++index) {
        crates[index].position = crate_position(index);
        crates[index].rotation = crate_rotation(index);
    }
    const GLfloat projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -0.2f, 0};
    const GLfloat view[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, -5, -2, 1, 1};
    size_t calls = 0;
    {
        test::GlCallRecorder recorder(driver);
        time_frames(state, driver, [&] {
            recorder.clear();
            // The view: its target, its clear and its matrices.
            gl.glViewport(0, 0, 64, 64);
            gl.glClearColor(0, 0, 0, 1);
            gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            gl.glMatrixMode(GL_PROJECTION);
            gl.glLoadMatrixf(projection);
            gl.glMatrixMode(GL_MODELVIEW);
            gl.glLoadMatrixf(view);
            // The pass: its program, texture, tests and vertex streams, the
            // same for every box.
            gl.glUseProgram(draw.program);
            gl.glActiveTexture(GL_TEXTURE0);
            gl.glBindTexture(GL_TEXTURE_2D, draw.texture);
            gl.glEnable(GL_CULL_FACE);
            gl.glCullFace(GL_BACK);
            gl.glEnable(GL_DEPTH_TEST);
            gl.glDepthFunc(GL_LEQUAL);
            gl.glDepthMask(GL_TRUE);
            gl.glDisable(GL_BLEND);
            gl.glDisable(GL_STENCIL_TEST);
            gl.glEnableClientState(GL_VERTEX_ARRAY);
            gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            gl.glEnableClientState(GL_COLOR_ARRAY);
            gl.glVertexPointer(draw.vertices.size, draw.vertices.type, draw.vertices.stride, draw.vertices.pointer);
            gl.glClientActiveTexture(GL_TEXTURE0);
            gl.glTexCoordPointer(draw.coordinates.size, draw.coordinates.type, draw.coordinates.stride,
                                 draw.coordinates.pointer);
            gl.glColorPointer(draw.colours.size, draw.colours.type, draw.colours.stride, draw.colours.pointer);
            for (const BareCrate& crate : crates) {
                // The rotation's rows, scaled, with the position after each.
                const geometry::Quaternion& q = crate.rotation;
                const float s = crate.scale;
                const float rows[3][4] = {{s * (1 - 2 * (q.y * q.y + q.z * q.z)), s * 2 * (q.x * q.y - q.w * q.z),
                                           s * 2 * (q.x * q.z + q.w * q.y), crate.position.x},
                                          {s * 2 * (q.x * q.y + q.w * q.z), s * (1 - 2 * (q.x * q.x + q.z * q.z)),
                                           s * 2 * (q.y * q.z - q.w * q.x), crate.position.y},
                                          {s * 2 * (q.x * q.z - q.w * q.y), s * 2 * (q.y * q.z + q.w * q.x),
                                           s * (1 - 2 * (q.x * q.x + q.y * q.y)), crate.position.z}};
                for (GLenum set = 0; set < 3; ++set) {
                    gl.glMultiTexCoord4fv(GL_TEXTURE5 + set, rows[set]);
                }
                gl.glDrawElements(GL_TRIANGLES, draw.index_count, draw.index_type, draw.indices);
            }
            gl.glDisableClientState(GL_COLOR_ARRAY);
            gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            gl.glDisableClientState(GL_VERTEX_ARRAY);
            gl.glUseProgram(0);
        });
        calls = recorder.names().size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.counters["gl_calls_per_visual"] = static_cast<double>(calls) / count;
}

void frame_cpu_bare_loop(benchmark::State& state) {
    run_bare_loop(state, test::GlCallRecorder::Driver::skipped);
}

void frame_cpu_with_driver_bare_loop(benchmark::State& state) {
    run_bare_loop(state, test::GlCallRecorder::Driver::called);
}

}  // namespace

BENCHMARK(frame_cpu_zolt)->Name("frame_cpu/zolt")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(frame_cpu_bare_loop)->Name("frame_cpu/bare_loop")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(frame_cpu_with_driver_zolt)
    ->Name("frame_cpu_with_driver/zolt")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime();
BENCHMARK(frame_cpu_with_driver_bare_loop)
    ->Name("frame_cpu_with_driver/bare_loop")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime();
