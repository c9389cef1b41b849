// Meshes over real packs in the batcher's GL world: sharing by id, the
// streams a resource's meshes share, queueing into the layers with the
// hidden mask, clip volume and layer mask, drawing, refused resources and
// stream bytes past their data, the builtins and a saved and loaded world.
#include "zolt/renderer/mesh/mesh_server.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#include "libs/io/little_endian_fields.h"
#include "support/builtin_call.h"
#include "support/message_collector.h"
#include "support/world_round_trip.h"
#include "zcontent/lib/gltf_mesh_import.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/navigation/sector.h"
#include "zolt/program/builtin_bindings.h"
#include "zolt/renderer/batcher/batcher.h"
#include "zolt/renderer/batcher/batcher_test_support.h"
#include "zolt/renderer/batcher/render_layer.h"
#include "zolt/renderer/batcher/render_layer_table.h"
#include "zolt/renderer/batcher/stream_pool.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/mesh/mesh_fixtures.h"
#include "zolt/renderer/mesh/mesh_queue.h"
#include "zolt/renderer/view/sector_geometry_queue.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {
namespace {

using test_support::Pixel;

// These numbers are both the resource numbers that SetUp registers and the low bits of the ids
// given to acquire_mesh. Each must stay distinct, and tests OR the variant, cloth and material set
// bits on top of them.
constexpr uint32_t cube = 1;
constexpr uint32_t three_parts = 2;
constexpr uint32_t many_parts = 3;
constexpr uint32_t independent = 4;
constexpr uint32_t broken = 5;
constexpr uint32_t unlisted_streams = 6;
constexpr uint32_t imported = 7;
// One more than the 32 bits of the hidden mask, so a mask with every bit set must still leave
// exactly one part, 33 - 32 = 1.
constexpr uint32_t hideable_test_part_count = 33;

// The layered entry's two colours as the material's vectors.
void colour_material(MeshBuild& build, float red, float green, float blue) {
    // Only the first material of the first set is coloured, which is enough for the builds passed
    // here. The table is emptied first because the new vectors must be the leading ones in it.
    std::vector<uint32_t>& vectors = build.material_sets[0][0].tables[0];
    vectors.clear();
    for (int copy = 0; copy < 2; ++copy) {
        for (const float value : {red, green, blue, 1.0f}) {
            uint32_t word;
            // The table holds raw words, so the float's bit pattern is copied rather than its
            // value converted: 1.0f is stored as 0x3F800000, not as 1. Two copies of four values
            // make eight words.
            std::memcpy(&word, &value, sizeof word);
            vectors.push_back(word);
        }
    }
}

// h is half the cube's edge: 0.5 spans -0.5 to 0.5, the middle half of clip space. The cube is
// red, so the tests can tell it from the black they clear to.
MeshBuild make_coloured_cube(float h, uint32_t part_count = 1, uint32_t independent_bits = 0) {
    MeshBuild build = test_support::make_cube_build(h, test_support::layered_entry, {}, part_count, independent_bits);
    colour_material(build, 1, 0, 0);
    return build;
}

// Every part the first part again: the same two streams.
MeshBuild make_many_parts() {
    MeshBuild build = make_coloured_cube(0.5f);
    // The build starts with one part and grows to 33. Since the copies name no new geometry, the
    // part count rises while the stream data stays the size of a single cube.
    while (build.parts.size() < hideable_test_part_count) {
        build.parts.push_back(build.parts.front());
    }
    return build;
}

constexpr uint32_t upright = 8;
constexpr uint32_t unmaterialled = 9;
constexpr uint32_t overrun = 10;

// The cube whose vertex stream states more bytes than its data resource
// holds.
MeshResources make_overrun_cube() {
    MeshResources resources = test_support::lay_out_mesh(make_coloured_cube(0.5f));
    // The change is made after the layout is written, so everything else in the resource stays
    // consistent. The vertex stream's description comes first in the layout, which is why the
    // field's own offset is enough to reach it.
    write_field<uint32_t>(resources.stream_layout, offsetof(StoredStreamDescription, data_size), 100000);
    return resources;
}

// Encodes a buffer as base64 for a data URI, three bytes to four characters. Bytes missing from
// the last group count as zero and their characters become padding: the single byte 0x4D gives the
// word 0x4D0000 and the text TQ==. An empty buffer gives an empty string.
std::string encode_mesh_base64(const std::vector<uint8_t>& buffer) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (size_t at = 0; at < buffer.size(); at += 3) {
        const uint32_t word = (uint32_t{buffer[at]} << 16) | (at + 1 < buffer.size() ? buffer[at + 1] << 8 : 0) |
                              (at + 2 < buffer.size() ? buffer[at + 2] : 0);
        base64 += alphabet[(word >> 18) & 63];
        base64 += alphabet[(word >> 12) & 63];
        base64 += at + 1 < buffer.size() ? alphabet[(word >> 6) & 63] : '=';
        base64 += at + 2 < buffer.size() ? alphabet[word & 63] : '=';
    }
    return base64;
}

