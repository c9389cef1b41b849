/*
 * Takes a manifest's texture entry from source files to finished resources. build_texture reads
 * each source, compares the size its header gives with the engine's resource pools, decodes it and
 * passes the faces on to build_texture_from_images. That one checks the faces and the entry's
 * settings against each other, builds a mipmap chain for each face, encodes or compresses it, and
 * hands the surfaces to lay_out_texture. Each step returns false with a message in error, and the
 * functions here put the manifest and texture names in front of it.
 */
#include "texture_builder.h"

#include <algorithm>
#include <cstdint>

#include "block_compressor.h"
#include "gltf_image_source.h"
#include "image_reader.h"
#include "libs/io/pack_format.h"
#include "mipmap_builder.h"
#include "texel_encoder.h"
#include "zpack/lib/tool_files.h"

namespace zolt::tools {
namespace {

using renderer::TexelFormat;
using renderer::TextureTarget;

// Texels are four 16-bit channels with alpha last, hence the start at 3 and the step of 4.
// Anything below full alpha counts, even 65534.
bool has_transparent_texel(const SourceImage& image) {
    for (size_t index = 3; index < image.texels.size(); index += 4) {
        if (image.texels[index] != UINT16_MAX) {
            return true;
        }
    }
    return false;
}

std::string describe_size(const SourceImage& image) {
    return std::to_string(image.width) + " x " + std::to_string(image.height);
}

// Whether the levels of a texture of that size fit the resource pools the
// engine loads them into; told from the image's header, before the image
// is decoded and its chain built, which for a large one takes gigabytes.
bool fits_resource_pools(const TextureEntry& texture, const uint8_t* bytes, size_t size, std::string* error) {
    TextureShape shape;
    if (!read_image_size(bytes, size, &shape.width, &shape.height) || shape.width == 0 || shape.height == 0 ||
        shape.width > max_texture_edge || shape.height > max_texture_edge) {
        return true;  // the decoder says what is wrong
    }
    shape.texel_format = texture.texel_format;
    shape.target = texture.target;
    // A level count of 0 in the entry asks for the full chain. build_texture_from_images resolves
    // it the same way, so both work with the same number of levels.
    shape.level_count =
        texture.level_count == 0 ? get_full_level_count(shape.width, shape.height) : texture.level_count;
    shape.streamed_segment_count = texture.streamed_segment_count;
    uint64_t levels[2] = {};
    // Index 0 takes the resident bytes and index 1 the streamed ones, the order in which the loop
    // below picks them. For a cube map the sums cover all six faces, though only one face's header
    // has been read.
    measure_texture_levels(shape, &levels[0], &levels[1]);
    for (const bool is_streamed : {false, true}) {
        const uint32_t flags = get_texture_resource_flags(is_streamed);
        const uint64_t bytes_taken = levels[is_streamed ? 1 : 0];
        // The comparison with UINT32_MAX has to come first: the cast after it would cut a larger
        // sum down to a small number that might seem to fit. What is compared with the pool is the
        // block size for these bytes, not the bare byte count.
        if (bytes_taken > UINT32_MAX || io::get_resource_block_size(flags, static_cast<uint32_t>(bytes_taken)) >
                                            io::get_resource_pool_size(flags)) {
            *error = std::string(is_streamed ? "the streamed" : "the resident") + " mipmap levels of a " +
                     std::to_string(shape.width) + " x " + std::to_string(shape.height) + " image take " +
                     std::to_string(bytes_taken) + " bytes, more than the engine's resource pool of " +
                     std::to_string(io::get_resource_pool_size(flags)) +
                     " bytes holds; stream its top levels (\"streamed\"), keep fewer levels (\"mipmaps\"), "
                     "choose a smaller texel format or a smaller image";
            return false;
        }
    }
    return true;
}

}  // namespace

bool build_texture(const ContentManifest& manifest, const TextureEntry& texture, TextureResources* resources,
                   std::string* error) {
    std::vector<SourceImage> faces(texture.source_paths.size());
    // The faces share one bound on the texels, and so on the memory the build takes.
    uint64_t texels_left = max_texture_texels;
    if (texture.is_gltf_image) {
        std::vector<uint8_t> bytes;
        const std::string& path = texture.source_paths[0];
        // The order matters: the pool check needs the bytes just read and has to pass before
        // decode_image spends memory on the texels. Only the first source path is used for a glTF
        // image, so only faces[0] is filled. An error that already starts with the path does not
        // get it a second time.
        if (!read_gltf_image(path, {texture.gltf_image_name, texture.gltf_image_index}, &bytes, error) ||
            !fits_resource_pools(texture, bytes.data(), bytes.size(), error) ||
            !decode_image(bytes.data(), bytes.size(), max_texture_edge, &faces[0], error, texels_left)) {
            *error = manifest.path + ": " + texture.name + ": " +
                     (error->rfind(path, 0) == 0 ? *error : path + ": image: " + *error);
            return false;
        }
        return build_texture_from_images(manifest, texture, faces, resources, error);
    }
    for (size_t face = 0; face < faces.size(); ++face) {
        const std::string& path = texture.source_paths[face];
        std::vector<uint8_t> bytes;
        // This message gets no path added, unlike the one for a failed check or decode below.
        if (!read_file(path, &bytes, error)) {
            *error = manifest.path + ": " + texture.name + ": " + *error;
            return false;
        }
        if (!fits_resource_pools(texture, bytes.data(), bytes.size(), error) ||
            !decode_image(bytes.data(), bytes.size(), max_texture_edge, &faces[face], error, texels_left)) {
            *error = manifest.path + ": " + texture.name + ": " + path + ": " + *error;
            return false;
        }
        // What one face used is taken off the bound before the next is decoded. The product is
        // made in 64 bits so that it cannot wrap.
        texels_left -= uint64_t{faces[face].width} * faces[face].height;
    }
    return build_texture_from_images(manifest, texture, faces, resources, error);
}

bool build_texture_from_images(const ContentManifest& manifest, const TextureEntry& texture,
                               const std::vector<SourceImage>& faces, TextureResources* resources, std::string* error) {
    const std::string where = manifest.path + ": " + texture.name + ": ";
    // Returns false so that a check can report and leave in one statement; key is the manifest key
    // the message quotes.
    const auto fail = [&](const std::string& key, const std::string& problem) {
        *error = where + "\"" + key + "\": " + problem;
        return false;
    };
    // The loops below index source_paths by face, and first needs at least one face, so both are
    // settled here.
    if (faces.empty() || faces.size() != texture.source_paths.size()) {
        return fail("source", "the texture has " + std::to_string(faces.size()) + " images for " +
                                  std::to_string(texture.source_paths.size()) + " sources");
    }
    const SourceImage& first = faces.front();
    for (size_t face = 0; face < faces.size(); ++face) {
        // Each face must be square and as wide as the first, which makes the heights equal too.
        // The first face is compared with itself, so there only squareness can fail.
        if (texture.target == TextureTarget::cube_map &&
            (faces[face].width != faces[face].height || faces[face].width != first.width)) {
            return fail("source", "the faces of a cube map must be squares of one size, but " +
                                      texture.source_paths[0] + " is " + describe_size(first) + " and " +
                                      texture.source_paths[face] + " " + describe_size(faces[face]));
        }
        // DXT1 as written here has no transparent texels: alpha would be lost.
        if (texture.texel_format == TexelFormat::dxt1 && has_transparent_texel(faces[face])) {
            return fail("format", "dxt1 keeps no alpha, but " + texture.source_paths[face] +
                                      " has transparent texels; dxt3 or dxt5 keep them");
        }
    }
    const uint32_t full_level_count = get_full_level_count(first.width, first.height);
    const uint32_t level_count = texture.level_count == 0 ? full_level_count : texture.level_count;
    if (level_count > full_level_count) {
        return fail("mipmaps", std::to_string(level_count) + " levels, but a " + describe_size(first) + " image has " +
                                   std::to_string(full_level_count));
    }
    // At least one level must stay resident: with 2 streamed segments, 2 levels are refused, while
    // 3 leave level 2 resident. As level_count is not 0 for a decoded image, an entry without
    // streaming passes.
    if (texture.streamed_segment_count >= level_count) {
        return fail("streamed", std::to_string(texture.streamed_segment_count) +
                                    " streamed segments leave none of the " + std::to_string(level_count) +
                                    " mipmap levels resident");
    }
    // One coloured face makes the whole texture count as coloured, so that all faces get their
    // luminance by the same formula.
    const bool is_grey = std::all_of(faces.begin(), faces.end(), [](const SourceImage& face) { return face.is_grey; });
    const renderer::TexelFormatInfo* info = renderer::find_texel_format(static_cast<uint32_t>(texture.texel_format));
    // An unknown format counts as uncompressed here, and encode_texels then refuses it, which ends
    // in the "format" error below.
    const bool is_compressed = info != nullptr && renderer::is_compressed_texel_format(*info);

    // Indexed by level and then by face, as lay_out_texture expects, although the loop below fills
    // it face by face. That way only one face's mipmap chain is held in memory at a time.
    std::vector<std::vector<std::vector<uint8_t>>> surfaces(level_count,
                                                            std::vector<std::vector<uint8_t>>(faces.size()));
    for (size_t face = 0; face < faces.size(); ++face) {
        bool is_encoded = true;
        if (is_compressed) {
            // Blocks of the top level come straight from the image's texels,
            // those below from levels already quantized.
            const std::vector<QuantizedLevel> levels =
                build_lower_quantized_mipmaps(faces[face], level_count, texture.is_colour);
            // levels is indexed by the real level number, so the loop leaves its entry 0 unread
            // and takes level 0 from the face itself. The loop stops at the first level that
            // fails.
            for (uint32_t level = 0; level < level_count && is_encoded; ++level) {
                std::vector<uint8_t>& surface = surfaces[level][face];
                is_encoded = level == 0 ? compress_image_blocks(faces[face], texture.texel_format, &surface)
                                        : compress_blocks(levels[level], texture.texel_format, &surface);
            }
        } else {
            const std::vector<LevelImage> levels = build_mipmaps(faces[face], level_count, texture.is_colour);
            for (uint32_t level = 0; level < level_count && is_encoded; ++level) {
                is_encoded = encode_texels(levels[level], texture.texel_format, is_grey, &surfaces[level][face]);
            }
        }
        if (!is_encoded) {
            return fail("format", "the texel format cannot be written");
        }
    }
    TextureShape shape;
    shape.texel_format = texture.texel_format;
    shape.target = texture.target;
    shape.filter = texture.filter;
    shape.is_wrap_repeat = texture.is_wrap_repeat;
    shape.is_second_axis_flipped = texture.is_second_axis_flipped;
    shape.is_lightmap = texture.is_lightmap;
    shape.width = first.width;
    shape.height = first.height;
    // The resolved count, not the entry's, which may be 0: lay_out_texture compares it with the
    // number of surfaces.
    shape.level_count = level_count;
    shape.streamed_segment_count = texture.streamed_segment_count;
    if (!lay_out_texture(shape, surfaces, resources, error)) {
        *error = where + *error;
        return false;
    }
    return true;
}

// Doubles from 1 until value is reached: 5 goes through 1, 2 and 4 to 8, and 8 stays 8.
uint32_t round_up_to_power_of_two(uint32_t value) {
    uint32_t result = 1;
    while (result < value) {
        result <<= 1;
    }
    return result;
}

}  // namespace zolt::tools
