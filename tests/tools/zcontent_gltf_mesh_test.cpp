// Meshes from glTF: parts per node, sub-parts per primitive with their
// listed materials, node transforms baked, normals and tangents generated,
// and the features the importer refuses named in its message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>

#include "libs/io/little_endian_fields.h"
#include "zcontent/lib/content_manifest.h"
#include "zcontent/lib/gltf_mesh_import.h"
#include "zolt/renderer/backend/stream.h"

namespace zolt::tools {
namespace {

using Json = nlohmann::json;

// Reads three bytes as one 24-bit word and writes it out 6 bits at a time. Absent bytes count as
// zero and their characters become '=': the two bytes 0x4D 0x61 give "TWE=".
std::string encode_base64(const std::vector<uint8_t>& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const uint32_t word = (uint32_t{bytes[at]} << 16) | (at + 1 < bytes.size() ? bytes[at + 1] << 8 : 0) |
                              (at + 2 < bytes.size() ? bytes[at + 2] : 0);
        text += alphabet[(word >> 18) & 63];
        text += alphabet[(word >> 12) & 63];
        text += at + 1 < bytes.size() ? alphabet[(word >> 6) & 63] : '=';
        text += at + 2 < bytes.size() ? alphabet[word & 63] : '=';
    }
    return text;
}

// A room, written +Y up as glTF is: node "floor" moved by (10, 0, 0) holds
// a mesh of two primitives, a textured quad of material "stone" on the
// ground (no normals: generated) and a triangle of material "wood" 1 m up
// with normals; its child "mirror", scaled by -1 along x, holds a mesh of
// one "stone" primitive. In the engine's frame the quad lies in z = 0 from
// (0, 0) to (1, 1) and the triangle in z = 1.
class GltfRoom {
public:
    GltfRoom() {
        // The file's -z becomes the engine's +y, so corner 2 at (1, 0, -1) ends at (1, 1, 0).
        const std::vector<float> quad = {0, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0, -1};
        const std::vector<float> quad_uv = {0, 0, 1, 0, 1, 1, 0, 1};
        const std::vector<uint16_t> quad_indices = {0, 1, 2, 0, 2, 3};
        const std::vector<float> triangle = {0, 1, 0, 1, 1, 0, 0, 1, -1};
        const std::vector<float> triangle_normals = {0, 1, 0, 0, 1, 0, 0, 1, 0};
        // The order of the add calls numbers the accessors: 0 quad positions, 1 texture
        // coordinates, 2 indices, 3 triangle positions, 4 normals. The refusal cases use these
        // numbers, and byte offsets too: the normals start at 48 + 32 + 12 + 36 = 128. Whoever
        // adds or moves data here must change those cases as well.
        const size_t positions = add(quad.data(), quad.size() * 4, 5126, "VEC3", 4);
        const size_t uvs = add(quad_uv.data(), quad_uv.size() * 4, 5126, "VEC2", 4);
        const size_t indices = add(quad_indices.data(), quad_indices.size() * 2, 5123, "SCALAR", 6);
        const size_t triangle_positions = add(triangle.data(), triangle.size() * 4, 5126, "VEC3", 3);
        const size_t normals = add(triangle_normals.data(), triangle_normals.size() * 4, 5126, "VEC3", 3);
        document["asset"] = {{"version", "2.0"}};
        // Embedded once the adds are done, since the URI is a copy of the buffer as it stands.
        document["buffers"] = Json::array({{{"byteLength", buffer.size()},
                                            {"uri", "data:application/octet-stream;base64," + encode_base64(buffer)}}});
        document["bufferViews"] = views;
        document["accessors"] = accessors;
        document["materials"] = Json::array({{{"name", "stone"}}, {{"name", "wood"}}});
        // Shared by both meshes, so the mirrored node reads the same vertices and a difference in
        // the result comes from its transform.
        const Json stone_quad = {
            {"attributes", {{"POSITION", positions}, {"TEXCOORD_0", uvs}}}, {"indices", indices}, {"material", 0}};
        document["meshes"] = Json::array(
            {{{"primitives", Json::array({stone_quad,
                                          {{"attributes", {{"POSITION", triangle_positions}, {"NORMAL", normals}}},
                                           {"material", 1}}})}},
             {{"primitives", Json::array({stone_quad})}}});
        // The scene lists node 0 alone; "mirror" is reached as its child and takes on the parent's
        // move, so its x becomes 10 - x.
        document["nodes"] =
            Json::array({{{"name", "floor"}, {"mesh", 0}, {"translation", {10, 0, 0}}, {"children", {1}}},
                         {{"name", "mirror"}, {"mesh", 1}, {"scale", {-1, 1, 1}}}});
        document["scenes"] = Json::array({{{"nodes", {0}}}});
        document["scene"] = 0;
        entry.name = "mesh 0x0001";
        entry.number = 1;
        // Shader and texture by material name; the 0 of "wood" means no texture.
        entry.materials = {{"stone", {20, 0x20000010}}, {"wood", {13, 0}}};
    }

