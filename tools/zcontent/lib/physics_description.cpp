/*
 * Turns a JSON description of physics resources into the binary form the engine reads. The text is
 * parsed and each item of its array is built in turn, either as a cloth or as an actor whose
 * shapes come from glTF triangles, convex hulls and primitives. The finished bytes are then read
 * back through the engine's own readers before the resource is accepted. Messages go through one
 * context that holds the description's path and the caller's error string, and a failed resource
 * ends the whole compilation.
 */
#include "physics_description.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cloth_description.h"
#include "gltf_document.h"
#include "gltf_geometry.h"
#include "json_document.h"
#include "zolt/physics/physics_resource_format.h"
#include "zpack/lib/tool_files.h"

namespace zolt::tools {
namespace {

using Json = nlohmann::json;
using geometry::Vector3;
namespace format = physics;

// Groups are numbered from 0, so the largest one accepted is 31.
constexpr uint32_t group_limit = 32;

using Context = DescriptionFaults;

// The caller provides room for count floats. The limit of 1e30 lies well below the largest float,
// about 3.4e38, so the narrowing from double stays finite. On failure the values before the bad
// one have already been written.
bool read_finite_numbers(const Json& item, size_t count, float* values, const Context& context,
                         const std::string& where) {
    if (!item.is_array() || item.size() != count) {
        return context.fail(where, "expected " + std::to_string(count) + " numbers, not " + quote_json_value(item));
    }
    for (size_t index = 0; index < count; ++index) {
        if (!item[index].is_number() || !std::isfinite(item[index].get<double>()) ||
            std::fabs(item[index].get<double>()) > 1e30) {
            return context.fail(where, "expected finite numbers, not " + quote_json_value(item[index]));
        }
        values[index] = static_cast<float>(item[index].get<double>());
    }
    return true;
}

// The key is required, and zero is refused along with negative numbers. The test is written as not
// above 0, so that a NaN fails it too. The value is left alone on failure.
bool read_size(const Json& object, const char* key, float* value, const Context& context, const std::string& where) {
    if (!object.contains(key)) {
        return context.fail(where, std::string(key) + ": missing");
    }
    const Json& item = object[key];
    if (!item.is_number() || !(item.get<double>() > 0) || !std::isfinite(item.get<double>())) {
        return context.fail(where, std::string(key) + ": expected a number above 0, not " + quote_json_value(item));
    }
    *value = static_cast<float>(item.get<double>());
    return true;
}

bool read_primitive(const Json& item, const Context& context, const std::string& where,
                    format::ResourceShapeEntry* shape) {
    const std::string problem =
        find_json_key_problem(item, {"type", "position", "orientation", "group", "radius", "height", "half_extents"});
    if (!problem.empty()) {
        return context.fail(where, problem);
    }
    if (!item.contains("type") || !item["type"].is_string()) {
        return context.fail(where, "type: expected \"sphere\", \"box\" or \"capsule\"");
    }
    const std::string type = item["type"].get<std::string>();
    // These stand when the keys are left out: the origin and the rotation that turns nothing.
    float position[3] = {0, 0, 0};
    float orientation[4] = {0, 0, 0, 1};
    if (item.contains("position") &&
        !read_finite_numbers(item["position"], 3, position, context, where + ": position")) {
        return false;
    }
    if (item.contains("orientation") &&
        !read_finite_numbers(item["orientation"], 4, orientation, context, where + ": orientation")) {
        return false;
    }
    const float length = std::sqrt(orientation[0] * orientation[0] + orientation[1] * orientation[1] +
                                   orientation[2] * orientation[2] + orientation[3] * orientation[3]);
    // Small rounding in hand-written numbers is accepted: (0, 0, 0.7071, 0.7071) has a length of
    // about 0.99999 and passes, while (0, 0, 1, 1) with 1.414 does not. An all-zero quaternion is
    // refused as well, so the division below is by a number close to 1.
    if (!(std::fabs(length - 1.0f) < 1e-3f)) {
        return context.fail(where, "orientation: expected a unit quaternion (x, y, z, w)");
    }
    shape->position = {position[0], position[1], position[2]};
    shape->orientation = {orientation[0] / length, orientation[1] / length, orientation[2] / length,
                          orientation[3] / length};
    if (item.contains("group")) {
        uint64_t group = 0;
        if (!read_json_number(item["group"], group_limit - 1, &group)) {
            return context.fail(where, "group: expected 0 to 31, not " + quote_json_value(item["group"]));
        }
        shape->group = static_cast<uint32_t>(group);
    }
    if (type == "sphere") {
        shape->type = format::resource_shape::sphere;
        return read_size(item, "radius", &shape->radius, context, where);
    }
    if (type == "capsule") {
        shape->type = format::resource_shape::capsule;
        return read_size(item, "radius", &shape->radius, context, where) &&
               read_size(item, "height", &shape->height, context, where);
    }
    if (type == "box") {
        shape->type = format::resource_shape::box;
        float half[3];
        if (!item.contains("half_extents") ||
            !read_finite_numbers(item["half_extents"], 3, half, context, where + ": half_extents")) {
            return item.contains("half_extents") || context.fail(where, "half_extents: missing");
        }
        if (!(half[0] > 0 && half[1] > 0 && half[2] > 0)) {
            return context.fail(where, "half_extents: expected numbers above 0");
        }
        shape->half_extents = {half[0], half[1], half[2]};
        return true;
    }
    return context.fail(where,
                        "type: expected \"sphere\", \"box\" or \"capsule\", not " + quote_json_value(item["type"]));
}

// A missing key is no fault and leaves the paths empty, since a resource may be made of other
// shapes. A key that is present must name at least one file.
bool read_file_list(const Json& resource, const char* key, const std::filesystem::path& folder, const Context& context,
                    const std::string& where, std::vector<std::string>* paths) {
    if (!resource.contains(key)) {
        return true;
    }
    const Json& list = resource[key];
    if (!list.is_array() || list.empty()) {
        return context.fail(where, std::string(key) + ": expected an array of glTF file names");
    }
    for (const Json& name : list) {
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
            return context.fail(where, std::string(key) + ": expected a file name, not " + quote_json_value(name));
        }
        // Names are relative to the description's folder: folder a/b with ../c.gltf gives
        // a/c.gltf. An absolute name replaces the folder.
        paths->push_back((folder / name.get<std::string>()).lexically_normal().string());
    }
    return true;
}

bool load_nodes(const std::string& path, std::vector<GltfNodeTriangles>* nodes, std::string* error) {
    GltfDocument document;
    return load_gltf_file(path, &document, error) && read_gltf_node_triangles(document, nodes, error);
}

// Distinct points, first occurrence kept.
std::vector<Vector3> get_distinct_points(const std::vector<Vector3>& points) {
    std::vector<Vector3> distinct;
    for (const Vector3& point : points) {
        // Coordinates are compared exactly, so points that differ by rounding both stay. Each
        // point is compared with those already kept, which makes the cost quadratic: 10000
        // distinct points take about 50 million comparisons.
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&point](const Vector3& other) {
            return other.x == point.x && other.y == point.y && other.z == point.z;
        });
        if (!seen) {
            distinct.push_back(point);
        }
    }
    return distinct;
}

