// Uploading a full mipmap chain through the texture object's upload path
// (levels read from the resident resource, filtering, wrapping, the byte
// counter), against bare glTexImage2D / glCompressedTexImage2D calls on the
// same bytes. Both sides finish the upload with glFinish. On Mesa's
// software renderer, through EGL without a window system.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <stdlib.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "libs/io/pack_format.h"
#include "libs/opengl/opengl_capabilities.h"
#include "platform/display/egl_test_context.h"
#include "zolt/core/config/config_support_variables.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/texture/texture_resource_format.h"
#include "zolt/renderer/texture/texture_server.h"
#include "zpack/lib/pack_writer.h"

namespace {

using namespace zolt;
using renderer::TexelFormat;
using renderer::TextureTarget;

constexpr uint32_t rgba8_id = 0x20100000;
constexpr uint32_t dxt5_id = 0x20100100;

// One square texture: size is the edge of level 0 in texels, and levels holds the bytes of each
// mipmap from the largest down to 1 by 1.
struct ChainTexture {
    uint32_t id;
    uint32_t format;
    uint32_t size;
    std::vector<std::vector<uint8_t>> levels;
};

// Fills a complete chain with random bytes. bit_width gives the level count, so 1024 has 11 levels
// and 2048 has 12. The fixed seed repeats the same bytes in every run. The texel format has to be
// one that find_texel_format knows, since its result is dereferenced.
ChainTexture make_chain(uint32_t id, TexelFormat texel, uint32_t size, uint32_t seed) {
    const uint32_t level_count = static_cast<uint32_t>(std::bit_width(size));
    ChainTexture chain{id,
                       renderer::make_texture_format(texel, TextureTarget::texture_2d, level_count,
                                                     renderer::TextureFilter::trilinear),
                       size,
                       {}};
    const renderer::TexelFormatInfo& info = *renderer::find_texel_format(static_cast<uint32_t>(texel));
    std::mt19937 random(seed);
    for (uint32_t level = 0; level < level_count; ++level) {
        const uint32_t edge = renderer::get_level_dimension(size, level);
        // Keeps each level at a multiple of four bytes, so that levels stored one after another
        // stay aligned. Both formats used here already meet this: the last level is 4 bytes in
        // rgba8 and one 16-byte block in DXT5.
        std::vector<uint8_t> bytes(renderer::round_up_to_4(renderer::get_surface_size(info, edge, edge, 1)));
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        chain.levels.push_back(std::move(bytes));
    }
    return chain;
}

// A GL context, and a pack of both chains opened by the resource server,
// made for each benchmark and gone with it, the pack list as it was.
struct UploadWorld {
    // Declared first and so destroyed last, after the destructor body has run and the other
    // members are gone.
    platform::EglTestContext context;
    // Both chains are built before the constructor body runs, so they are filled even when the
    // context cannot be created.
    ChainTexture rgba8 = make_chain(rgba8_id, TexelFormat::rgba8, 1024, 1);
    ChainTexture dxt5 = make_chain(dxt5_id, TexelFormat::dxt5, 2048, 2);
    std::string folder;
    std::string list_path;
    const char* saved_pack_list = nullptr;
    // Set only at the end of the constructor. It tells callers that the world is usable, and the
    // destructor that there is a server to unregister and a pack list to restore.
    bool ready = false;

    UploadWorld() {
        if (!context.create(4, 4)) {
            return;
        }
        // The resolver has to be in place before the entry points are loaded, and both steps come
        // before the first call through opengl::gl.
        opengl::set_entry_point_resolver({&platform::EglTestContext::get_proc_address, nullptr});
        opengl::initialize_entry_points();
        // The levels have no padding between rows, so GL must not assume any.
        opengl::gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        char pattern[] = "/tmp/zolt-texture-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        // Assigned only once mkdtemp has succeeded, so a folder name that is not empty means there
        // is something to delete.
        folder = pattern;
        tools::PackDescription pack;
        for (const ChainTexture* chain : {&rgba8, &dxt5}) {
            renderer::TextureHeader header{
                chain->format, static_cast<uint16_t>(chain->size), static_cast<uint16_t>(chain->size), 1, 0, 0, 0};
            // The header is stored as its raw bytes in memory, so the resource has the layout of
            // the struct itself.
            std::vector<uint8_t> header_bytes(sizeof header);
            std::memcpy(header_bytes.data(), &header, sizeof header);
            // Joins the levels into one resource, largest first, with no table of offsets; a
            // level's position follows from the sizes of those before it.
            std::vector<uint8_t> resident;
            for (const auto& level : chain->levels) {
                resident.insert(resident.end(), level.begin(), level.end());
            }
            pack.resources.push_back({chain->id, 0, header_bytes, false});
            pack.resources.push_back(
                {renderer::get_resident_levels_id(chain->id), io::make_resource_flags(4, 0, false), resident, false});
        }
        std::vector<uint8_t> bytes;
        std::string error;
        const std::string pack_path = folder + "/textures.pack";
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
        // Saved just before it is replaced, after the last step that can fail, so an early return
        // leaves the global untouched.
        saved_pack_list = pack_list;
        pack_list = list_path.c_str();
        core::resource_server.register_server();
        ready = true;
    }

