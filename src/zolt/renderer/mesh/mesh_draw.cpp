/*
 * Draws one sub-part of a mesh for a render request, as a single indexed draw or, when it has bone
 * batches, batch by batch with the mesh's palette and pose. Both queries go through
 * get_part_facts, which reads the resource once and leaves the answer in the request, so they can
 * be called in either order. The install and remove functions put these entry points and the
 * normal cone lookup in the batcher's hooks and take them out again.
 */
#include "zolt/renderer/mesh/mesh_draw.h"

#include "zolt/renderer/batcher/bone_batches.h"
#include "zolt/renderer/batcher/render_request.h"
#include "zolt/renderer/batcher/render_view_hooks.h"
#include "zolt/renderer/mesh/mesh_normal_cones.h"
#include "zolt/renderer/mesh/mesh_server.h"
#include "zolt/renderer/shaders/shader_draw.h"

namespace zolt::renderer {

// draw_mesh_part reads the resource's batch table in place as BoneBatch, so the sizes must agree;
// the palette limits of the resource format and the batcher must agree too. Changing one side
// alone stops the build.
static_assert(sizeof(BoneBatch) == mesh_bone_batch_size);
static_assert(maximum_batch_palette == mesh_batch_palette_limit);

namespace {

// Null when the request names no part of a checked mesh resource.
const MeshRender* find_part_record(const RenderRequest& request) {
    // part_index counts sub-parts over the whole mesh, not within a part, so it is checked against
    // sub_part_count.
    if (request.mesh == nullptr || !mesh_server.is_registered()) {
        return nullptr;
    }
    const MeshRender& record = mesh_server.get_render(*request.mesh);
    if (!record.in_use || record.resource_data == nullptr || request.part_index >= record.header.sub_part_count) {
        return nullptr;
    }
    return &record;
}

// The part's facts, read from its record once per request: a request lives
// within one view, whose meshes do not change while it is drawn.
uint8_t get_part_facts(const RenderRequest& request) {
    // Zero means not looked up yet. The looked-up bit is set even when neither fact holds, so a
    // plain rigid part is not read from the resource again.
    if (request.mesh_part_facts != 0) {
        return request.mesh_part_facts;
    }
    uint8_t facts = mesh_part_looked_up;
    if (const MeshRender* const record = find_part_record(request)) {
        const MeshSubPart sub_part = read_mesh_sub_part(record->resource_data, record->header, request.part_index);
        if (read_vertex_layout_word(record->resource_data, record->header, sub_part.vertex_layout_index, 2) != 0) {
            facts |= mesh_part_setup_pair;
        }
        if (sub_part.bone_batch_count != 0) {
            facts |= mesh_part_bone_batches;
        }
    }
    request.mesh_part_facts = facts;
    return facts;
}

}  // namespace

bool mesh_part_uses_setup_pair(const RenderRequest& request) {
    return (get_part_facts(request) & mesh_part_setup_pair) != 0;
}

void draw_mesh_part(const RenderRequest& request) {
    // Most of the work is skipped here for a rigid part: the cached fact is enough and the record
    // is not needed.
    if ((get_part_facts(request) & mesh_part_bone_batches) == 0) {
        shader_library::draw_indexed(request.index_count, request.first_index);
        return;
    }
    const MeshRender* const record = find_part_record(request);
    const MeshSubPart sub_part = record != nullptr
                                     ? read_mesh_sub_part(record->resource_data, record->header, request.part_index)
                                     : MeshSubPart{};
    // When the record is gone an empty sub-part stands in for it, and the request falls back to
    // the plain indexed draw.
    if (sub_part.bone_batch_count == 0) {
        shader_library::draw_indexed(request.index_count, request.first_index);
        return;
    }
    const MeshHeader& header = record->header;
    BoneBatchDraw draw;
    draw.pose = record->skeleton_render;
    draw.palette = get_mesh_palette(record->resource_data, header);
    draw.palette_size = header.palette_count;
    // The same twelve bytes: the check keeps the table word-aligned.
    draw.batches = reinterpret_cast<const BoneBatch*>(get_mesh_bone_batches(record->resource_data, header)) +
                   sub_part.first_bone_batch;
    // The table is shared by the whole mesh: a first batch of 4 and a count of 3 draw batches 4, 5
    // and 6.
    draw.batch_count = sub_part.bone_batch_count;
    draw_bone_batches(draw);
}

void install_mesh_draw_hooks() {
    render_view_hooks.mesh_uses_setup_pair = &mesh_part_uses_setup_pair;
    render_view_hooks.draw_mesh_part = &draw_mesh_part;
    render_view_hooks.get_normal_cone = &get_mesh_normal_cone;
}

void remove_mesh_draw_hooks() {
    render_view_hooks.mesh_uses_setup_pair = nullptr;
    render_view_hooks.draw_mesh_part = nullptr;
    render_view_hooks.get_normal_cone = nullptr;
    // The cones are keyed by mesh address, so they must not outlive the time the hooks are
    // installed.
    forget_all_mesh_normal_cones();
}

}  // namespace zolt::renderer
