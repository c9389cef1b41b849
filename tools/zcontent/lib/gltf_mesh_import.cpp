/*
 * Turns the meshes of a glTF scene into a renderer::MeshBuild, with one part per mesh node, one
 * sub-part per primitive, and a vertex and an index stream for each sub-part. build_gltf_mesh
 * loads the file, lets import_gltf_mesh fill the build and makes the renderer's resources from it.
 * Importer carries the state of one import: run picks the root nodes, import_node walks the tree,
 * and import_primitive reads, checks and packs the geometry. Missing normals and tangents are
 * generated, in that order. A failure leaves the build half filled, so it must be dropped.
 */
#include "gltf_mesh_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "gltf_frame.h"
#include "gltf_primitive.h"
#include "gltf_skin_import.h"
#include "zolt/renderer/backend/stream.h"
#include "zolt/renderer/backend/stream_fibres.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/shaders/shader_attribute_targets.h"

namespace zolt::tools {
namespace {

using renderer::FibreSourceFormat;
using renderer::make_fibre_format;
using Matrix = GltfMatrix;
using Vec3 = std::array<double, 3>;

// Takes the bottom row of m to be (0, 0, 0, 1) and does not divide by w.
Vec3 transform_point(const Matrix& m, const Vec3& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// Leaves out the translation in m[12] to m[14], since moving an object does not change its
// directions.
Vec3 transform_direction(const Matrix& m, const Vec3& d) {
    return {m[0] * d[0] + m[4] * d[1] + m[8] * d[2], m[1] * d[0] + m[5] * d[1] + m[9] * d[2],
            m[2] * d[0] + m[6] * d[1] + m[10] * d[2]};
}

// The determinant of the rotation and scale part. Its sign is what import_primitive uses: scaling
// x by -1 alone gives -1, a mirroring, while scaling both x and y by -1 gives 1, a half turn.
double get_determinant_3x3(const Matrix& m) {
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

// Normals go through the inverse transpose: the cofactor matrix does, up to
// a scale the normalisation removes.
Vec3 transform_normal(const Matrix& m, const Vec3& n) {
    const double c[9] = {m[5] * m[10] - m[6] * m[9], m[6] * m[8] - m[4] * m[10], m[4] * m[9] - m[5] * m[8],
                         m[2] * m[9] - m[1] * m[10], m[0] * m[10] - m[2] * m[8], m[1] * m[8] - m[0] * m[9],
                         m[1] * m[6] - m[2] * m[5],  m[2] * m[4] - m[0] * m[6],  m[0] * m[5] - m[1] * m[4]};
    return {c[0] * n[0] + c[3] * n[1] + c[6] * n[2], c[1] * n[0] + c[4] * n[1] + c[7] * n[2],
            c[2] * n[0] + c[5] * n[1] + c[8] * n[2]};
}

Vec3 subtract(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// A vector too short to have a direction gives the fallback instead of a division by almost zero.
// A NaN length fails the comparison and takes the fallback too. Callers that pass a zero fallback
// can test for this case or let the vector add nothing to a sum.
Vec3 normalise(const Vec3& v, const Vec3& fallback) {
    const double length = std::sqrt(dot(v, v));
    return length > 1e-12 ? Vec3{v[0] / length, v[1] / length, v[2] / length} : fallback;
}

bool has_sparse_accessor(const tinygltf::Model& model) {
    // Looks at all accessors of the model, so one sparse accessor refuses the file even if only an
    // animation uses it.
    return std::any_of(model.accessors.begin(), model.accessors.end(),
                       [](const tinygltf::Accessor& accessor) { return accessor.sparse.isSparse; });
}

// One vertex before packing, in double precision where it goes through matrices. The defaults
// stand for what a primitive lacks: colour stays opaque white without COLOR_0 and uv stays 0.
// Weights and palette entries not filled by read_influences stay 0.
struct Vertex {
    Vec3 position{};
    Vec3 normal{};
    std::array<double, 4> tangent{};
    std::array<double, 2> uv{};
    std::array<uint8_t, 4> colour{255, 255, 255, 255};
    std::array<float, 4> weights{};
    std::array<float, 4> palette_entries{};
};

// Face-weighted normals for a primitive without them.
void generate_normals(std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices) {
    // One sum per vertex, so triangles that share an index are smoothed together, while vertices
    // split at the same position keep separate normals.
    std::vector<Vec3> sums(vertices.size(), Vec3{});
    for (size_t corner = 0; corner + 2 < indices.size(); corner += 3) {
        const Vec3& a = vertices[indices[corner]].position;
        // The cross product is as long as twice the triangle's area, which makes the weighting
        // without a further step. Corners (0, 0, 0), (2, 0, 0) and (0, 2, 0) give (0, 0, 4) for an
        // area of 2.
        const Vec3 face = cross(subtract(vertices[indices[corner + 1]].position, a),
                                subtract(vertices[indices[corner + 2]].position, a));
        for (int k = 0; k < 3; ++k) {
            Vec3& sum = sums[indices[corner + k]];
            sum = {sum[0] + face[0], sum[1] + face[1], sum[2] + face[2]};
        }
    }
    for (size_t index = 0; index < vertices.size(); ++index) {
        // A vertex that no triangle uses, or whose faces cancel out, has a sum of zero and gets
        // +Z.
        vertices[index].normal = normalise(sums[index], {0, 0, 1});
    }
}

// Texture-space tangents: each triangle's direction of increasing u (and
// v for the handedness), weighted by its corner angle as MikkTSpace does,
// summed per vertex, then made orthogonal to the normal.
void generate_tangents(std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices) {
    // Vertex normals must be final before this runs, because the last loop makes each tangent
    // orthogonal to them and takes the handedness from them.
    std::vector<Vec3> u_sums(vertices.size(), Vec3{});
    std::vector<Vec3> v_sums(vertices.size(), Vec3{});
    for (size_t corner = 0; corner + 2 < indices.size(); corner += 3) {
        const Vertex* v[3] = {&vertices[indices[corner]], &vertices[indices[corner + 1]],
                              &vertices[indices[corner + 2]]};
        const Vec3 e1 = subtract(v[1]->position, v[0]->position);
        const Vec3 e2 = subtract(v[2]->position, v[0]->position);
        const double du1 = v[1]->uv[0] - v[0]->uv[0], dv1 = v[1]->uv[1] - v[0]->uv[1];
        const double du2 = v[2]->uv[0] - v[0]->uv[0], dv2 = v[2]->uv[1] - v[0]->uv[1];
        // Twice the signed area of the triangle in texture space, negative where the texture is
        // mirrored. At zero the corners give no direction of u or v, so the triangle is left out.
        const double area = du1 * dv2 - du2 * dv1;
        if (std::fabs(area) < 1e-20) {
            continue;
        }
        // Solving for the u and v directions would divide by area. As the results are normalised,
        // only its sign matters. With edges (1, 0, 0) and (0, 1, 0) and uv steps (1, 0) and (0,
        // -1), area is -1, u_direction is (1, 0, 0) and v_direction is (0, -1, 0).
        const double sign = area > 0 ? 1.0 : -1.0;
        const Vec3 u_direction = normalise({(e1[0] * dv2 - e2[0] * dv1) * sign, (e1[1] * dv2 - e2[1] * dv1) * sign,
                                            (e1[2] * dv2 - e2[2] * dv1) * sign},
                                           {0, 0, 0});
        const Vec3 v_direction = normalise({(e2[0] * du1 - e1[0] * du2) * sign, (e2[1] * du1 - e1[1] * du2) * sign,
                                            (e2[2] * du1 - e1[2] * du2) * sign},
                                           {0, 0, 0});
        for (int k = 0; k < 3; ++k) {
            // The two edges that leave corner k; the remainders wrap round, so corner 2 looks at
            // corners 0 and 1.
            const Vec3 a = normalise(subtract(v[(k + 1) % 3]->position, v[k]->position), {0, 0, 0});
            const Vec3 b = normalise(subtract(v[(k + 2) % 3]->position, v[k]->position), {0, 0, 0});
            // Rounding can push the dot product of two unit vectors just past 1, where acos gives
            // NaN and would spoil the vertex's sum; hence the clamp. In a right-angled triangle
            // with equal legs the corners weigh pi/2, pi/4 and pi/4.
            const double angle = std::acos(std::clamp(dot(a, b), -1.0, 1.0));
            const uint32_t index = indices[corner + k];
            for (int axis = 0; axis < 3; ++axis) {
                u_sums[index][axis] += u_direction[axis] * angle;
                v_sums[index][axis] += v_direction[axis] * angle;
            }
        }
    }
    for (size_t index = 0; index < vertices.size(); ++index) {
        Vertex& vertex = vertices[index];
        const Vec3& n = vertex.normal;
        const Vec3 along = u_sums[index];
        // Subtracting the part of the sum that lies along the normal leaves the part in the
        // surface. The zero fallback below marks a vertex where nothing is left.
        const double projection = dot(along, n);
        Vec3 t =
            normalise({along[0] - n[0] * projection, along[1] - n[1] * projection, along[2] - n[2] * projection}, {});
        if (dot(t, t) == 0) {
            // No texture direction: any unit vector across the normal.
            t = normalise(cross(std::fabs(n[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0}, n), {1, 0, 0});
        }
        // The sign tells whether cross(n, t) points towards increasing v or away from it. For
        // normal (0, 0, 1) and tangent (1, 0, 0) the cross product is (0, 1, 0), so a v sum of (0,
        // -1, 0) gives -1. A zero sum gives 1.
        const double handedness = dot(cross(n, t), v_sums[index]) < 0 ? -1.0 : 1.0;
        vertex.tangent = {t[0], t[1], t[2], handedness};
    }
}

// An axis-aligned box that grows point by point and supplies the centre of a bounding sphere. It
// starts inside out, so the first point sets both corners. centre() needs at least one point: the
// starting values have no midpoint.
struct SphereBounds {
    Vec3 minimum{HUGE_VAL, HUGE_VAL, HUGE_VAL};
    Vec3 maximum{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};

    void add(const Vec3& p) {
        for (int axis = 0; axis < 3; ++axis) {
            minimum[axis] = std::min(minimum[axis], p[axis]);
            maximum[axis] = std::max(maximum[axis], p[axis]);
        }
    }
    Vec3 centre() const {
        return {(minimum[0] + maximum[0]) / 2, (minimum[1] + maximum[1]) / 2, (minimum[2] + maximum[2]) / 2};
    }
};

// Puts the centre in the middle of the box and the radius at the farthest point, so points must be
// the ones added to bounds. This can be tighter than a sphere round the box: for (1, 0, 0), (-1,
// 0, 0), (0, 1, 0) and (0, -1, 0) the radius is 1, not the half diagonal of about 1.41.
renderer::MeshSphere make_sphere(const SphereBounds& bounds, const std::vector<Vec3>& points) {
    const Vec3 centre = bounds.centre();
    double radius = 0;
    for (const Vec3& p : points) {
        const Vec3 d = subtract(p, centre);
        radius = std::max(radius, std::sqrt(dot(d, d)));
    }
    return {static_cast<float>(centre[0]), static_cast<float>(centre[1]), static_cast<float>(centre[2]),
            static_cast<float>(radius)};
}

void append_float(std::vector<uint8_t>& bytes, double value) {
    const float single = static_cast<float>(value);
    // The float's bytes are copied in the order the host keeps them.
    uint8_t word[4];
    std::memcpy(word, &single, 4);
    bytes.insert(bytes.end(), word, word + 4);
}

// The state of one import, used for a single run. It borrows document, entry, build and error,
// which must outlive it. All primitives add to the same build, so the indices stored in sub-parts,
// batches and material_indices are positions in its lists, and entries already there must not be
// moved.
struct Importer {
    const GltfDocument& document;
    const MeshEntry& entry;
    renderer::MeshBuild* build;
    std::string* error;
    // Maps a material's key to its position in material_sets[0], so primitives that use the same
    // material name share one entry.
    std::map<std::string, uint32_t> material_indices;
    // Bounds and all_points gather the vertices of the whole mesh. The points are kept because a
    // sphere's radius can be measured only once its centre is final.
    SphereBounds bounds;
    std::vector<Vec3> all_points;
    // The skin every mesh node names; -1 rigid, -2 until a mesh node is met.
    int skin = -2;
    // The number of joints in the shared skin, set by import_node before any primitive is read;
    // joint numbers are checked against it.
    uint32_t joint_count = 0;

    bool is_skinned() const { return skin >= 0; }

    // The vertices' four heaviest joints of JOINTS_0 and JOINTS_1 with their
    // weights, renormalised; each joint becomes an entry of the primitive's
    // palette stretch, which the batch appended to the build names.
    bool read_influences(const tinygltf::Primitive& primitive, std::vector<Vertex>& vertices,
                         renderer::MeshBoneBatch* batch) {
        std::vector<uint32_t> joints[2];
        std::vector<float> weights[2];
        for (uint32_t set = 0; set < 2; ++set) {
            const std::string suffix = std::to_string(set);
            const auto joint = primitive.attributes.find("JOINTS_" + suffix);
            const auto weight = primitive.attributes.find("WEIGHTS_" + suffix);
            // Joints without weights, or weights without joints, have no meaning, so one without
            // the other is refused. The second set may be missing altogether, the first may not.
            if ((joint == primitive.attributes.end()) != (weight == primitive.attributes.end())) {
                return fail("JOINTS_" + suffix + " and WEIGHTS_" + suffix + " come together");
            }
            if (joint == primitive.attributes.end()) {
                if (set == 0) {
                    return fail("a primitive of a skinned node has no JOINTS_0");
                }
                continue;
            }
            if (!read_accessor_indices(document, joint->second, &joints[set], error, 4) ||
                !read_accessor_floats(document, weight->second, 4, &weights[set], error)) {
                *error = entry.name + ": " + *error;
                return false;
            }
            // Four values per vertex are indexed below without further checks, so a set of another
            // length must stop here.
            if (joints[set].size() != vertices.size() * 4 || weights[set].size() != vertices.size() * 4) {
                return fail("a primitive's attributes differ in count");
            }
        }
        // Maps a joint of the skin to its place in this primitive's palette stretch; UINT32_MAX
        // means not placed yet. It starts afresh for each primitive, so two primitives that use
        // the same joint both list it.
        std::vector<uint32_t> palette_of_joint(joint_count, UINT32_MAX);
        batch->first_palette_entry = static_cast<uint32_t>(build->palette.size());
        for (size_t index = 0; index < vertices.size(); ++index) {
            // Room for two sets of four influences. A set that the primitive lacks is empty and is
            // passed over.
            JointInfluence influences[8];
            uint32_t count = 0;
            for (uint32_t set = 0; set < 2; ++set) {
                for (uint32_t k = 0; !joints[set].empty() && k < 4; ++k) {
                    const uint32_t joint = joints[set][index * 4 + k];
                    const float weight = weights[set][index * 4 + k];
                    // A joint number past the skin's end is refused here only when it carries
                    // weight.
                    if (weight > 0 && joint >= joint_count) {
                        return fail("a vertex names joint " + std::to_string(joint) + " of a skin of " +
                                    std::to_string(joint_count));
                    }
                    influences[count++] = {static_cast<uint16_t>(joint), weight};
                }
            }
            JointInfluence kept[gltf_vertex_influence_limit];
            const uint32_t kept_count = limit_joint_influences(influences, count, gltf_vertex_influence_limit, kept);
            if (kept_count == 0) {
                return fail("a vertex of a skinned primitive has no weight");
            }
            // A joint gets its entry when it is first met. If joints 7, 3 and 7 come in turn, the
            // palette stretch becomes 7, 3 and the vertices store entries 0, 1 and 0.
            for (uint32_t k = 0; k < kept_count; ++k) {
                uint32_t& entry_of_joint = palette_of_joint[kept[k].joint];
                if (entry_of_joint == UINT32_MAX) {
                    // Tested before the append, so a primitive may name exactly as many joints as
                    // the limit, and the next new one fails.
                    if (build->palette.size() - batch->first_palette_entry == renderer::mesh_batch_palette_limit) {
                        return fail("a skinned primitive names more than " +
                                    std::to_string(renderer::mesh_batch_palette_limit) +
                                    " joints; split it into primitives of fewer");
                    }
                    // Entries count from the start of this primitive's stretch, not from the start
                    // of the build's palette. The value must be taken before the push_back, which
                    // changes the size.
                    entry_of_joint = static_cast<uint32_t>(build->palette.size()) - batch->first_palette_entry;
                    build->palette.push_back(kept[k].joint);
                }
                vertices[index].weights[k] = kept[k].weight;
                vertices[index].palette_entries[k] = static_cast<float>(entry_of_joint);
            }
        }
        batch->palette_length = static_cast<uint32_t>(build->palette.size()) - batch->first_palette_entry;
        return true;
    }

    // Sets the message and returns false, so that a check can report and leave with one return
    // statement.
    bool fail(const std::string& text) {
        *error = document.path + ": " + entry.name + ": " + text;
        return false;
    }

    // An absent attribute succeeds with an empty vector, and import_primitive takes an empty
    // vector as the sign to generate the attribute or keep its default. False means that the
    // attribute is there but cannot be read.
    bool read_optional(const tinygltf::Primitive& primitive, const char* name, uint32_t components,
                       std::vector<float>* values) {
        const auto found = primitive.attributes.find(name);
        if (found == primitive.attributes.end()) {
            values->clear();
            return true;
        }
        if (!read_accessor_floats(document, found->second, components, values, error)) {
            *error = entry.name + ": " + name + ": " + *error;
            return false;
        }
        return true;
    }

    // A normal of no length or direction would light the surface as no
    // shader expects; the file is wrong, so it is refused by its accessor.
    bool check_normals(const tinygltf::Primitive& primitive, const std::vector<float>& normals) {
        for (size_t at = 0; at + 2 < normals.size(); at += 3) {
            const double length =
                std::sqrt(double(normals[at]) * normals[at] + double(normals[at + 1]) * normals[at + 1] +
                          double(normals[at + 2]) * normals[at + 2]);
            // Written as a negated range so that a NaN length, which fails both comparisons, is
            // refused as well. The range is wide because normals are normalised later; it only has
            // to catch vectors that are no directions. The test sees the file's own values, so a
            // node's scale does not matter.
            if (!(length > 0.5 && length < 2)) {
                *error = document.path + ": " + entry.name + ": accessor " +
                         std::to_string(primitive.attributes.at("NORMAL")) + ": NORMAL " + std::to_string(at / 3) +
                         " is not a unit vector";
                return false;
            }
        }
        return true;
    }

    // Gives the index of the primitive's material in material_sets[0], adding the entry on first
    // use. The manifest's binding is found by the glTF material's name, so two materials of the
    // same name get the same binding.
    bool find_material(const tinygltf::Primitive& primitive, uint32_t* index) {
        const tinygltf::Model& model = document.model;
        if (primitive.material >= 0 && static_cast<size_t>(primitive.material) >= model.materials.size()) {
            return fail("a primitive names material " + std::to_string(primitive.material) + " of " +
                        std::to_string(model.materials.size()));
        }
        // A primitive without a material (valid glTF) draws with the
        // engine's default material: its shader, no textures.
        const bool is_default = primitive.material < 0;
        static const MeshMaterialBinding default_binding{renderer::default_material_shader, 0, 0};
        const std::string name = is_default ? std::string() : model.materials[primitive.material].name;
        const auto binding = entry.materials.find(name);
        // The lookup result counts only for a named material; a primitive without one uses
        // default_binding, whatever the manifest lists.
        if (!is_default && binding == entry.materials.end()) {
            return fail("glTF material \"" + name + "\" is not listed in the manifest's \"materials\"");
        }
        const MeshMaterialBinding& chosen = is_default ? default_binding : binding->second;
        // The default material has a key no listed name can take.
        const std::string key = is_default ? std::string(1, '\0') : name;
        const auto known = material_indices.find(key);
        if (known != material_indices.end()) {
            *index = known->second;
            return true;
        }
        renderer::MeshBuildMaterial material;
        material.shader_index = chosen.shader_index;
        // An id of 0 adds nothing, so the table holds the ids that are given without gaps, in the
        // order texture, normal map, lightmap.
        if (chosen.texture_id != 0) {
            material.tables[1].push_back(chosen.texture_id);
        }
        if (chosen.normal_map_id != 0) {
            material.tables[1].push_back(chosen.normal_map_id);
        }
        if (chosen.lightmap_id != 0) {
            material.tables[1].push_back(chosen.lightmap_id);
        }
        material.tables[4] = {
            1u << renderer::shader_library::fibre_source_stream_shift,
            make_fibre_format(FibreSourceFormat::float_3, gltf_vertex_offset::position),
            make_fibre_format(FibreSourceFormat::float_2, gltf_vertex_offset::texture_coordinates),
            make_fibre_format(FibreSourceFormat::unsigned_byte_4_normalised, gltf_vertex_offset::colour),
            make_fibre_format(FibreSourceFormat::float_3, gltf_vertex_offset::normal),
            make_fibre_format(FibreSourceFormat::float_4, gltf_vertex_offset::tangent),
        };
        // Sharing a material between primitives works because a mesh is skinned throughout or
        // rigid throughout: one entry never has to describe both vertex layouts.
        if (is_skinned()) {
            material.tables[4].push_back(make_fibre_format(FibreSourceFormat::float_4, gltf_vertex_offset::weights));
            material.tables[4].push_back(
                make_fibre_format(FibreSourceFormat::float_4, gltf_vertex_offset::palette_entries));
        }
        if (build->material_sets.empty()) {
            build->material_sets.emplace_back();
        }
        *index = static_cast<uint32_t>(build->material_sets[0].size());
        build->material_sets[0].push_back(std::move(material));
        material_indices.emplace(key, *index);
        return true;
    }

    bool import_primitive(const tinygltf::Primitive& primitive, const Matrix& world, renderer::MeshBuildPart* part,
                          SphereBounds* part_bounds, std::vector<Vec3>* part_points) {
        // The order of steps below matters. Attributes are read and their counts compared before
        // anything is indexed, the winding is settled before normals and tangents are generated
        // from it, and the sub-part is recorded only after the last check that can fail.
        if (!primitive.targets.empty()) {
            return fail("morph targets are not supported");
        }
        // Checked here as well as in run, because run looks only at the extension lists of the
        // whole file.
        if (primitive.extensions.count("KHR_draco_mesh_compression") != 0) {
            return fail("Draco-compressed primitives are not supported");
        }
        const auto position = primitive.attributes.find("POSITION");
        if (position == primitive.attributes.end()) {
            return fail("a primitive has no POSITION");
        }
        std::vector<float> positions, normals, tangents, uvs, colours;
        if (!read_accessor_floats(document, position->second, 3, &positions, error) ||
            !read_optional(primitive, "NORMAL", 3, &normals) || !read_optional(primitive, "TANGENT", 4, &tangents) ||
            !read_optional(primitive, "TEXCOORD_0", 2, &uvs)) {
            return false;
        }
        const size_t count = positions.size() / 3;
        const auto colour = primitive.attributes.find("COLOR_0");
        uint32_t colour_components = 0;
        if (colour != primitive.attributes.end()) {
            // COLOR_0 may have three or four components. An accessor index outside the model takes
            // the 4, and read_accessor_floats then reports the missing accessor.
            colour_components = document.model.accessors.size() > static_cast<size_t>(colour->second) &&
                                        document.model.accessors[colour->second].type == TINYGLTF_TYPE_VEC3
                                    ? 3
                                    : 4;
            if (!read_accessor_floats(document, colour->second, colour_components, &colours, error)) {
                return false;
            }
        }
        // All attributes are indexed by the same vertex number below, so each one present must
        // have as many elements as POSITION.
        if ((!normals.empty() && normals.size() != count * 3) || (!tangents.empty() && tangents.size() != count * 4) ||
            (!uvs.empty() && uvs.size() != count * 2) ||
            (!colours.empty() && colours.size() != count * colour_components)) {
            return fail("a primitive's attributes differ in count");
        }
        if (count == 0 || count > UINT32_MAX) {
            return fail("a primitive has no vertices");
        }
        std::vector<uint32_t> indices;
        if (!read_primitive_triangles(document, primitive, static_cast<uint32_t>(count), entry.name + ": a primitive",
                                      &indices, error)) {
            return false;
        }
        if (indices.empty()) {
            return fail("a primitive has no whole triangle");
        }
        if (!check_normals(primitive, normals)) {
            return false;
        }
        // A mirroring transform turns the winding round.
        const bool mirrored = get_determinant_3x3(world) < 0;
        // Swapping the last two corners turns (0, 1, 2) into (0, 2, 1). It has to come before
        // generate_normals and generate_tangents, which take their directions from the corner
        // order.
        if (mirrored) {
            for (size_t corner = 0; corner + 2 < indices.size(); corner += 3) {
                std::swap(indices[corner + 1], indices[corner + 2]);
            }
        }
        std::vector<Vertex> vertices(count);
        for (size_t index = 0; index < count; ++index) {
            Vertex& vertex = vertices[index];
            vertex.position =
                transform_point(world, {positions[index * 3], positions[index * 3 + 1], positions[index * 3 + 2]});
            if (!normals.empty()) {
                vertex.normal = normalise(
                    transform_normal(world, {normals[index * 3], normals[index * 3 + 1], normals[index * 3 + 2]}),
                    {0, 0, 1});
            }
            if (!uvs.empty()) {
                vertex.uv = {uvs[index * 2], uvs[index * 2 + 1]};
            }
            // Tangents lie in the surface, so they go through the matrix itself like edges do. Of
            // the fourth component only the sign is kept, as -1 or 1.
            if (!tangents.empty()) {
                const Vec3 t = normalise(
                    transform_direction(world, {tangents[index * 4], tangents[index * 4 + 1], tangents[index * 4 + 2]}),
                    {1, 0, 0});
                const double w = tangents[index * 4 + 3] < 0 ? -1.0 : 1.0;
                vertex.tangent = {t[0], t[1], t[2], mirrored ? -w : w};
            }
            // With three components the loop leaves alpha at 255; without COLOR_0 it does not run
            // at all. Values are clamped and then rounded: 0.5 gives 127.5 and is stored as 128,
            // while 1.2 is stored as 255.
            for (uint32_t component = 0; component < colour_components; ++component) {
                vertex.colour[component] = static_cast<uint8_t>(
                    std::lround(std::clamp(colours[index * colour_components + component], 0.0f, 1.0f) * 255));
            }
        }
        // One batch covers all triangles of the primitive; read_influences fills in its palette
        // range.
        renderer::MeshBoneBatch batch{static_cast<uint32_t>(indices.size() / 3), 0, 0};
        if (is_skinned() && !read_influences(primitive, vertices, &batch)) {
            return false;
        }
        if (normals.empty()) {
            generate_normals(vertices, indices);
        }
        // Runs after the normals are in place, whether they came from the file or were generated
        // just above.
        if (tangents.empty()) {
            generate_tangents(vertices, indices);
        }
        renderer::MeshBuildStream vertex_stream;
        vertex_stream.format = is_skinned() ? gltf_skinned_vertex_stride : gltf_vertex_stride;
        SphereBounds primitive_bounds;
        std::vector<Vec3> points;
        // The order of the appends is the vertex layout: position at byte 0, normal at 12, tangent
        // at 24, uv at 40 and colour at 48, 52 bytes in all. A skinned vertex adds weights at 52
        // and palette entries at 68, 84 bytes in all. The gltf_vertex_offset values that
        // find_material puts in the material, and the strides, must agree with this.
        for (const Vertex& vertex : vertices) {
            for (const double value : vertex.position) {
                append_float(vertex_stream.bytes, value);
            }
            for (const double value : vertex.normal) {
                append_float(vertex_stream.bytes, value);
            }
            for (const double value : vertex.tangent) {
                append_float(vertex_stream.bytes, value);
            }
            for (const double value : vertex.uv) {
                append_float(vertex_stream.bytes, value);
            }
            vertex_stream.bytes.insert(vertex_stream.bytes.end(), vertex.colour.begin(), vertex.colour.end());
            if (is_skinned()) {
                for (const float value : vertex.weights) {
                    append_float(vertex_stream.bytes, value);
                }
                for (const float value : vertex.palette_entries) {
                    append_float(vertex_stream.bytes, value);
                }
            }
            primitive_bounds.add(vertex.position);
            part_bounds->add(vertex.position);
            bounds.add(vertex.position);
            points.push_back(vertex.position);
        }
        renderer::MeshBuildStream index_stream;
        // Two bytes hold indices up to 65535, which is the highest index of 65536 vertices; one
        // vertex more needs four bytes.
        const bool wide = count > 65536;
        index_stream.format = renderer::stream_format_index | (wide ? 4 : 2);
        for (const uint32_t index : indices) {
            uint8_t word[4];
            std::memcpy(word, &index, 4);
            // Taking the first two bytes as the short index relies on a little-endian host, where
            // index 258 is stored as 2, 1, 0, 0.
            index_stream.bytes.insert(index_stream.bytes.end(), word, word + (wide ? 4 : 2));
        }
        renderer::MeshBuildSubPart sub_part;
        if (!find_material(primitive, &sub_part.material_index)) {
            return false;
        }
        // The sub-part finds its streams by position, so the vertex stream and then the index
        // stream must be appended right after this, with nothing between them.
        sub_part.first_stream = static_cast<uint32_t>(build->streams.size());
        sub_part.stream_count = 2;
        sub_part.sphere = make_sphere(primitive_bounds, points);
        if (is_skinned()) {
            // The batch's position is likewise noted before it is appended.
            sub_part.first_bone_batch = static_cast<uint32_t>(build->bone_batches.size());
            sub_part.bone_batch_count = 1;
            build->bone_batches.push_back(batch);
        }
        build->streams.push_back(std::move(vertex_stream));
        build->streams.push_back(std::move(index_stream));
        part->sub_parts.push_back(sub_part);
        part_points->insert(part_points->end(), points.begin(), points.end());
        all_points.insert(all_points.end(), points.begin(), points.end());
        return true;
    }

    // Imports a node's mesh as one part, then goes on to its children. The transform is baked into
    // the vertices, so a mesh that two nodes name is imported twice, once in each place.
    bool import_node(int node_index, const Matrix& parent, uint32_t depth) {
        const tinygltf::Model& model = document.model;
        // In a tree of n nodes the deepest one has depth n - 1, so a depth above the node count
        // proves a loop and ends the recursion.
        if (node_index < 0 || static_cast<size_t>(node_index) >= model.nodes.size() || depth > model.nodes.size()) {
            return fail("the node hierarchy names a missing node or loops");
        }
        const tinygltf::Node& node = model.nodes[node_index];
        const Matrix world = multiply_gltf_matrices(parent, get_gltf_node_matrix(node));
        if (node.mesh >= 0) {
            if (static_cast<size_t>(node.mesh) >= model.meshes.size()) {
                return fail(get_node_name(document, node_index) + " names a missing mesh");
            }
            // Brings all negative values to -1, so that "no skin" cannot be mistaken for the -2
            // that means no mesh node has been met.
            const int node_skin = node.skin >= 0 ? node.skin : -1;
            // The first mesh node decides for the whole mesh. After a rigid one skin is -1, and a
            // later node that names skin 0 is refused.
            if (skin != -2 && skin != node_skin) {
                return fail(get_node_name(document, node_index) +
                            ": a mesh is skinned throughout, to one skin, or rigid throughout");
            }
            // These checks come before joint_count is set, so read_influences can rely on a skin
            // that exists and has at least one joint.
            if (node_skin >= 0 &&
                (static_cast<size_t>(node_skin) >= model.skins.size() || model.skins[node_skin].joints.empty() ||
                 model.skins[node_skin].joints.size() > animation::maximum_skeleton_bones)) {
                return fail(get_node_name(document, node_index) + " names a missing skin or one of too many joints");
            }
            skin = node_skin;
            if (is_skinned()) {
                joint_count = static_cast<uint32_t>(model.skins[node_skin].joints.size());
                build->bone_count = joint_count;
                build->layout_word = 1;
            }
            renderer::MeshBuildPart part;
            SphereBounds part_bounds;
            std::vector<Vec3> part_points;
            // A skinned node's vertices stay in the skin's bind space, turned
            // to the engine's frame as the skeleton is.
            if (is_skinned() && (entry.scale != 1 || entry.offset != std::array<double, 3>{})) {
                return fail("a skinned mesh takes its size and place from its skeleton, not \"scale\" or \"offset\"");
            }
            // For a skinned node the transforms of the node and its parents are left out here,
            // while its children still receive world.
            const Matrix placed = is_skinned() ? make_gltf_placement(1, {0, 0, 0}) : world;
            for (const tinygltf::Primitive& primitive : model.meshes[node.mesh].primitives) {
                if (!import_primitive(primitive, placed, &part, &part_bounds, &part_points)) {
                    return false;
                }
            }
            // A mesh without primitives adds no part. The test also keeps make_sphere from being
            // called with empty bounds.
            if (!part.sub_parts.empty()) {
                part.sphere = make_sphere(part_bounds, part_points);
                build->parts.push_back(std::move(part));
            }
        }
        for (const int child : node.children) {
            if (!import_node(child, world, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // Refuses what the importer cannot read, finds the root nodes, imports them below the entry's
    // placement and finishes with the bounds of the whole mesh.
    bool run() {
        const tinygltf::Model& model = document.model;
        for (const std::string& extension : model.extensionsRequired) {
            if (extension == "KHR_draco_mesh_compression") {
                return fail("Draco-compressed meshes are not supported");
            }
        }
        for (const std::string& extension : model.extensionsUsed) {
            if (extension == "KHR_draco_mesh_compression") {
                return fail("Draco-compressed meshes are not supported");
            }
        }
        if (has_sparse_accessor(model)) {
            return fail("sparse accessors are not supported");
        }
        std::vector<int> roots;
        if (!model.scenes.empty()) {
            // A default scene that is not given or does not exist falls back to scene 0.
            const int scene = model.defaultScene >= 0 && static_cast<size_t>(model.defaultScene) < model.scenes.size()
                                  ? model.defaultScene
                                  : 0;
            roots = model.scenes[scene].nodes;
        } else {
            // Without scenes, the roots are the nodes that no other node names as a child. If
            // nodes 0 and 1 exist and 0 has child 1, only 0 is a root. Child numbers outside the
            // list are passed over here and reported by import_node when it reaches them.
            std::vector<bool> is_child(model.nodes.size(), false);
            for (const tinygltf::Node& node : model.nodes) {
                for (const int child : node.children) {
                    if (child >= 0 && static_cast<size_t>(child) < is_child.size()) {
                        is_child[child] = true;
                    }
                }
            }
            for (size_t node = 0; node < model.nodes.size(); ++node) {
                if (!is_child[node]) {
                    roots.push_back(static_cast<int>(node));
                }
            }
        }
        // Stands above the roots, so the entry's scale applies to the whole scene, including the
        // distances between nodes, and its offset is added afterwards in the engine's frame.
        const Matrix placement = make_gltf_placement(entry.scale, {entry.offset[0], entry.offset[1], entry.offset[2]});
        for (const int root : roots) {
            if (!import_node(root, placement, 0)) {
                return false;
            }
        }
        // Must come before the bounds are used, which hold no point if no part was imported.
        if (build->parts.empty()) {
            return fail("the scene holds no mesh");
        }
        build->sphere = make_sphere(bounds, all_points);
        for (int axis = 0; axis < 3; ++axis) {
            build->box_minimum[axis] = static_cast<float>(bounds.minimum[axis]);
            build->box_maximum[axis] = static_cast<float>(bounds.maximum[axis]);
        }
        return true;
    }
};

}  // namespace

bool import_gltf_mesh(const GltfDocument& document, const MeshEntry& entry, renderer::MeshBuild* build,
                      std::string* error) {
    *build = {};
    // The last two members, skin and joint_count, are left out here and keep their initial values
    // of -2 and 0.
    Importer importer{document, entry, build, error, {}, {}, {}};
    return importer.run();
}

bool build_gltf_mesh(const MeshEntry& entry, renderer::MeshResources* resources, std::string* error) {
    GltfDocument document;
    renderer::MeshBuild build;
    // The import runs only if the load succeeded, and either one leaves its own message in error.
    if (!load_gltf_file(entry.source_path, &document, error) || !import_gltf_mesh(document, entry, &build, error)) {
        return false;
    }
    // resources is handed over only once the whole import has succeeded. The message gets the file
    // and the entry's name put in front, because build_mesh_resources is given neither.
    if (!renderer::build_mesh_resources(build, resources, error)) {
        *error = entry.source_path + ": " + entry.name + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace zolt::tools