// A glTF text of one primitive, positions and 16-bit indices, with the
// material given (or none) as another tool writes it: +Y up.
std::string write_one_primitive_gltf(const std::vector<float>& positions, const std::vector<uint16_t>& indices,
                                     bool has_material) {
    // Positions go first and indices after them, and the two buffer views rely on that order. A
    // whole number of 4-byte floats also leaves the 16-bit indices aligned.
    std::vector<uint8_t> buffer = test_support::as_bytes(positions.data(), positions.size() * 4);
    const std::vector<uint8_t> index_bytes = test_support::as_bytes(indices.data(), indices.size() * 2);
    buffer.insert(buffer.end(), index_bytes.begin(), index_bytes.end());
    // This is both the length of the first view and the offset of the second. The buffer's size
    // cannot be used for it, because by now it includes the indices.
    const size_t position_size = positions.size() * 4;
    // The counts are elements, not bytes: three floats make one position, so the 72 floats of a
    // box give a count of 24. The material is listed in either case; has_material only decides
    // whether the primitive refers to it.
    return R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": )" + std::to_string(buffer.size()) +
           R"(, "uri": "data:application/octet-stream;base64,)" + encode_mesh_base64(buffer) + R"("}],
      "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": )" +
           std::to_string(position_size) + R"(}, {"buffer": 0, "byteOffset": )" + std::to_string(position_size) +
           R"(, "byteLength": )" + std::to_string(indices.size() * 2) + R"(}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": )" +
           std::to_string(positions.size() / 3) + R"(, "type": "VEC3"},
                    {"bufferView": 1, "componentType": 5123, "count": )" +
           std::to_string(indices.size()) + R"(, "type": "SCALAR"}],
      "materials": [{"name": "paint"}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1)" +
           (has_material ? R"(, "material": 0)" : "") + R"(}]}],
      "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0})";
}

// Parses a glTF text and imports its mesh under the given number. The second step is skipped when
// the first fails, so the printed error belongs to the step that failed. A failure is recorded
// without stopping the test, because a function that returns a value cannot use ASSERT_TRUE; the
// caller then gets whatever the build holds.
MeshBuild import_mesh_text(const std::string& text, uint32_t number, const tools::MeshEntry& entry_materials) {
    tools::GltfDocument document;
    // The caller's entry supplies only the material mapping; the name and number are set on a copy
    // of it.
    tools::MeshEntry entry = entry_materials;
    entry.name = "mesh " + std::to_string(number);
    entry.number = number;
    MeshBuild build;
    std::string error;
    EXPECT_TRUE(tools::load_gltf_text(text, "", "mesh.gltf", &document, &error) &&
                tools::import_gltf_mesh(document, entry, &build, &error))
        << error;
    return build;
}

