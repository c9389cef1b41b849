#pragma once
// What a manifest's meshes name must exist in the packs the game loads with
// the built one: a texture id some pack provides, a shader library entry the
// library holds. Checked when the pack is built, so a broken reference is a
// message naming the manifest's line instead of a game that dies at start.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "content_manifest.h"
#include "zpack/lib/pack_writer.h"

namespace zolt::tools {

struct PackSet {
    std::set<uint32_t> resource_ids;
    std::vector<uint8_t> shader_library;  // resource 0x10000 unpacked; empty when no pack has it
};

// Adds a pack, or every pack a pack list names (relative to its folder),
// told apart by content. False, with a message naming the file, for a file
// that is neither or a pack that fails its checks.
bool add_to_pack_set(const std::string& path, PackSet* set, std::string* error);

// The built pack's resources join the set (its shader library before the
// set's). False, with a message naming the manifest, its line, the mesh,
// the material and the key, for the first reference nothing provides.
bool check_manifest_references(const ContentManifest& manifest, const std::string& manifest_text,
                               const PackDescription& built, const PackSet& set, std::string* error);

}  // namespace zolt::tools
