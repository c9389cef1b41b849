// glTF as other tools write it: +Y up in metres, turned to the engine's +Z up
// and placed by the manifest's scale and offset; strips and fans unrolled;
// .glb files known by content; images embedded or beside the asset built
// into textures.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "libs/io/temporary_folder.h"
#include "zcontent/lib/content_manifest.h"
#include "zcontent/lib/gltf_geometry.h"
#include "zcontent/lib/gltf_mesh_import.h"
#include "zcontent/lib/png_writer.h"
#include "zcontent/lib/texture_builder.h"

namespace zolt::tools {
namespace {

using Json = nlohmann::json;

// Packs three bytes at a time into a 24-bit word and cuts it into four 6-bit characters. Bytes
// past the end count as zero and their characters become '=', so the lone byte 0xFF gives "/w==".
std::string encode_frame_base64(const std::vector<uint8_t>& bytes) {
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

// One mesh node of one primitive: positions, optional 16-bit indices, a
// mode and a material "paint", in a buffer the document embeds.
struct OnePrimitiveAsset {
    // Lays the positions at the start of the buffer and the indices after them. The accessor
    // counts vertices of three floats, so positions.size() should be a multiple of 3.
    OnePrimitiveAsset(const std::vector<float>& positions, const std::vector<uint16_t>& indices, int mode) {
        buffer.resize(positions.size() * 4);
        std::memcpy(buffer.data(), positions.data(), buffer.size());
        Json views = Json::array({{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", buffer.size()}}});
        Json accessors = Json::array(
            {{{"bufferView", 0}, {"componentType", 5126}, {"count", positions.size() / 3}, {"type", "VEC3"}}});
        Json primitive = {{"attributes", {{"POSITION", 0}}}, {"mode", mode}, {"material", 0}};
        // Without indices the primitive gets no "indices" key, so its vertices are drawn in their
        // order; the fan without indices relies on this.
        if (!indices.empty()) {
            const size_t offset = buffer.size();
            // Rounds the index bytes up to a multiple of 4: 3 indices take 6 bytes and grow the
            // buffer by 8, while the view below still states 6.
            buffer.resize(offset + (indices.size() * 2 + 3) / 4 * 4);
            std::memcpy(buffer.data() + offset, indices.data(), indices.size() * 2);
            views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", indices.size() * 2}});
            accessors.push_back(
                {{"bufferView", 1}, {"componentType", 5123}, {"count", indices.size()}, {"type", "SCALAR"}});
            primitive["indices"] = 1;
        }
        // The URI and byteLength are copies taken here, so this must come after the last write to
        // the buffer. A later change to buffer does not reach the document.
        document = {{"asset", {{"version", "2.0"}}},
                    {"buffers",
                     Json::array({{{"byteLength", buffer.size()},
                                   {"uri", "data:application/octet-stream;base64," + encode_frame_base64(buffer)}}})},
                    {"bufferViews", views},
                    {"accessors", accessors},
                    {"materials", Json::array({{{"name", "paint"}}})},
                    {"meshes", Json::array({{{"primitives", Json::array({primitive})}}})},
                    {"nodes", Json::array({{{"name", "thing"}, {"mesh", 0}}})},
                    {"scenes", Json::array({{{"nodes", {0}}}})},
                    {"scene", 0}};
        entry.name = "mesh 0x0003";
        entry.number = 3;
        entry.materials = {{"paint", {20, 0}}};
    }

    // Serialises the document afresh at each call, so edits to document or entry between two calls
    // take effect. The import is tried only if the load succeeded.
    bool import(renderer::MeshBuild* build, std::string* error) const {
        GltfDocument loaded;
        return load_gltf_text(document.dump(), "", "thing.gltf", &loaded, error) &&
               import_gltf_mesh(loaded, entry, build, error);
    }

    std::vector<uint8_t> buffer;
    Json document;
    MeshEntry entry;
};

// Copies the first six floats of a vertex: 0 to 2 are the position, 3 to 5 the normal. The stream
// is plain bytes, hence memcpy; the caller must keep vertex below the vertex count.
std::array<float, 6> read_position_and_normal(const renderer::MeshBuildStream& stream, uint32_t vertex) {
    std::array<float, 6> values;
    std::memcpy(values.data(), stream.bytes.data() + vertex * gltf_vertex_stride, sizeof values);
    return values;
}

// Two bytes make one index. The copy takes the stream's full byte count, so that count must be
// even to fit the vector.
std::vector<uint16_t> read_index_stream(const renderer::MeshBuildStream& stream) {
    std::vector<uint16_t> indices(stream.bytes.size() / 2);
    std::memcpy(indices.data(), stream.bytes.data(), stream.bytes.size());
    return indices;
}

TEST(GltfFrame, AYUpAssetStandsUpOnZScaledAndMovedByTheManifest) {
    // A post 2 m tall along the file's +Y, 0.2 m square, its top face wound
    // to face +Y: in the engine it stands along +Z.
    const std::vector<float> post = {-0.1f, 2,     -0.1f, -0.1f, 2,    0.1f, 0.1f, 2,     0.1f, 0.1f, 2,
                                     -0.1f, -0.1f, 0,     -0.1f, 0.1f, 0,    0.1f, -0.1f, 0,    0.1f};
    // Vertices 0 to 3 are the top at y = 2; 4 to 6 are a triangle at y = 0 that brings the box
    // down to the ground.
    OnePrimitiveAsset asset(post, {0, 1, 2, 0, 2, 3, 4, 5, 6}, 4);
    renderer::MeshBuild build;
    std::string error;
    ASSERT_TRUE(asset.import(&build, &error)) << error;
    EXPECT_FLOAT_EQ(build.box_minimum[2], 0);
    EXPECT_FLOAT_EQ(build.box_maximum[2], 2);
    EXPECT_FLOAT_EQ(build.box_maximum[1], 0.1f);
    // The file's +Z (towards the viewer) is the engine's -Y.
    const auto top = read_position_and_normal(build.streams[0], 1);
    // The file's (x, y, z) becomes (x, -z, y), so vertex 1 at (-0.1, 2, 0.1) ends at (-0.1, -0.1,
    // 2).
    EXPECT_FLOAT_EQ(top[1], -0.1f);
    EXPECT_FLOAT_EQ(top[2], 2);
    // The top's generated normal points up.
    EXPECT_NEAR(top[5], 1, 1e-6);

    // The scale is applied first and the offset, in the engine's axes, after it: z runs from 0 x
    // 0.5 + 30 = 30 to 2 x 0.5 + 30 = 31, and x starts at -0.1 x 0.5 + 10 = 9.95.
    asset.entry.scale = 0.5;
    asset.entry.offset = {10, 20, 30};
    // The same build is filled again. A box left over from the first import would still reach down
    // to z = 0, so the minimum of 30 shows that it was replaced.
    ASSERT_TRUE(asset.import(&build, &error)) << error;
    EXPECT_FLOAT_EQ(build.box_minimum[2], 30);
    EXPECT_FLOAT_EQ(build.box_maximum[2], 31);
    EXPECT_FLOAT_EQ(build.box_minimum[0], 9.95f);
    EXPECT_FLOAT_EQ(build.box_maximum[1], 20.05f);

    // Collision shapes are turned the same way.
    GltfDocument loaded;
    // The triangles are read without the manifest entry, so the scale and offset set above do not
    // apply: z is 2 here, not 31.
    ASSERT_TRUE(load_gltf_text(asset.document.dump(), "", "thing.gltf", &loaded, &error)) << error;
    std::vector<GltfNodeTriangles> nodes;
    ASSERT_TRUE(read_gltf_node_triangles(loaded, &nodes, &error)) << error;
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_FLOAT_EQ(nodes[0].positions[1].y, -0.1f);
    EXPECT_FLOAT_EQ(nodes[0].positions[1].z, 2);
}

TEST(GltfFrame, StripsAndFansBecomeListsWoundAsTheFileWindsThem) {
    // A unit square on the ground, +Y up: as a list, a strip and a fan.
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0, -1};
    // In a strip every second triangle swaps its first two corners to keep its facing: 0, 1, 3, 2
    // gives (0, 1, 3), then (1, 3, 2) turned to (3, 1, 2). A fan shares its first vertex: (0, 1,
    // 2) and (0, 2, 3).
    const struct {
        const char* name;
        std::vector<uint16_t> indices;
        int mode;
        // Empty where the import must fail: the strip 0, 0, 1, 1 gives (0, 0, 1) and (0, 1, 1),
        // which both repeat a vertex and are dropped.
        std::vector<uint16_t> expected;
    } cases[] = {
        {"list", {0, 1, 2, 0, 2, 3}, 4, {0, 1, 2, 0, 2, 3}},         {"strip", {0, 1, 3, 2}, 5, {0, 1, 3, 3, 1, 2}},
        {"strip of degenerate triangles only", {0, 0, 1, 1}, 5, {}}, {"fan", {0, 1, 2, 3}, 6, {0, 1, 2, 0, 2, 3}},
        {"fan without indices", {}, 6, {0, 1, 2, 0, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnePrimitiveAsset asset(square, c.indices, c.mode);
        renderer::MeshBuild build;
        std::string error;
        if (c.expected.empty()) {
            // Nothing but degenerate triangles: no surface at all.
            EXPECT_FALSE(asset.import(&build, &error));
            EXPECT_NE(error.find("no whole triangle"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(asset.import(&build, &error)) << error;
        // Comparing the numbers themselves also holds the importer to the file's vertex order;
        // renumbered vertices would fail here.
        EXPECT_EQ(read_index_stream(build.streams[1]), c.expected);
        // Every triangle faces up in the engine's frame.
        const std::vector<uint16_t> indices = read_index_stream(build.streams[1]);
        for (size_t corner = 0; corner < indices.size(); corner += 3) {
            std::array<float, 6> p[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = read_position_and_normal(build.streams[0], indices[corner + k]);
            }
            // The sum below is the z of the cross product of two edges, above 0 when the corners
            // run counter-clockwise seen from above. The strip's second triangle (3, 1, 2) has u =
            // (1, -1) and v = (1, 0), which gives 1; left as (1, 3, 2) it would give -1.
            const float ux = p[1][0] - p[0][0], uy = p[1][1] - p[0][1];
            const float vx = p[2][0] - p[0][0], vy = p[2][1] - p[0][1];
            EXPECT_GT(ux * vy - uy * vx, 0) << corner;
        }
    }
}

TEST(GltfFrame, APrimitiveWithoutAMaterialTakesTheDefaultOneBesideListedOnes) {
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0, -1};
    OnePrimitiveAsset asset(square, {0, 1, 2, 0, 2, 3}, 4);
    // A copy, so removing its material leaves the first primitive with "paint".
    Json bare = asset.document["meshes"][0]["primitives"][0];
    bare.erase("material");
    asset.document["meshes"][0]["primitives"].push_back(bare);
    // Pushed twice to show that both bare primitives share one default material instead of adding
    // one apiece.
    asset.document["meshes"][0]["primitives"].push_back(bare);
    asset.entry.materials = {{"paint", {20, 0x20000010}}};
    renderer::MeshBuild build;
    std::string error;
    ASSERT_TRUE(asset.import(&build, &error)) << error;
    ASSERT_EQ(build.material_sets[0].size(), 2u);
    // The default material takes shader 10 and, unlike "paint", names no texture.
    EXPECT_EQ(build.material_sets[0][1].shader_index, 10u);
    EXPECT_TRUE(build.material_sets[0][1].tables[1].empty());
    ASSERT_EQ(build.parts[0].sub_parts.size(), 3u);
    EXPECT_EQ(build.parts[0].sub_parts[0].material_index, 0u);
    EXPECT_EQ(build.parts[0].sub_parts[1].material_index, 1u);
    EXPECT_EQ(build.parts[0].sub_parts[2].material_index, 1u);
}

// A .glb of a JSON chunk and a binary chunk, as exporters write it.
std::vector<uint8_t> make_glb(Json document, const std::vector<uint8_t>& binary) {
    // A buffer without a URI refers to the binary chunk. Its byteLength is the size before
    // padding. The document came by value, so the caller's keeps its embedded buffer.
    document["buffers"] = Json::array({{{"byteLength", binary.size()}}});
    std::string json = document.dump();
    // Chunks end on a multiple of 4 bytes: the JSON is filled up with spaces, which a parser
    // skips, the binary with zeros.
    json.resize((json.size() + 3) / 4 * 4, ' ');
    std::vector<uint8_t> padded = binary;
    padded.resize((padded.size() + 3) / 4 * 4, 0);
    std::vector<uint8_t> glb;
    // Writes the low byte first, as a .glb is little-endian whatever the machine.
    const auto put_word = [&](uint32_t word) {
        const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
        glb.insert(glb.end(), bytes, bytes + 4);
    };
    put_word(0x46546C67);
    put_word(2);
    // The total covers 12 bytes of header, 8 in front of either chunk and the padded chunks: 10
    // bytes of JSON and 5 of binary make 12 + 8 + 12 + 8 + 8 = 48.
    put_word(static_cast<uint32_t>(12 + 8 + json.size() + 8 + padded.size()));
    put_word(static_cast<uint32_t>(json.size()));
    put_word(0x4E4F534A);
    glb.insert(glb.end(), json.begin(), json.end());
    put_word(static_cast<uint32_t>(padded.size()));
    put_word(0x004E4942);
    glb.insert(glb.end(), padded.begin(), padded.end());
    return glb;
}

// The first byte of the picture is red, so a test can tell by it which of several pictures was
// decoded.
std::vector<uint8_t> make_small_png(uint8_t red) {
    PngPicture picture;
    picture.width = 2;
    picture.height = 2;
    picture.colour_type = PngColourType::rgb;
    picture.bit_depth = 8;
    picture.samples = {red, 2, 3, red, 5, 6, red, 8, 9, red, 11, 12};
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(encode_png(picture, &bytes, &error)) << error;
    return bytes;
}

TEST(GltfFrame, ImagesEmbeddedInTheAssetOrBesideItBecomeTexturesOfThePack) {
    const test::TemporaryFolder folder;
    const std::vector<uint8_t> in_view = make_small_png(10);
    const std::vector<uint8_t> in_uri = make_small_png(20);
    const std::vector<uint8_t> beside = make_small_png(30);
    // The space in the name checks that the URI's %20 is decoded before the file is looked for.
    folder.write_file("my paint.png", std::string(beside.begin(), beside.end()));
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 0, -1};
    OnePrimitiveAsset asset(square, {}, 4);
    std::vector<uint8_t> binary = asset.buffer;
    Json document = asset.document;
    // The offset is the size of binary before the PNG is appended, so this must stay ahead of the
    // insert. The view lies past the embedded buffer and becomes valid once make_glb puts the
    // longer binary in its place.
    document["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", binary.size()}, {"byteLength", in_view.size()}});
    binary.insert(binary.end(), in_view.begin(), in_view.end());
    // The view just pushed is the last one, hence size() - 1. Image 1 has no name and is reached
    // by its number; image 3 names a file that is not written.
    document["images"] = Json::array(
        {{{"name", "viewed"}, {"bufferView", document["bufferViews"].size() - 1}, {"mimeType", "image/png"}},
         {{"uri", "data:image/png;base64," + encode_frame_base64(in_uri)}},
         {{"name", "beside"}, {"uri", "my%20paint.png"}},
         {{"uri", "missing.png"}}});
    // Binary, though its name says text.
    const std::vector<uint8_t> glb = make_glb(document, binary);
    folder.write_file("model.gltf", std::string(glb.begin(), glb.end()));

    // The text goes into the manifest as JSON: in quotes it is an image's name, bare it is its
    // number.
    const struct {
        const char* image;
        uint8_t red;
    } cases[] = {{"\"viewed\"", 10}, {"1", 20}, {"\"beside\"", 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        ContentManifest manifest;
        std::string error;
        ASSERT_TRUE(parse_content_manifest(std::string(R"({"pack": {"file": "p.pack"}, "textures": [{"id": "0x20000040",
            "source": "model.gltf", "image": )") +
                                               c.image + R"(, "format": "rgb8", "mipmaps": 1}]})",
                                           folder.get_path("manifest.json"), &manifest, &error))
            << error;
        TextureResources resources;
        ASSERT_TRUE(build_texture(manifest, manifest.textures[0], &resources, &error)) << error;
        ASSERT_GE(resources.resident.size(), 3u);
        EXPECT_EQ(resources.resident[0], c.red);
        EXPECT_EQ(resources.resident[1], 2);
    }

    const struct {
        const char* image;
        const char* expected;
    } refused[] = {
        {"3", "image 3: unable to open"},
        {"9", "no image 9; the asset has 4"},
        {"\"other\"", "no image named \"other\""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.image);
        ContentManifest manifest;
        std::string error;
        ASSERT_TRUE(parse_content_manifest(std::string(R"({"pack": {"file": "p.pack"}, "textures": [{"id": "0x20000040",
            "source": "model.gltf", "image": )") +
                                               c.image + R"(, "format": "rgb8"}]})",
                                           folder.get_path("manifest.json"), &manifest, &error))
            << error;
        TextureResources resources;
        // The manifest itself parses, so a wrong image comes to light when the texture is built,
        // with the texture's id and the asset's path in the message.
        EXPECT_FALSE(build_texture(manifest, manifest.textures[0], &resources, &error));
        EXPECT_NE(error.find("texture 0x20000040: " + folder.get_path("model.gltf")), std::string::npos) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(GltfFrame, OldAndCompressedAssetsSaySoByName) {
    const test::TemporaryFolder folder;
    // The version is the second word, low byte first in bytes 4 to 7, so setting byte 4 turns the
    // 2 written by make_glb into 1.
    std::vector<uint8_t> version_one = make_glb({{"asset", {{"version", "1.0"}}}}, {});
    version_one[4] = 1;
    folder.write_file("old.glb", std::string(version_one.begin(), version_one.end()));
    folder.write_file("old.gltf", R"({"asset": {"version": "1.1"}, "meshes": {"a": {}}})");
    // The accessor has no buffer view, yet the message must name the compression and not the
    // absent data.
    folder.write_file("draco.gltf",
                      R"({"asset": {"version": "2.0"}, "extensionsUsed": ["KHR_draco_mesh_compression"],
                          "accessors": [{"componentType": 5126, "count": 3, "type": "VEC3"}]})");
    const std::pair<const char*, const char*> cases[] = {
        {"old.glb", "glTF 1.0 is not supported"},
        {"old.gltf", "glTF 1.0 is not supported"},
        {"draco.gltf", "Draco compression is not supported"},
    };
    for (const auto& [file, expected] : cases) {
        GltfDocument document;
        std::string error;
        EXPECT_FALSE(load_gltf_file(folder.get_path(file), &document, &error)) << file;
        // Compares the whole message, so path, reason and advice are all fixed. The advice
        // expected follows from whether the reason mentions "1.0".
        EXPECT_EQ(error,
                  folder.get_path(file) + ": " + expected +
                      (std::string(expected).find("1.0") != std::string::npos ? "; export the asset as glTF 2.0"
                                                                              : "; export the asset without it"));
    }
}

}  // namespace
}  // namespace zolt::tools