// Checks the id first, then takes the cloth path or the actor path. Entries are collected in a
// list whose positions serve as the references between them, so the order in which they are
// appended matters.
bool build_resource(const Json& item, uint32_t index, const std::filesystem::path& folder, const Context& context,
                    PhysicsResource* out) {
    std::string where = "resources[" + std::to_string(index) + "]";
    const std::string problem = find_json_key_problem(item, {"id", "triangle_mesh", "convex", "shapes", "cloth"});
    if (!problem.empty()) {
        return context.fail(where, problem);
    }
    uint64_t id = 0;
    // The read has to come before the lower bound test, because id holds nothing useful until it
    // succeeds.
    if (!item.contains("id") || !read_json_number(item["id"], format::physics_resource_last_id, &id) ||
        id < format::physics_resource_first_id) {
        return context.fail(where, "id: expected 0x50090000 to 0x5009FFFF");
    }
    out->id = static_cast<uint32_t>(id);
    char name[32];
    // From here on messages name the resource by its id instead of its place in the array.
    std::snprintf(name, sizeof name, "physics 0x%08X", out->id);
    where = name;
    if (item.contains("cloth")) {
        if (item.contains("triangle_mesh") || item.contains("convex") || item.contains("shapes")) {
            return context.fail(where, "a cloth is a resource of its own");
        }
        ClothBuild cloth;
        std::string cloth_error;
        if (!build_cloth(item["cloth"], "cloth", &cloth, &cloth_error)) {
            return context.fail(where, cloth_error);
        }
        // The cloth build yields two results: the physics bytes, checked below, and a mesh handed
        // to the caller beside them, with the flag telling that it is there.
        out->data = std::move(cloth.physics);
        out->cloth_mesh = std::move(cloth.mesh);
        out->has_cloth_mesh = true;
        // Read back as the engine reads it.
        const format::PhysicsResourceView view{out->id, out->data.data(), static_cast<uint32_t>(out->data.size())};
        // In a cloth resource entry 0 is the cloth mesh itself, not an actor.
        format::CookedMesh mesh;
        std::string engine_error;
        if (!format::check_physics_resource(view, &engine_error) ||
            !format::read_cooked_mesh(view, 0, format::CookedMeshKind::cloth, &mesh, &engine_error)) {
            return context.fail(where, engine_error);
        }
        return true;
    }
    std::vector<std::string> mesh_files, convex_files;
    if (!read_file_list(item, "triangle_mesh", folder, context, where, &mesh_files) ||
        !read_file_list(item, "convex", folder, context, where, &convex_files)) {
        return false;
    }
    // Entry 0 is the actor; shapes follow, each mesh entry after its shape.
    std::vector<std::vector<uint8_t>> entries(1);
    // Entry numbers of the shapes, for the actor entry that is written last.
    std::vector<uint32_t> shapes;
    // The shape has to name its mesh before the mesh is appended, hence the size plus 1. With just
    // the actor in place, the shape becomes entry 1 and names mesh entry 2; the next pair takes 3
    // and 4. The two appends must stay together and in this order.
    const auto add_mesh_shape = [&entries, &shapes](uint32_t type, const format::CookedMesh& mesh) {
        format::ResourceShapeEntry shape;
        shape.type = type;
        shape.mesh_entry = static_cast<uint32_t>(entries.size()) + 1;
        shapes.push_back(static_cast<uint32_t>(entries.size()));
        entries.push_back(format::write_shape_entry(shape));
        entries.push_back(format::write_cooked_mesh(mesh));
    };
    // All nodes of all the files are merged into a single triangle mesh with one shape.
    if (!mesh_files.empty()) {
        format::CookedMesh mesh;
        mesh.kind = format::CookedMeshKind::triangle;
        for (const std::string& file : mesh_files) {
            std::vector<GltfNodeTriangles> nodes;
            if (!load_nodes(file, &nodes, context.error)) {
                // The loader has written into the context's own error string, so a copy of that
                // text is passed on to be wrapped in the new message.
                return context.fail(where, std::string(*context.error));
            }
            for (const GltfNodeTriangles& node : nodes) {
                // Taken before the node's vertices are appended, because its corners count from 0
                // within the node. After a first node of 4 vertices, corner 0 of the second
                // becomes 4.
                const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
                mesh.vertices.insert(mesh.vertices.end(), node.positions.begin(), node.positions.end());
                for (const uint32_t corner : node.indices) {
                    mesh.indices.push_back(base + corner);
                }
            }
        }
        if (mesh.indices.empty()) {
            return context.fail(where, "triangle_mesh: the files hold no triangle");
        }
        add_mesh_shape(format::resource_shape::triangle_mesh, mesh);
    }
    for (const std::string& file : convex_files) {
        std::vector<GltfNodeTriangles> nodes;
        if (!load_nodes(file, &nodes, context.error)) {
            return context.fail(where, std::string(*context.error));
        }
        // Unlike the triangle mesh, each node becomes a hull and a shape of its own, so a concave
        // object can be given as several convex nodes.
        for (const GltfNodeTriangles& node : nodes) {
            format::CookedMesh hull;
            hull.kind = format::CookedMeshKind::convex;
            hull.vertices = reduce_hull_points(node.positions);
            // Counted after duplicates are dropped: a cube stored with 24 vertices, four for each
            // face, counts as 8 points.
            if (hull.vertices.size() < format::convex_mesh_minimum_vertices) {
                return context.fail(where, file + ": node " + node.node_name + " has too few points for a hull");
            }
            add_mesh_shape(format::resource_shape::convex, hull);
        }
    }
    if (item.contains("shapes")) {
        const Json& list = item["shapes"];
        if (!list.is_array()) {
            return context.fail(where, "shapes: expected an array of shapes");
        }
        for (uint32_t shape_index = 0; shape_index < list.size(); ++shape_index) {
            format::ResourceShapeEntry shape;
            if (!read_primitive(list[shape_index], context, where + ": shapes[" + std::to_string(shape_index) + "]",
                                &shape)) {
                return false;
            }
            // A primitive takes one entry, with no mesh after it.
            shapes.push_back(static_cast<uint32_t>(entries.size()));
            entries.push_back(format::write_shape_entry(shape));
        }
    }
    // Also reached when "shapes" is an empty array or the convex files give no node.
    if (shapes.empty()) {
        return context.fail(where, "expected \"triangle_mesh\", \"convex\" or \"shapes\"");
    }
    // The place was reserved at the start, so the shape numbers stay right; its content could not
    // be written until all of them were known.
    entries[0] = format::write_actor_entry(shapes);
    out->data = format::write_physics_resource(entries);
    // Read back as the engine reads it, so a flat hull or a broken mesh
    // stops the build, not the game.
    const format::PhysicsResourceView view{out->id, out->data.data(), static_cast<uint32_t>(out->data.size())};
    std::string engine_error;
    std::vector<uint32_t> read_shapes;
    if (!format::check_physics_resource(view, &engine_error) ||
        !format::read_actor_entry(view, &read_shapes, &engine_error)) {
        return context.fail(where, engine_error);
    }
    // The shapes are taken from the actor entry just read, not from the list above, so the
    // references are tested too. Convex and triangle shapes lead on to their mesh entries, each
    // read as the kind its shape calls for.
    for (const uint32_t shape_entry : read_shapes) {
        format::ResourceShapeEntry shape;
        format::CookedMesh mesh;
        if (!format::read_shape_entry(view, shape_entry, &shape, &engine_error) ||
            (shape.type == format::resource_shape::convex &&
             !format::read_cooked_mesh(view, shape.mesh_entry, format::CookedMeshKind::convex, &mesh, &engine_error)) ||
            (shape.type == format::resource_shape::triangle_mesh &&
             !format::read_cooked_mesh(view, shape.mesh_entry, format::CookedMeshKind::triangle, &mesh,
                                       &engine_error))) {
            return context.fail(where, engine_error);
        }
    }
    return true;
}

}  // namespace