// A box as other tools write it, +Y up: 0.5 m square, standing 0.75 m tall
// on its origin, faces wound outwards.
MeshResources import_upright_box() {
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    const float low[3] = {-0.25f, 0, -0.25f}, high[3] = {0.25f, 0.75f, 0.25f};
    for (int axis = 0; axis < 3; ++axis) {
        for (const int side : {0, 1}) {
            // Taking the other two axes in cyclic order keeps axis, u and v right-handed, so the
            // corners below run anticlockwise seen from the positive side of the axis. For axis 1,
            // u is z and v is x, and z cross x points along +y.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            // Each face has four vertices of its own, so its indices start after those already
            // written: 0 for the first face and 20 for the sixth, with 24 vertices and 36 indices
            // in all.
            const uint16_t base = static_cast<uint16_t>(positions.size() / 3);
            for (const auto& [du, dv] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 1}}) {
                // axis, u and v are a permutation of 0, 1 and 2, so the three assignments below
                // fill the whole corner.
                float corner[3];
                corner[axis] = side == 1 ? high[axis] : low[axis];
                corner[u] = du == 1 ? high[u] : low[u];
                corner[v] = dv == 1 ? high[v] : low[v];
                positions.insert(positions.end(), corner, corner + 3);
            }
            // The same corner order seen from the negative side runs clockwise, so for side 0 the
            // last two indices of each triangle are swapped to make that face point outwards too.
            const std::vector<uint16_t> order =
                side == 1 ? std::vector<uint16_t>{0, 1, 2, 0, 2, 3} : std::vector<uint16_t>{0, 2, 1, 0, 3, 2};
            for (const uint16_t k : order) {
                indices.push_back(static_cast<uint16_t>(base + k));
            }
        }
    }
    tools::MeshEntry entry;
    // The key must match the material name in the glTF text, because the importer ties a
    // primitive's material to a shader entry by that name.
    entry.materials = {{"paint", {test_support::layered_entry, 0}}};
    MeshBuild build = import_mesh_text(write_one_primitive_gltf(positions, indices, true), upright, entry);
    // Green sets this mesh apart from the red cubes. The colour is written after the import and
    // before the layout, as the layout is what turns the build into resource bytes.
    colour_material(build, 0, 1, 0);
    return test_support::lay_out_mesh(build);
}

// A quad over the middle of clip space without a material, as glTF allows.
MeshResources import_unmaterialled_quad() {
    // With +Y up the quad lies flat at y = 0, which puts it at depth 0 in the engine's frame. It
    // reaches from -0.5 to 0.5 on the other two axes, pixels 16 to 48 of the 64-pixel view.
    const std::vector<float> positions = {-0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0, -0.5f, -0.5f, 0, -0.5f};
    // The material mapping is empty because the primitive names no material that would need one.
    return test_support::lay_out_mesh(
        import_mesh_text(write_one_primitive_gltf(positions, {0, 1, 2, 0, 2, 3}, false), unmaterialled, {}));
}

// Two textured primitives of two materials, as a content file would hold
// them, +Y up: in the engine's frame a quad over the left half of clip space
// at depth 0 and one over the right half, both through the identity
// transforms.
MeshResources import_two_quads() {
    // Four vertices for each quad, 48 bytes apiece. The left quad spans x -0.75 to -0.25, pixels 8
    // to 24, and the right one 0.25 to 0.75, pixels 40 to 56, with a gap between them for the
    // background to show.
    const float positions[] = {-0.75f, 0, 0.5f, -0.25f, 0, 0.5f, -0.25f, 0, -0.5f, -0.75f, 0, -0.5f,
                               0.25f,  0, 0.5f, 0.75f,  0, 0.5f, 0.75f,  0, -0.5f, 0.25f,  0, -0.5f};
    const float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    // The views in the text have fixed offsets, so the order here must not change: positions at 0
    // and 48, texture coordinates at 96 and indices at 128, 140 bytes in all. Both primitives use
    // the same coordinates and indices, which works because indices count from the start of each
    // primitive's own position accessor.
    std::vector<uint8_t> buffer = test_support::as_bytes(positions, sizeof positions);
    const std::vector<uint8_t> uv_bytes = test_support::as_bytes(uvs, sizeof uvs);
    const std::vector<uint8_t> index_bytes = test_support::as_bytes(indices, sizeof indices);
    buffer.insert(buffer.end(), uv_bytes.begin(), uv_bytes.end());
    buffer.insert(buffer.end(), index_bytes.begin(), index_bytes.end());
    const std::string base64 = encode_mesh_base64(buffer);
    const std::string text = R"({"asset": {"version": "2.0"},
      "buffers": [{"byteLength": )" +
                             std::to_string(buffer.size()) + R"(, "uri": "data:application/octet-stream;base64,)" +
                             base64 + R"("}],
      "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 48},
                      {"buffer": 0, "byteOffset": 96, "byteLength": 32}, {"buffer": 0, "byteOffset": 128, "byteLength": 12}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"},
                    {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
                    {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC2"},
                    {"bufferView": 3, "componentType": 5123, "count": 6, "type": "SCALAR"}],
      "materials": [{"name": "stone"}, {"name": "wood"}],
      "meshes": [{"primitives": [
        {"attributes": {"POSITION": 0, "TEXCOORD_0": 2}, "indices": 3, "material": 0},
        {"attributes": {"POSITION": 1, "TEXCOORD_0": 2}, "indices": 3, "material": 1}]}],
      "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0})";
    tools::GltfDocument document;
    tools::MeshEntry entry;
    entry.name = "mesh 0x0007";
    entry.number = imported;
    // Both materials use the same shader entry and differ only in the colours written below, so a
    // swapped material shows as a swapped colour.
    entry.materials = {{"stone", {test_support::layered_entry, 0x20000010}},
                       {"wood", {test_support::layered_entry, 0x20000010}}};
    MeshBuild build;
    std::string error;
    EXPECT_TRUE(tools::load_gltf_text(text, "", "two_quads.gltf", &document, &error) &&
                tools::import_gltf_mesh(document, entry, &build, &error))
        << error;
    // The flat entry colours each material from its first vector.
    for (uint32_t material = 0; material < build.material_sets[0].size(); ++material) {
        // Material 0 gets (0, 1, 0, 1), green, and material 1 gets (0, 0, 1, 1), blue. The words
        // are appended without clearing the table, so these are the first vectors only if the
        // import left it empty.
        const float green = material == 0 ? 1.0f : 0.0f;
        for (int copy = 0; copy < 2; ++copy) {
            for (const float value : {0.0f, green, 1.0f - green, 1.0f}) {
                uint32_t word;
                std::memcpy(&word, &value, sizeof word);
                build.material_sets[0][material].tables[0].push_back(word);
            }
        }
    }
    return test_support::lay_out_mesh(build);
}