    // Cleans up as much as was set up. The overload of remove_all with an error code is used so
    // that a failed deletion does not throw out of the destructor.
    ~UploadWorld() {
        if (ready) {
            core::resource_server.unregister_server();
            pack_list = saved_pack_list;
        }
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
};

// Times clone on a single texture object. Each call yields a new GL name that this loop owns and
// deletes, so textures do not pile up over the iterations.
void upload_chain_zolt(benchmark::State& state, uint32_t id) {
    const UploadWorld world;
    if (!world.ready) {
        state.SkipWithError("no EGL context or pack");
        return;
    }
    renderer::TextureObject* const texture = renderer::texture_server.create_texture(id);
    for (auto _ : state) {
        GLuint name = texture->clone();
        // GL may return before the work is done; waiting here brings the whole upload into the
        // timing.
        opengl::gl.glFinish();
        if (name == 0) {
            state.SkipWithError("the upload failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        opengl::gl.glDeleteTextures(1, &name);
    }
    // Both calls come before world goes out of scope, while the GL context and the resource server
    // still exist.
    renderer::texture_server.release_texture(texture);
    renderer::texture_server.destroy_queued_textures();
}

// Uploads the same bytes straight from memory, without reading the pack. It still builds the whole
// world, because that supplies the context and the entry points.
void upload_chain_bare(benchmark::State& state, bool is_compressed) {
    const UploadWorld world;
    const ChainTexture& chain = is_compressed ? world.dxt5 : world.rgba8;
    if (!world.ready) {
        state.SkipWithError("no EGL context or pack");
        return;
    }
    const opengl::OpenGLEntryPoints& gl = opengl::gl;
    for (auto _ : state) {
        GLuint name = 0;
        gl.glGenTextures(1, &name);
        gl.glBindTexture(GL_TEXTURE_2D, name);
        for (uint32_t level = 0; level < chain.levels.size(); ++level) {
            const auto edge = static_cast<GLsizei>(renderer::get_level_dimension(chain.size, level));
            if (is_compressed) {
                // DXT5 stores 16 bytes per block of 4 by 4 texels, with partial blocks rounded up.
                // An edge of 2048 gives 512 * 512 * 16 = 4194304 bytes, and edges of 4, 2 and 1
                // each give 16. GL rejects a size that does not match.
                const auto size = static_cast<GLsizei>(((edge + 3) / 4) * ((edge + 3) / 4) * 16);
                gl.glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
                                          edge, edge, 0, size, chain.levels[level].data());
            } else {
                // GL_BGRA describes the byte order of the source, while GL_RGBA8 is the format GL
                // keeps.
                gl.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8, edge, edge, 0, GL_BGRA,
                                GL_UNSIGNED_BYTE, chain.levels[level].data());
            }
        }
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glFinish();
        // Deletion is inside the timed loop here as it is in upload_chain_zolt, so both sides pay
        // for it.
        gl.glDeleteTextures(1, &name);
    }
}

// The two texture sizes make the work comparable: level 0 is 1024 * 1024 * 4 bytes here and 2048 *
// 2048 at one byte per texel for DXT5, 4 MiB in both cases.
void texture_upload_rgba8_1024_zolt(benchmark::State& state) {
    upload_chain_zolt(state, rgba8_id);
}
void texture_upload_rgba8_1024_bare(benchmark::State& state) {
    upload_chain_bare(state, false);
}
void texture_upload_dxt5_2048_zolt(benchmark::State& state) {
    upload_chain_zolt(state, dxt5_id);
}
void texture_upload_dxt5_2048_bare(benchmark::State& state) {
    upload_chain_bare(state, true);
}

}  // namespace

BENCHMARK(texture_upload_rgba8_1024_zolt)->Name("texture_upload_rgba8_1024/zolt")->Unit(benchmark::kMillisecond);
BENCHMARK(texture_upload_rgba8_1024_bare)
    ->Name("texture_upload_rgba8_1024/gl_tex_image")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(texture_upload_dxt5_2048_zolt)->Name("texture_upload_dxt5_2048/zolt")->Unit(benchmark::kMillisecond);
BENCHMARK(texture_upload_dxt5_2048_bare)
    ->Name("texture_upload_dxt5_2048/gl_compressed_tex_image")
    ->Unit(benchmark::kMillisecond);
