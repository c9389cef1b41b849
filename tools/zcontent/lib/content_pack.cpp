/*
 * Turns a checked manifest into a pack file in two stages. The first stage builds the resources in
 * memory and appends them to a PackDescription, section by section in a fixed order, from textures
 * to movies. The second stage serialises that description, verifies the resulting bytes and writes
 * them out. The stages share nothing but the description, so the second must run only after the
 * first has returned true. Both stop at the first failure, return false and leave the message in
 * error.
 */
#include "content_pack.h"

#include <cstdio>
#include <filesystem>

#include "animation_description.h"
#include "area_description.h"
#include "font_builder.h"
#include "gltf_mesh_import.h"
#include "image_atlas_builder.h"
#include "libs/io/pack_format.h"
#include "movie_builder.h"
#include "navigation_description.h"
#include "physics_description.h"
#include "shader_library_compiler.h"
#include "sound_description.h"
#include "texture_builder.h"
#include "zolt/renderer/shaders/shader_library_format.h"
#include "zolt/video/video_resource_format.h"
#include "zpack/lib/tool_files.h"

namespace zolt::tools {
namespace {

// Texture and shader library records are read as 32-bit words.
constexpr uint32_t library_alignment_exponent = 2;

}  // namespace

// Textures, atlas pages and font pages all pass through here, so the three kinds are stored alike.
// id is the header resource's id, from which the ids of the level resources are derived. The bytes
// are copied, so the caller's resources stay usable afterwards.
void add_texture_resources(uint32_t id, const TextureResources& resources, PackDescription* description) {
    const uint32_t ordinary = get_texture_resource_flags(false);
    description->resources.push_back({renderer::get_texture_header_id(id), ordinary, resources.header, true});
    description->resources.push_back({renderer::get_resident_levels_id(id), ordinary, resources.resident, true});
    // A texture without streamed levels adds two resources instead of three; no empty third one is
    // stored.
    if (!resources.streamed.empty()) {
        const uint32_t deferred = get_texture_resource_flags(true);
        // The closing false keeps these bytes as they are in the pack, which reading at an offset
        // depends on. The header and resident levels above pass true because they are loaded
        // whole.
        description->resources.push_back({renderer::get_streamed_levels_id(id), deferred, resources.streamed, false});
    }
}

// On failure the description keeps what was appended before the fault, so a caller must discard
// it. Starting again is fine, because each call begins by clearing it.
bool build_content_pack(const ContentManifest& manifest, PackDescription* description, std::string* error) {
    *description = {};
    // Set after the reset above, which would otherwise wipe it.
    description->key = manifest.pack_key;
    for (const TextureEntry& texture : manifest.textures) {
        // A fresh object for each texture, so streamed levels of one cannot carry over into the
        // next.
        TextureResources resources;
        if (!build_texture(manifest, texture, &resources, error)) {
            return false;
        }
        add_texture_resources(texture.id, resources, description);
    }
    // An empty path means the manifest has no such section. The same test guards each of the other
    // description files below.
    if (!manifest.shader_library_path.empty()) {
        std::vector<uint8_t> library;
        if (!compile_shader_library_file(manifest.shader_library_path, &library, error)) {
            return false;
        }
        // Its records are read as 32-bit words, in place.
        description->resources.push_back({renderer::shader_library::shader_library_resource_id,
                                          io::make_resource_flags(library_alignment_exponent, 0, false), library,
                                          true});
    }
    if (!manifest.sound_description_path.empty()) {
        std::vector<SoundResource> banks;
        if (!compile_sound_description_file(manifest.sound_description_path, &banks, error)) {
            return false;
        }
        // Bank records are read field by field: no alignment is needed.
        for (SoundResource& bank : banks) {
            // The data is moved out of the bank, which is why the loop takes it by non-const
            // reference; the id is a plain number and is unaffected.
            description->resources.push_back(
                {bank.id, io::make_resource_flags(0, 0, false), std::move(bank.data), true});
        }
    }
    if (!manifest.animation_description_path.empty()) {
        std::vector<AnimationResource> resources;
        if (!compile_animation_description_file(manifest.animation_description_path, &resources, error)) {
            return false;
        }
        // Read field by field; their tables start on 16-byte boundaries
        // within the resource, so the resource starts on one too.
        constexpr uint32_t animation_alignment_exponent = 4;
        // Exponent 4 asks for a boundary of 1 << 4 = 16 bytes. A table at offset 32 in the
        // resource then also lies on a 16-byte address once loaded, which a smaller exponent would
        // not ensure.
        for (AnimationResource& resource : resources) {
            description->resources.push_back({resource.id,
                                              io::make_resource_flags(animation_alignment_exponent, 0, false),
                                              std::move(resource.data), true});
        }
    }
    if (!manifest.image_atlas_path.empty()) {
        std::vector<AtlasResources> atlases;
        if (!build_image_atlases_file(manifest.image_atlas_path, &atlases, error)) {
            return false;
        }
        for (AtlasResources& atlas : atlases) {
            // One atlas adds its page as a texture, two or three resources, and then its own
            // records under atlas_id.
            add_texture_resources(atlas.texture_id, atlas.page, description);
            // Its records are read field by field.
            description->resources.push_back(
                {atlas.atlas_id, io::make_resource_flags(0, 0, false), std::move(atlas.atlas), true});
        }
    }
    for (const FontEntry& font : manifest.fonts) {
        FontResources built;
        if (!build_font(font, &built, error)) {
            return false;
        }
        // The font's texture goes in under its own id, apart from the font records that follow.
        add_texture_resources(built.texture_id, built.texture, description);
        // Its records are copied out field by field, so it needs no alignment.
        description->resources.push_back(
            {built.font_id, io::make_resource_flags(0, 0, false), std::move(built.font), true});
    }
    for (const MeshEntry& mesh : manifest.meshes) {
        renderer::MeshResources resources;
        if (!build_gltf_mesh(mesh, &resources, error)) {
            return false;
        }
        // Material tables are read as words in place; the tables start on
        // 16-byte boundaries within the resource.
        constexpr uint32_t mesh_alignment_exponent = 4;
        const uint32_t flags = io::make_resource_flags(mesh_alignment_exponent, 0, false);
        // The three parts are tied together only by their shared number: mesh 1 becomes
        // 0x50010001, 0x5F020001 and 0x5F030001. Adding the number to another base would break
        // that link.
        description->resources.push_back(
            {renderer::mesh_resource_base + mesh.number, flags, std::move(resources.mesh), true});
        description->resources.push_back(
            {renderer::stream_layout_resource_base + mesh.number, flags, std::move(resources.stream_layout), true});
        description->resources.push_back(
            {renderer::vertex_data_resource_base + mesh.number, flags, std::move(resources.vertex_data), true});
    }
    if (!manifest.area_description_path.empty()) {
        std::vector<AreaResource> areas;
        if (!compile_area_description_file(manifest.area_description_path, &areas, error)) {
            return false;
        }
        // Read field by field, in place.
        for (AreaResource& area : areas) {
            // Exponent 2 gives 1 << 2 = 4-byte alignment, enough for 32-bit fields read in place.
            description->resources.push_back(
                {area.id, io::make_resource_flags(library_alignment_exponent, 0, false), std::move(area.data), true});
        }
    }
    if (!manifest.physics_description_path.empty()) {
        std::vector<PhysicsResource> resources;
        if (!compile_physics_description_file(manifest.physics_description_path, &resources, error)) {
            return false;
        }
        for (PhysicsResource& resource : resources) {
            description->resources.push_back(
                {resource.id, io::make_resource_flags(0, 0, false), std::move(resource.data), true});
            // Only data has been moved out of the resource so far, so its id and cloth_mesh are
            // still valid here.
            if (resource.has_cloth_mesh) {
                // A cloth's drawn mesh takes its number.
                const uint32_t number = resource.id & renderer::mesh_number_mask;
                // The same 16-byte alignment as the imported meshes above, since a cloth's mesh is
                // stored as the same three kinds of resource. Both count from the same bases, so a
                // cloth and an imported mesh with equal numbers would get equal ids.
                const uint32_t flags = io::make_resource_flags(4, 0, false);
                description->resources.push_back(
                    {renderer::mesh_resource_base + number, flags, std::move(resource.cloth_mesh.mesh), true});
                description->resources.push_back({renderer::stream_layout_resource_base + number, flags,
                                                  std::move(resource.cloth_mesh.stream_layout), true});
                description->resources.push_back({renderer::vertex_data_resource_base + number, flags,
                                                  std::move(resource.cloth_mesh.vertex_data), true});
            }
        }
    }
    if (!manifest.navigation_description_path.empty()) {
        std::vector<NavigationResource> navigation;
        if (!compile_navigation_description_file(manifest.navigation_description_path, &navigation, error)) {
            return false;
        }
        // Read field by field, in place.
        for (NavigationResource& resource : navigation) {
            description->resources.push_back({resource.id,
                                              io::make_resource_flags(library_alignment_exponent, 0, false),
                                              std::move(resource.data), true});
        }
    }
    for (const MovieEntry& movie : manifest.movies) {
        std::vector<uint8_t> ogv;
        MovieResources resources;
        // The file is read first, and a failed read skips the build. The joined text leads the
        // builder's messages, for example "manifest path: movie 1: source path".
        if (!read_file(movie.source_path, &ogv, error) ||
            !build_movie_resources(ogv, manifest.path + ": " + movie.name + ": " + movie.source_path, &resources,
                                   error)) {
            return false;
        }
        const uint32_t read_in_place = io::make_resource_flags(library_alignment_exponent, 0, false);
        description->resources.push_back(
            {video::get_video_resource_id(movie.number), read_in_place, std::move(resources.video), true});
        // Packets may be read on demand, which reads them as stored.
        description->resources.push_back(
            {video::get_packet_resource_id(movie.number), read_in_place, std::move(resources.packets), false});
    }
    // A manifest with no sections also ends here, with a description holding just the key.
    return true;
}

// The whole pack is held in memory until it has passed the check, so a failure before the last
// line leaves the disk untouched.
bool write_content_pack(const PackDescription& description, const std::string& path, std::string* error) {
    std::vector<uint8_t> pack;
    if (!build_pack(description, &pack, error)) {
        *error = path + ": " + *error;
        return false;
    }
    // Runs on the very bytes about to be written, so a pack that build_pack accepted but the check
    // does not find intact is never stored.
    const io::PackCheckResult check = io::verify_pack(pack.data(), pack.size());
    if (check.check != io::PackCheck::intact) {
        char message[512];
        io::describe_pack_check(check, path.c_str(), 0, message, sizeof message);
        *error = message;
        // The message was copied into error just above, because the buffer ends with this block.
        return false;
    }
    return write_file(path, pack.data(), pack.size(), error);
}

}  // namespace zolt::tools
