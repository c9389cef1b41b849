/*
 * Turns a JSON description of navigation meshes, with an optional graph of links between places on
 * them, into binary resources. compile_navigation_description parses the text and runs
 * compile_mesh for the entries in turn, which gathers glTF triangles, has a walkable mesh built
 * from them, adds groups and points and serializes the result. The mesh descriptions and their
 * numbers are kept in two parallel lists, because compile_graph runs last and looks up its link
 * ends in them. The helpers share one error string: a failure ends the compile, and an empty
 * string means that no message has been written yet.
 */
#include "navigation_description.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "gltf_geometry.h"
#include "json_document.h"
#include "libs/geometry/quaternion.h"
#include "recast_navigation_mesh.h"
#include "waypoint_links.h"
#include "zolt/navigation/navigation_graph_builder.h"
#include "zolt/navigation/navigation_mesh_builder.h"
#include "zpack/lib/tool_files.h"

namespace zolt::tools {
namespace {

using Json = nlohmann::json;
using geometry::Vector3;

// Passed by const reference through the helpers; error is a pointer inside it, so a message can
// still be written. folder is where the description lies, against which glTF names are resolved.
struct NavigationContext : DescriptionFaults {
    std::filesystem::path folder;
};

// Fills values only as far as the items are good, so a caller must not use them after a failure.
// The array's length must equal count exactly.
bool read_numbers(const Json& item, size_t count, float* values, const NavigationContext& context,
                  const std::string& where) {
    if (!item.is_array() || item.size() != count) {
        return context.fail(where, "expected " + std::to_string(count) + " numbers, not " + quote_json_value(item));
    }
    for (size_t index = 0; index < count; ++index) {
        const Json& number = item[index];
        // The type test comes first, as get<double> throws on a string or an object. The bound of
        // 1e9 is tested in double, ahead of the narrowing to float.
        if (!number.is_number() || !std::isfinite(number.get<double>()) || std::fabs(number.get<double>()) > 1e9) {
            return context.fail(where, "expected finite numbers, not " + quote_json_value(number));
        }
        values[index] = static_cast<float>(number.get<double>());
    }
    return true;
}

bool read_point(const Json& item, Vector3* point, const NavigationContext& context, const std::string& where) {
    float values[3];
    if (!read_numbers(item, 3, values, context, where)) {
        return false;
    }
    *point = {values[0], values[1], values[2]};
    return true;
}

// An optional field: a missing key succeeds and leaves value alone, so the caller's default
// stands. read_number, by contrast, fails on a missing key.
bool read_float(const Json& object, const char* key, float minimum, float maximum, float* value,
                const NavigationContext& context, const std::string& where) {
    if (!object.contains(key)) {
        return true;
    }
    const Json& item = object[key];
    if (!item.is_number() || !(item.get<double>() >= minimum) || !(item.get<double>() <= maximum)) {
        return context.fail(where + "." + key, "expected a number from " + std::to_string(minimum) + " to " +
                                                   std::to_string(maximum) + ", not " + quote_json_value(item));
    }
    *value = static_cast<float>(item.get<double>());
    return true;
}

bool read_number(const Json& object, const char* key, uint64_t maximum, uint64_t* value,
                 const NavigationContext& context, const std::string& where) {
    if (!object.contains(key) || !read_json_number(object[key], maximum, value)) {
        return context.fail(where + "." + key, "expected a number up to " + std::to_string(maximum));
    }
    return true;
}

// Appends one glTF file's triangles to level, shifted by the optional position. Called once for
// each geometry entry, so that several files merge into one set of triangles for
// build_walkable_mesh.
bool add_geometry(const Json& item, const NavigationContext& context, const std::string& where, LevelGeometry* level) {
    if (!check_json_keys(item, {"source", "position"}, context, where)) {
        return false;
    }
    if (!item.contains("source") || !item["source"].is_string()) {
        return context.fail(where + ".source", "expected a glTF file name");
    }
    Vector3 offset;
    if (item.contains("position") && !read_point(item["position"], &offset, context, where + ".position")) {
        return false;
    }
    GltfDocument document;
    std::string problem;
    // The name is taken relative to the description's folder; an absolute one replaces the folder,
    // as std::filesystem's operator/ does. lexically_normal folds dots in the text without looking
    // at the disk.
    const std::string file = (context.folder / item["source"].get<std::string>()).lexically_normal().string();
    if (!load_gltf_file(file, &document, &problem)) {
        return context.fail(where, problem);
    }
    std::vector<GltfNodeTriangles> nodes;
    if (!read_gltf_node_triangles(document, &nodes, &problem)) {
        return context.fail(where, problem);
    }
    for (const GltfNodeTriangles& node : nodes) {
        // A node's indices count from its own first vertex, so they are moved by the vertices
        // already gathered: with 100 in level, index 2 becomes 102. base must be read before the
        // positions are appended.
        const auto base = static_cast<uint32_t>(level->vertices.size());
        for (const Vector3& position : node.positions) {
            level->vertices.push_back(position + offset);
        }
        for (const uint32_t index : node.indices) {
            level->indices.push_back(base + index);
        }
    }
    return true;
}

// A triangle is in a group when its centre lies in the group's box.
bool add_group(const Json& item, const NavigationContext& context, const std::string& where,
               navigation::NavigationMeshDescription* mesh) {
    uint64_t id = 0;
    float box[2][3];
    // The order of the tests matters: operator[] on a const Json needs the key to exist, and box
    // is indexed only once it is known to be a list of two.
    if (!check_json_keys(item, {"name", "id", "box"}, context, where) ||
        !read_number(item, "id", 0xFFFFFFFF, &id, context, where) || !item.contains("box") || !item["box"].is_array() ||
        item["box"].size() != 2 || !read_numbers(item["box"][0], 3, box[0], context, where + ".box") ||
        !read_numbers(item["box"][1], 3, box[1], context, where + ".box")) {
        // Some of these tests write their own message and others just yield false. An empty error
        // string tells the second kind, which gets the general message here; this works because
        // compile_navigation_description clears the string at the start.
        return context.error->empty() ? context.fail(where, "expected an id and a box") : false;
    }
    navigation::NavigationGroupDescription group;
    group.id = static_cast<uint32_t>(id);
    // Members are indices into mesh->polygons, so the polygons must keep their order once groups
    // exist.
    for (uint32_t t = 0; t < mesh->polygons.size(); ++t) {
        Vector3 centre;
        for (uint32_t v : mesh->polygons[t].vertices) {
            centre = centre + mesh->vertices[v];
        }
        // The mean of the corners, whatever their number: x values of 0, 3 and 6 give 3.
        centre = centre * (1.0f / float(mesh->polygons[t].vertices.size()));
        // box[0] is the low corner and box[1] the high one, both inclusive. Corners given the
        // wrong way round on an axis match nothing and end in the message below.
        if (centre.x >= box[0][0] && centre.x <= box[1][0] && centre.y >= box[0][1] && centre.y <= box[1][1] &&
            centre.z >= box[0][2] && centre.z <= box[1][2]) {
            group.members.push_back(t);
        }
    }
    if (group.members.empty()) {
        return context.fail(where, "the box holds no walkable triangle");
    }
    for (const auto& other : mesh->triangle_groups) {
        if (other.id == group.id) {
            return context.fail(where + ".id", "given twice");
        }
    }
    mesh->triangle_groups.push_back(std::move(group));
    return true;
}

// Compiles one mesh entry in a fixed order: settings, geometry, the walkable mesh, then groups and
// points, the waypoint links, and the resource. Nothing is appended to the three output lists
// until the last step has succeeded, which keeps built and numbers equally long, with entry m of
// both meaning the same mesh.
bool compile_mesh(const Json& item, const NavigationContext& context, const std::string& where,
                  std::vector<NavigationResource>* out, std::vector<navigation::NavigationMeshDescription>* built,
                  std::vector<uint32_t>* numbers) {
    if (!check_json_keys(item, {"number", "layer", "agent", "voxel", "cell_size", "geometry", "groups", "points"},
                         context, where)) {
        return false;
    }
    uint64_t number = 0, layer = 0;
    // number is required and must lie below navigation_mesh_number_count, while layer may be
    // missing and is then 0. The limit 0x7FFFFFFF keeps the later cast to int32_t from turning
    // negative.
    if (!read_number(item, "number", navigation::navigation_mesh_number_count - 1, &number, context, where) ||
        (item.contains("layer") && !read_number(item, "layer", 0x7FFFFFFF, &layer, context, where))) {
        return false;
    }
    NavigationAgent agent;
    NavigationVoxels voxels;
    navigation::NavigationMeshDescription mesh;
    // agent and voxel are optional, and so is each field in them; whatever is left out keeps the
    // default of its struct.
    if (item.contains("agent")) {
        const Json& a = item["agent"];
        if (!check_json_keys(a, {"radius", "height", "climb", "slope"}, context, where + ".agent") ||
            !read_float(a, "radius", 0, 100, &agent.radius, context, where + ".agent") ||
            !read_float(a, "height", 0.01f, 100, &agent.height, context, where + ".agent") ||
            !read_float(a, "climb", 0, 100, &agent.climb, context, where + ".agent") ||
            !read_float(a, "slope", 1, 89, &agent.slope, context, where + ".agent")) {
            return false;
        }
    }
    if (item.contains("voxel")) {
        const Json& v = item["voxel"];
        if (!check_json_keys(v, {"size", "height"}, context, where + ".voxel") ||
            !read_float(v, "size", 0.01f, 10, &voxels.size, context, where + ".voxel") ||
            !read_float(v, "height", 0.01f, 10, &voxels.height, context, where + ".voxel")) {
            return false;
        }
    }
    if (!read_float(item, "cell_size", 0.1f, 1000, &mesh.cell_size, context, where)) {
        return false;
    }
    if (!item.contains("geometry") || !item["geometry"].is_array() || item["geometry"].empty()) {
        return context.fail(where + ".geometry", "expected a list of glTF files");
    }
    LevelGeometry level;
    for (size_t g = 0; g < item["geometry"].size(); ++g) {
        if (!add_geometry(item["geometry"][g], context, where + ".geometry[" + std::to_string(g) + "]", &level)) {
            return false;
        }
    }
    std::string problem;
    // Fills in the polygons and vertices that add_group reads, so it has to come before the
    // groups.
    if (!build_walkable_mesh(level, agent, voxels, &mesh, &problem)) {
        return context.fail(where, problem);
    }
    mesh.layer = static_cast<int32_t>(layer);
    if (item.contains("groups")) {
        if (!item["groups"].is_array()) {
            return context.fail(where + ".groups", "expected a list");
        }
        for (size_t g = 0; g < item["groups"].size(); ++g) {
            if (!add_group(item["groups"][g], context, where + ".groups[" + std::to_string(g) + "]", &mesh)) {
                return false;
            }
        }
    }
    if (item.contains("points")) {
        if (!item["points"].is_array()) {
            return context.fail(where + ".points", "expected a list");
        }
        for (size_t p = 0; p < item["points"].size(); ++p) {
            const Json& point = item["points"][p];
            const std::string at = where + ".points[" + std::to_string(p) + "]";
            uint64_t id = 0;
            navigation::NavigationPointDescription description;
            if (!check_json_keys(point, {"id", "position"}, context, at) ||
                !read_number(point, "id", 0xFFFFFFFF, &id, context, at) || !point.contains("position") ||
                !read_point(point["position"], &description.position, context, at + ".position")) {
                return context.error->empty() ? context.fail(at, "expected an id and a position") : false;
            }
            description.id = static_cast<uint32_t>(id);
            mesh.points.push_back(description);
        }
    }
    // Runs after the points are in and before the description is serialized, so that what it adds
    // to mesh reaches the resource.
    if (!link_visible_waypoints(static_cast<uint32_t>(number), &mesh, &problem)) {
        return context.fail(where, problem);
    }
    NavigationResource resource{navigation::get_navigation_mesh_id(static_cast<uint32_t>(number)), {}};
    if (!navigation::build_navigation_mesh(static_cast<uint32_t>(number), mesh, &resource.data, &problem)) {
        return context.fail(where, problem);
    }
    // The description is kept beside the finished resource because compile_graph searches its
    // polygons for link ends.
    out->push_back(std::move(resource));
    built->push_back(std::move(mesh));
    numbers->push_back(static_cast<uint32_t>(number));
    return true;
}

// Links between places of the meshes built above: each end names a mesh
// number and a position, and is found on that mesh.
bool compile_graph(const Json& item, const NavigationContext& context,
                   const std::vector<navigation::NavigationMeshDescription>& meshes,
                   const std::vector<uint32_t>& numbers, std::vector<NavigationResource>* out) {
    const std::string where = "graph";
    if (!check_json_keys(item, {"id", "links", "groups"}, context, where)) {
        return false;
    }
    uint64_t id = 0;
    // A zero id passes read_number without a message, so the empty error string picks it out here.
    if (!read_number(item, "id", 0xFFFFFFFF, &id, context, where) || id == 0) {
        return context.error->empty() ? context.fail(where + ".id", "expected a resource id other than 0") : false;
    }
    navigation::NavigationGraphDescription graph;
    const Json links = item.contains("links") ? item["links"] : Json::array();
    if (!links.is_array()) {
        return context.fail(where + ".links", "expected a list");
    }
    for (size_t l = 0; l < links.size(); ++l) {
        const Json& link = links[l];
        const std::string at = where + ".links[" + std::to_string(l) + "]";
        if (!check_json_keys(link, {"from", "to", "cost", "bidirectional", "data"}, context, at)) {
            return false;
        }
        navigation::GraphLinkRecord record;
        const char* const ends[2] = {"from", "to"};
        for (uint32_t side = 0; side < 2; ++side) {
            const std::string end_at = at + "." + ends[side];
            if (!link.contains(ends[side])) {
                return context.fail(end_at, "missing");
            }
            const Json& end = link[ends[side]];
            uint64_t mesh_number = 0;
            if (!check_json_keys(end, {"mesh", "position"}, context, end_at) ||
                !read_number(end, "mesh", 0xFFFFFFFF, &mesh_number, context, end_at) || !end.contains("position") ||
                !read_point(end["position"], &record.endpoints[side], context, end_at + ".position")) {
                return context.error->empty() ? context.fail(end_at, "expected a mesh and a position") : false;
            }
            record.meshes[side] = static_cast<uint32_t>(mesh_number);
            // Starts as not found, so a mesh number that no entry has and a position beside the
            // mesh's polygons both end in the same message below.
            record.triangles[side] = navigation::no_triangle;
            record.points[side] = 0xFFFFFFFF;
            // numbers and meshes run in parallel, so the place of the number is also the place of
            // the description. compile_navigation_description has refused repeated numbers by now,
            // so at most one entry matches.
            for (size_t m = 0; m < numbers.size(); ++m) {
                if (numbers[m] == mesh_number) {
                    record.triangles[side] = navigation::find_description_polygon(meshes[m], record.endpoints[side]);
                }
            }
            if (record.triangles[side] == navigation::no_triangle) {
                return context.fail(end_at, "the position is on no triangle of mesh " + std::to_string(mesh_number));
            }
        }
        // A link within one mesh costs the straight distance and is walked
        // straight: its ends must see each other across walkable ground.
        if (record.meshes[0] == record.meshes[1]) {
            for (size_t m = 0; m < numbers.size(); ++m) {
                bool walks = false;
                std::string problem;
                if (numbers[m] != record.meshes[0]) {
                    continue;
                }
                // A false return means that the check itself failed and problem says why; a
                // finished check gives its answer in walks.
                if (!walks_straight_between(numbers[m], meshes[m], record.endpoints[0], record.endpoints[1], &walks,
                                            &problem)) {
                    return context.fail(at, problem);
                }
                if (!walks) {
                    return context.fail(at, "the straight way between its ends leaves mesh " +
                                                std::to_string(numbers[m]) +
                                                " (a wall or a drop lies between them); link places that see each "
                                                "other, through the doorway");
                }
            }
        }
        // The default cost is the distance in x and y, with z left out: from (0, 0, 0) to (3, 4,
        // 2) it is 5. read_float replaces it only when the link has a cost of its own.
        float cost =
            std::hypot(record.endpoints[1].x - record.endpoints[0].x, record.endpoints[1].y - record.endpoints[0].y);
        uint64_t data = 0;
        if (!read_float(link, "cost", 0, 1e9f, &cost, context, at) ||
            (link.contains("data") && !read_number(link, "data", 0xFFFFFFFF, &data, context, at))) {
            return false;
        }
        record.cost = cost;
        record.data = static_cast<uint32_t>(data);
        // Links go both ways unless told otherwise: a missing key or a JSON true gives 1, and
        // another value gives 0.
        record.bidirectional = !link.contains("bidirectional") || link["bidirectional"] == true ? 1 : 0;
        graph.links.push_back(record);
    }
    if (item.contains("groups")) {
        for (size_t g = 0; g < item["groups"].size(); ++g) {
            const Json& group = item["groups"][g];
            const std::string at = where + ".groups[" + std::to_string(g) + "]";
            uint64_t group_id = 0;
            navigation::NavigationGraphGroupDescription description;
            if (!check_json_keys(group, {"name", "id", "links"}, context, at) ||
                !read_number(group, "id", 0xFFFFFFFF, &group_id, context, at) || !group.contains("links") ||
                !group["links"].is_array()) {
                return context.error->empty() ? context.fail(at, "expected an id and links") : false;
            }
            description.id = static_cast<uint32_t>(group_id);
            for (const Json& member : group["links"]) {
                uint64_t index = 0;
                // Members are positions in the links list above, counted from 0, so with 4 links
                // the largest is 3. With no links the size minus 1 wraps round to the greatest
                // value, which the empty test then catches.
                if (!read_json_number(member, graph.links.size() - 1, &index) || graph.links.empty()) {
                    return context.fail(at + ".links", "names a missing link");
                }
                description.links.push_back(static_cast<uint32_t>(index));
            }
            graph.groups.push_back(std::move(description));
        }
    }
    NavigationResource resource{static_cast<uint32_t>(id), {}};
    std::string problem;
    if (!navigation::build_navigation_graph(resource.id, graph, &resource.data, &problem)) {
        return context.fail(where, problem);
    }
    out->push_back(std::move(resource));
    return true;
}

}  // namespace

bool compile_navigation_description(const std::string& text, const std::string& path,
                                    std::vector<NavigationResource>* out, std::string* error) {
    // The helpers take an empty string to mean no message yet, so text left from an earlier call
    // has to go first.
    error->clear();
    Json document;
    std::string problem;
    const NavigationContext context{{path, error}, std::filesystem::path(path).parent_path()};
    if (!parse_json_document(text, &document, &problem)) {
        return context.fail("navigation", problem);
    }
    if (!check_json_keys(document, {"meshes", "graph"}, context, "navigation")) {
        return false;
    }
    if (!document.contains("meshes") || !document["meshes"].is_array()) {
        return context.fail("meshes", "expected a list");
    }
    std::vector<navigation::NavigationMeshDescription> meshes;
    std::vector<uint32_t> numbers;
    for (size_t m = 0; m < document["meshes"].size(); ++m) {
        if (!compile_mesh(document["meshes"][m], context, "meshes[" + std::to_string(m) + "]", out, &meshes,
                          &numbers)) {
            return false;
        }
        // The new number is the last in the list and is compared with those before it. Its
        // resource and those of earlier entries are already in out by then, so out is complete
        // only when the function returns true.
        for (size_t other = 0; other + 1 < numbers.size(); ++other) {
            if (numbers[other] == numbers.back()) {
                return context.fail("meshes[" + std::to_string(m) + "].number", "given twice");
            }
        }
    }
    // The graph comes last because a link may join any two of the meshes, and it may be missing
    // altogether.
    return !document.contains("graph") || compile_graph(document["graph"], context, meshes, numbers, out);
}

bool compile_navigation_description_file(const std::string& path, std::vector<NavigationResource>* out,
                                         std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, error)) {
        return false;
    }
    return compile_navigation_description(std::string(bytes.begin(), bytes.end()), path, out, error);
}

}  // namespace zolt::tools
