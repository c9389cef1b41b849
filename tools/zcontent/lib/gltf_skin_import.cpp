/*
 * Builds a skeleton from one skin of a glTF document and trims the joint weights of a vertex to a
 * fixed number. The skin's joints become bones in the same order, each with a key made from its
 * name, a parent bone, a rest pose and a bind matrix, the last two turned to the engine's frame.
 * Parent links and the node-to-bone map are completed before the first bone is filled in, because
 * a bone's parent may come later in the joint list. Joints the skeleton cannot represent are
 * refused with a message.
 */
#include "gltf_skin_import.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "gltf_frame.h"
#include "libs/utility/crc32.h"

namespace zolt::tools {
namespace {

// Scales within this of 1 count as none: exporters round.
constexpr double unit_scale_tolerance = 1e-4;

}  // namespace

// Hashes the bytes of the name without a terminator, so names differing only in case get different
// keys.
uint32_t get_joint_key(const std::string& name) {
    return compute_crc32(name.data(), name.size());
}

// On failure the skeleton may already be partly filled, so its contents count only when this
// returns true.
bool import_gltf_skin(const GltfDocument& document, const std::string& name, ImportedSkeleton* skeleton,
                      std::string* error) {
    const tinygltf::Model& model = document.model;
    int skin_index = -1;
    for (size_t index = 0; index < model.skins.size(); ++index) {
        // An empty name takes the first skin; otherwise the first skin of that name wins.
        if (name.empty() || model.skins[index].name == name) {
            skin_index = static_cast<int>(index);
            break;
        }
    }
    if (skin_index < 0) {
        *error = document.path + ": no skin" + (name.empty() ? std::string() : " named \"" + name + "\"");
        return false;
    }
    const tinygltf::Skin& skin = model.skins[skin_index];
    const std::string where = document.path + ": skin " + (skin.name.empty() ? std::to_string(skin_index) : skin.name);
    if (skin.joints.empty() || skin.joints.size() > animation::maximum_skeleton_bones) {
        *error = where + ": has " + std::to_string(skin.joints.size()) + " joints; a skeleton holds 1 to " +
                 std::to_string(animation::maximum_skeleton_bones);
        return false;
    }
    // glTF nodes list only their children, so the links are inverted here; -1 marks a node without
    // a parent. Child indices outside the node list are skipped, which keeps the write in bounds.
    std::vector<int> parent_of(model.nodes.size(), -1);
    for (size_t node = 0; node < model.nodes.size(); ++node) {
        for (const int child : model.nodes[node].children) {
            if (child >= 0 && static_cast<size_t>(child) < model.nodes.size()) {
                parent_of[child] = static_cast<int>(node);
            }
        }
    }
    std::vector<float> inverse_binds;
    if (skin.inverseBindMatrices >= 0) {
        if (!read_accessor_floats(document, skin.inverseBindMatrices, 16, &inverse_binds, error)) {
            *error = where + ": inverse bind matrices: " + *error;
            return false;
        }
        // Surplus matrices are accepted and ignored; too few would make the copy further down read
        // past the end.
        if (inverse_binds.size() < skin.joints.size() * 16) {
            *error = where + ": fewer inverse bind matrices than joints";
            return false;
        }
    }
    std::map<int, uint32_t> bone_of_node;
    for (size_t bone = 0; bone < skin.joints.size(); ++bone) {
        const int node = skin.joints[bone];
        // Checked for all joints before the main loop, which indexes the nodes and parent links
        // without checking again. A repeated node would give two bones one place in the map.
        if (node < 0 || static_cast<size_t>(node) >= model.nodes.size() || bone_of_node.count(node) != 0) {
            *error = where + ": joint " + std::to_string(bone) + " names a missing or repeated node";
            return false;
        }
        bone_of_node[node] = static_cast<uint32_t>(bone);
    }
    // Bone i stays joint i of the skin. Assigning fresh elements also clears whatever the caller's
    // skeleton held before.
    skeleton->joint_nodes.assign(skin.joints.begin(), skin.joints.end());
    skeleton->bones.assign(skin.joints.size(), {});
    skeleton->bind_matrices.assign(skin.joints.size(), {});
    std::map<uint32_t, std::string> names_by_key;
    for (size_t bone = 0; bone < skin.joints.size(); ++bone) {
        const int node_index = skin.joints[bone];
        const tinygltf::Node& node = model.nodes[node_index];
        const std::string joint_name = get_node_name(document, node_index);
        const std::string joint = where + ": joint \"" + joint_name + "\"";
        if (!node.matrix.empty()) {
            *error = joint + " is placed by a matrix; give it translation and rotation";
            return false;
        }
        // A scale of 1.00005 passes and is then dropped, while 1.001 is refused. A node without a
        // scale has nothing to check.
        if (node.scale.size() == 3 && (std::fabs(node.scale[0] - 1) > unit_scale_tolerance ||
                                       std::fabs(node.scale[1] - 1) > unit_scale_tolerance ||
                                       std::fabs(node.scale[2] - 1) > unit_scale_tolerance)) {
            *error = joint + " is scaled; bones carry no scale";
            return false;
        }
        animation::SkeletonChannelDescription& description = skeleton->bones[bone];
        description.key = get_joint_key(joint_name);
        // The insertion fails both for two joints of the same name and for different names whose
        // CRCs collide; either way a key would no longer pick out one bone.
        const auto [existing, inserted] = names_by_key.emplace(description.key, joint_name);
        if (!inserted) {
            *error = joint + " has the same key as joint \"" + existing->second + "\"";
            return false;
        }
        const int parent = parent_of[node_index];
        // Becomes a root when the parent node is absent or is not a joint. The lookup comes before
        // the square brackets because those would insert a missing node as bone 0.
        description.parent =
            parent >= 0 && bone_of_node.count(parent) != 0 ? bone_of_node[parent] : animation::no_parent;
        // A plain node between two joints would move the lower one in the
        // file but not in the skeleton.
        if (description.parent == animation::no_parent) {
            // Bounded: a broken file may link its nodes in a ring.
            size_t steps = 0;
            // With joint A over plain node N over joint B, B's parent is N, so the climb from N
            // meets A and the skin is refused. Plain nodes with no joint above them are accepted,
            // and the bone stays a root.
            for (int above = parent; above >= 0 && steps < model.nodes.size(); above = parent_of[above], ++steps) {
                if (bone_of_node.count(above) != 0) {
                    *error = joint + " hangs from joint \"" + get_node_name(document, above) + "\" through node \"" +
                             get_node_name(document, parent) + "\", which is no joint";
                    return false;
                }
            }
        }
        // Every joint is turned to the engine's frame, so the chain of them
        // is the file's chain turned once.
        if (node.translation.size() == 3) {
            const GltfVector position =
                convert_gltf_vector({node.translation[0], node.translation[1], node.translation[2]});
            description.rest.position = {static_cast<float>(position[0]), static_cast<float>(position[1]),
                                         static_cast<float>(position[2])};
        }
        if (node.rotation.size() == 4) {
            const GltfQuaternion rotation =
                convert_gltf_rotation({node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]});
            // Normalised after narrowing to float, so rounding in the file or in the cast does not
            // leave the stored rotation off unit length.
            description.rest.rotation =
                geometry::normalize({static_cast<float>(rotation[0]), static_cast<float>(rotation[1]),
                                     static_cast<float>(rotation[2]), static_cast<float>(rotation[3])});
        }
        // glTF keeps column-vector matrices column by column; that is the
        // row-vector matrix row by row.
        if (!inverse_binds.empty()) {
            GltfMatrix inverse_bind;
            // Matrices lie end to end in joint order, 16 floats each: bone 2 takes floats 32 to
            // 47.
            std::copy(inverse_binds.begin() + static_cast<long>(bone * 16),
                      inverse_binds.begin() + static_cast<long>(bone * 16 + 16), inverse_bind.begin());
            const GltfMatrix turned = convert_gltf_matrix(inverse_bind);
            const double* values = turned.data();
            for (geometry::Vector4& row : skeleton->bind_matrices[bone].rows) {
                row = {static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2]),
                       static_cast<float>(values[3])};
                values += 4;
            }
        }
    }
    return true;
}

