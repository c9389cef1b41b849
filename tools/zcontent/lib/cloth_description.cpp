/*
 * Turns the JSON description of one cloth into two resources: a physics mesh in bytes and the mesh
 * that draws it. build_cloth reads and checks the keys first, then builds the grid once as a
 * CookedMesh, writes that out, and reuses the same vertices and indices for both drawn faces, so
 * the two sides number their vertices alike. Slots and index room for the drawn side come from the
 * physics layout functions, which take the tearable flag. The first fault ends the work with a
 * message in error and a false result.
 */
#include "cloth_description.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "json_document.h"
#include "zolt/physics/cloth_render_layout.h"
#include "zolt/physics/physics_resource_format.h"
#include "zolt/renderer/backend/stream.h"
#include "zolt/renderer/backend/stream_fibres.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/shaders/shader_attribute_targets.h"

namespace zolt::tools {
namespace {

using Json = nlohmann::json;
using geometry::Vector3;
using renderer::FibreSourceFormat;
using renderer::make_fibre_format;

// A grid the cloth's index stream can still address on both faces.
constexpr uint64_t cloth_grid_limit = 16384;

// Returns false so that a caller can report and leave in one statement. The error pointer is
// written without a test, so it has to point to a string.
bool fail(std::string* error, const std::string& where, const std::string& problem) {
    *error = where + ": " + problem;
    return false;
}

// Copies the value as it lies in memory, so the stream takes the byte order of the machine that
// builds it.
void append_float(std::vector<uint8_t>& out, float value) {
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

// Looks for the key first, because operator[] on a const object needs the key to exist. Integers
// and fractions both pass, up to 10000: 1.2 is taken, while 0, -1 and 20000 are refused. The value
// is written only on success.
bool read_positive(const Json& object, const char* key, float* value, const std::string& where, std::string* error) {
    if (!object.contains(key) || !object[key].is_number() || !std::isfinite(object[key].get<double>()) ||
        !(object[key].get<double>() > 0) || object[key].get<double>() > 1e4) {
        return fail(error, where, std::string(key) + ": expected a size above 0");
    }
    *value = static_cast<float>(object[key].get<double>());
    return true;
}

// Takes 1 to 16384. Zero has to be refused because build_cloth divides by both counts, and the
// upper limit keeps its vertex count inside 32 bits: 16385 * 16385 is 268468225.
bool read_count(const Json& object, const char* key, uint32_t* value, const std::string& where, std::string* error) {
    uint64_t number = 0;
    if (!object.contains(key) || !read_json_number(object[key], cloth_grid_limit, &number) || number == 0) {
        return fail(error, where, std::string(key) + ": expected a count of cells from 1 on");
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

bool build_cloth(const Json& item, const std::string& where, ClothBuild* out, std::string* error) {
    const std::string problem = find_json_key_problem(
        item, {"columns", "rows", "width", "height", "attached", "tearable", "shader", "texture", "colour"});
    if (!item.is_object() || !problem.empty()) {
        return fail(error, where, item.is_object() ? problem : "expected an object");
    }
    uint32_t columns = 0, rows = 0;
    float width = 0, height = 0;
    if (!read_count(item, "columns", &columns, where, error) || !read_count(item, "rows", &rows, where, error) ||
        !read_positive(item, "width", &width, where, error) || !read_positive(item, "height", &height, where, error)) {
        return false;
    }
    // A missing key means "none", while a value that is not a string becomes "?", which the test
    // below refuses with the ordinary message.
    const std::string attached = item.contains("attached") && item["attached"].is_string()
                                     ? item["attached"].get<std::string>()
                                     : (item.contains("attached") ? "?" : "none");
    if (attached != "top" && attached != "corners" && attached != "none") {
        return fail(error, where, "attached: expected \"top\", \"corners\" or \"none\"");
    }
    bool tearable = false;
    if (item.contains("tearable")) {
        if (!item["tearable"].is_boolean()) {
            return fail(error, where, "tearable: expected true or false");
        }
        tearable = item["tearable"].get<bool>();
    }
    uint64_t shader = renderer::default_material_shader, texture = 0;
    if (item.contains("shader") && !read_json_number(item["shader"], 0xFFFF, &shader)) {
        return fail(error, where, "shader: expected a shader library entry");
    }
    if (item.contains("texture") && !read_json_number(item["texture"], UINT32_MAX, &texture)) {
        return fail(error, where, "texture: expected a texture id");
    }
    // Only three channels are read from the description, so alpha stays at 255.
    uint8_t colour[4] = {255, 255, 255, 255};
    if (item.contains("colour")) {
        const Json& value = item["colour"];
        if (!value.is_array() || value.size() != 3) {
            return fail(error, where, "colour: expected three numbers 0 to 255");
        }
        for (size_t channel = 0; channel < 3; ++channel) {
            uint64_t number = 0;
            if (!read_json_number(value[channel], 255, &number)) {
                return fail(error, where, "colour: expected three numbers 0 to 255");
            }
            colour[channel] = static_cast<uint8_t>(number);
        }
    }
    const uint32_t vertex_count = (columns + 1) * (rows + 1);
    const uint32_t slots = physics::get_cloth_face_slots(vertex_count, tearable);
    // The second face's indices start at slots, so the highest index is 2 * slots - 1. With 32768
    // slots that is 65535, the last one 16 bits can hold. Widening before the multiplication keeps
    // the doubled count from wrapping.
    if (uint64_t{slots} * 2 > 65536) {
        return fail(error, where, "the grid has too many vertices for 16-bit indices on both faces");
    }

    // The physics side: the grid, its triangles and its held vertices.
    physics::CookedMesh mesh;
    mesh.kind = physics::CookedMeshKind::cloth;
    mesh.flags = tearable ? physics::cloth_mesh_flag_tearable : 0;
    // Numbers vertices row by row, which has to match the push order of the loops below. With 12
    // columns a row has 13 vertices, so column 3 of row 2 is vertex 29.
    const auto at = [columns](uint32_t column, uint32_t row) { return row * (columns + 1) + column; };
    std::vector<std::pair<float, float>> uvs;
    for (uint32_t row = 0; row <= rows; ++row) {
        for (uint32_t column = 0; column <= columns; ++column) {
            const float u = static_cast<float>(column) / static_cast<float>(columns);
            const float v = static_cast<float>(row) / static_cast<float>(rows);
            // For a cloth 1.2 wide and 1.6 high with 12 columns and 16 rows, column 3 of row 4 has
            // u = v = 0.25 and lands at x = -0.3, z = -0.4.
            mesh.vertices.push_back({(u - 0.5f) * width, 0.0f, -v * height});
            uvs.push_back({u, v});
            const bool held =
                row == 0 && (attached == "top" || (attached == "corners" && (column == 0 || column == columns)));
            mesh.vertex_flags.push_back(held ? physics::cloth_vertex_flag_attached : 0);
        }
    }
    // Front faces toward -y; diagonals alternate so the grid has no grain.
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
            const uint32_t a = at(column, row), b = at(column + 1, row), c = at(column + 1, row + 1),
                           d = at(column, row + 1);
            // Even cells are cut from a to c and odd ones from b to d, both wound the same way.
            // With 2 columns and 1 row, the first cell gives 0 4 1 and 0 3 4, the second 1 4 2 and
            // 2 4 5.
            if ((row + column) % 2 == 0) {
                mesh.indices.insert(mesh.indices.end(), {a, c, b, a, d, c});
            } else {
                mesh.indices.insert(mesh.indices.end(), {a, d, b, b, d, c});
            }
        }
    }
    out->physics = physics::write_physics_resource({physics::write_cooked_mesh(mesh)});

    // The drawn side: two faces of the slots, positions and normals moving,
    // the rest fixed; slots past the grid sit on its first vertex.
    renderer::MeshBuildStream moving, fixed, index;
    moving.format = physics::cloth_moving_stride | renderer::stream_format_dynamic;
    fixed.format = physics::cloth_fixed_stride;
    index.format = renderer::stream_format_index | 2;
    for (uint32_t face = 0; face < 2; ++face) {
        const float facing = face == 0 ? -1.0f : 1.0f;
        // Both faces write the same number of slots, so slot n of the second face is vertex slots
        // + n. The bytes go out in the order the offsets in the material's stream table must
        // describe: position and normal in one stream; tangent, texture coordinates and colour in
        // the other.
        for (uint32_t slot = 0; slot < slots; ++slot) {
            const uint32_t vertex = slot < vertex_count ? slot : 0;
            const Vector3& p = mesh.vertices[vertex];
            for (const float value : {p.x, p.y, p.z, 0.0f, facing, 0.0f}) {
                append_float(moving.bytes, value);
            }
            for (const float value : {1.0f, 0.0f, 0.0f, 1.0f, uvs[vertex].first, uvs[vertex].second}) {
                append_float(fixed.bytes, value);
            }
            fixed.bytes.insert(fixed.bytes.end(), colour, colour + 4);
        }
    }
    // The narrowing loses nothing, because the check on slots above keeps every index of both
    // faces at 65535 or below.
    const auto add_index = [&index](uint32_t value) {
        const uint16_t word = static_cast<uint16_t>(value);
        uint8_t bytes[2];
        std::memcpy(bytes, &word, 2);
        index.bytes.insert(index.bytes.end(), bytes, bytes + 2);
    };
    for (size_t corner = 0; corner < mesh.indices.size(); ++corner) {
        add_index(mesh.indices[corner]);
    }
    // Swapping the last two corners reverses the winding, so the second face looks toward +y as
    // its normals do: 0 4 1 becomes slots + 0, slots + 1, slots + 4.
    for (size_t corner = 0; corner + 2 < mesh.indices.size(); corner += 3) {
        add_index(slots + mesh.indices[corner]);
        add_index(slots + mesh.indices[corner + 2]);
        add_index(slots + mesh.indices[corner + 1]);
    }
    // Room for the triangles tearing adds, on both faces.
    const uint32_t triangle_count = static_cast<uint32_t>(mesh.indices.size() / 3);
    const uint32_t room = physics::get_cloth_face_triangle_room(vertex_count, triangle_count, tearable);
    // Three equal indices make a triangle without area, which draws nothing until real ones
    // replace it. Ten spare triangles per face take 60 zeros. The subtraction is unsigned, so room
    // must not be below triangle_count.
    for (uint32_t corner = 0; corner < (room - triangle_count) * 3 * 2; ++corner) {
        add_index(0);
    }
    renderer::MeshBuild build;
    renderer::MeshBuildMaterial material;
    material.shader_index = static_cast<uint32_t>(shader);
    // Texture 0 stands for none and leaves the table empty.
    if (texture != 0) {
        material.tables[1].push_back(static_cast<uint32_t>(texture));
    }
    constexpr uint32_t shift = renderer::shader_library::fibre_source_stream_shift;
    // Each word holds a stream number above the shift and, for vertex data, the format and byte
    // offset below it. The index stream needs no format.
    material.tables[4] = {
        physics::cloth_stream_index << shift,
        physics::cloth_stream_moving << shift |
            make_fibre_format(FibreSourceFormat::float_3, physics::cloth_moving_position_offset),
        physics::cloth_stream_fixed << shift |
            make_fibre_format(FibreSourceFormat::float_2, physics::cloth_fixed_texture_offset),
        physics::cloth_stream_fixed << shift |
            make_fibre_format(FibreSourceFormat::unsigned_byte_4_normalised, physics::cloth_fixed_colour_offset),
        physics::cloth_stream_moving << shift |
            make_fibre_format(FibreSourceFormat::float_3, physics::cloth_moving_normal_offset),
        physics::cloth_stream_fixed << shift |
            make_fibre_format(FibreSourceFormat::float_4, physics::cloth_fixed_tangent_offset),
    };
    build.material_sets.push_back({material});
    // The cloth swings: its bounds reach as far as it could hang.
    const float reach = std::max(width, height);
    // Centred halfway down the hanging cloth. At 1.2 by 1.6 the reach is 1.6, the centre lies at z
    // = -0.8, and the box below runs from z = -3.2 to 1.6.
    const renderer::MeshSphere sphere{0.0f, 0.0f, -height * 0.5f, reach};
    renderer::MeshBuildSubPart sub_part;
    sub_part.first_stream = 0;
    sub_part.stream_count = physics::cloth_stream_count;
    sub_part.sphere = sphere;
    build.parts.push_back({{sub_part}, sphere});
    // The position in this list is the stream's number, so the order has to agree with the
    // cloth_stream constants used in the material's table.
    build.streams = {std::move(moving), std::move(fixed), std::move(index)};
    build.sphere = sphere;
    const float minimum[3] = {-reach, -reach, -reach - height}, maximum[3] = {reach, reach, reach};
    std::copy(minimum, minimum + 3, build.box_minimum);
    std::copy(maximum, maximum + 3, build.box_maximum);
    // By now out->physics is already filled, so a caller may use out only after a true result.
    if (!renderer::build_mesh_resources(build, &out->mesh, error)) {
        *error = where + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace zolt::tools