// Limits a point cloud to the vertex count a convex mesh may have. Small inputs come back whole,
// without duplicates. For larger ones, the farthest point along each of a fixed number of
// directions is kept, so the result consists of input points and its hull never reaches outside
// the original. Points that are farthest in none of the directions are lost.
std::vector<Vector3> reduce_hull_points(const std::vector<Vector3>& points) {
    const std::vector<Vector3> distinct = get_distinct_points(points);
    if (distinct.size() <= format::convex_mesh_maximum_vertices) {
        return distinct;
    }
    // Directions of a Fibonacci sphere: evenly spread, the same every build.
    std::vector<Vector3> kept;
    const uint32_t count = format::convex_mesh_maximum_vertices;
    const double golden_angle = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
    for (uint32_t index = 0; index < count; ++index) {
        // The half step centres each direction in its band and keeps z away from the poles. With a
        // count of 4, z would be 0.75, 0.25, -0.25 and -0.75.
        const double z = 1.0 - 2.0 * (index + 0.5) / count;
        const double radius = std::sqrt(1.0 - z * z);
        const double angle = golden_angle * index;
        const Vector3 direction{static_cast<float>(radius * std::cos(angle)),
                                static_cast<float>(radius * std::sin(angle)), static_cast<float>(z)};
        // There is a first point, since an empty input has already returned above.
        const Vector3* best = &distinct[0];
        for (const Vector3& point : distinct) {
            // On a tie the earlier point stays, so the same input order gives the same hull.
            if (geometry::dot(point, direction) > geometry::dot(*best, direction)) {
                best = &point;
            }
        }
        kept.push_back(*best);
    }
    // Neighbouring directions often pick the same corner, so the result can be well below the
    // maximum.
    return get_distinct_points(kept);
}