// Keeps the heaviest influences, at most limit of them, and rescales them to sum to 1. The
// caller's out needs room for the smaller of count and limit; entries past the returned number are
// not written. With a limit of 2, weights 0.5, 0.3 and 0.2 become 0.625 and 0.375, each divided by
// 0.8.
uint32_t limit_joint_influences(const JointInfluence* influences, uint32_t count, uint32_t limit, JointInfluence* out) {
    std::vector<JointInfluence> kept;
    for (uint32_t index = 0; index < count; ++index) {
        // Zero, negative and NaN weights all fail this test, so the sum below is positive whenever
        // something is kept.
        if (influences[index].weight > 0) {
            kept.push_back(influences[index]);
        }
    }
    std::sort(kept.begin(), kept.end(), [](const JointInfluence& a, const JointInfluence& b) {
        // Equal weights are ordered by the lower joint, so which one survives the cut does not
        // depend on the input order.
        return a.weight != b.weight ? a.weight > b.weight : a.joint < b.joint;
    });
    kept.resize(std::min<size_t>(kept.size(), limit));
    double sum = 0;
    for (const JointInfluence& influence : kept) {
        sum += influence.weight;
    }
    // When nothing was kept the loop does not run, so there is no division by a zero sum, and the
    // function returns 0.
    for (size_t index = 0; index < kept.size(); ++index) {
        out[index] = {kept[index].joint, static_cast<float>(kept[index].weight / sum)};
    }
    return static_cast<uint32_t>(kept.size());
}

}  // namespace zolt::tools