// Puts each mesh resource in the batcher's world and gives the tests count_queued, which both
// counts a mesh's requests and draws them. A test can therefore read pixels straight after calling
// it.
class MeshWorld : public test_support::BatcherWorld {
protected:
    void SetUp() override {
        // The meshes are added before the base class sets up, so that they are among its extra
        // resources when it builds the world.
        test_support::add_mesh(extra_resources_, cube, test_support::lay_out_mesh(make_coloured_cube(0.5f)));
        test_support::add_mesh(extra_resources_, three_parts, test_support::lay_out_mesh(make_coloured_cube(0.5f, 3)));
        test_support::add_mesh(extra_resources_, many_parts, test_support::lay_out_mesh(make_many_parts()));
        // The flag makes meshes of this resource take a vertex stream of their own, while the
        // index stream is still shared.
        test_support::add_mesh(extra_resources_, independent,
                               test_support::lay_out_mesh(make_coloured_cube(0.5f, 1, stream_layout_independent)));
        MeshResources refused = test_support::lay_out_mesh(make_coloured_cube(0.5f));
        // The first index names a vertex past the 24 the cube has.
        const uint32_t index_offset = read_field<uint32_t>(refused.stream_layout.data(), 16 + 4);
        // Valid indices run from 0 to 23, so 40 makes the resource one that must be refused,
        // although its sizes and offsets are all still consistent.
        write_field<uint16_t>(refused.vertex_data, index_offset, 40);
        test_support::add_mesh(extra_resources_, broken, refused);
        test_support::add_mesh(extra_resources_, imported, import_two_quads());
        test_support::add_mesh(extra_resources_, upright, import_upright_box());
        test_support::add_mesh(extra_resources_, unmaterialled, import_unmaterialled_quad());
        test_support::add_mesh(extra_resources_, overrun, make_overrun_cube());
        MeshResources without_layout = test_support::lay_out_mesh(make_coloured_cube(0.5f));
        // Only the mesh resource itself is added. Its stream layout and vertex data are left out,
        // so the mesh states parts but has no streams to draw them from.
        extra_resources_.push_back(test::make_resource(mesh_resource_base + unlisted_streams, without_layout.mesh, 4));
        BatcherWorld::SetUp();
        // The base set-up may skip the test or fail, and the servers and layers below need the
        // world it builds.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        mesh_server.register_server();
        // The value is a mask with one bit per layer. With a single active layer a part gives one
        // request, so the number of requests equals the number of visible parts.
        set_active_render_layers(1u << depth_layer);
        // Empty transforms leave vertices where they are, so mesh coordinates can be read as clip
        // coordinates: pixel = (clip + 1) * 32 in the 64-pixel view.
        context_.set_object_transform({}, {});
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when the server may never have been
        // registered. It is unregistered before the base class takes down the world beneath it.
        if (mesh_server.is_registered()) {
            mesh_server.unregister_server();
        }
        BatcherWorld::TearDown();
    }

