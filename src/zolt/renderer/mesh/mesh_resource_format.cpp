/*
 * Decodes a binary mesh resource and its stream descriptions, refuses data whose offsets, counts
 * or indices do not fit, and writes the same format from a MeshBuild. The readers test nothing
 * themselves, so check_mesh_resource comes first, then check_mesh_streams, which relies on the
 * ranges the first accepted. A material set other than 0 needs its own check_mesh_material_set
 * before it is read. build_mesh_resources lays out the tables, then passes its output through both
 * checks, so writer and readers must agree on each offset. No state is kept between calls;
 * failures travel as false plus an optional message.
 */
#include "zolt/renderer/mesh/mesh_resource_format.h"

#include <algorithm>
#include <cstdio>

#include "libs/io/little_endian_fields.h"
#include "zolt/renderer/backend/stream.h"

namespace zolt::renderer {

namespace {

// Takes 16 bytes: centre x, y, z, then the radius, the order write_sphere uses in the builder.
MeshSphere read_sphere(const uint8_t* data, uint32_t offset) {
    return {read_field<float>(data, offset), read_field<float>(data, offset + 4), read_field<float>(data, offset + 8),
            read_field<float>(data, offset + 12)};
}

// Returns false in every case so that a check can end with "return fail(...)". A null error drops
// the message only. The number in brackets is whatever the caller passes, a table index in some
// calls and a size or count in others; text past 159 characters is cut off.
bool fail(std::string* error, uint32_t mesh_id, const char* what, uint32_t index = 0) {
    if (error != nullptr) {
        char text[160];
        std::snprintf(text, sizeof text, "mesh 0x%08x: %s (%u)", mesh_id, what, index);
        *error = text;
    }
    return false;
}

// Rounds up to the next multiple of 16 and leaves multiples alone: 92 + 15 = 107, masked to 96,
// while 96 stays 96.
uint32_t align_16(uint32_t size) {
    return (size + 15) & ~15u;
}

}  // namespace

// Reads up to byte 92 without knowing the resource's size, so the caller must have made sure that
// at least mesh_header_size bytes are there. The offsets it returns are as stored and prove
// nothing until they are checked.
MeshHeader read_mesh_header(const uint8_t* data) {
    namespace at = mesh_header_offset;
    MeshHeader header{};
    header.material_table_offset = read_field<uint32_t>(data, at::material_table);
    header.materials_per_set = read_field<uint32_t>(data, at::materials_per_set);
    header.part_table_offset = read_field<uint32_t>(data, at::part_table);
    header.part_count = read_field<uint32_t>(data, at::part_count);
    header.sub_part_table_offset = read_field<uint32_t>(data, at::sub_part_table);
    header.sub_part_count = read_field<uint32_t>(data, at::sub_part_count);
    header.vertex_layout_offset = read_field<uint32_t>(data, at::vertex_layout_table);
    header.bone_count = read_field<uint32_t>(data, at::bone_count);
    header.sphere = read_sphere(data, at::sphere);
    // Minimum and maximum are two separate float triples, at bytes 68 to 79 and 80 to 91, not
    // interleaved pairs; the last one ends exactly at mesh_header_size.
    for (uint32_t axis = 0; axis < 3; ++axis) {
        header.box_minimum[axis] = read_field<float>(data, at::box_minimum + axis * 4);
        header.box_maximum[axis] = read_field<float>(data, at::box_maximum + axis * 4);
    }
    header.palette_count = read_field<uint32_t>(data, at::palette_count);
    header.bone_batch_offset = read_field<uint32_t>(data, at::bone_batch_table);
    header.bone_batch_count = read_field<uint32_t>(data, at::bone_batch_count);
    header.palette_offset = read_field<uint32_t>(data, at::palette_table);
    return header;
}

// Entries are 48 bytes apart, but only the first 24 are read: two words, then the sphere. index
// must be below header.part_count, which is not tested here.
MeshPart read_mesh_part(const uint8_t* data, const MeshHeader& header, uint32_t index) {
    const uint32_t at = header.part_table_offset + index * mesh_part_size;
    return {read_field<uint32_t>(data, at), read_field<uint32_t>(data, at + 4), read_sphere(data, at + 8)};
}

// The values are listed in the field order of MeshSubPart, so reordering that struct would
// silently swap them. The word at +12 is skipped; the sphere fills +20 to +35 and the bone batch
// words follow it at +36 and +40.
MeshSubPart read_mesh_sub_part(const uint8_t* data, const MeshHeader& header, uint32_t index) {
    const uint32_t at = header.sub_part_table_offset + index * mesh_sub_part_size;
    return {read_field<uint32_t>(data, at),
            read_field<uint32_t>(data, at + 4),
            read_field<uint32_t>(data, at + 8),
            read_field<uint32_t>(data, at + 16),
            read_sphere(data, at + 20),
            read_field<uint32_t>(data, at + mesh_sub_part_offset::first_bone_batch),
            read_field<uint32_t>(data, at + mesh_sub_part_offset::bone_batch_count)};
}

// Points into the resource instead of copying, so the result lasts only as long as data does and
// needs the word alignment that check_mesh_bone_batches enforces. A rigid mesh gives null, so
// callers must let a batch count of 0 keep them from indexing it.
const MeshBoneBatch* get_mesh_bone_batches(const uint8_t* data, const MeshHeader& header) {
    return header.bone_batch_count != 0 ? reinterpret_cast<const MeshBoneBatch*>(data + header.bone_batch_offset)
                                        : nullptr;
}

// Same terms as the batch table: a pointer into data, or null when the palette is empty.
const int32_t* get_mesh_palette(const uint8_t* data, const MeshHeader& header) {
    return header.palette_count != 0 ? reinterpret_cast<const int32_t*>(data + header.palette_offset) : nullptr;
}

// An entry has three words, so word must be 0 to 2; word 3 would already be the first word of the
// next entry.
uint32_t read_vertex_layout_word(const uint8_t* data, const MeshHeader& header, uint32_t index, uint32_t word) {
    return read_field<uint32_t>(data, header.vertex_layout_offset + index * vertex_layout_entry_size + word * 4);
}

// Sets lie one after another in a single flat table. With 5 materials per set, set 2, index 1 is
// description 11, at byte 528 of the table. Copying it out means the description itself need not
// be aligned, unlike the tables it points to.
StoredMaterialDescription read_stored_material(const uint8_t* data, const MeshHeader& header, uint32_t set,
                                               uint32_t index) {
    StoredMaterialDescription description;
    std::memcpy(&description,
                data + header.material_table_offset +
                    (set * header.materials_per_set + index) * stored_material_description_size,
                sizeof description);
    return description;
}

// Copies the description, so layout may have any alignment. index must be below the layout size
// divided by 16.
StoredStreamDescription read_stream_description(const uint8_t* layout, uint32_t index) {
    StoredStreamDescription description;
    std::memcpy(&description, layout + index * stream_description_size, sizeof description);
    return description;
}

// Reads the header without testing size, so data must hold a whole header already;
// check_mesh_resource tests that before it calls this for set 0.
bool check_mesh_material_set(uint32_t mesh_id, const uint8_t* data, uint32_t size, uint32_t set, std::string* error) {
    const MeshHeader header = read_mesh_header(data);
    // The limit on set comes first, which also keeps set + 1 from wrapping. The product counts all
    // descriptions up to the end of this set: set 2 with 5 materials needs 15 of them, or 720
    // bytes from the table's start. It is 64-bit because materials_per_set is still any stored
    // value.
    if (set >= max_material_set_count ||
        !fits_within(header.material_table_offset, uint64_t{set + 1} * header.materials_per_set,
                     stored_material_description_size, size)) {
        return fail(error, mesh_id, "material set past the resource", set);
    }
    for (uint32_t index = 0; index < header.materials_per_set; ++index) {
        const StoredMaterialDescription material = read_stored_material(data, header, set, index);
        for (uint32_t table = 0; table < stored_material_table_count; ++table) {
            // Offsets count from the start of the resource, not from the description. An entry is
            // 16 bytes in table 0 and 4 in the others, so a count of 3 means 48 or 12 bytes.
            if (!fits_within(material.tables[table].offset, material.tables[table].count,
                             get_stored_material_entry_size(table), size)) {
                return fail(error, mesh_id, "material description's table past the resource",
                            set * header.materials_per_set + index);
            }
            // Tables are read as words in place.
            if (material.tables[table].count != 0 && material.tables[table].offset % 4 != 0) {
                return fail(error, mesh_id, "material description's table unaligned",
                            set * header.materials_per_set + index);
            }
        }
    }
    return true;
}

namespace {

// The two tables are tested first because the loops below read them through pointers. After that
// come the links in order: sub-part to batches, batch to palette, palette to bones.
bool check_mesh_bone_batches(uint32_t mesh_id, const uint8_t* data, uint32_t size, const MeshHeader& header,
                             std::string* error) {
    // Both tables are read in place as words.
    if (header.bone_batch_count != 0 &&
        (header.bone_batch_offset % 4 != 0 ||
         !fits_within(header.bone_batch_offset, header.bone_batch_count, mesh_bone_batch_size, size))) {
        return fail(error, mesh_id, "bone batch table past the resource or unaligned", header.bone_batch_count);
    }
    if (header.palette_count != 0 &&
        (header.palette_offset % 4 != 0 ||
         !fits_within(header.palette_offset, header.palette_count, mesh_palette_entry_size, size))) {
        return fail(error, mesh_id, "palette table past the resource or unaligned", header.palette_count);
    }
    for (uint32_t index = 0; index < header.sub_part_count; ++index) {
        const MeshSubPart sub_part = read_mesh_sub_part(data, header, index);
        // The first test keeps the subtraction in the second from going below zero, and no sum is
        // formed that could wrap. With 4 batches, a sub-part starting at 3 may have 1, and one
        // starting at 4 may have none.
        if (sub_part.first_bone_batch > header.bone_batch_count ||
            sub_part.bone_batch_count > header.bone_batch_count - sub_part.first_bone_batch) {
            return fail(error, mesh_id, "sub-part names bone batches past the batch table", index);
        }
    }
    // Null for a mesh without batches, in which case the loop below does not run.
    const MeshBoneBatch* const batches = get_mesh_bone_batches(data, header);
    for (uint32_t index = 0; index < header.bone_batch_count; ++index) {
        const MeshBoneBatch& batch = batches[index];
        // Three limits: the length the skinning shaders can take, a start within the palette, and
        // a stretch that ends within it. Length 32 passes and 33 fails, however long the palette
        // is.
        if (batch.palette_length > mesh_batch_palette_limit || batch.first_palette_entry > header.palette_count ||
            batch.palette_length > header.palette_count - batch.first_palette_entry) {
            return fail(error, mesh_id, "bone batch's palette stretch past the palette or too long", index);
        }
    }
    const int32_t* const palette = get_mesh_palette(data, header);
    for (uint32_t index = 0; index < header.palette_count; ++index) {
        // The no-bone value is negative, so it must be let through before the range test. Other
        // negatives are refused before the cast, which would turn them into large unsigned
        // numbers. With a bone_count of 0 only no-bone entries pass.
        if (palette[index] != mesh_palette_no_bone &&
            (palette[index] < 0 || static_cast<uint32_t>(palette[index]) >= header.bone_count)) {
            return fail(error, mesh_id, "palette entry names a bone the mesh is not skinned to", index);
        }
    }
    return true;
}

}  // namespace

// Order matters: the size is tested before the header is read, the tables before their entries,
// and the sub-part count before the ranges that refer to it. The first problem ends the check, so
// the message names only that one.
bool check_mesh_resource(uint32_t mesh_id, const uint8_t* data, uint32_t size, std::string* error) {
    if (data == nullptr || size < mesh_header_size) {
        return fail(error, mesh_id, "resource shorter than the mesh header", size);
    }
    const MeshHeader header = read_mesh_header(data);
    if (!fits_within(header.part_table_offset, header.part_count, mesh_part_size, size)) {
        return fail(error, mesh_id, "part table past the resource", header.part_count);
    }
    if (!fits_within(header.sub_part_table_offset, header.sub_part_count, mesh_sub_part_size, size)) {
        return fail(error, mesh_id, "sub-part table past the resource", header.sub_part_count);
    }
    if (!fits_within(header.material_table_offset, header.materials_per_set, stored_material_description_size,
                     size)) {
        return fail(error, mesh_id, "material descriptions past the resource", header.materials_per_set);
    }
    for (uint32_t index = 0; index < header.part_count; ++index) {
        const MeshPart part = read_mesh_part(data, header, index);
        // Compared by subtraction so that two large stored numbers cannot wrap into a small sum.
        // With 10 sub-parts, a part starting at 8 may have at most 2.
        if (part.first_sub_part > header.sub_part_count ||
            part.sub_part_count > header.sub_part_count - part.first_sub_part) {
            return fail(error, mesh_id, "part names sub-parts past the sub-part table", index);
        }
    }
    for (uint32_t index = 0; index < header.sub_part_count; ++index) {
        const MeshSubPart sub_part = read_mesh_sub_part(data, header, index);
        // With materials_per_set 0 this refuses every sub-part, so a mesh that has sub-parts needs
        // at least one material.
        if (sub_part.material_index >= header.materials_per_set) {
            return fail(error, mesh_id, "sub-part names a material past the descriptions", index);
        }
        // The layout table has no count in the header, so each sub-part's entry is tested by
        // itself. The index is widened before 1 is added; in 32 bits 0xFFFFFFFF + 1 would become 0
        // and ask for no entries at all.
        if (!fits_within(header.vertex_layout_offset, uint64_t{sub_part.vertex_layout_index} + 1,
                         vertex_layout_entry_size, size)) {
            return fail(error, mesh_id, "sub-part's vertex-layout entry past the resource", index);
        }
    }
    return check_mesh_bone_batches(mesh_id, data, size, header, error) &&
           check_mesh_material_set(mesh_id, data, size, 0, error);
}

namespace {

// The largest index of an index stream; false for a stride it cannot hold.
bool find_largest_index(const StoredStreamDescription& stream, const uint8_t* bytes, uint32_t* largest) {
    // The stride sits in the low bits of the format word and is the size of one index here: 2
    // bytes or 4.
    const uint32_t stride = stream.format & stream_format_stride_mask;
    if (stride != 2 && stride != 4) {
        return false;
    }
    uint32_t found = 0;
    // Reads whole indices only; a trailing piece shorter than the stride is left out. An empty
    // stream gives 0, the same as a stream holding just index 0, so the caller has to look at
    // data_size to tell them apart.
    for (uint32_t at = 0; at + stride <= stream.data_size; at += stride) {
        const uint32_t value =
            stride == 2 ? read_field<uint16_t>(bytes, stream.source_offset + at) : read_field<uint32_t>(bytes, stream.source_offset + at);
        found = std::max(found, value);
    }
    *largest = found;
    return true;
}

}  // namespace

// On success out is null for a stream without a source, otherwise the start of the data resource;
// source_offset is not added, so the reader must add it. On failure out is left untouched.
bool find_stream_source(uint32_t mesh_id, uint32_t index, const StoredStreamDescription& stream,
                        const StreamSources& sources, const uint8_t** out, std::string* error) {
    const StreamDataSource source = get_stream_data_source(stream.format);
    if (source == StreamDataSource::unsupported) {
        return fail(error, mesh_id, "unsupported stream data source", index);
    }
    // Tested apart from the range test below so that a missing second resource gets its own
    // message.
    if (source == StreamDataSource::second_data && sources.second == nullptr) {
        return fail(error, mesh_id, "stream reads a second data resource the packs do not hold", index);
    }
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (source == StreamDataSource::vertex_data) {
        data = sources.vertex_data;
        size = sources.vertex_data_size;
    } else if (source == StreamDataSource::second_data) {
        data = sources.second;
        size = sources.second_size;
    }
    // A stream without a source has no bytes to find, so its offset is not tested. For the others
    // a missing resource fails even when the stream is empty.
    if (source != StreamDataSource::none &&
        (data == nullptr || !fits_within(stream.source_offset, stream.data_size, 1, size))) {
        return fail(error, mesh_id, "stream bytes past their data resource", index);
    }
    *out = data;
    return true;
}

// Needs a mesh that check_mesh_resource has accepted: the sub-part table and the batch ranges are
// used here without further tests. The first loop covers every description, used by a sub-part or
// not, and so lets the second loop read index bytes and divide by strides.
bool check_mesh_streams(uint32_t mesh_id, const uint8_t* mesh, uint32_t mesh_size, const uint8_t* layout,
                        uint32_t layout_size, const uint8_t* vertex_data, uint32_t vertex_data_size,
                        const uint8_t* second, uint32_t second_size, std::string* error) {
    // A null layout of size 0 is accepted and means no streams; sub-parts then pass only if they
    // name none.
    if ((layout == nullptr && layout_size != 0) || layout_size % stream_description_size != 0) {
        return fail(error, mesh_id, "stream layout not whole stream descriptions", layout_size);
    }
    const uint32_t stream_count = layout_size / stream_description_size;
    const StreamSources sources{vertex_data, vertex_data_size, second, second_size};
    for (uint32_t index = 0; index < stream_count; ++index) {
        const StoredStreamDescription stream = read_stream_description(layout, index);
        const uint8_t* bytes = nullptr;
        if (!find_stream_source(mesh_id, index, stream, sources, &bytes, error)) {
            return false;
        }
        // The vertex and index counts below divide by the stride, so 0 has to be refused before
        // them.
        if ((stream.format & stream_format_stride_mask) == 0) {
            return fail(error, mesh_id, "stream without a stride", index);
        }
        // Added in 64 bits so that the excess shows: 0xFFFFFFF0 + 0x20 is over the limit here, but
        // would wrap to 0x10 in 32 bits.
        if (uint64_t{stream.data_size} + stream.extra_size > 0xFFFFFFFFu) {
            return fail(error, mesh_id, "stream size overflows", index);
        }
    }
    const MeshHeader header = read_mesh_header(mesh);
    (void)mesh_size;
    for (uint32_t index = 0; index < header.sub_part_count; ++index) {
        const MeshSubPart sub_part = read_mesh_sub_part(mesh, header, index);
        if (sub_part.first_stream > stream_count || sub_part.stream_count > stream_count - sub_part.first_stream) {
            return fail(error, mesh_id, "sub-part names streams past the stream layout", index);
        }
        // Drawn together: every index of the sub-part's index streams must
        // name a vertex that every vertex stream of data holds.
        uint64_t vertex_count = UINT64_MAX;
        // Indices are taken over all index streams of the sub-part: the largest value found, and
        // the count of the shortest stream. UINT64_MAX as a start means that nothing has set a
        // limit yet.
        uint32_t largest_index = 0;
        bool has_indices = false;
        uint64_t index_count = UINT64_MAX;
        for (uint32_t stream_index = sub_part.first_stream;
             stream_index < sub_part.first_stream + sub_part.stream_count; ++stream_index) {
            const StoredStreamDescription stream = read_stream_description(layout, stream_index);
            const StreamDataSource source = get_stream_data_source(stream.format);
            if ((stream.format & stream_format_index) != 0) {
                // There are no stored indices to look at, so the stream neither sets a limit nor
                // counts as having indices.
                if (source == StreamDataSource::none) {
                    continue;
                }
                uint32_t largest = 0;
                // Two choices are enough: the first loop refused unsupported sources and the line
                // above skipped streams without one.
                const uint8_t* bytes = source == StreamDataSource::second_data ? second : vertex_data;
                if (!find_largest_index(stream, bytes, &largest)) {
                    return fail(error, mesh_id, "index stream stride is neither 2 nor 4", stream_index);
                }
                // An empty stream would otherwise bring the index count down to 0 and its
                // meaningless largest value of 0 into the test.
                if (stream.data_size != 0) {
                    largest_index = std::max(largest_index, largest);
                    has_indices = true;
                    index_count = std::min<uint64_t>(index_count, stream.data_size / (stream.format & stream_format_stride_mask));
                }
            } else if (source != StreamDataSource::none) {
                // The shortest vertex stream decides. 1200 bytes at stride 24 hold 50 vertices and
                // 480 at stride 12 hold 40, so the sub-part has 40: index 39 passes and 40 fails.
                vertex_count = std::min<uint64_t>(vertex_count, stream.data_size / (stream.format & stream_format_stride_mask));
            }
        }
        if (has_indices && largest_index >= vertex_count) {
            return fail(error, mesh_id, "sub-part's indices reach past its vertex count", index);
        }
        // Batches draw one after another from the first index; counted as
        // triangles, the fewest indices a primitive takes.
        uint64_t batch_indices = 0;
        const MeshBoneBatch* const batches = get_mesh_bone_batches(mesh, header);
        for (uint32_t batch = 0; batch < sub_part.bone_batch_count; ++batch) {
            // Widened before multiplying, as a stored count times 3 may not fit 32 bits. A
            // primitive count of 0, meaning the whole stream, adds nothing.
            batch_indices += uint64_t{batches[sub_part.first_bone_batch + batch].primitive_count} * 3;
        }
        // Batches of 10 and 6 primitives need 48 indices, which a 96-byte stream of stride 2 just
        // holds. Batches that state a count also need an index stream with data in it.
        if (batch_indices != 0 && (!has_indices || batch_indices > index_count)) {
            return fail(error, mesh_id, "sub-part's bone batches draw past its index stream", index);
        }
    }
    return true;
}

// Overwrites out as it goes, so after a failure its contents may be half written and must not be
// used. Stream, batch and material indices are taken as given; the checks at the end judge them.
bool build_mesh_resources(const MeshBuild& build, MeshResources* out, std::string* error) {
    const uint32_t materials_per_set =
        build.material_sets.empty() ? 0 : static_cast<uint32_t>(build.material_sets.front().size());
    // The resource stores a single length for all sets and finds a set by multiplying with it, so
    // a set of another length would shift those after it.
    for (const auto& set : build.material_sets) {
        if (set.size() != materials_per_set) {
            return fail(error, 0, "material sets of different lengths", static_cast<uint32_t>(set.size()));
        }
    }
    if (build.material_sets.size() > max_material_set_count) {
        return fail(error, 0, "too many material sets", static_cast<uint32_t>(build.material_sets.size()));
    }
    uint32_t sub_part_count = 0;
    for (const MeshBuildPart& part : build.parts) {
        sub_part_count += static_cast<uint32_t>(part.sub_parts.size());
    }
    // Header, parts, sub-parts, layout entries (one per sub-part), bone
    // batches, palette, material descriptions, then the material tables.
    const uint32_t part_offset = align_16(mesh_header_size);
    // For one part, two sub-parts, no batches and one material: parts at 96, sub-parts at 144,
    // layout entries at 272 (264 rounded up), batches, palette and materials all at 304, and the
    // first material table at 352.
    const uint32_t sub_part_offset = align_16(part_offset + static_cast<uint32_t>(build.parts.size()) * mesh_part_size);
    const uint32_t layout_offset = align_16(sub_part_offset + sub_part_count * mesh_sub_part_size);
    const uint32_t batch_offset = align_16(layout_offset + sub_part_count * vertex_layout_entry_size);
    const uint32_t palette_offset =
        align_16(batch_offset + static_cast<uint32_t>(build.bone_batches.size()) * mesh_bone_batch_size);
    const uint32_t material_offset =
        align_16(palette_offset + static_cast<uint32_t>(build.palette.size()) * mesh_palette_entry_size);
    uint32_t table_offset =
        align_16(material_offset + static_cast<uint32_t>(build.material_sets.size()) * materials_per_set *
                                       stored_material_description_size);
    std::vector<uint8_t>& mesh = out->mesh;
    // Zero filling gives padding and words not written below a defined value. The size ends where
    // the material tables begin, and those grow the vector later.
    mesh.assign(table_offset, 0);
    namespace at = mesh_header_offset;
    write_field<uint32_t>(mesh, at::material_table, material_offset);
    write_field<uint32_t>(mesh, at::materials_per_set, materials_per_set);
    write_field<uint32_t>(mesh, at::part_table, part_offset);
    write_field<uint32_t>(mesh, at::part_count, static_cast<uint32_t>(build.parts.size()));
    write_field<uint32_t>(mesh, at::sub_part_table, sub_part_offset);
    write_field<uint32_t>(mesh, at::sub_part_count, sub_part_count);
    write_field<uint32_t>(mesh, at::vertex_layout_table, layout_offset);
    write_field<uint32_t>(mesh, at::bone_count, build.bone_count);
    // Without batches the offset and count stay 0, which marks a rigid mesh; the palette below is
    // handled the same way.
    if (!build.bone_batches.empty()) {
        write_field<uint32_t>(mesh, at::bone_batch_table, batch_offset);
        write_field<uint32_t>(mesh, at::bone_batch_count, static_cast<uint32_t>(build.bone_batches.size()));
    }
    for (uint32_t index = 0; index < build.bone_batches.size(); ++index) {
        const MeshBoneBatch& batch = build.bone_batches[index];
        write_field<uint32_t>(mesh, batch_offset + index * mesh_bone_batch_size, batch.primitive_count);
        write_field<uint32_t>(mesh, batch_offset + index * mesh_bone_batch_size + 4, batch.first_palette_entry);
        write_field<uint32_t>(mesh, batch_offset + index * mesh_bone_batch_size + 8, batch.palette_length);
    }
    if (!build.palette.empty()) {
        write_field<uint32_t>(mesh, at::palette_table, palette_offset);
        write_field<uint32_t>(mesh, at::palette_count, static_cast<uint32_t>(build.palette.size()));
    }
    for (uint32_t index = 0; index < build.palette.size(); ++index) {
        write_field<int32_t>(mesh, palette_offset + index * mesh_palette_entry_size, build.palette[index]);
    }
    const auto write_sphere = [&mesh](uint32_t offset, const MeshSphere& sphere) {
        write_field<float>(mesh, offset, sphere.x);
        write_field<float>(mesh, offset + 4, sphere.y);
        write_field<float>(mesh, offset + 8, sphere.z);
        write_field<float>(mesh, offset + 12, sphere.radius);
    };
    write_sphere(at::sphere, build.sphere);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        write_field<float>(mesh, at::box_minimum + axis * 4, build.box_minimum[axis]);
        write_field<float>(mesh, at::box_maximum + axis * 4, build.box_maximum[axis]);
    }
    uint32_t sub_part_index = 0;
    for (uint32_t part_index = 0; part_index < build.parts.size(); ++part_index) {
        const MeshBuildPart& part = build.parts[part_index];
        const uint32_t part_at = part_offset + part_index * mesh_part_size;
        // Sub-parts of all parts share one table, and the running index marks where this part's
        // stretch begins: parts of 2 and 3 sub-parts start at 0 and 2.
        write_field<uint32_t>(mesh, part_at, sub_part_index);
        write_field<uint32_t>(mesh, part_at + 4, static_cast<uint32_t>(part.sub_parts.size()));
        write_sphere(part_at + 8, part.sphere);
        for (const MeshBuildSubPart& sub_part : part.sub_parts) {
            const uint32_t sub_at = sub_part_offset + sub_part_index * mesh_sub_part_size;
            write_field<uint32_t>(mesh, sub_at, sub_part.first_stream);
            write_field<uint32_t>(mesh, sub_at + 4, sub_part.stream_count);
            // Each sub-part gets a layout entry of its own, so the entry's index equals the
            // sub-part's index in the table.
            write_field<uint32_t>(mesh, sub_at + 8, sub_part_index);
            write_field<uint32_t>(mesh, sub_at + 16, sub_part.material_index);
            write_sphere(sub_at + 20, sub_part.sphere);
            write_field<uint32_t>(mesh, sub_at + mesh_sub_part_offset::first_bone_batch, sub_part.first_bone_batch);
            write_field<uint32_t>(mesh, sub_at + mesh_sub_part_offset::bone_batch_count, sub_part.bone_batch_count);
            // Byte 8 is the entry's third word, the one read_vertex_layout_word returns for word
            // 2. The first two stay 0.
            write_field<uint32_t>(mesh, layout_offset + sub_part_index * vertex_layout_entry_size + 8,
                                  build.layout_word);
            ++sub_part_index;
        }
    }
    for (uint32_t set = 0; set < build.material_sets.size(); ++set) {
        for (uint32_t index = 0; index < materials_per_set; ++index) {
            const MeshBuildMaterial& material = build.material_sets[set][index];
            const uint32_t material_at =
                material_offset + (set * materials_per_set + index) * stored_material_description_size;
            write_field<uint32_t>(mesh, material_at, material.flags);
            write_field<uint32_t>(mesh, material_at + 4, material.shader_index);
            for (uint32_t table = 0; table < stored_material_table_count; ++table) {
                const std::vector<uint32_t>& words = material.tables[table];
                const uint32_t entry_words = get_stored_material_entry_size(table) / 4;
                // Only table 0 can fail here, since its entries are 4 words; the other tables have
                // one word per entry.
                if (words.size() % entry_words != 0) {
                    return fail(error, 0, "material vectors not whole 4-word values", index);
                }
                const uint32_t count = static_cast<uint32_t>(words.size()) / entry_words;
                write_field<uint32_t>(mesh, material_at + 8 + table * 8, count == 0 ? 0 : table_offset);
                write_field<uint32_t>(mesh, material_at + 12 + table * 8, count);
                // The table lies past the current end, so the vector must grow before the words
                // are written. Three words at 352 end at 364, and rounding up to 368 gives the
                // next table its aligned start. An empty table adds nothing.
                mesh.resize(align_16(table_offset + static_cast<uint32_t>(words.size()) * 4));
                for (uint32_t word = 0; word < words.size(); ++word) {
                    write_field<uint32_t>(mesh, table_offset + word * 4, words[word]);
                }
                table_offset = static_cast<uint32_t>(mesh.size());
            }
        }
    }
    out->stream_layout.assign(build.streams.size() * stream_description_size, 0);
    out->vertex_data.clear();
    for (uint32_t index = 0; index < build.streams.size(); ++index) {
        const MeshBuildStream& stream = build.streams[index];
        const uint32_t source_offset = static_cast<uint32_t>(out->vertex_data.size());
        const StreamDataSource source = stream.bytes.empty() ? StreamDataSource::none : StreamDataSource::vertex_data;
        // Source bits the caller may have set are cleared first, as they would otherwise mix with
        // the ones chosen here. A stream with bytes gets 1 << 24.
        const uint32_t format = (stream.format & ~stream_layout_source_mask) |
                                static_cast<uint32_t>(source) << stream_layout_source_shift;
        const uint32_t at = index * stream_description_size;
        write_field<uint32_t>(out->stream_layout, at, format);
        write_field<uint32_t>(out->stream_layout, at + 4, stream.bytes.empty() ? 0 : source_offset);
        write_field<uint32_t>(out->stream_layout, at + 8, static_cast<uint32_t>(stream.bytes.size()));
        write_field<uint32_t>(out->stream_layout, at + 12, stream.extra_size);
        out->vertex_data.insert(out->vertex_data.end(), stream.bytes.begin(), stream.bytes.end());
        // Padding goes in after the size was recorded, so data_size stays exact. After a 10-byte
        // stream at 0 the next one starts at 16.
        out->vertex_data.resize(align_16(static_cast<uint32_t>(out->vertex_data.size())));
    }
    std::string problem;
    // The stream check runs only if the resource check passed, as it depends on it. No second data
    // resource is given because the builder puts all stream bytes in the vertex data.
    if (!check_mesh_resource(0, mesh.data(), static_cast<uint32_t>(mesh.size()), &problem) ||
        !check_mesh_streams(0, mesh.data(), static_cast<uint32_t>(mesh.size()), out->stream_layout.data(),
                            static_cast<uint32_t>(out->stream_layout.size()), out->vertex_data.data(),
                            static_cast<uint32_t>(out->vertex_data.size()), nullptr, 0, &problem)) {
        if (error != nullptr) {
            *error = problem;
        }
        return false;
    }
    return true;
}

}  // namespace zolt::renderer
