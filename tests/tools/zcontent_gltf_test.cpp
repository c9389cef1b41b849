/*
 * Tests glTF import on a small animated figure built in memory as JSON. GltfFigure keeps the raw
 * key and bind values beside the document that encodes them, so the pose test can derive expected
 * skinning matrices in double precision and compare them with what the engine samples from the
 * built resources. The refusal tests run tables of rows, each with its own broken input and a
 * fragment the error text must contain. Those rows address nodes, accessors and samplers by index,
 * so the order in which GltfFigure adds them matters to the tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "libs/io/temporary_folder.h"
#include "zcontent/lib/animation_description.h"
#include "zcontent/lib/gltf_animation_import.h"
#include "zcontent/lib/gltf_document.h"
#include "zcontent/lib/gltf_skin_import.h"
#include "zolt/renderer/animation/animation_playback.h"
#include "zolt/renderer/animation/channel_binding.h"
#include "zolt/renderer/animation/keyframe_sampling.h"
#include "zolt/renderer/animation/pose_buffer.h"

namespace zolt::tools {
namespace {

using Json = nlohmann::json;
using MatrixD = std::array<std::array<double, 4>, 4>;

// Packs three bytes at a time into a 24-bit word and writes it as four 6-bit digits. In a short
// last group the absent bytes count as zero and their digits become '=': the single byte 0xFF
// gives the word 0xFF0000, digits 63 and 48, and so the text "/w==". Empty input gives empty text.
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

// Returns a quaternion in x, y, z, w order, as glTF stores rotations. The angle is a fraction of a
// full circle, so the half angle a quaternion needs is pi times turns: 0.25 is a quarter turn,
// with w = cos(45 degrees). The axis may have any length except zero, because dividing by its
// length makes the result a unit quaternion.
std::array<double, 4> make_turn(double x, double y, double z, double turns) {
    const double length = std::sqrt(x * x + y * y + z * z);
    const double s = std::sin(M_PI * turns) / length;
    return {x * s, y * s, z * s, std::cos(M_PI * turns)};
}

// A figure node holding a chain hips <- spine <- head, the skin over the
// chain, and a one-second walk: hips translate, spine and head turn, and a
// scale track that stays at 1.
class GltfFigure {
public:
    GltfFigure() {
        times_ = {0.0f, 0.5f, 1.0f};
        // The middle head key sits at 0.6 s instead of 0.5 s, so the tracks do not share one set
        // of key times and an importer that reused the first sampler's times would give wrong head
        // poses.
        head_times_ = {0.0f, 0.6f, 1.0f};
        hips_ = {0, 0, 1, 0, 0.2f, 1.1f, 0, 0, 1};
        for (const double turns : {0.0, 0.1, -0.05}) {
            const auto q = make_turn(1, 0.5, 0.25, turns);
            spine_.insert(spine_.end(), q.begin(), q.end());
        }
        for (const double turns : {0.02, -0.15, 0.02}) {
            const auto q = make_turn(0, 0, 1, turns);
            head_.insert(head_.end(), q.begin(), q.end());
        }
        for (int bone = 0; bone < 3; ++bone) {
            for (int i = 0; i < 16; ++i) {
                // In a 4x4 matrix stored flat, the diagonal is at 0, 5, 10 and 15, so this writes
                // an identity. Elements 12 to 14 hold the translation and are set below: bone 2
                // gets x = 0.2 and z = -2.
                binds_.push_back(i % 5 == 0 ? 1.0f : 0.0f);
            }
            binds_[bone * 16 + 12] = 0.1f * bone;
            binds_[bone * 16 + 14] = -1.0f - 0.5f * bone;
        }
        std::vector<uint8_t> buffer;
        Json views = Json::array(), accessors = Json::array();
        // Appends the floats to the shared buffer and gives them a view and an accessor of their
        // own, returning the accessor index. Views and accessors grow together, so both lists use
        // the same index. The calls below fix the numbering the refusal rows depend on: 0 bind
        // matrices, 1 times, 2 head times, 3 hips, 4 spine, 5 head, 6 scale.
        auto add = [&](const std::vector<float>& values, const char* type, size_t count) {
            const size_t offset = buffer.size();
            buffer.resize(offset + values.size() * 4);
            std::memcpy(buffer.data() + offset, values.data(), values.size() * 4);
            views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * 4}});
            accessors.push_back(
                {{"bufferView", views.size() - 1}, {"componentType", 5126}, {"count", count}, {"type", type}});
            return accessors.size() - 1;
        };
        const size_t bind_accessor = add(binds_, "MAT4", 3);
        const size_t times = add(times_, "SCALAR", 3);
        const size_t head_times = add(head_times_, "SCALAR", 3);
        const size_t hips = add(hips_, "VEC3", 3);
        const size_t spine = add(spine_, "VEC4", 3);
        const size_t head = add(head_, "VEC4", 3);
        const size_t scale = add({1, 1, 1, 1, 1, 1, 1, 1, 1}, "VEC3", 3);
        // The spine's resting turn, a sixteenth of a circle. The walk animates the spine's
        // rotation, so this value must not show up in a sampled pose; the reference matrices leave
        // it out.
        const auto rest = make_turn(0, 0, 1, 0.0625);
        // The "figure" node is the parent of the hips but is not listed among the joints, and its
        // offset of (5, 5, 5) is large enough that a pose including it by mistake would miss the
        // tolerance by far. Spine and head have no translation track, so their offset of 0.5 must
        // come from the nodes.
        document_ = {{"asset", {{"version", "2.0"}}},
                     {"nodes",
                      {{{"name", "hips"}, {"translation", {0, 0, 1}}, {"children", {1}}},
                       {{"name", "spine"}, {"translation", {0, 0.5, 0}}, {"rotation", rest}, {"children", {2}}},
                       {{"name", "head"}, {"translation", {0, 0.5, 0}}},
                       {{"name", "figure"}, {"translation", {5, 5, 5}}, {"children", {0}}}}},
                     {"skins", {{{"name", "body"}, {"joints", {0, 1, 2}}, {"inverseBindMatrices", bind_accessor}}}},
                     {"animations",
                      {{{"name", "walk"},
                        {"samplers",
                         {{{"input", times}, {"output", hips}},
                          {{"input", times}, {"output", spine}, {"interpolation", "LINEAR"}},
                          {{"input", head_times}, {"output", head}},
                          {{"input", times}, {"output", scale}}}},
                        {"channels",
                         {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}},
                          {{"sampler", 1}, {"target", {{"node", 1}, {"path", "rotation"}}}},
                          {{"sampler", 2}, {"target", {{"node", 2}, {"path", "rotation"}}}},
                          {{"sampler", 3}, {"target", {{"node", 2}, {"path", "scale"}}}}}}}}},
                     {"accessors", accessors},
                     {"bufferViews", views},
                     {"buffers",
                      {{{"byteLength", buffer.size()},
                        {"uri", "data:application/octet-stream;base64," + encode_base64(buffer)}}}}};
    }

    // Tests edit this copy before loading it. The edits do not reach the vectors below, nor the
    // buffer, which is already encoded in the uri.
    Json document_;
    // The values behind the accessors, flat: three floats per hips key, four per rotation key,
    // sixteen per bone in binds_.
    std::vector<float> times_, head_times_, hips_, spine_, head_, binds_;
};

// Goes through text, so the parser is tested along with the import. The name given here is the
// prefix that the expected messages carry, as in "figure.gltf: accessor 1: ...".
bool load(const Json& document, GltfDocument* out, std::string* error) {
    return load_gltf_text(document.dump(), ".", "figure.gltf", out, error);
}

// Linear keys in double: positions lerp, rotations slerp the shorter way.
std::array<double, 4> sample_keys(const std::vector<float>& times, const std::vector<float>& values, int lanes,
                                  double t) {
    size_t key = 0;
    // Stops at the last pair of keys, so key + 1 stays in range and a time at or past the end uses
    // the final segment with u clamped to 1. With times 0, 0.5 and 1, t = 0.75 gives key 1 and u =
    // 0.5. At least two keys are needed.
    while (key + 2 < times.size() && t >= times[key + 1]) {
        ++key;
    }
    const double u = std::clamp((t - times[key]) / (times[key + 1] - times[key]), 0.0, 1.0);
    std::array<double, 4> a{}, b{}, out{};
    for (int lane = 0; lane < lanes; ++lane) {
        a[lane] = values[key * lanes + lane];
        b[lane] = values[(key + 1) * lanes + lane];
    }
    if (lanes == 3) {
        for (int lane = 0; lane < 3; ++lane) {
            out[lane] = a[lane] + (b[lane] - a[lane]) * u;
        }
        return out;
    }
    double cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // q and -q are the same rotation. When the dot product is negative, the second key is negated
    // so that the blend takes the shorter arc.
    const double sign = cosine < 0 ? -1 : 1;
    // Rounding can push the dot product of two unit quaternions slightly above 1, where acos
    // returns NaN; hence the min.
    const double angle = std::acos(std::min(1.0, std::fabs(cosine)));
    // For nearly equal keys sin(angle) approaches 0 and the division would lose its meaning, so
    // the weights fall back to a plain lerp. The scale of the result is left to make_local, which
    // normalises.
    const double wa = angle > 1e-9 ? std::sin((1 - u) * angle) / std::sin(angle) : 1 - u;
    const double wb = angle > 1e-9 ? std::sin(u * angle) / std::sin(angle) : u;
    for (int lane = 0; lane < 4; ++lane) {
        out[lane] = wa * a[lane] + sign * wb * b[lane];
    }
    return out;
}

// Builds a matrix for row vectors: the first three rows are the images of the axes and the last
// row is the translation. A quarter turn about z has z = w = 0.7071, which makes row 0 equal to
// (0, 1, 0), so x goes to y. The fourth element of t is ignored, and q must not be zero.
MatrixD make_local(const std::array<double, 4>& q, const std::array<double, 4>& t) {
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const double x = q[0] / length, y = q[1] / length, z = q[2] / length, w = q[3] / length;
    MatrixD m{};
    m[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0};
    m[1] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0};
    m[2] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0};
    m[3] = {t[0], t[1], t[2], 1};
    return m;
}

// With row vectors the left factor acts first, so a bone's world matrix is product(local, parent
// world). Swapping the arguments would apply the parent before the child.
MatrixD product(const MatrixD& a, const MatrixD& b) {
    MatrixD p{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k) {
                p[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return p;
}

// A row-vector transform of the file's +Y-up frame in the engine's +Z-up
// one: (x, y, z) there is (x, -z, y) here.
MatrixD turn_to_engine(const MatrixD& m) {
    const MatrixD turn = {{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}};
    MatrixD back{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            back[i][j] = turn[j][i];
        }
    }
    // Read from left to right: engine to file axes, the transform itself, then back to engine
    // axes. The turn is a pure rotation, so its transpose is its inverse. A translation of (1, 2,
    // 3) in the file comes out as (1, -3, 2).
    return product(product(turn, m), back);
}

TEST(GltfImportTest, ImportedPosesMatchTheFileThroughLoopsAndBackwardMoves) {
    GltfFigure figure;
    GltfDocument document;
    std::string error;
    ASSERT_TRUE(load(figure.document_, &document, &error)) << error;
    ImportedSkeleton skeleton;
    ASSERT_TRUE(import_gltf_skin(document, "body", &skeleton, &error)) << error;
    ASSERT_EQ(skeleton.bones.size(), 3u);
    EXPECT_EQ(skeleton.bones[0].parent, animation::no_parent);  // "figure" is no joint
    EXPECT_EQ(skeleton.bones[2].parent, 1u);
    EXPECT_EQ(skeleton.bones[1].key, get_joint_key("spine"));
    animation::AnimationDescription walk;
    ASSERT_TRUE(import_gltf_animation(document, skeleton, "walk", {}, &walk, &error)) << error;
    // Durations count 100000 ticks to the second, so the one-second walk is 100000 long.
    EXPECT_EQ(walk.duration, 100000u);
    // Thirty steps plus the closing frame. The inner keys at 0.5 s and 0.6 s fall on frames 15 and
    // 18, so resampling at this rate does not cut their corners.
    EXPECT_EQ(walk.frame_count, 31u);
    // The file has four channels; the scale track that stays at 1 adds none here.
    ASSERT_EQ(walk.channels.size(), 3u);

    std::vector<uint8_t> skeleton_bytes, animation_bytes;
    ASSERT_TRUE(animation::build_skeleton_resource(skeleton.bones, {}, skeleton.bind_matrices, &skeleton_bytes, &error))
        << error;
    ASSERT_TRUE(animation::build_animation_resource(walk, &animation_bytes, &error)) << error;
    const animation::SkeletonView skeleton_view{skeleton_bytes.data(),
                                                animation::read_skeleton_header(skeleton_bytes.data())};
    const animation::AnimationView animation_view{animation_bytes.data(),
                                                  animation::read_animation_header(animation_bytes.data())};
    animation::KeyEntry keys[animation::maximum_skeleton_channels];
    uint8_t map[animation::maximum_skeleton_channels];
    // Matches skeleton and animation by joint key and fills map, which sample_pose below uses to
    // find the channel of a bone. The keys array has to be filled by read_skeleton_keys first,
    // which happens while the arguments are evaluated.
    animation::bind_channels(keys, animation::read_skeleton_keys(skeleton_view, keys), animation_view, 3, map);

    // Single precision against double, through resampling: a few units of
    // the last place on values of size 1.
    constexpr double tolerance = 5e-5;
    animation::PlaybackPosition playback;
    // Chosen to cross both ends of the cycle: 0, 25000 and 50000 lead to 75000, from where 40000
    // runs past the end and -30000 goes back over the start. Single ticks, a whole cycle and more
    // than a whole cycle backwards follow.
    const int64_t moves[] = {0, 25000, 50000, 40000, -30000, -50000, 100000, -1, 1, 99999, -123456};
    for (const int64_t move : moves) {
        animation::move_position(playback, walk.duration, true, move);
        SCOPED_TRACE(testing::Message() << "at tick " << playback.position);
        animation::MixedBone pose[3];
        animation::clear_pose(pose, 3);
        animation::sample_pose(animation_view, map, playback.position, 0, 3, pose, skeleton_view, 3,
                               animation::sampling_mode::absolute);
        animation::BoneWorldTransform world[3];
        // Parents come before children, and in this chain the parent of a bone is the one before
        // it, so world[bone - 1] is finished when it is read.
        for (int bone = 0; bone < 3; ++bone) {
            if (bone == 0) {
                world[0] = {pose[0].position, geometry::normalize(pose[0].rotation)};
            } else {
                world[bone] = {
                    world[bone - 1].position + geometry::rotate(world[bone - 1].rotation, pose[bone].position),
                    geometry::normalize(world[bone - 1].rotation * pose[bone].rotation)};
            }
        }
        animation::PoseBuffer buffer;
        animation::write_skinning_matrices(skeleton_view, world, 1.0f, &buffer);

        // The reference uses the position that playback reports. The test therefore compares poses
        // at the place where a move lands and does not assert the landing place itself.
        const double t = playback.position / 100000.0;
        const auto hips = sample_keys(figure.times_, figure.hips_, 3, t);
        const std::array<double, 4> identity{0, 0, 0, 1};
        MatrixD reference_world[3];
        // The hips have neither a rotation track nor a resting rotation, hence the identity. The
        // chain starts here, without the offset of the "figure" node.
        reference_world[0] = make_local(identity, hips);
        reference_world[1] =
            product(make_local(sample_keys(figure.times_, figure.spine_, 4, t), {0, 0.5, 0, 1}), reference_world[0]);
        reference_world[2] = product(make_local(sample_keys(figure.head_times_, figure.head_, 4, t), {0, 0.5, 0, 1}),
                                     reference_world[1]);
        for (int bone = 0; bone < 3; ++bone) {
            MatrixD bind{};
            for (int i = 0; i < 16; ++i) {
                // glTF stores matrices column by column for column vectors. Reading the same
                // sixteen floats row by row gives the transpose, which is the row-vector form used
                // here, with the translation in row 3.
                bind[i / 4][i % 4] = figure.binds_[bone * 16 + i];
            }
            // The bind matrix acts first and takes a vertex into the bone's space; the bone's
            // world matrix then places it. The change of axes is applied once, to the finished
            // product.
            const MatrixD skinning = turn_to_engine(product(bind, reference_world[bone]));
            for (int row = 0; row < 3; ++row) {
                for (int column = 0; column < 4; ++column) {
                    // The buffer holds the transpose of the row-vector matrix, three rows of four
                    // with the translation in column 3. That is why the indices are swapped and
                    // the constant column (0, 0, 0, 1) is not compared.
                    EXPECT_NEAR(buffer.bone_rows[bone][row][column], skinning[column][row], tolerance)
                        << "bone " << bone << " row " << row << " column " << column;
                }
            }
        }
    }
}

TEST(GltfImportTest, UnnamedAnimationsArePickedByIndexAndUnnamedJointsNamedByTheirNode) {
    GltfFigure figure;
    figure.document_["animations"][0].erase("name");
    figure.document_["nodes"][1].erase("name");
    GltfDocument document;
    std::string error;
    ASSERT_TRUE(load(figure.document_, &document, &error)) << error;
    ImportedSkeleton skeleton;
    ASSERT_TRUE(import_gltf_skin(document, "body", &skeleton, &error)) << error;
    // Without a name the joint's key is made from its node index, so the text "node 1" is part of
    // the contract: changing it would change the keys of unnamed joints.
    EXPECT_EQ(skeleton.bones[1].key, get_joint_key("node 1"));
    animation::AnimationDescription walk;
    AnimationImportOptions options;
    options.index = 0;
    ASSERT_TRUE(import_gltf_animation(document, skeleton, "", options, &walk, &error)) << error;
    EXPECT_EQ(walk.channels.size(), 3u);
    // The figure has one animation, so index 1 is the first one out of range.
    options.index = 1;
    EXPECT_FALSE(import_gltf_animation(document, skeleton, "", options, &walk, &error));
    EXPECT_EQ(error, "figure.gltf: no animation 1; the file has 1");
}

TEST(GltfImportTest, UnimportableAssetsAreRefusedByName) {
    struct Row {
        const char* name;
        std::function<void(Json&)> change;
        const char* message;
    };
    // Accessor 0 holds the bind matrices, three of 64 bytes in a view of 192. A count of 2 is
    // therefore one short of the joints, and an offset of 64 leaves room for two matrices while
    // the count still says three.
    const Row rows[] = {
        {"no such skin", [](Json&) {}, "figure.gltf: no skin named \"arms\""},
        {"a scaled joint",
         [](Json& d) {
             d["nodes"][1]["scale"] = {2, 1, 1};
         },
         "joint \"spine\" is scaled"},
        {"a joint with a matrix",
         [](Json& d) {
             // The matrix is an identity, so the row shows that a joint is refused for having a
             // matrix at all, whatever its value. The translation is removed because glTF does not
             // allow a node to have both.
             d["nodes"][2]["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             d["nodes"][2].erase("translation");
         },
         "joint \"head\" is placed by a matrix"},
        {"two joints of one name", [](Json& d) { d["nodes"][2]["name"] = "spine"; },
         "joint \"spine\" has the same key as joint \"spine\""},
        {"bind matrices too few", [](Json& d) { d["accessors"][0]["count"] = 2; },
         "fewer inverse bind matrices than joints"},
        {"bind matrices past the buffer", [](Json& d) { d["accessors"][0]["byteOffset"] = 64; },
         "inverse bind matrices: figure.gltf: accessor 0: runs past its buffer"},
        // (count - 1) x 64 bytes wraps to 0.
        {"bind matrix count wrapping around", [](Json& d) { d["accessors"][0]["count"] = (uint64_t{1} << 58) + 1; },
         "inverse bind matrices: figure.gltf: accessor 0: runs past its buffer"},
        {"a plain node between joints",
         [](Json& d) {
             d["nodes"][1]["children"] = {4};
             // The figure has nodes 0 to 3, so the new one becomes node 4, which the line above
             // already names as the spine's child. The chain is then spine, neck, head, with neck
             // missing from the skin's joints.
             d["nodes"].push_back({{"name", "neck"}, {"children", {2}}});
         },
         "joint \"head\" hangs from joint \"spine\" through node \"neck\", which is no joint"},
        {"a repeated joint",
         [](Json& d) {
             // The list keeps its length of three, so the number of bind matrices still fits and
             // the repetition is what gets refused.
             d["skins"][0]["joints"] = {0, 1, 1};
         },
         "names a missing or repeated node"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GltfFigure figure;
        row.change(figure.document_);
        GltfDocument document;
        std::string error;
        ImportedSkeleton skeleton;
        const bool loaded = load(figure.document_, &document, &error);
        // A row passes whether loading or the skin import refuses the document; after a failed
        // load the import is not run, so error keeps the loader's message. The comparison goes
        // through std::string because == on two char pointers would compare addresses.
        EXPECT_FALSE(loaded && import_gltf_skin(document, row.name == std::string("no such skin") ? "arms" : "",
                                                &skeleton, &error));
        EXPECT_NE(error.find(row.message), std::string::npos) << error;
    }
}

TEST(GltfImportTest, UnimportableAnimationsAreRefusedByName) {
    struct Row {
        const char* name;
        std::function<void(Json&)> change;
        const char* message;
    };
    // Accessor 3 holds the hips positions. Used as scale output it supplies values such as (0, 0,
    // 1), which differ from 1, and used as rotation output it has three components where four are
    // needed.
    const Row rows[] = {
        {"no such animation", [](Json& d) { d["animations"][0]["name"] = "run"; }, "no animation named \"walk\""},
        {"times that go back",
         [](Json& d) {
             // Skipping one float and reading two leaves the key times 0.5 and 1.0. The hips
             // output still has three values, hence the expected message about values and times
             // not matching.
             d["accessors"][1]["byteOffset"] = 4;
             d["accessors"][1]["count"] = 2;
         },
         "channel 0 (hips translation): the values do not match the key times"},
        {"a scale animated away from 1", [](Json& d) { d["animations"][0]["samplers"][3]["output"] = 3; },
         "channel 3 (head scale): bones carry no scale"},
        {"a missing sampler", [](Json& d) { d["animations"][0]["channels"][1]["sampler"] = 9; },
         "channel 1 (spine rotation): names a missing sampler"},
        {"rotations read as positions", [](Json& d) { d["animations"][0]["samplers"][1]["output"] = 3; },
         "channel 1 (spine rotation): figure.gltf: accessor 3: holds 3 components, not 4"},
        // (count - 1) x 4 bytes wraps to 0.
        {"key time count wrapping around", [](Json& d) { d["accessors"][1]["count"] = (uint64_t{1} << 62) + 1; },
         "figure.gltf: accessor 1: runs past its buffer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GltfFigure figure;
        row.change(figure.document_);
        GltfDocument document;
        std::string error;
        ImportedSkeleton skeleton;
        animation::AnimationDescription walk;
        ASSERT_TRUE(load(figure.document_, &document, &error)) << error;
        // Loading and the skin import have to succeed, so the refusal below can come from the
        // animation import alone.
        ASSERT_TRUE(import_gltf_skin(document, "", &skeleton, &error)) << error;
        EXPECT_FALSE(import_gltf_animation(document, skeleton, "walk", {}, &walk, &error));
        EXPECT_NE(error.find(row.message), std::string::npos) << error;
    }
}

TEST(GltfImportTest, JointInfluencesAreLimitedAndRenormalised) {
    const JointInfluence five[] = {{3, 0.1f}, {7, 0.4f}, {1, 0.1f}, {2, 0.3f}, {9, 0.1f}};
    JointInfluence out[5];
    ASSERT_EQ(limit_joint_influences(five, 5, 4, out), 4u);
    // Order is by falling weight, and equal weights go by rising joint index. Joints 3, 1 and 9
    // tie at 0.1, so 1 and 3 take the last two places and 9 is dropped. The kept weights add up to
    // 0.9, which is the divisor expected below.
    const uint16_t joints[] = {7, 2, 1, 3};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(out[index].joint, joints[index]);
    }
    EXPECT_FLOAT_EQ(out[0].weight, 0.4f / 0.9f);
    EXPECT_FLOAT_EQ(out[3].weight, 0.1f / 0.9f);

    // Zero, negative and NaN weights do not count as influences. Joint 5 is left alone, and its
    // 0.25 is scaled up to 1.
    const JointInfluence sparse[] = {{4, 0.0f}, {5, 0.25f}, {6, -1.0f}, {8, std::nanf("")}};
    ASSERT_EQ(limit_joint_influences(sparse, 4, 4, out), 1u);
    EXPECT_EQ(out[0].joint, 5);
    EXPECT_FLOAT_EQ(out[0].weight, 1.0f);
}

class AnimationDescriptionTest : public ::testing::Test {
protected:
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the test body opens it. GoogleTest makes a new fixture for each test, which gives
    // each its own folder.
    void SetUp() override { std::ofstream(folder_.get_path("figure.gltf")) << GltfFigure().document_.dump(); }
    bool compile(const Json& description, std::vector<AnimationResource>* out, std::string* error) {
        // The description is passed as text and animations.json is never written. Its path still
        // matters: "gltf" entries are looked up in the same folder, and messages begin with the
        // file's name.
        return compile_animation_description(description.dump(), folder_.get_path("animations.json"), out, error);
    }

    test::TemporaryFolder folder_;
};

TEST_F(AnimationDescriptionTest, BuildsCheckedSkeletonAndAnimationResources) {
    // The events are listed in the wrong order on purpose, to show that they come out sorted by
    // time. The one at 1.0 s lies exactly on the end of the walk and is still accepted.
    const Json description = {
        {"skeletons", {{{"id", "0x5A100001"}, {"gltf", "figure.gltf"}, {"skin", "body"}}}},
        {"animations",
         {{{"id", "0x5A200001"},
           {"gltf", "figure.gltf"},
           {"animation", "walk"},
           {"frames_per_second", 10},
           {"events", {{{"time", 1.0}, {"id", 8}}, {{"time", 0.5}, {"id", 7}, {"data", {1, "0xFFFFFFFF"}}}}}}}}};
    std::vector<AnimationResource> resources;
    std::string error;
    ASSERT_TRUE(compile(description, &resources, &error)) << error;
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].id, 0x5A100001u);
    EXPECT_TRUE(
        animation::check_skeleton_resource(resources[0].id, resources[0].data.data(), resources[0].data.size(), &error))
        << error;
    const std::vector<uint8_t>& walk = resources[1].data;
    ASSERT_TRUE(animation::check_animation_resource(resources[1].id, walk.data(), walk.size(), &error)) << error;
    const animation::AnimationView view{walk.data(), animation::read_animation_header(walk.data())};
    // Ten frames a second over one second, plus the closing frame.
    EXPECT_EQ(view.header.frame_count, 11u);
    ASSERT_EQ(view.header.event_count, 2u);
    const animation::AnimationEvent first = animation::read_animation_event(view, 0);
    EXPECT_EQ(first.time, 50000u);
    EXPECT_EQ(first.id, 7u);
    EXPECT_EQ(first.data[1], 0xFFFFFFFFu);
    EXPECT_EQ(animation::read_animation_event(view, 1).time, 100000u);
}

TEST_F(AnimationDescriptionTest, BrokenEntriesAreRefusedByName) {
    // These three entries are the starting points; the copies below change or add one field, so a
    // row fails for the reason it names.
    const Json skeleton = {{"id", 1}, {"gltf", "figure.gltf"}};
    const Json walk = {{"id", 2}, {"gltf", "figure.gltf"}, {"animation", "walk"}};
    const Json by_index = {{"id", 2}, {"gltf", "figure.gltf"}, {"animation", 3}};
    struct Row {
        const char* name;
        Json description;
        std::string message;
    };
    Json late_event = walk;
    late_event["events"] = {{{"time", 1.5}, {"id", 3}}};
    Json bad_rate = walk;
    bad_rate["frames_per_second"] = 0;
    Json missing_file = skeleton;
    missing_file["gltf"] = "nobody.gltf";
    Json bad_key = skeleton;
    bad_key["scale"] = 2;
    Json big_event = walk;
    // 0x4000000 is 1 << 26, which must already count as too large for an event id.
    big_event["events"] = {{{"time", 0}, {"id", "0x4000000"}}};
    const Row rows[] = {
        {"an unknown key", {{"skeletons", {bad_key}}}, "animations.json: skeletons 0: \"scale\": unknown key"},
        {"an id used twice",
         {{"skeletons", {skeleton}}, {"animations", {walk, walk}}},
         "animations 1: \"id\": the resource id is used twice"},
        {"a missing glTF file", {{"skeletons", {missing_file}}}, "unable to open " + folder_.get_path("nobody.gltf")},
        {"an event after the end", {{"animations", {late_event}}}, "animations 0: event after the end"},
        {"an animation index past the file",
         {{"animations", {by_index}}},
         "figure.gltf: no animation 3; the file has 1"},
        {"a rate of 0", {{"animations", {bad_rate}}}, "\"frames_per_second\": expected a number above 0"},
        {"an event id too large", {{"animations", {big_event}}}, "event 0: \"id\": expected an event id"},
        {"no animation name", {{"animations", {skeleton}}}, "animations 0: \"animation\": missing"},
    };
    // The expected texts are fragments; most include the section and index of the entry or the
    // field's name, so a message that lost its location would fail here.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<AnimationResource> resources;
        std::string error;
        EXPECT_FALSE(compile(row.description, &resources, &error));
        EXPECT_NE(error.find(row.message), std::string::npos) << error;
    }
}

// The sample's figure: every joint the walk moves binds to the skeleton, and
// the footstep events lie inside the cycle.
TEST(SampleFigureTest, TheFigureBuildsASkeletonItsCyclesBindTo) {
    std::vector<AnimationResource> resources;
    std::string error;
    ASSERT_TRUE(compile_animation_description_file(std::string(ZOLT_CONTENT_SOURCE_PATH) + "/figure/animations.json",
                                                   &resources, &error))
        << error;
    // One skeleton first, then the two cycles, in the order the arrays below assume: 2 s with 5
    // channels and 1 s with 10.
    ASSERT_EQ(resources.size(), 3u);
    const animation::SkeletonView skeleton{resources[0].data.data(),
                                           animation::read_skeleton_header(resources[0].data.data())};
    EXPECT_EQ(skeleton.header.bone_count, 12u);
    animation::KeyEntry keys[animation::maximum_skeleton_channels];
    const uint32_t key_count = animation::read_skeleton_keys(skeleton, keys);
    const uint32_t durations[] = {200000, 100000};
    const uint32_t channel_counts[] = {5, 10};
    for (int cycle = 0; cycle < 2; ++cycle) {
        const std::vector<uint8_t>& bytes = resources[1 + cycle].data;
        ASSERT_TRUE(animation::check_animation_resource(resources[1 + cycle].id, bytes.data(), bytes.size(), &error))
            << error;
        const animation::AnimationView view{bytes.data(), animation::read_animation_header(bytes.data())};
        EXPECT_EQ(view.header.duration, durations[cycle]);
        EXPECT_EQ(view.header.key_count, channel_counts[cycle]);
        uint8_t map[animation::maximum_skeleton_channels];
        animation::bind_channels(keys, key_count, view, key_count, map);
        uint32_t bound = 0;
        for (uint32_t channel = 0; channel < key_count; ++channel) {
            // map has an entry for each skeleton key. A channel whose joint is not in the skeleton
            // would leave no entry pointing to it, and the total would fall short of the channel
            // count.
            bound += map[channel] != animation::unbound_channel ? 1 : 0;
        }
        EXPECT_EQ(bound, channel_counts[cycle]);
    }
    const animation::AnimationView walk{resources[2].data.data(),
                                        animation::read_animation_header(resources[2].data.data())};
    ASSERT_EQ(walk.header.event_count, 2u);
    // A quarter and three quarters of the 100000-tick cycle, half a cycle apart.
    EXPECT_EQ(animation::read_animation_event(walk, 0).time, 25000u);
    EXPECT_EQ(animation::read_animation_event(walk, 1).time, 75000u);
}

}  // namespace
}  // namespace zolt::tools