    // Requests taken by the depth layer, the only active one.
    uint32_t count_queued(const Mesh* mesh, uint32_t hidden = 0, const geometry::Frustum* clip = nullptr) {
        // Selection happens on the rendering side before any view.
        material_server.process_pending();
        // Requests are counted by how far the free count drops, so it has to be read before
        // queueing and again before the layer is drawn, since drawing gives the requests back.
        const uint32_t before = get_free_render_request_count();
        MeshRequestTemplate request;
        request.info.visibility_context = &context_;
        request.hidden_parts = hidden;
        request.clip_volume = clip;
        queue_mesh_render_requests(request, mesh->get_render(), 0);
        const uint32_t queued = before - get_free_render_request_count();
        RenderLayer* const depth = get_render_layer(depth_layer);
        // Drawing empties the layer, so each call starts with the same free requests, and it also
        // leaves the pixels that tests read afterwards.
        depth->begin_frame(depth_layer);
        depth->render_request_pass(depth_layer, true);
        return queued;
    }

    // Requests keep a pointer to this context until the layer draws them, so it lives as long as
    // the fixture rather than inside one call.
    VisibilityContext context_;
};

TEST_F(MeshWorld, APlainIdIsSharedAndDestroyedOnlyAfterItsLastRelease) {
    Mesh* const first = mesh_server.acquire_mesh(cube);
    Mesh* const second = mesh_server.acquire_mesh(cube);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->get_reference_count(), 2u);
    const core::ObjectHandle handle = first->get_handle();

    // Another material set of the same resource is another mesh in its ring.
    Mesh* const other_set = mesh_server.acquire_mesh(cube | 1u << mesh_material_set_shift);
    EXPECT_NE(other_set, first);
    // With two members each points at the other, which shows that the ring is closed. Its head is
    // found through the resource object's index and is still the first mesh acquired.
    EXPECT_EQ(first->get_ring_next(), other_set->get_handle());
    EXPECT_EQ(other_set->get_ring_next(), handle);
    EXPECT_EQ(mesh_server.ring_head(core::get_handle_index(first->get_resource_object())), handle);

    // Variant and cloth ids never share.
    Mesh* const variant = mesh_server.acquire_mesh(cube | mesh_id_variant);
    Mesh* const cloth = mesh_server.acquire_mesh(cube | mesh_id_cloth);
    EXPECT_NE(variant, first);
    EXPECT_NE(cloth, first);
    EXPECT_NE(mesh_server.acquire_mesh(cube | mesh_id_cloth), cloth);
    // A cloth mesh keeps private vertex and index streams (tearing rewrites
    // its triangles); without a cloth mesh in the physics resources they
    // hold what the resource holds.
    ASSERT_NE(cloth->get_render().streams, nullptr);
    // Stream 0 holds the vertices and stream 1 the indices. The copies differ by address but must
    // match the shared streams in size.
    EXPECT_NE(cloth->get_render().streams[0], first->get_render().streams[0]);
    EXPECT_NE(cloth->get_render().streams[1], first->get_render().streams[1]);
    EXPECT_EQ(cloth->get_render().streams[1]->size, first->get_render().streams[1]->size);
    EXPECT_EQ(cloth->get_render().streams[0]->size, first->get_render().streams[0]->size);
    EXPECT_TRUE(cloth->has_private_data());

    // The first release only lowers the count from 2 to 1. After the second, the handle stops
    // resolving at once, and the old pointer is from then on used for nothing.
    mesh_server.release_mesh(first);
    EXPECT_EQ(mesh_server.find_mesh(handle), first);
    mesh_server.release_mesh(second);
    EXPECT_EQ(mesh_server.find_mesh(handle), nullptr);
    // The ring's head moved on to a mesh still in it.
    const core::ObjectHandle head = mesh_server.ring_head(core::get_handle_index(other_set->get_resource_object()));
    EXPECT_NE(head, handle);
    EXPECT_NE(mesh_server.find_mesh(head), nullptr);
}

