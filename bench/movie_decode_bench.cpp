// Playing a 640 x 400 movie through the engine (a movie object advanced
// frame by frame by its clock: the packet read from the packet resource,
// libtheora's decode, the packing into texels, the glTexSubImage2D into its
// texture), against libtheora's own decode loop over the same packets with
// a bare glTexSubImage2D of as many bytes a frame. Both sides end each pass
// with glFinish. On Mesa's software renderer, through EGL without a window
// system. (640 x 360 is not a size the engine plays; 640 x 400 is the
// nearest.)
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <stdlib.h>
#include <theora/theoradec.h>

#include <filesystem>
#include <string>
#include <vector>

#include "libs/opengl/opengl_capabilities.h"
#include "libs/opengl/shadowmap_framebuffer.h"
#include "platform/display/egl_test_context.h"
#include "zcontent/lib/movie_builder.h"
#include "zcontent/lib/movie_encoder.h"
#include "zcontent/lib/shader_library_compiler.h"
#include "zolt/core/config/config_support_variables.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/shaders/shader_library_format.h"
#include "zolt/renderer/texture/texture_config.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zolt/video/video_server.h"
#include "zpack/lib/pack_writer.h"

namespace {

using namespace zolt;

constexpr uint32_t bench_movie = 1;
constexpr uint32_t bench_frames = 100;
// The step of the event server's clock from one frame to the next; frame 99 is shown at 99 * 4000
// = 396000.
constexpr uint32_t bench_frame_duration = 4000;

// A GL context, the texture server over a pack with the sample's shader
// library and the movie, and the video server: made for each benchmark and
// gone with it, whatever part of it was made, the pack list as it was.
struct MovieWorld {
    // Declared first and so destroyed last: the GL context is still there while the destructor's
    // body shuts down what was built on it.
    platform::EglTestContext context;
    tools::MovieResources movie;
    std::string folder;
    std::string list_path;
    // Also a marker: it is set just before the resource server registers, and a value other than
    // null tells the destructor to unregister that server and restore the list.
    const char* saved_pack_list = nullptr;
    bool has_framebuffers = false;
    bool ready = false;

    // Builds the world in steps and returns at the first failure with ready still false. The
    // members record how far it got, so the destructor can undo just that much; the benchmarks
    // must check ready before using anything.
    MovieWorld() {
        tools::GeneratedMovie generated;
        generated.frame_count = bench_frames;
        generated.keyframe_interval = 30;
        std::vector<uint8_t> ogv;
        std::vector<uint8_t> library;
        std::string error;
        // Each step needs the one before it: the encoded stream is cut into the movie's resources,
        // and the GL context is made only when all content has been built.
        if (!tools::encode_generated_movie(generated, &ogv, &error) ||
            !tools::build_movie_resources(ogv, "bench.ogv", &movie, &error) ||
            !tools::compile_shader_library_file(std::string(ZOLT_BENCH_CONTENT_SOURCE) + "/shaders/library.json",
                                                &library, &error) ||
            !context.create(64, 64)) {
            return;
        }
        // The resolver must be in place before the entry points are looked up through it.
        opengl::set_entry_point_resolver({&platform::EglTestContext::get_proc_address, nullptr});
        opengl::initialize_entry_points();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array. The
        // folder member is filled only after it succeeds, which keeps the destructor from removing
        // a directory that was not made here.
        char pattern[] = "/tmp/zolt-movie-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        folder = pattern;
        tools::PackDescription pack;
        pack.resources.push_back({renderer::shader_library::shader_library_resource_id, 0, library, true});
        pack.resources.push_back(
            {video::get_video_resource_id(bench_movie), io::make_resource_flags(2, 0, false), movie.video, true});
        pack.resources.push_back({video::get_packet_resource_id(bench_movie), 0, movie.packets, false});
        std::vector<uint8_t> bytes;
        const std::string pack_path = folder + "/movie.pack";
        std::string list_text;
        if (!tools::build_pack(pack, &bytes, &error) ||
            !tools::write_file(pack_path, bytes.data(), bytes.size(), &error) ||
            !tools::format_pack_list({pack_path}, &list_text, &error)) {
            return;
        }
        list_path = folder + "/pack.list";
        if (!tools::write_file(list_path, list_text.data(), list_text.size(), &error)) {
            return;
        }
        saved_pack_list = pack_list;
        // The global keeps a bare pointer into list_path, so that string must not change or go
        // away until the destructor has put the old list back.
        pack_list = list_path.c_str();
        core::resource_server.register_server();
        // Kept apart from the shadow map check that follows: if only that check fails, the
        // destructor still shuts the framebuffers down.
        has_framebuffers = opengl::framebuffer_object_initialize();
        if (!has_framebuffers || !opengl::choose_shadowmap_size()) {
            return;
        }
        // Shadow maps are switched off only while the texture server registers, and the saved
        // value returns at once, so later code sees the setting unchanged.
        const uint32_t saved_shadowmaps = renderer::shadowmaps_enabled;
        renderer::shadowmaps_enabled = 0;
        renderer::texture_server.register_server();
        renderer::shadowmaps_enabled = saved_shadowmaps;
        core::event_server.register_server();
        video::video_server.register_server();
        // There is no return between the registrations of the texture, event and video servers, so
        // this one flag stands for all three.
        ready = true;
    }