    // Writes a float into the buffer, as a broken exporter might.
    void patch_float(size_t byte_offset, float value) {
        // The four bytes written must lie inside the buffer. The URI has to be made again, as the
        // import reads the document and not the buffer.
        std::memcpy(buffer.data() + byte_offset, &value, 4);
        document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + encode_base64(buffer);
    }

    // Loads from the document's text at the time of the call, so a test can break the document or
    // the entry first. If loading fails the import is not tried, and error keeps the loader's
    // message.
    bool import(renderer::MeshBuild* build, std::string* error) const {
        GltfDocument loaded;
        return load_gltf_text(document.dump(), "", "room.gltf", &loaded, error) &&
               import_gltf_mesh(loaded, entry, build, error);
    }

    Json document;
    MeshEntry entry;

private:
    // Appends the bytes with a view and an accessor of their own. Both lists grow together, so a
    // view and its accessor have the same number, which is returned. count is in elements: 12
    // floats of "VEC3" count as 4.
    size_t add(const void* data, size_t size, int component_type, const char* type, size_t count) {
        const size_t offset = buffer.size();
        // Pads so that the next block starts on a multiple of 4, as floats need: 6 bytes would
        // take up 8 while their view states 6.
        buffer.resize(offset + (size + 3) / 4 * 4);
        std::memcpy(buffer.data() + offset, data, size);
        views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
        accessors.push_back(
            {{"bufferView", views.size() - 1}, {"componentType", component_type}, {"count", count}, {"type", type}});
        return accessors.size() - 1;
    }