TEST_F(MeshWorld, MeshesOfOneResourceShareItsStreamsUntilTheLastOneGoes) {
    Mesh* const first = mesh_server.acquire_mesh(cube);
    // The variant bit is needed to get a second mesh of this resource; the plain id would return
    // the first one again.
    Mesh* const second = mesh_server.acquire_mesh(cube | mesh_id_variant);
    EXPECT_EQ(first->get_render().streams[0], second->get_render().streams[0]);
    EXPECT_EQ(first->get_render().streams[1], second->get_render().streams[1]);
    EXPECT_FALSE(first->has_private_streams());

    // Both are variants, so one id gives two meshes. Each has its own vertex stream, but they
    // share the indices.
    Mesh* const own_a = mesh_server.acquire_mesh(independent | mesh_id_variant);
    Mesh* const own_b = mesh_server.acquire_mesh(independent | mesh_id_variant);
    EXPECT_NE(own_a->get_render().streams[0], own_b->get_render().streams[0]);
    EXPECT_EQ(own_a->get_render().streams[1], own_b->get_render().streams[1]);
    EXPECT_TRUE(own_a->has_private_streams());
    EXPECT_EQ(own_a->get_render().private_streams, 1);

    // The first goes; the second still draws with the shared streams.
    const uint32_t retired = get_retired_stream_count();
    mesh_server.release_mesh(first);
    mesh_server.release_dead_objects(true);
    EXPECT_EQ(get_retired_stream_count(), retired);
    clear_to(0xFF000000);
    EXPECT_EQ(count_queued(second), 1u);
    EXPECT_EQ(read_pixel(32, 32), (Pixel{255, 0, 0, 255}));
    // This was the last user of the cube's streams, so the vertex and the index stream are both
    // retired: two more than before.
    mesh_server.release_mesh(second);
    mesh_server.release_dead_objects(true);
    EXPECT_EQ(get_retired_stream_count(), retired + 2);
}

TEST_F(MeshWorld, QueueingHonoursTheHiddenMaskTheClipVolumeAndTheActiveLayers) {
    const Mesh* const parts = mesh_server.acquire_mesh(three_parts);
    EXPECT_EQ(count_queued(parts), 3u);
    // Bit n hides part n, so 0b101 hides parts 0 and 2 and leaves part 1.
    EXPECT_EQ(count_queued(parts, 0b101), 1u);

    // Part 32 and beyond cannot be hidden.
    const Mesh* const many = mesh_server.acquire_mesh(many_parts);
    EXPECT_EQ(count_queued(many, 0xFFFFFFFF), hideable_test_part_count - 32);

    geometry::Frustum outside;
    geometry::Frustum inside;
    // The cube spans x -0.5 to 0.5 and the planes lie ten units from the origin, so it is wholly
    // on one side of each. One sign rejects every part, the other keeps them all, and no part
    // straddles a plane.
    for (uint32_t plane = 0; plane < geometry::frustum_plane_count; ++plane) {
        outside.planes[plane] = {1, 0, 0, -10};
        inside.planes[plane] = {1, 0, 0, 10};
    }
    EXPECT_EQ(count_queued(parts, 0, &outside), 0u);
    EXPECT_EQ(count_queued(parts, 0, &inside), 3u);

    // No active layer takes the material's slots.
    set_active_render_layers(0);
    EXPECT_EQ(count_queued(parts), 0u);
}