    // Takes things down in the reverse order of their making: the video, event and texture
    // servers, then the resource server, then the framebuffers, and last the files on disk.
    ~MovieWorld() {
        if (ready) {
            video::video_server.unregister_server();
            core::event_server.unregister_server();
            renderer::texture_server.unregister_server();
        }
        if (saved_pack_list != nullptr) {
            core::resource_server.unregister_server();
            pack_list = saved_pack_list;
        }
        if (has_framebuffers) {
            opengl::framebuffer_object_shutdown();
        }
        if (!folder.empty()) {
            // With an error code given, a failed removal is reported there instead of being thrown
            // out of the destructor.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
};

// Plays the whole movie once per iteration. The movie object is created once, outside the timing,
// and destroyed by hand before the world and its video server go.
void movie_decode_upload_zolt(benchmark::State& state) {
    const MovieWorld world;
    if (!world.ready) {
        state.SkipWithError("no EGL context, shader library or pack");
        return;
    }
    auto* const movie = static_cast<video::Video*>(video::video_server.create_object_internal(
        video::make_video_descriptor(bench_movie, 100, video::video_flag::packets_in_memory)));
    renderer::texture_server.update_textures();
    core::Property playing;
    playing.set_u32(video::video_property::playing, 1);
    for (auto _ : state) {
        // Sets the clock back before playing is set again, so that each pass starts from time zero
        // and not from the end of the last pass.
        core::event_server.set_clock_time(0, 0);
        movie->set_property(video::video_property::playing, playing);
        for (uint32_t frame = 0; frame < bench_frames; ++frame) {
            // The clock moves by exactly one frame duration before each update, so each update has
            // one new frame to show.
            core::event_server.set_clock_time(0, frame * bench_frame_duration);
            video::video_server.update_videos();
        }
        // Waits for GL to complete the uploads, so that their cost falls inside the measured pass.
        opengl::gl.glFinish();
        // A pass that ended short of frame 99 would have decoded less than the other benchmark
        // does, and its time would mean nothing.
        if (movie->get_decoded_frame() != static_cast<int32_t>(bench_frames - 1)) {
            state.SkipWithError("the movie did not reach its last frame");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * bench_frames);
    video::video_server.destroy_object_internal(movie);
}

void movie_decode_upload_libtheora(benchmark::State& state) {
    const MovieWorld world;
    if (!world.ready) {
        state.SkipWithError("no EGL context, shader library or pack");
        return;
    }
    const std::vector<uint8_t>& packets = world.movie.packets;
    video::VideoHeader header;
    video::read_video_header(world.movie.video.data(), static_cast<uint32_t>(world.movie.video.size()), header);
    // Turns a stored packet into the form libtheora takes. Each one is a fixed-size record with
    // the payload behind it, and size covers both. The payload is not copied: the result points
    // into the movie's packets, which the world keeps alive. The cast is there because ogg_packet
    // has no const pointer.
    const auto make_packet = [&](uint32_t offset, uint32_t size) {
        video::PacketRecord record;
        video::read_packet_record(&packets[offset], size, record);
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(&packets[offset + video::packet_record_size]);
        packet.bytes = record.bytes;
        packet.b_o_s = record.begin_of_stream;
        packet.granulepos = record.granule_position;
        packet.packetno = record.packet_number;
        return packet;
    };
    // Four bytes a texel, 640 * 400 * 4 = 1024000 bytes in all. The buffer stays zero: the decoded
    // planes are not packed into it, so this side pays for the decode and the upload but not for
    // the conversion.
    std::vector<uint8_t> texels(size_t{header.width} * header.height * 4);
    GLuint name = 0;
    const opengl::OpenGLEntryPoints& gl = opengl::gl;
    gl.glGenTextures(1, &name);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    // With a null pointer this only allocates the texture's storage, so the loop below replaces
    // texels and never allocates.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(header.width), static_cast<GLsizei>(header.height),
                    0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    for (auto _ : state) {
        th_info info;
        th_info_init(&info);
        th_comment comment;
        th_comment_init(&comment);
        th_setup_info* setup = nullptr;
        uint32_t offset = header.header_offset;
        // The headers lie one after another in the packets, and libtheora must get them in stream
        // order; setup has to be null at the start and is filled in on the way. Without them no
        // decoder can be made.
        for (const uint32_t size : header.header_sizes) {
            ogg_packet packet = make_packet(offset, size);
            th_decode_headerin(&info, &comment, &setup, &packet);
            offset += size;
        }
        th_dec_ctx* const decoder = th_decode_alloc(&info, setup);
        for (uint32_t frame = 0; frame < header.frame_count; ++frame) {
            const video::FrameIndexEntry entry = video::read_frame_index_entry(world.movie.video.data(), frame);
            ogg_packet packet = make_packet(entry.offset, entry.size);
            th_decode_packetin(decoder, &packet, nullptr);
            th_ycbcr_buffer planes;
            // The planes point into the decoder's own buffers; no picture is copied out.
            th_decode_ycbcr_out(decoder, planes);
            benchmark::DoNotOptimize(planes[0].data);
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(header.width),
                               static_cast<GLsizei>(header.height), GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
        gl.glFinish();
        // Each pass makes its own decoder, setup, comment and info, so all four are released in
        // each pass.
        th_decode_free(decoder);
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
    }
    state.SetItemsProcessed(state.iterations() * header.frame_count);
    // The texture must go while the context still exists; the world takes that down when the
    // function returns.
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glDeleteTextures(1, &name);
}

}  // namespace

BENCHMARK(movie_decode_upload_zolt)->Name("movie_decode_upload_640x400/zolt")->Unit(benchmark::kMillisecond);
BENCHMARK(movie_decode_upload_libtheora)
    ->Name("movie_decode_upload_640x400/libtheora_tex_sub_image")
    ->Unit(benchmark::kMillisecond);
