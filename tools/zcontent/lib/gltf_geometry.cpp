#include "gltf_geometry.h"

#include <array>
#include <cmath>
#include <cstring>

namespace zolt::tools {
namespace {

using Matrix = std::array<double, 16>;  // column-major, as glTF stores it

constexpr Matrix identity_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr int triangles_mode = 4;
// Deeper node trees than this are taken for a cycle.
constexpr int deepest_node_tree = 64;

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix result{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += a[k * 4 + row] * b[column * 4 + k];
            }
            result[column * 4 + row] = sum;
        }
    }
    return result;
}

Matrix get_node_matrix(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        Matrix matrix;
        std::copy(node.matrix.begin(), node.matrix.end(), matrix.begin());
        return matrix;
    }
    const auto component = [](const std::vector<double>& values, size_t index, double fallback) {
        return index < values.size() ? values[index] : fallback;
    };
    double x = component(node.rotation, 0, 0), y = component(node.rotation, 1, 0), z = component(node.rotation, 2, 0),
           w = component(node.rotation, 3, 1);
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    if (length > 0) {
        x /= length, y /= length, z /= length, w /= length;
    }
    const double sx = component(node.scale, 0, 1), sy = component(node.scale, 1, 1), sz = component(node.scale, 2, 1);
    return {(1 - 2 * (y * y + z * z)) * sx,    2 * (x * y + z * w) * sx,          2 * (x * z - y * w) * sx,          0,
            2 * (x * y - z * w) * sy,          (1 - 2 * (x * x + z * z)) * sy,    2 * (y * z + x * w) * sy,          0,
            2 * (x * z + y * w) * sz,          2 * (y * z - x * w) * sz,          (1 - 2 * (x * x + y * y)) * sz,    0,
            component(node.translation, 0, 0), component(node.translation, 1, 0), component(node.translation, 2, 0), 1};
}

bool read_index_accessor(const GltfDocument& document, int accessor_index, std::vector<uint32_t>* indices,
                         std::string* error) {
    const tinygltf::Model& model = document.model;
    const std::string where = document.path + ": accessor " + std::to_string(accessor_index) + ": ";
    if (accessor_index < 0 || static_cast<size_t>(accessor_index) >= model.accessors.size()) {
        *error = where + "missing";
        return false;
    }
    const tinygltf::Accessor& accessor = model.accessors[accessor_index];
    const uint32_t size = accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE    ? 1
                          : accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                          : accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT   ? 4
                                                                                             : 0;
    if (accessor.type != TINYGLTF_TYPE_SCALAR || size == 0 || accessor.sparse.isSparse || accessor.bufferView < 0 ||
        static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size()) {
        *error = where + "indices must be plain unsigned scalars";
        return false;
    }
    const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
        *error = where + "names a missing buffer";
        return false;
    }
    const std::vector<unsigned char>& buffer = model.buffers[view.buffer].data;
    const uint64_t stride = view.byteStride != 0 ? view.byteStride : size;
    if (!is_accessor_inside_buffer(buffer.size(), view.byteOffset, view.byteLength, accessor.byteOffset, accessor.count,
                                   stride, size)) {
        *error = where + "runs past its buffer";
        return false;
    }
    const unsigned char* const start = buffer.data() + view.byteOffset + accessor.byteOffset;
    indices->resize(accessor.count);
    for (uint64_t index = 0; index < accessor.count; ++index) {
        uint32_t value = 0;
        std::memcpy(&value, start + index * stride, size);
        (*indices)[index] = value;
    }
    return true;
}

bool read_mesh_triangles(const GltfDocument& document, const tinygltf::Mesh& mesh, const Matrix& matrix,
                         GltfNodeTriangles* out, std::string* error) {
    for (const tinygltf::Primitive& primitive : mesh.primitives) {
        if (primitive.mode != -1 && primitive.mode != triangles_mode) {
            *error = document.path + ": mesh " + mesh.name + ": only triangle primitives make collision shapes";
            return false;
        }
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
        if (primitive.indices >= 0) {
            if (!read_index_accessor(document, primitive.indices, &indices, error)) {
                return false;
            }
        } else {
            for (uint32_t index = 0; index < vertex_count; ++index) {
                indices.push_back(index);
            }
        }
        if (indices.size() % 3 != 0) {
            *error = document.path + ": mesh " + mesh.name + ": the corner count is not a multiple of 3";
            return false;
        }
        const uint32_t base = static_cast<uint32_t>(out->positions.size());
        for (uint32_t vertex = 0; vertex < vertex_count; ++vertex) {
            const double x = values[vertex * 3], y = values[vertex * 3 + 1], z = values[vertex * 3 + 2];
            out->positions.push_back({static_cast<float>(matrix[0] * x + matrix[4] * y + matrix[8] * z + matrix[12]),
                                      static_cast<float>(matrix[1] * x + matrix[5] * y + matrix[9] * z + matrix[13]),
                                      static_cast<float>(matrix[2] * x + matrix[6] * y + matrix[10] * z + matrix[14])});
        }
        for (const uint32_t index : indices) {
            if (index >= vertex_count) {
                *error = document.path + ": mesh " + mesh.name + ": an index names vertex " + std::to_string(index) +
                         " of " + std::to_string(vertex_count);
                return false;
            }
            out->indices.push_back(base + index);
        }
    }
    return true;
}

bool visit_node(const GltfDocument& document, int node_index, const Matrix& parent, int depth,
                std::vector<GltfNodeTriangles>* nodes, std::string* error) {
    const tinygltf::Model& model = document.model;
    if (node_index < 0 || static_cast<size_t>(node_index) >= model.nodes.size() || depth > deepest_node_tree) {
        *error = document.path + ": node " + std::to_string(node_index) + " is missing or nested too deeply";
        return false;
    }
    const tinygltf::Node& node = model.nodes[node_index];
    const Matrix matrix = multiply(parent, get_node_matrix(node));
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
    if (static_cast<size_t>(scene) >= model.scenes.size()) {
        *error = document.path + ": no scene";
        return false;
    }
    for (const int root : model.scenes[scene].nodes) {
        if (!visit_node(document, root, identity_matrix, 0, nodes, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace zolt::tools