TEST_F(MeshWorld, AQueuedCubeDrawsItsFacesWithTheMaterialFromTheResource) {
    clear_to(0xFF000000);
    const Mesh* const mesh = mesh_server.acquire_mesh(three_parts);
    // The pixels say nothing unless the parts were queued, so a wrong count ends the test here.
    ASSERT_EQ(count_queued(mesh), 3u);
    // Identity transforms: the cube's front face spans the middle half.
    EXPECT_EQ(read_pixel(32, 32), (Pixel{255, 0, 0, 255}));
    // The face covers pixels 16 to 48: 17 is just inside its edge, while 14 and 50 are just
    // outside.
    EXPECT_EQ(read_pixel(17, 17), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(read_pixel(14, 32), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(read_pixel(50, 50), (Pixel{0, 0, 0, 255}));
}

TEST_F(MeshWorld, ASectorsMeshIsQueuedWithItsPlacementOnlyWhenItHasBoth) {
    const Mesh* const mesh = mesh_server.acquire_mesh(three_parts);
    servers::SectorRender sector;
    // The sector refers to its mesh by handle, and 0 stands for no mesh, as used further down.
    sector.mesh = mesh->get_handle();
    sector.has_placement = 1;
    sector.world_position = {0.25f, 0, 0};
    SectorView view;
    view.sector = &sector;
    for (geometry::Plane& plane : view.clip_volume.planes) {
        plane = {1, 0, 0, 10};
    }
    // These are the steps of count_queued, written out because here the sector code does the
    // queueing.
    material_server.process_pending();
    const uint32_t before = get_free_render_request_count();
    queue_sector_geometry(context_, view);
    EXPECT_EQ(before - get_free_render_request_count(), 3u);
    EXPECT_EQ(context_.object_position.x, 0.25f);
    RenderLayer* const depth = get_render_layer(depth_layer);
    // Drawing returns the three requests, so the free count is back at its earlier value and the
    // checks below can compare against it.
    depth->begin_frame(depth_layer);
    depth->render_request_pass(depth_layer, true);

    // The view's clip volume culls the parts; a sector without a placement
    // or a mesh queues nothing.
    for (geometry::Plane& plane : view.clip_volume.planes) {
        plane = {1, 0, 0, -10};
    }
    queue_sector_geometry(context_, view);
    EXPECT_EQ(get_free_render_request_count(), before);
    sector.has_placement = 0;
    queue_sector_geometry(context_, view);
    sector.has_placement = 1;
    sector.mesh = 0;
    queue_sector_geometry(context_, view);
    EXPECT_EQ(get_free_render_request_count(), before);
}

TEST_F(MeshWorld, AnImportedGltfOfTwoPrimitivesDrawsEachWithItsMaterial) {
    clear_to(0xFFFFFFFF);
    const Mesh* const mesh = mesh_server.acquire_mesh(imported);
    // The test colours exactly two materials, one for each primitive, and the pixel checks depend
    // on both being there.
    ASSERT_EQ(mesh->get_render().material_count, 2u);
    EXPECT_EQ(count_queued(mesh), 2u);
    // Pixels 16 and 48 are the centres of the two quads. Pixel 32 lies in the gap between them,
    // and row 4 lies outside rows 16 to 48, so both keep the white background.
    EXPECT_EQ(read_pixel(16, 32), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(read_pixel(48, 32), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(read_pixel(32, 32), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(read_pixel(16, 4), (Pixel{255, 255, 255, 255}));
}

TEST_F(MeshWorld, AYUpGltfBoxStandsUprightSeenFromAbove) {
    clear_to(0xFF000000);
    // The identity view looks down the engine's Z: an upright box shows its
    // 0.5 m square footprint about the origin, where one lying on its side
    // would show its 0.75 m height along +Y.
    const Mesh* const mesh = mesh_server.acquire_mesh(upright);
    EXPECT_EQ(count_queued(mesh), 1u);
    const Pixel green{0, 255, 0, 255}, black{0, 0, 0, 255};
    // Clip -0.25 to 0.25 is pixels 24 to 40 on both axes.
    for (const auto& [x, y] : {std::pair{25, 25}, std::pair{38, 25}, std::pair{25, 38}, std::pair{38, 38}}) {
        EXPECT_EQ(read_pixel(x, y), green) << x << ", " << y;
    }
    // A box lying on its side would reach 0.75 along +Y, up to pixel 56, and so would cover rows
    // 44 and 52. The other two points lie just beyond the footprint on its remaining sides.
    for (const auto& [x, y] : {std::pair{32, 44}, std::pair{32, 52}, std::pair{32, 20}, std::pair{20, 32}}) {
        EXPECT_EQ(read_pixel(x, y), black) << x << ", " << y;
    }
}

TEST_F(MeshWorld, AnUnmaterialledPrimitiveDrawsWithTheDefaultMaterial) {
    clear_to(0xFF000000);
    const Mesh* const mesh = mesh_server.acquire_mesh(unmaterialled);
    ASSERT_EQ(mesh->get_render().material_count, 1u);
    EXPECT_EQ(count_queued(mesh), 1u);
    // The default material's colour is not pinned down, only that it draws something other than
    // the background. The quad ends at pixel 16, so pixel 4 stays black.
    EXPECT_NE(read_pixel(32, 32), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(read_pixel(4, 32), (Pixel{0, 0, 0, 255}));
}

TEST_F(MeshWorld, ARefusedResourceGivesAMeshThatDrawsNothing) {
    const Mesh* const refused = mesh_server.acquire_mesh(broken);
    // A refused resource still gives a mesh object, but one with no parts, so queueing it is
    // allowed and adds nothing.
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->get_render().header.part_count, 0u);
    EXPECT_EQ(count_queued(refused), 0u);
    const Mesh* const without_layout = mesh_server.acquire_mesh(unlisted_streams);
    EXPECT_EQ(count_queued(without_layout), 0u);
}

TEST_F(MeshWorld, AStoredStreamIsCopiedOnlyFromWithinItsDataResource) {
    const MeshResources resources = test_support::lay_out_mesh(make_coloured_cube(0.5f));
    // The resource is laid out again from the same build, giving the expected bytes without asking
    // the server. Description 1 is the index stream.
    const StoredStreamDescription indices = read_stream_description(resources.stream_layout.data(), 1);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(mesh_server.acquire_mesh(cube)->copy_stored_stream(1, &bytes));
    const auto first = resources.vertex_data.begin() + indices.source_offset;
    EXPECT_EQ(bytes, std::vector<uint8_t>(first, first + indices.data_size));

    const Mesh* const refused = mesh_server.acquire_mesh(overrun);
    EXPECT_EQ(refused->get_render().header.part_count, 0u);
    // The handler is registered only after the mesh has been acquired, so the one message expected
    // below comes from the copy and not from loading the resource.
    test::MessageCollector collector;
    collector.register_handler();
    // The marker byte shows that a refused copy leaves the caller's vector as it was, neither
    // cleared nor partly filled.
    std::vector<uint8_t> untouched = {7};
    EXPECT_FALSE(refused->copy_stored_stream(0, &untouched));
    // Unregistered before the assertions, since a failing ASSERT returns from the test at once and
    // would leave a handler behind for a collector that no longer exists.
    collector.unregister_handler();
    EXPECT_EQ(untouched, std::vector<uint8_t>{7});
    char mesh_name[32];
    std::snprintf(mesh_name, sizeof mesh_name, "mesh 0x%08x", refused->get_mesh_id());
    ASSERT_EQ(collector.messages.size(), 1u);
    EXPECT_NE(collector.messages[0].find(mesh_name), std::string::npos) << collector.messages[0];
    EXPECT_NE(collector.messages[0].find("stream bytes past their data resource (0)"), std::string::npos)
        << collector.messages[0];
}

TEST_F(MeshWorld, BuiltinsAnswerTheMaterialsAndNeutralResultsForWrongHandles) {
    core::bind_all_builtins();
    const Mesh* const mesh = mesh_server.acquire_mesh(cube);
    const uint32_t handle = mesh->get_handle();
    test::BuiltinCall call;
    // The arguments are the material's index and then the mesh's handle. Index 1 is past the
    // cube's single material and gives 0, and so does the handle of a material where a mesh is
    // expected.
    const uint32_t material = call.call(596, {0, handle}).word();
    EXPECT_EQ(material, mesh->get_render().materials[0]->get_handle());
    EXPECT_EQ(call.call(596, {1, handle}).word(), 0u);
    EXPECT_EQ(call.call(596, {0, material}).word(), 0u);
    EXPECT_EQ(call.call(595, {handle}).word(), 0u);
    EXPECT_EQ(call.call(595, {material}).word(), 0u);
}

TEST_F(MeshWorld, MeshesSurviveASavedAndLoadedWorld) {
    Mesh* const shared = mesh_server.acquire_mesh(cube);
    // The result is not kept: this call only raises the reference count to 2, the value that has
    // to come back after loading.
    mesh_server.acquire_mesh(cube);
    Mesh* const own = mesh_server.acquire_mesh(independent | mesh_id_variant);
    // Handles are kept as plain values because the loaded meshes are looked up anew; the pointers
    // from before the load are not used again.
    const core::ObjectHandle shared_handle = shared->get_handle();
    const core::ObjectHandle own_handle = own->get_handle();
    const core::ObjectHandle material = shared->get_render().materials[0]->get_handle();

    ASSERT_TRUE(test::save_and_load_world(3));

    Mesh* const loaded = mesh_server.find_mesh(shared_handle);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->get_reference_count(), 2u);
    EXPECT_EQ(loaded->get_render().materials[0]->get_handle(), material);
    // Acquiring by id must find the loaded mesh rather than build another, so the sharing by id
    // has to be restored along with the objects.
    EXPECT_EQ(mesh_server.acquire_mesh(cube), loaded);
    Mesh* const loaded_own = mesh_server.find_mesh(own_handle);
    ASSERT_NE(loaded_own, nullptr);
    EXPECT_TRUE(loaded_own->has_private_streams());
    clear_to(0xFF000000);
    // Drawing shows that the loaded mesh has working streams and its material's colour again, not
    // only the right handles and counts.
    EXPECT_EQ(count_queued(loaded), 1u);
    EXPECT_EQ(read_pixel(32, 32), (Pixel{255, 0, 0, 255}));
}

}  // namespace
}  // namespace zolt::renderer
