/*
 * Finds and caches the normal cone of one mesh draw. On a miss, work_out_cone picks the sub-part's
 * normal and index streams from the two fibre words, copies their stored bytes, cuts out the
 * indices the draw uses and hands them to make_normal_cone. Failures are cached as well as cones.
 * Entries are keyed by mesh address, so they must be forgotten before a mesh is destroyed or its
 * stored bytes change.
 */
#include "zolt/renderer/mesh/mesh_normal_cones.h"

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "zolt/renderer/backend/stream.h"
#include "zolt/renderer/backend/stream_fibres.h"
#include "zolt/renderer/batcher/normal_cone.h"
#include "zolt/renderer/batcher/render_request.h"
#include "zolt/renderer/mesh/mesh.h"
#include "zolt/renderer/mesh/mesh_server.h"
#include "zolt/renderer/shaders/shader_attribute_targets.h"

namespace zolt::renderer {

namespace {

namespace library = shader_library;

using ConeKey = std::tuple<const Mesh*, uint32_t, uint32_t, uint32_t, uint16_t, uint16_t>;

// An entry with known false records that no cone could be made, which saves trying again on each
// draw.
struct ConeEntry {
    bool known = false;
    NormalCone cone;
};

// The mesh comes first in the key, so the entries of one mesh lie side by side;
// forget_mesh_normal_cones depends on that order.
std::map<ConeKey, ConeEntry> cones;

// The mesh stream a fibre's source word selects among the sub-part's.
bool find_mesh_stream(const MeshRender& record, const MeshSubPart& sub_part, uint32_t word, uint32_t* out) {
    // The word's stream number is relative to the sub-part: with first_stream 6 and 3 streams,
    // number 2 gives mesh stream 8 and number 3 is refused.
    const uint32_t index = (word & library::fibre_source_stream_mask) >> library::fibre_source_stream_shift;
    if (index >= sub_part.stream_count || sub_part.first_stream + index >= record.stream_count ||
        record.streams[sub_part.first_stream + index] == nullptr) {
        return false;
    }
    *out = sub_part.first_stream + index;
    return true;
}

ConeEntry work_out_cone(const RenderRequest& request, uint32_t normal_word, uint32_t index_word) {
    const Mesh& mesh = *request.mesh;
    // The stored bytes describe the mesh at rest, so a cone made from them would be wrong for one
    // that moves.
    if (mesh.has_private_data()) {
        return {};
    }
    const MeshRender& record = mesh_server.get_render(mesh);
    if (!record.in_use || record.resource_data == nullptr || request.part_index >= record.header.sub_part_count) {
        return {};
    }
    const MeshSubPart sub_part = read_mesh_sub_part(record.resource_data, record.header, request.part_index);
    uint32_t normal_stream = 0;
    uint32_t index_stream = 0;
    if (sub_part.bone_batch_count != 0 || !find_mesh_stream(record, sub_part, normal_word, &normal_stream) ||
        !find_mesh_stream(record, sub_part, index_word, &index_stream)) {
        return {};
    }
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> index_bytes;
    if (!mesh.copy_stored_stream(normal_stream, &vertices) || !mesh.copy_stored_stream(index_stream, &index_bytes)) {
        return {};
    }
    // The range the draw takes, as drawing works it out.
    const uint32_t index_total = static_cast<uint32_t>(index_bytes.size() / sizeof(uint16_t));
    // The start is counted in indices, not bytes: the word's offset plus the request's first
    // index.
    const uint32_t start = (index_word & library::index_fibre_offset_mask) + request.first_index;
    uint32_t count = request.index_count;
    // A count of 0 means the rest of the stream: 300 indices with a start of 60 give 240.
    if (count == 0) {
        count = start < index_total ? index_total - start : 0;
    }
    // The start is compared before the subtraction, which would wrap round if it lay past the end.
    // With 300 indices and a start of 60, a count of 250 is refused because 240 remain.
    if (count == 0 || start > index_total || count > index_total - start) {
        return {};
    }
    std::vector<uint16_t> indices(count);
    std::memcpy(indices.data(), index_bytes.data() + size_t{start} * sizeof(uint16_t), count * sizeof(uint16_t));
    ConeEntry entry;
    entry.known = make_normal_cone(vertices.data(), static_cast<uint32_t>(vertices.size()),
                                   record.streams[normal_stream]->get_stride(), normal_word & fibre_format_offset_mask,
                                   indices.data(), count, &entry.cone);
    return entry;
}

}  // namespace

bool get_mesh_normal_cone(const RenderRequest& request, uint32_t normal_word, uint32_t index_word, NormalCone* out) {
    // A mesh can take private streams after its cone was worked out.
    if (request.mesh == nullptr || !mesh_server.is_registered() || request.mesh->has_private_data()) {
        return false;
    }
    // The cone depends on both words and on the index range, so two draws of one part with
    // different ranges get separate entries.
    const ConeKey key{request.mesh, request.part_index, normal_word, index_word, request.first_index,
                      request.index_count};
    auto found = cones.find(key);
    if (found == cones.end()) {
        found = cones.emplace(key, work_out_cone(request, normal_word, index_word)).first;
    }
    if (!found->second.known) {
        return false;
    }
    *out = found->second.cone;
    return true;
}

void forget_mesh_normal_cones(const Mesh* mesh) {
    // Zero is the lowest value of each unsigned field, so this lands on the mesh's first entry, if
    // it has one.
    auto entry = cones.lower_bound(ConeKey{mesh, 0, 0, 0, 0, 0});
    while (entry != cones.end() && std::get<0>(entry->first) == mesh) {
        entry = cones.erase(entry);
    }
}

void forget_all_mesh_normal_cones() {
    cones.clear();
}

}  // namespace zolt::renderer
