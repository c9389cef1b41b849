/*
 * Collects what a group of packs provides, then looks up the shader and textures of mesh materials
 * in it. A path is read as a pack or as a list of packs, and its resource ids and unpacked shader
 * library go into a PackSet. The reference check combines that set with the pack just built and
 * stops at the first reference it can't find. It loads nothing itself, so the set has to be filled
 * first.
 */
#include "pack_set_check.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "libs/io/pack_format.h"
#include "libs/io/pack_list.h"
#include "libs/io/resource_unpacker.h"
#include "zolt/renderer/shaders/shader_library_format.h"
#include "zolt/renderer/texture/texture_object_video.h"
#include "zpack/lib/tool_files.h"

namespace zolt::tools {
namespace {

// Walks the directory without bounds checks of its own, so the bytes must already have come back
// intact from verify_pack, as both calls below make sure. The shader library is also unpacked
// here, because its entries are looked up later.
bool add_pack(const std::string& path, const std::vector<uint8_t>& pack, PackSet* set, std::string* error) {
    const io::PackDataBlock data_block = io::read_pack_data_block(pack.data() + io::pack_data_block_offset);
    for (uint32_t index = 0; index < data_block.entry_count; ++index) {
        const core::ResourceEntry entry =
            io::read_resource_entry(pack.data() + data_block.directory_offset + index * io::resource_entry_size);
        set->resource_ids.insert(entry.id);
        if (entry.id != renderer::shader_library::shader_library_resource_id) {
            continue;
        }
        // The stored bytes go to the end of a block of the unpacked size, so that unpacking can
        // work within one buffer. With 100 bytes unpacked and 40 stored, they are copied to offset
        // 60. Equal sizes mean the offset is 0 and the copy is already the resource.
        std::vector<uint8_t> block(entry.unpacked_size);
        std::memcpy(block.data() + (entry.unpacked_size - entry.stored_size), pack.data() + entry.offset,
                    entry.stored_size);
        if (entry.stored_size != entry.unpacked_size &&
            !unpack_resource_in_place(block.data(), entry.unpacked_size, entry.stored_size).is_intact) {
            *error = path + ": the shader library does not unpack";
            return false;
        }
        // When several packs hold a library, the one added last replaces the earlier ones.
        set->shader_library = std::move(block);
    }
    return true;
}

// Whether the library holds an entry of the index with something to draw.
bool has_shader_entry(const std::vector<uint8_t>& library, uint32_t index) {
    renderer::shader_library::ShaderLibraryHeader header;
    if (library.size() < sizeof header) {
        return false;
    }
    std::memcpy(&header, library.data(), sizeof header);
    // Computed in 64 bits, so a large index can't wrap round to an offset inside the library.
    const uint64_t at =
        uint64_t{header.entries.offset} + uint64_t{index} * sizeof(renderer::shader_library::ShaderEntry);
    if (index >= header.entries.count || at + sizeof(renderer::shader_library::ShaderEntry) > library.size()) {
        return false;
    }
    renderer::shader_library::ShaderEntry entry;
    std::memcpy(&entry, library.data() + at, sizeof entry);
    return entry.variant_count != 0;
}

// The line of the manifest text where the mesh's material is given: the
// first "name": after the mesh's source file name.
uint32_t find_material_line(const std::string& text, const MeshEntry& mesh, const std::string& material) {
    // The quotes in the search keep "rock" from matching inside "rock_wall". If the source name
    // isn't in the text, the search starts at the top.
    const std::string source = std::filesystem::path(mesh.source_path).filename().string();
    size_t at = text.find(source);
    at = text.find("\"" + material + "\"", at == std::string::npos ? 0 : at);
    if (at == std::string::npos) {
        return 0;
    }
    return 1 + static_cast<uint32_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

std::string format_texture_id(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, id);
    return text;
}

}  // namespace

bool add_to_pack_set(const std::string& path, PackSet* set, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, error)) {
        return false;
    }
    const io::PackCheckResult check = io::verify_pack(bytes.data(), bytes.size());
    if (check.check == io::PackCheck::intact) {
        return add_pack(path, bytes, set, error);
    }
    // Not a pack: a pack list, whose names are relative to its folder.
    std::string text(bytes.begin(), bytes.end());
    // A file that starts with these letters is reported as a pack that failed its check, not tried
    // as a list.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "ZOLT", 4) == 0) {
        char message[512];
        io::describe_pack_check(check, path.c_str(), 0, message, sizeof message);
        *error = message;
        return false;
    }
    // parse_pack_list is given no length, so the text has to end at its first zero byte and can't
    // hold one earlier.
    if (text.size() >= io::pack_list_capacity || text.find('\0') != std::string::npos) {
        *error = path + ": neither a pack nor a pack list";
        return false;
    }
    io::PackList list;
    io::parse_pack_list(text.data(), &list);
    if (list.count == 0) {
        *error = path + ": neither a pack nor a pack list";
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (uint32_t index = 0; index < list.count; ++index) {
        const std::string pack_path = (folder / list.names[index]).lexically_normal().string();
        std::vector<uint8_t> pack;
        if (!read_file(pack_path, &pack, error)) {
            *error = path + ": " + *error;
            return false;
        }
        // A listed file has to be a pack itself; a list inside a list is not followed. Packs added
        // before a failing one stay in the set, so after false the set is only partly filled.
        const io::PackCheckResult result = io::verify_pack(pack.data(), pack.size());
        if (result.check != io::PackCheck::intact) {
            char message[512];
            io::describe_pack_check(result, pack_path.c_str(), index, message, sizeof message);
            *error = path + ": " + message;
            return false;
        }
        if (!add_pack(pack_path, pack, set, error)) {
            return false;
        }
    }
    return true;
}

bool check_manifest_references(const ContentManifest& manifest, const std::string& manifest_text,
                               const PackDescription& built, const PackSet& set, std::string* error) {
    // A copy, because the built pack's ids join it while the caller's set stays unchanged.
    std::set<uint32_t> ids = set.resource_ids;
    const std::vector<uint8_t>* library = set.shader_library.empty() ? nullptr : &set.shader_library;
    for (const PackResource& resource : built.resources) {
        ids.insert(resource.id);
        if (resource.id == renderer::shader_library::shader_library_resource_id) {
            library = &resource.data;
        }
    }
    for (const MeshEntry& mesh : manifest.meshes) {
        for (const auto& [name, binding] : mesh.materials) {
            const uint32_t line = find_material_line(manifest_text, mesh, name);
            const std::string where = manifest.path + (line != 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                                      mesh.name + ": material \"" + name + "\": ";
            // The shader index is checked for every material, 0 included, whereas a texture id of
            // 0 below is skipped.
            if (library == nullptr || !has_shader_entry(*library, binding.shader_index)) {
                *error =
                    where + "\"shader\": " +
                    (library == nullptr ? std::string("no pack of the set holds a shader library")
                                        : "the shader library has no entry " + std::to_string(binding.shader_index));
                return false;
            }
            const std::pair<const char*, uint32_t> textures[] = {{"texture", binding.texture_id},
                                                                 {"normal_map", binding.normal_map_id},
                                                                 {"lightmap", binding.lightmap_id}};
            for (const auto& [key, id] : textures) {
                // A movie's texture is made by the movie while the game runs.
                if (id != 0 && !renderer::is_video_texture_id(id) && ids.count(id) == 0) {
                    *error = where + "\"" + key + "\": no pack of the set provides texture " + format_texture_id(id);
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace zolt::tools
