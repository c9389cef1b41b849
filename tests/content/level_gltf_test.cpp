// The sample level's glTF files as scripts/make-level-gltf.py wrote them,
// standard +Y-up glTF read in the engine's frame as the importer turns it:
// each room's surfaces face into the room, wind towards their normals, leave
// the door openings open and cover the rest of the room's shell; the props
// stand on their origin with the materials level.json names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "libs/geometry/vector.h"
#include "zcontent/lib/gltf_document.h"
#include "zcontent/lib/gltf_frame.h"

namespace zolt::tools {
namespace {

using geometry::Vector3;

// One triangle in the engine's frame, z up, its corners in the order the index buffer gives them;
// the winding checks depend on that order.
struct Triangle {
    Vector3 corners[3];
    Vector3 normal;  // the stored normal of its first corner
};

// Every triangle of the file's first mesh, by the name of its material.
std::map<std::string, std::vector<Triangle>> read_triangles(const std::string& name) {
    GltfDocument document;
    std::string error;
    std::map<std::string, std::vector<Triangle>> triangles;
    const std::string path = std::string(ZOLT_CONTENT_SOURCE_PATH) + "/level/" + name + ".gltf";
    EXPECT_TRUE(load_gltf_file(path, &document, &error)) << error;
    // Returning here keeps meshes[0] below from reading an empty vector; the caller then fails on
    // the empty map's size.
    if (document.model.meshes.empty()) {
        ADD_FAILURE() << path << " has no mesh";
        return triangles;
    }
    for (const tinygltf::Primitive& primitive : document.model.meshes[0].primitives) {
        std::vector<float> positions, normals;
        // Three floats per vertex, packed one after another; at() throws for a primitive that
        // lacks the attribute.
        EXPECT_TRUE(read_accessor_floats(document, primitive.attributes.at("POSITION"), 3, &positions, &error))
            << error;
        EXPECT_TRUE(read_accessor_floats(document, primitive.attributes.at("NORMAL"), 3, &normals, &error)) << error;
        const tinygltf::Accessor& accessor = document.model.accessors[primitive.indices];
        const tinygltf::BufferView& view = document.model.bufferViews[accessor.bufferView];
        // The indices start at the view's offset into the buffer plus the accessor's own offset
        // into the view.
        const uint8_t* const data =
            document.model.buffers[view.buffer].data.data() + view.byteOffset + accessor.byteOffset;
        EXPECT_EQ(accessor.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
        // Primitives that share a material add to the same list, so the map's size is the number
        // of distinct materials, not of primitives.
        std::vector<Triangle>& list = triangles[document.model.materials[primitive.material].name];
        // Three indices make a triangle: 36 of them give 12. Written as first + 2 < count, the
        // test cannot wrap below zero for an empty accessor, and one or two left-over indices are
        // passed over.
        for (size_t first = 0; first + 2 < accessor.count; first += 3) {
            Triangle triangle;
            for (int corner = 0; corner < 3; ++corner) {
                uint16_t index;
                // Copied byte by byte, since the buffer promises no alignment for a 16-bit read;
                // the component type checked above is what makes two bytes per index right.
                std::memcpy(&index, data + 2 * (first + corner), 2);
                // Vertex 5, for example, has its position in floats 15 to 17.
                const GltfVector position =
                    convert_gltf_vector({positions[3 * index], positions[3 * index + 1], positions[3 * index + 2]});
                triangle.corners[corner] = {float(position[0]), float(position[1]), float(position[2])};
                if (corner == 0) {
                    const GltfVector normal =
                        convert_gltf_vector({normals[3 * index], normals[3 * index + 1], normals[3 * index + 2]});
                    triangle.normal = {float(normal[0]), float(normal[1]), float(normal[2])};
                }
            }
            list.push_back(triangle);
        }
    }
    return triangles;
}

// Points to the side from which the corners run counter-clockwise. Not normalised: its length is
// twice the triangle's area, which covers() and the area sums both use.
Vector3 get_winding_normal(const Triangle& triangle) {
    return geometry::cross(triangle.corners[1] - triangle.corners[0], triangle.corners[2] - triangle.corners[0]);
}

// True when the point lies on the triangle (within a millimetre of its plane).
bool covers(const Triangle& triangle, const Vector3& point) {
    const Vector3 normal = get_winding_normal(triangle);
    const float area = geometry::length(normal);
    // The dot product is the distance from the plane times the normal's length, so scaling the
    // limit by that length makes it a millimetre for a triangle of any size.
    if (std::fabs(geometry::dot(normal, point - triangle.corners[0])) > 1e-3f * area) {
        return false;
    }
    // The point is inside when it lies on the inner side of all three edges; a point exactly on an
    // edge gives zero and counts as covered.
    for (int edge = 0; edge < 3; ++edge) {
        const Vector3 side = triangle.corners[(edge + 1) % 3] - triangle.corners[edge];
        if (geometry::dot(geometry::cross(side, point - triangle.corners[edge]), normal) < 0) {
            return false;
        }
    }
    return true;
}

// What a room's mesh has to match: its box in level coordinates, the centres of its door openings
// and the areas left once openings are cut out.
struct Room {
    const char* name;
    Vector3 minimum, maximum;
    std::vector<Vector3> door_centres;
    float wall_area;
    float ceiling_area;
};

TEST(SampleLevelGltf, RoomsFaceInwardsWithTheirDoorsOpen) {
    // An opening 2 m wide and 2.2 m high, 4.4 square metres, so its centre is 1.1 m above the
    // floor. Room A has two of them: its walls come to 96 - 8.8 = 87.2 square metres. Each door
    // centre lies in the wall shared by two rooms and is listed for both.
    constexpr float door_area = 2 * 2.2f;
    const Room rooms[] = {
        {"room_a", {0, 0, 0}, {8, 8, 3}, {{8, 4, 1.1f}, {4, 8, 1.1f}}, 4 * 8 * 3 - 2 * door_area, 64},
        {"room_b", {8, 0, 0}, {16, 8, 3}, {{8, 4, 1.1f}}, 4 * 8 * 3 - door_area, 64},
        // Room C's ceiling has a window of 3 m by 3 m for the sun.
        {"room_c", {0, 8, 0}, {8, 16, 3}, {{4, 8, 1.1f}}, 4 * 8 * 3 - door_area, 64 - 9},
    };
    for (const Room& room : rooms) {
        const auto triangles = read_triangles(room.name);
        ASSERT_EQ(triangles.size(), 3u) << room.name;
        const Vector3 centre = (room.minimum + room.maximum) * 0.5f;
        std::map<std::string, float> areas;
        for (const auto& [material, list] : triangles) {
            for (const Triangle& triangle : list) {
                const Vector3 winding = get_winding_normal(triangle);
                areas[material] += geometry::length(winding) / 2;
                // The strict comparison also fails a triangle without area, whose winding normal
                // is zero.
                EXPECT_GT(geometry::dot(winding, triangle.normal), 0) << room.name << " " << material;
                // Works because the room is a box: its centre is in front of every inward surface.
                // For room A's floor the normal (0, 0, 1) meets a centre 1.5 m up, which gives
                // 1.5.
                EXPECT_GT(geometry::dot(triangle.normal, centre - triangle.corners[0]), 0)
                    << room.name << " " << material << ": a surface faces out of the room";
                for (const Vector3& door : room.door_centres) {
                    EXPECT_FALSE(covers(triangle, door)) << room.name << ": a door is closed";
                }
            }
        }
        // The areas complete the door check: covers() proves only that the openings' centres are
        // free, while a hole elsewhere or an opening of the wrong size changes a sum. A material
        // with another name reads as zero here and fails.
        EXPECT_NEAR(areas["floor"], 64, 1e-3f) << room.name;
        EXPECT_NEAR(areas["ceiling"], room.ceiling_area, 1e-3f) << room.name;
        EXPECT_NEAR(areas["wall"], room.wall_area, 1e-3f) << room.name;
    }
}

// Checks only the vertical extent: the lowest corner at z = 0, so that a prop placed at floor
// height rests on the floor, and the highest at the prop's height in metres.
TEST(SampleLevelGltf, PropsStandOnTheirOriginWithTheirMaterials) {
    struct Prop {
        const char* name;
        const char* material;
        float height;
    };
    for (const Prop& prop : {Prop{"crate", "crate", 1}, Prop{"pillar", "pillar", 3}, Prop{"table", "table", 0.75f}}) {
        const auto triangles = read_triangles(prop.name);
        ASSERT_EQ(triangles.size(), 1u) << prop.name;
        ASSERT_EQ(triangles.begin()->first, prop.material);
        // Started beyond any real corner, so the first corner replaces both.
        float lowest = 1e9f, highest = -1e9f;
        for (const Triangle& triangle : triangles.begin()->second) {
            EXPECT_GT(geometry::dot(get_winding_normal(triangle), triangle.normal), 0) << prop.name;
            for (const Vector3& corner : triangle.corners) {
                lowest = std::min(lowest, corner.z);
                highest = std::max(highest, corner.z);
            }
        }
        EXPECT_FLOAT_EQ(lowest, 0) << prop.name;
        EXPECT_FLOAT_EQ(highest, prop.height) << prop.name;
    }
}

// The door to room C and a link of its chain are centred on their origin,
// where their physics boxes (content/joints.zasm) have theirs, with the
// boxes' extents, so their visuals cover their actors as they swing and fall.
TEST(SampleLevelGltf, TheDoorAndAChainLinkCoverTheirPhysicsBoxes) {
    struct Box {
        const char* name;
        const char* material;
        Vector3 half_extents;
    };
    // Half extents, as measured from the centre: the door is 1.9 x 0.06 x 2.1 m, which leaves 5 cm
    // on each side of the 2 x 2.2 m opening.
    for (const Box& box :
         {Box{"door", "door", {0.95f, 0.03f, 1.05f}}, Box{"chain_link", "chain", {0.05f, 0.05f, 0.15f}}}) {
        const auto triangles = read_triangles(box.name);
        ASSERT_EQ(triangles.size(), 1u) << box.name;
        ASSERT_EQ(triangles.begin()->first, box.material);
        Vector3 lowest{1e9f, 1e9f, 1e9f}, highest{-1e9f, -1e9f, -1e9f};
        for (const Triangle& triangle : triangles.begin()->second) {
            EXPECT_GT(geometry::dot(get_winding_normal(triangle), triangle.normal), 0) << box.name;
            // With the origin inside the shape, an outward normal has a positive product with any
            // corner of its face: 0.03 for the door's broad side at y = 0.03.
            EXPECT_GT(geometry::dot(triangle.normal, triangle.corners[0]), 0) << box.name << ": a face looks inwards";
            for (const Vector3& corner : triangle.corners) {
                lowest = {std::min(lowest.x, corner.x), std::min(lowest.y, corner.y), std::min(lowest.z, corner.z)};
                highest = {std::max(highest.x, corner.x), std::max(highest.y, corner.y), std::max(highest.z, corner.z)};
            }
        }
        // Both ends of each axis are compared, since the right size alone would let a mesh shifted
        // off its origin pass.
        EXPECT_NEAR(highest.x, box.half_extents.x, 1e-5f) << box.name;
        EXPECT_NEAR(highest.y, box.half_extents.y, 1e-5f) << box.name;
        EXPECT_NEAR(highest.z, box.half_extents.z, 1e-5f) << box.name;
        EXPECT_NEAR(lowest.x, -box.half_extents.x, 1e-5f) << box.name;
        EXPECT_NEAR(lowest.y, -box.half_extents.y, 1e-5f) << box.name;
        EXPECT_NEAR(lowest.z, -box.half_extents.z, 1e-5f) << box.name;
    }
}

}  // namespace
}  // namespace zolt::tools
