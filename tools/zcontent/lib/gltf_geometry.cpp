/*
 * Walks one scene's node tree and collects, for each node with a mesh, a record of world-space
 * positions and triangle indices. read_gltf_node_triangles starts visit_node at each root with the
 * frame turn as parent matrix; visit_node multiplies in the node's own matrix, hands the product
 * to read_mesh_triangles and passes it on to the children. The first failure ends the walk with
 * the message set; records appended before it stay in the caller's list, which is not cleared
 * here.
 */
#include "gltf_geometry.h"

#include "gltf_frame.h"
#include "gltf_primitive.h"

#include <array>
#include <cmath>
#include <cstring>

namespace zolt::tools {
namespace {

using Matrix = GltfMatrix;

// Deeper node trees than this are taken for a cycle.
constexpr int deepest_node_tree = 64;

bool read_mesh_triangles(const GltfDocument& document, const tinygltf::Mesh& mesh, const Matrix& matrix,
                         GltfNodeTriangles* out, std::string* error) {
    for (const tinygltf::Primitive& primitive : mesh.primitives) {
        const auto position = primitive.attributes.find("POSITION");
        if (position == primitive.attributes.end()) {
            *error = document.path + ": mesh " + mesh.name + ": a primitive has no positions";
            return false;
        }
        std::vector<float> values;
        if (!read_accessor_floats(document, position->second, 3, &values, error)) {
            return false;
        }
        const uint32_t vertex_count = static_cast<uint32_t>(values.size() / 3);
        std::vector<uint32_t> indices;
        if (!read_primitive_triangles(document, primitive, vertex_count, "mesh " + mesh.name, &indices, error)) {
            return false;
        }
        // Indices count from the primitive's own first vertex, while the record joins all
        // primitives of the mesh. With 24 positions already stored, index 5 of the next primitive
        // becomes 29, so base must be taken before new positions are appended.
        const uint32_t base = static_cast<uint32_t>(out->positions.size());
        for (uint32_t vertex = 0; vertex < vertex_count; ++vertex) {
            const double x = values[vertex * 3], y = values[vertex * 3 + 1], z = values[vertex * 3 + 2];
            out->positions.push_back({static_cast<float>(matrix[0] * x + matrix[4] * y + matrix[8] * z + matrix[12]),
                                      static_cast<float>(matrix[1] * x + matrix[5] * y + matrix[9] * z + matrix[13]),
                                      static_cast<float>(matrix[2] * x + matrix[6] * y + matrix[10] * z + matrix[14])});
        }
        for (const uint32_t index : indices) {
            out->indices.push_back(base + index);
        }
    }
    return true;
}

bool visit_node(const GltfDocument& document, int node_index, const Matrix& parent, int depth,
                std::vector<GltfNodeTriangles>* nodes, std::string* error) {
    const tinygltf::Model& model = document.model;
    // Roots have depth 0, so depth 64 still passes and 65 fails. The limit also ends the recursion
    // when a node is its own descendant.
    if (node_index < 0 || static_cast<size_t>(node_index) >= model.nodes.size() || depth > deepest_node_tree) {
        *error = document.path + ": node " + std::to_string(node_index) + " is missing or nested too deeply";
        return false;
    }
    const tinygltf::Node& node = model.nodes[node_index];
    // The parent stands on the left, so a point goes through the node's own transform first.
    const Matrix matrix = multiply_gltf_matrices(parent, get_gltf_node_matrix(node));
    if (node.mesh >= 0) {
        if (static_cast<size_t>(node.mesh) >= model.meshes.size()) {
            *error = document.path + ": node " + get_node_name(document, node_index) + " names a missing mesh";
            return false;
        }
        GltfNodeTriangles triangles;
        triangles.node_name = get_node_name(document, node_index);
        if (!read_mesh_triangles(document, model.meshes[node.mesh], matrix, &triangles, error)) {
            return false;
        }
        nodes->push_back(std::move(triangles));
    }
    for (const int child : node.children) {
        if (!visit_node(document, child, matrix, depth + 1, nodes, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool read_gltf_node_triangles(const GltfDocument& document, std::vector<GltfNodeTriangles>* nodes, std::string* error) {
    const tinygltf::Model& model = document.model;
    const int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
    // A negative defaultScene means that the file names none, and scene 0 is taken. A named scene
    // that does not exist is an error, as is a file without scenes.
    if (static_cast<size_t>(scene) >= model.scenes.size()) {
        *error = document.path + ": no scene";
        return false;
    }
    for (const int root : model.scenes[scene].nodes) {
        if (!visit_node(document, root, make_gltf_placement(1, {0, 0, 0}), 0, nodes, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace zolt::tools