    std::vector<uint8_t> buffer;
    Json views = Json::array();
    Json accessors = Json::array();
};

// Floats 0 to 2 are the position, 3 to 5 the normal, 6 to 9 the tangent with its handedness, 10
// and 11 the texture coordinates. Value 12 covers the word at byte 48, which the test reads as an
// integer instead: as a float the bits 0xFFFFFFFF are not a number and equal nothing, not even
// themselves.
std::array<float, 13> read_vertex(const renderer::MeshBuildStream& stream, uint32_t index) {
    std::array<float, 13> values;
    std::memcpy(values.data(), stream.bytes.data() + index * gltf_vertex_stride, sizeof values);
    return values;
}

TEST(GltfMeshImport, NodesBecomePartsAndPrimitivesSubPartsWithTheirListedMaterials) {
    const GltfRoom room;
    renderer::MeshBuild build;
    std::string error;
    ASSERT_TRUE(room.import(&build, &error)) << error;
    // Two nodes give two parts and three primitives three sub-parts. The sizes are asserted
    // because the lines below index into them.
    ASSERT_EQ(build.parts.size(), 2u);
    ASSERT_EQ(build.parts[0].sub_parts.size(), 2u);
    ASSERT_EQ(build.parts[1].sub_parts.size(), 1u);
    ASSERT_EQ(build.material_sets.size(), 1u);
    ASSERT_EQ(build.material_sets[0].size(), 2u);
    EXPECT_EQ(build.material_sets[0][0].shader_index, 20u);
    // Table 1 holds the texture; a texture of 0 leaves it empty, as for "wood" below.
    EXPECT_EQ(build.material_sets[0][0].tables[1], std::vector<uint32_t>{0x20000010});
    EXPECT_EQ(build.material_sets[0][1].shader_index, 13u);
    EXPECT_TRUE(build.material_sets[0][1].tables[1].empty());
    EXPECT_EQ(build.parts[0].sub_parts[1].material_index, 1u);
    EXPECT_EQ(build.parts[1].sub_parts[0].material_index, 0u);
    // Each primitive has a vertex stream and an index stream, in the order of the parts: 0 and 1
    // for the quad, 2 and 3 for the triangle, 4 and 5 for the mirrored quad.
    ASSERT_EQ(build.streams.size(), 6u);
    EXPECT_EQ(build.streams[1].format, renderer::stream_format_index | 2);

    // The quad moved by the node: position, generated normal +z, tangent
    // along u = +x, right-handed, texture coordinates kept.
    const auto corner = read_vertex(build.streams[0], 1);
    EXPECT_EQ((std::array<float, 3>{corner[0], corner[1], corner[2]}), (std::array<float, 3>{11, 0, 0}));
    EXPECT_EQ((std::array<float, 3>{corner[3], corner[4], corner[5]}), (std::array<float, 3>{0, 0, 1}));
    // The cross product of normal +z and tangent +x is +y, the way v grows on the quad, so the
    // handedness is 1.
    EXPECT_EQ((std::array<float, 4>{corner[6], corner[7], corner[8], corner[9]}), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(corner[10], 1.0f);
    EXPECT_EQ(corner[11], 0.0f);
    // Twelve floats come first, so this word starts at byte 48.
    EXPECT_EQ(read_field<uint32_t>(build.streams[0].bytes.data(), 1 * gltf_vertex_stride + 48), 0xFFFFFFFFu);

    // The mirrored child: x flipped under the parent's move, the winding
    // turned round so the face still faces +z, and the tangent still along
    // increasing u (now -x) with the handedness flipped.
    const auto mirrored = read_vertex(build.streams[4], 1);
    // The child's own scale is applied before the parent's move: 1 x -1 + 10 = 9.
    EXPECT_EQ(mirrored[0], 9.0f);
    EXPECT_EQ(mirrored[5], 1.0f);
    EXPECT_EQ(mirrored[6], -1.0f);
    // With the tangent along -x, the cross product with the normal points to -y while v still
    // grows along +y, so the handedness has to be -1.
    EXPECT_EQ(mirrored[9], -1.0f);
    uint16_t second_corner = 0;
    std::memcpy(&second_corner, build.streams[5].bytes.data() + 2, 2);
    // The file's second index is 1; a 2 here shows that the corners were swapped. In the old order
    // (10, 0), (9, 0), (9, 1) run clockwise seen from above, and the face would point down.
    EXPECT_EQ(second_corner, 2u);

    // The mirrored quad spans x from 9 to 10 and the floor's own mesh from 10 to 11; the triangle
    // 1 m up sets the top.
    EXPECT_FLOAT_EQ(build.box_minimum[0], 9.0f);
    EXPECT_FLOAT_EQ(build.box_maximum[0], 11.0f);
    EXPECT_FLOAT_EQ(build.box_maximum[2], 1.0f);
    renderer::MeshResources resources;
    EXPECT_TRUE(renderer::build_mesh_resources(build, &resources, &error)) << error;
}

TEST(GltfMeshImport, UnsupportedFeaturesAndUnlistedMaterialsAreRefusedByName) {
    // A case breaks one thing in a room that would import. Of the patched bytes, 4 is the y of
    // position 0, 128 + 4 the y of normal 0, which leaves (0, 0, 0), and 128 + 12 the x of normal
    // 1.
    const struct {
        const char* name;
        std::function<void(GltfRoom&)> change;
        // A part of the message, not the whole. In the count cases 2^62 x 12 is 3 x 2^64 and 2^63
        // x 2 is 2^64; both are 0 in 64 bits, so a check on the wrapped product alone would let
        // them through.
        const char* expected;
    } cases[] = {
        {"unlisted material", [](GltfRoom& room) { room.entry.materials.erase("wood"); }, "\"wood\" is not listed"},
        {"sparse accessor",
         [](GltfRoom& room) {
             room.document["accessors"][0]["sparse"] = {{"count", 1},
                                                        {"indices", {{"bufferView", 2}, {"componentType", 5123}}},
                                                        {"values", {{"bufferView", 0}}}};
         },
         "sparse"},
        {"Draco", [](GltfRoom& room) { room.document["extensionsUsed"] = {"KHR_draco_mesh_compression"}; }, "Draco"},
        {"morph targets",
         [](GltfRoom& room) {
             // Mesh 1 belongs to the child node, so the check has to reach past the first node of
             // the scene.
             room.document["meshes"][1]["primitives"][0]["targets"] = {{{"POSITION", 0}}};
         },
         "morph targets"},
        {"lines", [](GltfRoom& room) { room.document["meshes"][1]["primitives"][0]["mode"] = 1; },
         "room.gltf: mesh 0x0001: a primitive: draws lines, which make no surface"},
        {"points", [](GltfRoom& room) { room.document["meshes"][1]["primitives"][0]["mode"] = 0; }, "draws points"},
        {"a missing material", [](GltfRoom& room) { room.document["meshes"][1]["primitives"][0]["material"] = 7; },
         "names material 7 of 2"},
        {"byte positions", [](GltfRoom& room) { room.document["accessors"][0]["componentType"] = 5121; },
         "room.gltf: accessor 0: is neither float nor normalised unsigned"},
        {"an infinite position", [](GltfRoom& room) { room.patch_float(4, INFINITY); },
         "room.gltf: accessor 0: element 0 holds a value that is not finite"},
        {"a zero normal", [](GltfRoom& room) { room.patch_float(128 + 4, 0); },
         "room.gltf: mesh 0x0001: accessor 4: NORMAL 0 is not a unit vector"},
        {"a normal not a number", [](GltfRoom& room) { room.patch_float(128 + 12, NAN); },
         "room.gltf: accessor 4: element 1 holds a value that is not finite"},
        {"normals of two components", [](GltfRoom& room) { room.document["accessors"][4]["type"] = "VEC2"; },
         "room.gltf: accessor 4: holds 2 components, not 3"},
        {"float indices", [](GltfRoom& room) { room.document["accessors"][2]["componentType"] = 5126; },
         "room.gltf: accessor 2: indices must be unsigned scalars"},
        {"glTF 1.0", [](GltfRoom& room) { room.document["asset"]["version"] = "1.0"; },
         "room.gltf: glTF 1.0 is not supported"},
        {"Draco required",
         [](GltfRoom& room) {
             room.document["extensionsRequired"] = {"KHR_draco_mesh_compression"};
             // The accessor now has no buffer view, as its data would sit in the compressed block.
             // The message must still name Draco and not the absent view.
             room.document["accessors"][0].erase("bufferView");
         },
         "room.gltf: Draco compression is not supported"},
        // Counts whose (count - 1) x stride wraps to 0: 12 bytes of positions, 2 of indices.
        {"position count wrapping around",
         [](GltfRoom& room) { room.document["accessors"][0]["count"] = (uint64_t{1} << 62) + 1; },
         "room.gltf: accessor 0: runs past its buffer"},
        {"index count wrapping around",
         [](GltfRoom& room) { room.document["accessors"][2]["count"] = (uint64_t{1} << 63) + 1; },
         "room.gltf: accessor 2: runs past its buffer"},
    };
    for (const auto& test : cases) {
        // A fresh room for each case, so that one change cannot carry over into the next.
        GltfRoom room;
        test.change(room);
        renderer::MeshBuild build;
        std::string error;
        EXPECT_FALSE(room.import(&build, &error)) << test.name;
        EXPECT_NE(error.find(test.expected), std::string::npos) << test.name << ": " << error;
    }
}

// A skinned quad: node "body" (moved by (10, 0, 0), which a skinned node
// ignores) with skin 0 of five joints. Corner 0 hangs on joint 2 alone;
// corner 1 on joints 0 to 3 (JOINTS_0) and 4 (JOINTS_1), weights 0.1, 0.2,
// 0.3, 0.2 and 0.2; corners 2 and 3 on joint 3, corner 3 at half weight.
class GltfSkinnedQuad {
public:
    GltfSkinnedQuad() {
        // The quad stands upright, since the file's y is the engine's z. The position check below
        // uses x, which the turn leaves alone.
        const std::vector<float> quad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        const std::vector<uint16_t> quad_indices = {0, 1, 2, 0, 2, 3};
        // Four joints per corner, matched slot by slot with the weights. A slot of weight 0 holds
        // joint 0 as mere filling and does not make that joint used: corner 0 has joint 2 and
        // three such slots.
        const std::vector<uint8_t> joints = {2, 0, 0, 0, 0, 1, 2, 3, 3, 0, 0, 0, 3, 0, 0, 0};
        const std::vector<float> weights = {1, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0.2f, 1, 0, 0, 0, 0.5f, 0, 0, 0};
        const std::vector<uint8_t> more_joints = {0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // Corner 1's fifth weight, which brings its sum over both sets to 0.1 + 0.2 + 0.3 + 0.2 +
        // 0.2 = 1.
        const std::vector<float> more_weights = {0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const size_t positions = add(quad.data(), quad.size() * 4, 5126, "VEC3", 4);
        const size_t indices = add(quad_indices.data(), quad_indices.size() * 2, 5123, "SCALAR", 6);
        // Braces evaluate their calls from left to right, so the joint sets are accessors 2 and 3
        // and the weight sets 4 and 5.
        const size_t joint_sets[2] = {add(joints.data(), joints.size(), 5121, "VEC4", 4),
                                      add(more_joints.data(), more_joints.size(), 5121, "VEC4", 4)};
        const size_t weight_sets[2] = {add(weights.data(), weights.size() * 4, 5126, "VEC4", 4),
                                       add(more_weights.data(), more_weights.size() * 4, 5126, "VEC4", 4)};
        document["asset"] = {{"version", "2.0"}};
        document["buffers"] = Json::array({{{"byteLength", buffer.size()},
                                            {"uri", "data:application/octet-stream;base64," + encode_base64(buffer)}}});
        document["bufferViews"] = views;
        document["accessors"] = accessors;
        document["materials"] = Json::array({{{"name", "skin"}}});
        document["meshes"] = Json::array({{{"primitives", Json::array({{{"attributes",
                                                                         {{"POSITION", positions},
                                                                          {"JOINTS_0", joint_sets[0]},
                                                                          {"WEIGHTS_0", weight_sets[0]},
                                                                          {"JOINTS_1", joint_sets[1]},
                                                                          {"WEIGHTS_1", weight_sets[1]}}},
                                                                        {"indices", indices},
                                                                        {"material", 0}}})}}});
        Json nodes = Json::array({{{"name", "body"}, {"mesh", 0}, {"skin", 0}, {"translation", {10, 0, 0}}}});
        for (int joint = 0; joint < 5; ++joint) {
            nodes.push_back({{"name", "j" + std::to_string(joint)}});
        }
        document["nodes"] = nodes;
        // The JOINTS values index this list and not the nodes: joint 2 is node 3, named "j2". Node
        // 0 is the body, so the joints start at 1.
        document["skins"] = Json::array({{{"joints", {1, 2, 3, 4, 5}}}});
        document["scenes"] = Json::array({{{"nodes", {0, 1, 2, 3, 4, 5}}}});
        document["scene"] = 0;
        entry.name = "mesh 0x0002";
        entry.number = 2;
        entry.materials = {{"skin", {27, 0}}};
    }

    bool import(renderer::MeshBuild* build, std::string* error) const {
        GltfDocument loaded;
        return load_gltf_text(document.dump(), "", "body.gltf", &loaded, error) &&
               import_gltf_mesh(loaded, entry, build, error);
    }

    Json document;
    MeshEntry entry;

private:
    size_t add(const void* data, size_t size, int component_type, const char* type, size_t count) {
        const size_t offset = buffer.size();
        // Rounded up to 4 bytes, so that floats stay aligned even after a block of bytes or 16-bit
        // numbers of odd length.
        buffer.resize(offset + (size + 3) / 4 * 4);
        std::memcpy(buffer.data() + offset, data, size);
        views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
        accessors.push_back(
            {{"bufferView", views.size() - 1}, {"componentType", component_type}, {"count", count}, {"type", type}});
        return accessors.size() - 1;
    }

    std::vector<uint8_t> buffer;
    Json views = Json::array();
    Json accessors = Json::array();
};

TEST(GltfMeshImport, ASkinnedNodeKeepsItsBindSpaceAndItsFourHeaviestJointsInOneBoneBatch) {
    const GltfSkinnedQuad quad;
    renderer::MeshBuild build;
    std::string error;
    ASSERT_TRUE(quad.import(&build, &error)) << error;
    // Counts the joints of the whole skin, though the palette below holds four of the five.
    EXPECT_EQ(build.bone_count, 5u);
    EXPECT_NE(build.layout_word, 0u);
    ASSERT_EQ(build.streams.size(), 2u);
    // A vertex stream's format word is its stride, and skinned vertices have a stride of their
    // own.
    EXPECT_EQ(build.streams[0].format, gltf_skinned_vertex_stride);
    ASSERT_EQ(build.material_sets[0][0].tables[4].size(), gltf_skinned_fibre_tag_count);
    // The palette holds the joints in their first use; joint 0 lost to the
    // heavier four and is not there.
    EXPECT_EQ(build.palette, (std::vector<int32_t>{2, 1, 3, 4}));
    // Corner 0 brings joint 2 into the palette. Corner 1 keeps joint 2 at 0.3 and joints 1, 3 and
    // 4 at 0.2, drops joint 0 at 0.1, and so adds 1, 3 and 4. Corners 2 and 3 need joint 3, which
    // is there already. Both triangles share these four entries, so one batch is enough.
    ASSERT_EQ(build.bone_batches.size(), 1u);
    EXPECT_EQ(build.bone_batches[0].primitive_count, 2u);
    EXPECT_EQ(build.bone_batches[0].first_palette_entry, 0u);
    EXPECT_EQ(build.bone_batches[0].palette_length, 4u);
    const renderer::MeshBuildSubPart& sub_part = build.parts[0].sub_parts[0];
    EXPECT_EQ(sub_part.first_bone_batch, 0u);
    EXPECT_EQ(sub_part.bone_batch_count, 1u);

    // offset is in bytes and picks a field of the vertex; index counts floats within that field.
    auto read = [&](uint32_t vertex, uint32_t offset, uint32_t index) {
        float value;
        std::memcpy(&value, build.streams[0].bytes.data() + vertex * gltf_skinned_vertex_stride + offset + index * 4,
                    4);
        return value;
    };
    // Bind space: the node's move is not baked in.
    EXPECT_EQ(read(1, gltf_vertex_offset::position, 0), 1.0f);
    // Corner 1: joints 2, 1, 3, 4 (entries 0 to 3), weights renormalised
    // from 0.3, 0.2, 0.2, 0.2.
    const float expected_weights[4] = {0.3f / 0.9f, 0.2f / 0.9f, 0.2f / 0.9f, 0.2f / 0.9f};
    for (uint32_t k = 0; k < 4; ++k) {
        // The kept weights add up to 0.9, so 0.3 becomes about 0.333 and 0.2 about 0.222. The
        // division rounds, hence the tolerance; palette entries are small whole numbers held as
        // floats and compare exactly.
        EXPECT_NEAR(read(1, gltf_vertex_offset::weights, k), expected_weights[k], 1e-6f) << k;
        EXPECT_EQ(read(1, gltf_vertex_offset::palette_entries, k), static_cast<float>(k)) << k;
    }
    // Corner 3's half weight becomes the whole.
    EXPECT_EQ(read(3, gltf_vertex_offset::weights, 0), 1.0f);
    EXPECT_EQ(read(3, gltf_vertex_offset::weights, 1), 0.0f);
    // Vertices name palette entries, not joints of the skin: joint 3 stands third in the palette,
    // at entry 2.
    EXPECT_EQ(read(3, gltf_vertex_offset::palette_entries, 0), 2.0f);
    renderer::MeshResources resources;
    EXPECT_TRUE(renderer::build_mesh_resources(build, &resources, &error)) << error;
}

TEST(GltfMeshImport, SkinnedPrimitivesThatCannotBecomeBoneBatchesAreRefused) {
    // The rigid node case hangs the mesh on node 1 as well, which has no skin: a mesh must be
    // skinned in all its nodes or in none. The missing skin case names skin 3 where the document
    // has one.
    const struct {
        const char* name;
        std::function<void(GltfSkinnedQuad&)> change;
        const char* expected;
    } cases[] = {
        {"joint past the skin",
         [](GltfSkinnedQuad& quad) {
             // Joints 0 to 3 remain, while corner 1 still names joint 4 in JOINTS_1.
             quad.document["skins"][0]["joints"] = {1, 2, 3, 4};
         },
         "names joint 4"},
        {"no weight",
         [](GltfSkinnedQuad& quad) {
             auto& attributes = quad.document["meshes"][0]["primitives"][0]["attributes"];
             // The second set gives weight to corner 1 alone, so corners 0, 2 and 3 add up to 0
             // and cannot be normalised. The copy must come before WEIGHTS_1 is erased.
             attributes["WEIGHTS_0"] = attributes["WEIGHTS_1"];
             attributes.erase("JOINTS_1");
             attributes.erase("WEIGHTS_1");
         },
         "no weight"},
        {"no joints",
         [](GltfSkinnedQuad& quad) { quad.document["meshes"][0]["primitives"][0]["attributes"].erase("JOINTS_0"); },
         "come together"},
        {"float joints",
         [](GltfSkinnedQuad& quad) {
             auto& attributes = quad.document["meshes"][0]["primitives"][0]["attributes"];
             // Joints are indices, so an accessor of floats cannot serve for them even though its
             // count and type fit.
             attributes["JOINTS_0"] = attributes["WEIGHTS_0"];
         },
         "joints must be"},
        {"a rigid node beside the skinned one", [](GltfSkinnedQuad& quad) { quad.document["nodes"][1]["mesh"] = 0; },
         "skinned throughout"},
        {"a missing skin", [](GltfSkinnedQuad& quad) { quad.document["nodes"][0]["skin"] = 3; }, "missing skin"},
    };
    for (const auto& test : cases) {
        // Starts from a whole quad again, so that a case fails for its own change.
        GltfSkinnedQuad quad;
        test.change(quad);
        renderer::MeshBuild build;
        std::string error;
        EXPECT_FALSE(quad.import(&build, &error)) << test.name;
        EXPECT_NE(error.find(test.expected), std::string::npos) << test.name << ": " << error;
    }
}

TEST(GltfMeshImport, TheManifestListsMeshesWithTheirMaterials) {
    ContentManifest manifest;
    std::string error;
    ASSERT_TRUE(parse_content_manifest(
        R"({"pack": {"file": "level.pack"}, "meshes": [{"id": "0x0002", "source": "level/room_a.gltf",
            "materials": {"stone": {"shader": 20, "texture": "0x20000010"}, "glass": {"shader": 3},
                          "bricks": {"shader": 50, "texture": "0x20000010", "normal_map": "0x20000020",
                                     "lightmap": "0x20000040"},
                          "screen": {"shader": 25, "texture": "0x00718814"}}}]})",
        "content/manifest.json", &manifest, &error))
        << error;
    ASSERT_EQ(manifest.meshes.size(), 1u);
    const MeshEntry& mesh = manifest.meshes[0];
    EXPECT_EQ(mesh.number, 2u);
    // The id is read as a number and the name made from it, padded to four hex digits.
    EXPECT_EQ(mesh.name, "mesh 0x0002");
    // The source is taken relative to the folder of the manifest, here "content".
    EXPECT_EQ(mesh.source_path, "content/level/room_a.gltf");
    EXPECT_EQ(mesh.materials.at("stone").shader_index, 20u);
    EXPECT_EQ(mesh.materials.at("stone").texture_id, 0x20000010u);
    // A key left out of a material gives 0, which means that it has no such texture; the normal
    // map and the lightmap follow the same rule.
    EXPECT_EQ(mesh.materials.at("glass").texture_id, 0u);
    EXPECT_EQ(mesh.materials.at("stone").normal_map_id, 0u);
    EXPECT_EQ(mesh.materials.at("bricks").normal_map_id, 0x20000020u);
    EXPECT_EQ(mesh.materials.at("bricks").lightmap_id, 0x20000040u);
    EXPECT_EQ(mesh.materials.at("stone").lightmap_id, 0u);
    // A movie's texture (slot 0x71, 512 x 384), filled once the movie plays.
    EXPECT_EQ(mesh.materials.at("screen").texture_id, 0x00718814u);