// Returns at the first resource that fails. An empty array is accepted and gives no resources.
bool compile_physics_description(const std::string& text, const std::string& path, std::vector<PhysicsResource>* out,
                                 std::string* error) {
    const Context context{path, error};
    Json document;
    std::string problem;
    if (!parse_json_document(text, &document, &problem)) {
        return context.fail("description", problem);
    }
    problem = find_json_key_problem(document, {"resources"});
    if (!problem.empty()) {
        return context.fail("description", problem);
    }
    if (!document.contains("resources") || !document["resources"].is_array()) {
        return context.fail("resources", "expected an array of physics resources");
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // Cleared only once the document has the right form. A syntax error leaves the caller's list
    // as it was, while a later failure leaves the resources built before it.
    out->clear();
    const Json& resources = document["resources"];
    for (uint32_t index = 0; index < resources.size(); ++index) {
        PhysicsResource resource;
        if (!build_resource(resources[index], index, folder, context, &resource)) {
            return false;
        }
        // Compared after the build, when the id is known to be in range. If resources 0 and 2
        // share an id, the message names resources[2].
        for (const PhysicsResource& other : *out) {
            if (other.id == resource.id) {
                return context.fail("resources[" + std::to_string(index) + "]", "id: given to two resources");
            }
        }
        out->push_back(std::move(resource));
    }
    return true;
}

// The path is passed on as well as the text, because the glTF names are resolved against its
// folder and messages quote it.
bool compile_physics_description_file(const std::string& path, std::vector<PhysicsResource>* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, error)) {
        return false;
    }
    return compile_physics_description(std::string(bytes.begin(), bytes.end()), path, out, error);
}

}  // namespace zolt::tools
