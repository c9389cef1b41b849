/*
 * Lays a texture's encoded surfaces out as a header, a resident and a streamed resource, and works
 * out beforehand how large the last two will be. The top levels, as many as there are streamed
 * segments, go to the streamed resource and the rest to the resident one. measure_texture_levels
 * and lay_out_texture split and pad the levels alike, so a change to one needs the same change in
 * the other. The finished header is read back through the renderer's own checks before the result
 * is accepted.
 */
#include "texture_layout.h"

#include <cstdint>
#include <cstring>

#include "libs/io/pack_format.h"

namespace zolt::tools {

using renderer::TextureLayout;
using renderer::TextureResourceFault;

namespace {

// Texture records are read as 32-bit words.
constexpr uint32_t texture_alignment_exponent = 2;

}  // namespace

// The alignment exponent of 2 stands for 4 bytes. Streamed levels are given the deferred pool
// type, so their size is held against a different pool than that of the resident ones.
uint32_t get_texture_resource_flags(bool is_streamed_levels) {
    return io::make_resource_flags(texture_alignment_exponent, is_streamed_levels ? io::pool_type_deferred : 0, false);
}

// Sums in 64 bits, so a caller can see a total beyond 32 bits instead of a wrapped one. For an
// unknown format both sums stay 0.
void measure_texture_levels(const TextureShape& shape, uint64_t* resident, uint64_t* streamed) {
    *resident = 0;
    *streamed = 0;
    const renderer::TexelFormatInfo* const info =
        renderer::find_texel_format(static_cast<uint32_t>(shape.texel_format));
    if (info == nullptr) {
        return;
    }
    const uint32_t faces = shape.target == renderer::TextureTarget::cube_map ? 6 : 1;
    for (uint32_t level = 0; level < shape.level_count; ++level) {
        const uint64_t surface = renderer::get_surface_size(*info, renderer::get_level_dimension(shape.width, level),
                                                            renderer::get_level_dimension(shape.height, level), 1);
        // Each face is padded on its own, so rounding comes before the multiplication: six
        // surfaces of 3 bytes take 24 bytes, not 18 rounded up to 20.
        const uint64_t size = (surface + 3) / 4 * 4 * faces;
        *(level < shape.streamed_segment_count ? streamed : resident) += size;
    }
}

uint32_t make_shape_format(const TextureShape& shape) {
    const uint32_t wrap_bits = (shape.is_wrap_repeat ? renderer::texture_format_wrap_repeat : 0u) |
                               (shape.is_second_axis_flipped ? renderer::texture_format_second_axis_flipped : 0u);
    return renderer::make_texture_format(shape.texel_format, shape.target, shape.level_count, shape.filter, wrap_bits,
                                         shape.is_lightmap);
}

bool lay_out_texture(const TextureShape& shape, const std::vector<std::vector<std::vector<uint8_t>>>& surfaces,
                     TextureResources* resources, std::string* error) {
    *resources = {};
    if (surfaces.size() != shape.level_count) {
        *error =
            "the texture has " + std::to_string(surfaces.size()) + " levels, not " + std::to_string(shape.level_count);
        return false;
    }
    // The header stores the edges in 16 bits, so larger ones must be refused before the casts
    // below cut them.
    if (shape.width == 0 || shape.height == 0 || shape.width > UINT16_MAX || shape.height > UINT16_MAX) {
        *error = "the texture is " + std::to_string(shape.width) + " x " + std::to_string(shape.height) +
                 " texels; its edges must be 1 to " + std::to_string(UINT16_MAX);
        return false;
    }
    std::vector<uint32_t> level_sizes;
    renderer::TextureHeader header{};
    header.format = make_shape_format(shape);
    header.width = static_cast<uint16_t>(shape.width);
    header.height = static_cast<uint16_t>(shape.height);
    header.depth = 1;
    for (uint32_t level = 0; level < shape.level_count; ++level) {
        std::vector<uint8_t>& resource =
            level < shape.streamed_segment_count ? resources->streamed : resources->resident;
        // Both resources grow separately, so a level's size is the growth of the one it lands in.
        const size_t level_start = resource.size();
        for (const std::vector<uint8_t>& surface : surfaces[level]) {
            resource.insert(resource.end(), surface.begin(), surface.end());
            // Zero bytes bring every surface, the last one too, to a multiple of 4; level_size
            // below includes them.
            resource.resize(renderer::round_up_to_4(resource.size()), 0);
        }
        const auto level_size = static_cast<uint32_t>(resource.size() - level_start);
        level_sizes.push_back(level_size);
        // The header is zeroed at the start, so a texture with one streamed level leaves
        // second_segment_size at 0, and one with none leaves both at 0.
        if (level == 0 && shape.streamed_segment_count >= 1) {
            header.first_segment_size = level_size;
        } else if (level == 1 && shape.streamed_segment_count == 2) {
            header.second_segment_size = level_size;
        }
    }
    resources->header.resize(renderer::texture_header_size);
    std::memcpy(resources->header.data(), &header, renderer::texture_header_size);

    // What the engine would refuse is never written.
    TextureLayout layout;
    // Fills layout from the header bytes, so the checks that follow use it only once this one has
    // returned ok.
    TextureResourceFault fault = renderer::check_texture_header(
        resources->header.data(), static_cast<uint32_t>(resources->header.size()), &layout);
    if (fault == TextureResourceFault::ok) {
        fault = renderer::check_resident_size(layout, static_cast<uint32_t>(resources->resident.size()));
    }
    if (fault == TextureResourceFault::ok && layout.streamed_size != resources->streamed.size()) {
        fault = TextureResourceFault::segment_size_mismatch;
    }
    if (fault != TextureResourceFault::ok) {
        *error =
            std::string("the texture's resources are malformed: ") + renderer::describe_texture_resource_fault(fault);
        return false;
    }
    // Matching totals do not prove the split: two resident levels of 16 and 64 bytes add up to the
    // same as 64 and 16. Hence each level is compared by itself, along with its number of faces.
    for (uint32_t level = 0; level < shape.level_count; ++level) {
        if (surfaces[level].size() != layout.face_count || level_sizes[level] != layout.level_sizes[level]) {
            *error = "level " + std::to_string(level) + " holds " + std::to_string(surfaces[level].size()) +
                     " surfaces of " + std::to_string(level_sizes[level]) + " bytes, not " +
                     std::to_string(layout.face_count) + " of " + std::to_string(layout.level_sizes[level]);
            return false;
        }
    }
    return true;
}

}  // namespace zolt::tools