    // Each pair is a "meshes" array and a part of its message. The materials may be empty but not
    // absent: the second array is refused for lack of them, while the one with an empty object is
    // refused for its scale. A normal map or a lightmap needs a texture beside it, and mesh
    // numbers must be unique.
    const std::pair<const char*, const char*> refused[] = {
        {R"([{"id": 0, "source": "a.gltf", "materials": {}}])", "mesh number"},
        {R"([{"id": 1, "source": "a.gltf"}])", "materials"},
        {R"([{"id": 1, "source": "a.gltf", "materials": {"m": {"texture": "0x20000010"}}}])", "shader"},
        {R"([{"id": 1, "source": "a.gltf", "materials": {"m": {"shader": 1, "texture": "0x10000001"}}}])", "texture"},
        // A movie texture id with a frame size no movie has.
        {R"([{"id": 1, "source": "a.gltf", "materials": {"m": {"shader": 1, "texture": "0x00719814"}}}])", "texture"},
        {R"([{"id": 1, "source": "a.gltf", "materials": {"m": {"shader": 1, "normal_map": "0x20000010"}}}])",
         "needs a \"texture\""},
        {R"([{"id": 1, "source": "a.gltf", "materials": {"m": {"shader": 1, "texture": "0x20000010", "normal_map": 5}}}])",
         "normal_map"},
        {R"([{"id": 1, "source": "a.gltf", "materials": {"m": {"shader": 1, "lightmap": "0x20000040"}}}])",
         "\"lightmap\": needs a \"texture\""},
        {R"([{"id": 1, "source": "a.gltf", "materials": {"m": {"shader": 1, "texture": "0x20000010", "lightmap": 7}}}])",
         "lightmap"},
        {R"([{"id": 1, "source": "a.gltf", "materials": {}, "scale": 0}])", "\"scale\": expected a number above 0"},
        {R"([{"id": 1, "source": "a.gltf", "materials": {}, "offset": [1, 2]}])", "\"offset\": expected [x, y, z]"},
        {R"([{"id": 1, "source": "a.gltf", "materials": {}, "up": "y"}])", "unknown key"},
        {R"([{"id": 1, "source": "a.gltf", "materials": {}}, {"id": 1, "source": "b.gltf", "materials": {}}])",
         "two meshes"},
    };
    // The array is wrapped in a manifest that has its pack, so the meshes are what is wrong with
    // it. The manifest object still holds the earlier result; the checks look at the return value
    // and the message alone.
    for (const auto& [meshes, expected] : refused) {
        EXPECT_FALSE(parse_content_manifest(std::string(R"({"pack": {"file": "p.pack"}, "meshes": )") + meshes + "}",
                                            "m.json", &manifest, &error))
            << meshes;
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace zolt::tools
