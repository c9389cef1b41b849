/*
 * Resamples one glTF animation into bone channels at evenly spaced frames. The animation is chosen
 * by index or name, its channels are matched to bones through their target nodes, and each matched
 * channel is read into a checked track. The latest key time fixes the duration and frame count,
 * after which the tracks are sampled frame by frame and turned into the engine's axes. Sampling
 * does no checks of its own and relies on those made when the track was read.
 */
#include "gltf_animation_import.h"

#include "gltf_frame.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace zolt::tools {
namespace {

enum class Interpolation { step, linear, cubic_spline };

// The keys of one channel, with the components of a key stored next to each other. For cubic
// splines each key holds its in-tangent, its value and its out-tangent, in that order.
struct Track {
    std::vector<float> times;
    std::vector<float> values;  // components per key, three times over for cubic splines
    uint32_t components = 0;
    Interpolation interpolation = Interpolation::linear;
};

// The tracks that move one bone, pointing into the importer's track vector. A null pointer means
// the animation does not drive that part, and the rest pose fills in.
struct JointTracks {
    const Track* translation = nullptr;
    const Track* rotation = nullptr;
};

// Interpolates between two quaternions along the shorter arc. A quaternion and its negation are
// the same rotation, so b is flipped when the dot product is negative. Nearly equal inputs keep
// plain linear weights, because the sine of the angle would be close to zero as a divisor. At a
// right angle and t = 0.5 both weights are about 0.707.
void slerp_double(const double* a, const double* b, double t, double* out) {
    double cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    const double sign = cosine < 0 ? -1.0 : 1.0;
    cosine = std::fabs(cosine);
    double weight_a = 1 - t, weight_b = t;
    if (cosine < 1 - 1e-9) {
        const double angle = std::acos(std::min(cosine, 1.0));
        weight_a = std::sin((1 - t) * angle) / std::sin(angle);
        weight_b = std::sin(t * angle) / std::sin(angle);
    }
    for (int lane = 0; lane < 4; ++lane) {
        out[lane] = weight_a * a[lane] + sign * weight_b * b[lane];
    }
}

// A quaternion of length zero is left as it is, since dividing by its length would give NaN.
void normalize_quaternion(double* q) {
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length > 0) {
        for (int lane = 0; lane < 4; ++lane) {
            q[lane] /= length;
        }
    }
}

// The track's value at a time in seconds, held at the first and last keys.
void sample_track(const Track& track, double time, double* out) {
    const uint32_t n = track.components;
    const bool cubic = track.interpolation == Interpolation::cubic_spline;
    // The value of key k (the middle of its triplet for cubic splines).
    auto value = [&](size_t key, uint32_t lane) {
        return double(track.values[(cubic ? key * 3 + 1 : key) * n + lane]);
    };
    const size_t keys = track.times.size();
    // Finds the first key strictly later than the time. With keys at 0, 1 and 2, time 1 gives the
    // segment from key 1 to key 2 with u = 0. Where keys share a time, the last of them starts the
    // segment. A time at or past the last key finds none and holds the last value.
    const auto after = std::upper_bound(track.times.begin(), track.times.end(), time);
    if (after == track.times.begin() || after == track.times.end()) {
        const size_t key = after == track.times.begin() ? 0 : keys - 1;
        for (uint32_t lane = 0; lane < n; ++lane) {
            out[lane] = value(key, lane);
        }
        if (n == 4) {
            // This path returns before the normalisation at the end of the function, so held
            // rotations need their own.
            normalize_quaternion(out);
        }
        return;
    }
    const size_t next = static_cast<size_t>(after - track.times.begin());
    const size_t key = next - 1;
    const double span = double(track.times[next]) - track.times[key];
    // The position within the segment, at least 0 and below 1: between keys at 0.5 and 1.5, time
    // 0.75 gives 0.25.
    const double u = span > 0 ? (time - track.times[key]) / span : 0.0;
    switch (track.interpolation) {
    case Interpolation::step:
        for (uint32_t lane = 0; lane < n; ++lane) {
            out[lane] = value(key, lane);
        }
        break;
    case Interpolation::linear:
        // Only rotation tracks are read with four components, so the count alone tells a
        // quaternion from a vector.
        if (n == 4) {
            double a[4], b[4];
            for (uint32_t lane = 0; lane < 4; ++lane) {
                a[lane] = value(key, lane);
                b[lane] = value(next, lane);
            }
            slerp_double(a, b, u, out);
        } else {
            for (uint32_t lane = 0; lane < n; ++lane) {
                out[lane] = value(key, lane) + (value(next, lane) - value(key, lane)) * u;
            }
        }
        break;
    case Interpolation::cubic_spline: {
        // Cubic Hermite interpolation, using the out-tangent of the earlier key and the in-tangent
        // of the later one. glTF gives tangents per second, so they are scaled by the segment's
        // length. At u = 0.5 both values weigh 0.5 and the tangents weigh 0.125 and -0.125 times
        // the span.
        const double u2 = u * u, u3 = u2 * u;
        for (uint32_t lane = 0; lane < n; ++lane) {
            const double out_tangent = track.values[(key * 3 + 2) * n + lane];
            const double in_tangent = track.values[(next * 3) * n + lane];
            out[lane] = (2 * u3 - 3 * u2 + 1) * value(key, lane) + (u3 - 2 * u2 + u) * span * out_tangent +
                        (-2 * u3 + 3 * u2) * value(next, lane) + (u3 - u2) * span * in_tangent;
        }
        break;
    }
    }
    // The spline works on each component separately and does not keep unit length, so rotations
    // are normalised again.
    if (n == 4) {
        normalize_quaternion(out);
    }
}

// Reads a sampler's keys and establishes what sample_track depends on: at least one key, the exact
// number of values, and finite key times in order. An interpolation name other than STEP or
// CUBICSPLINE is taken as linear, which is also glTF's default when none is given.
bool read_track(const GltfDocument& document, const tinygltf::AnimationSampler& sampler, uint32_t components,
                const std::string& where, Track* track, std::string* error) {
    if (sampler.interpolation == "STEP") {
        track->interpolation = Interpolation::step;
    } else if (sampler.interpolation == "CUBICSPLINE") {
        track->interpolation = Interpolation::cubic_spline;
    } else {
        track->interpolation = Interpolation::linear;
    }
    track->components = components;
    if (!read_accessor_floats(document, sampler.input, 1, &track->times, error) ||
        !read_accessor_floats(document, sampler.output, components, &track->values, error)) {
        *error = where + ": " + *error;
        return false;
    }
    const size_t per_key = track->interpolation == Interpolation::cubic_spline ? 3 : 1;
    // Five cubic spline rotation keys, for example, need 5 * 3 * 4 = 60 floats. Any other number
    // would make sampling read past the end or pair values with the wrong keys.
    if (track->times.empty() || track->values.size() != track->times.size() * per_key * components) {
        *error = where + ": the values do not match the key times";
        return false;
    }
    // The binary search in sample_track needs sorted times. Equal neighbours are accepted; a step
    // backwards, a negative time or a time that is not finite is refused.
    for (size_t key = 0; key < track->times.size(); ++key) {
        if (!std::isfinite(track->times[key]) || track->times[key] < 0 ||
            (key > 0 && track->times[key] < track->times[key - 1])) {
            *error = where + ": key times do not ascend from 0";
            return false;
        }
    }
    for (const float value : track->values) {
        if (!std::isfinite(value)) {
            *error = where + ": a value is not finite";
            return false;
        }
    }
    return true;
}

// Shrinks the list to its first value if all the others equal it. The list must not be empty, or
// the resize would add a default value; the importer always samples at least one frame.
template <typename T, typename Equal>
void collapse_when_constant(std::vector<T>& values, Equal equal) {
    for (const T& value : values) {
        if (!equal(value, values.front())) {
            return;
        }
    }
    values.resize(1);
}

}  // namespace

// Nothing is written to the description until the channels have been read and checked. The frame
// limit is tested after the duration is stored, so a false return can still leave the description
// changed.
bool import_gltf_animation(const GltfDocument& document, const ImportedSkeleton& skeleton, const std::string& name,
                           const AnimationImportOptions& options, animation::AnimationDescription* description,
                           std::string* error) {
    const tinygltf::Model& model = document.model;
    int animation_index = -1;
    if (options.index >= 0) {
        if (static_cast<size_t>(options.index) >= model.animations.size()) {
            *error = document.path + ": no animation " + std::to_string(options.index) + "; the file has " +
                     std::to_string(model.animations.size());
            return false;
        }
        animation_index = options.index;
    }
    // An index from the options has already settled the choice, and then this loop does not run.
    // Otherwise it stops at the first match, so the earliest of several animations with the same
    // name is taken.
    for (size_t index = 0; animation_index < 0 && index < model.animations.size(); ++index) {
        if (name.empty() || model.animations[index].name == name) {
            animation_index = static_cast<int>(index);
        }
    }
    if (animation_index < 0) {
        *error = document.path + ": no animation" + (name.empty() ? std::string() : " named \"" + name + "\"");
        return false;
    }
    const tinygltf::Animation& source = model.animations[animation_index];
    const std::string where =
        document.path + ": animation " + (source.name.empty() ? std::to_string(animation_index) : source.name);
    // Testing for not greater than zero also refuses NaN, which a plain "less than or equal" test
    // would let through.
    if (!(options.frames_per_second > 0) || options.frames_per_second > 1000) {
        *error = where + ": frames per second must lie in (0, 1000]";
        return false;
    }
    std::map<int, uint32_t> bone_of_node;
    for (size_t bone = 0; bone < skeleton.joint_nodes.size(); ++bone) {
        bone_of_node[skeleton.joint_nodes[bone]] = static_cast<uint32_t>(bone);
    }
    // Sized once, because the joints below keep pointers into it. Growing it later could move the
    // tracks and leave those pointers dangling.
    std::vector<Track> tracks(source.channels.size());
    // Ordered by bone, so the output channels follow bone order and not the order of the file's
    // channels.
    std::map<uint32_t, JointTracks> joints;
    double end_time = 0;
    for (size_t index = 0; index < source.channels.size(); ++index) {
        const tinygltf::AnimationChannel& channel = source.channels[index];
        const auto bone = bone_of_node.find(channel.target_node);
        // Other nodes and morph weights are not the skeleton's.
        if (bone == bone_of_node.end() || channel.target_path == "weights") {
            continue;
        }
        const std::string channel_where = where + ": channel " + std::to_string(index) + " (" +
                                          get_node_name(document, channel.target_node) + " " + channel.target_path +
                                          ")";
        if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= source.samplers.size()) {
            *error = channel_where + ": names a missing sampler";
            return false;
        }
        const uint32_t components = channel.target_path == "rotation" ? 4 : 3;
        if (!read_track(document, source.samplers[channel.sampler], components, channel_where, &tracks[index], error)) {
            return false;
        }
        // Key times are sorted, so the last one is the latest. Scale channels count towards the
        // length as well, although they produce no output.
        end_time = std::max(end_time, double(tracks[index].times.back()));
        // A scale track is accepted only while its values stay within 1e-4 of 1, and is then
        // dropped. A joint with nothing but such a track gets no bone channel.
        if (channel.target_path == "scale") {
            const Track& scale = tracks[index];
            const bool cubic = scale.interpolation == Interpolation::cubic_spline;
            for (size_t key = 0; key < scale.times.size(); ++key) {
                for (uint32_t lane = 0; lane < 3; ++lane) {
                    // Cubic spline tangents are not values.
                    const float value = scale.values[(cubic ? key * 3 + 1 : key) * 3 + lane];
                    if (std::fabs(value - 1.0f) > 1e-4f) {
                        *error = channel_where + ": bones carry no scale";
                        return false;
                    }
                }
            }
        } else if (channel.target_path == "translation") {
            // If two channels move the same part of one joint, the later one in the file replaces
            // the earlier.
            joints[bone->second].translation = &tracks[index];
        } else if (channel.target_path == "rotation") {
            joints[bone->second].rotation = &tracks[index];
        }
    }
    const double duration_ticks = std::round(end_time * animation_ticks_per_second);
    // The largest 32-bit value. The test is made on the double, because converting a double that
    // does not fit the integer type is undefined.
    if (duration_ticks > 4294967295.0) {
        *error = where + ": longer than a 32-bit tick count";
        return false;
    }
    description->duration = static_cast<uint32_t>(duration_ticks);
    description->reported_word = 0;
    // The extra frame is there because both ends are sampled: one second at 30 frames per second
    // gives 31 frames.
    const double frame_estimate = std::round(end_time * options.frames_per_second) + 1;
    if (frame_estimate > 65535) {
        *error = where + ": too many frames";
        return false;
    }
    // A moving animation needs its start and its end, hence at least two frames. At 30 frames per
    // second a length of 0.01 s rounds to an estimate of 1 and is raised to 2. A zero duration is
    // a single pose.
    description->frame_count =
        description->duration == 0 ? 1 : std::max<uint32_t>(2, static_cast<uint32_t>(frame_estimate));
    description->channels.clear();
    description->events = options.events;
    const uint32_t frames = description->frame_count;
    for (const auto& [bone, joint] : joints) {
        const animation::SkeletonChannelDescription& rest = skeleton.bones[bone];
        animation::AnimationChannelDescription channel;
        channel.key = rest.key;
        channel.is_bone = true;
        for (uint32_t frame = 0; frame < frames; ++frame) {
            // The tick the engine gives this frame, as its frame lookup does.
            const uint64_t tick = frames > 1 ? uint64_t{frame} * description->duration / (frames - 1) : 0;
            // With a duration of 100000 ticks and 31 frames, frame 1 falls on tick 3333, the
            // integer division dropping the rest, and is sampled at 0.03333 s. The last frame
            // falls exactly on the duration.
            const double seconds = double(tick) / animation_ticks_per_second;
            double value[4];
            if (joint.translation != nullptr) {
                sample_track(*joint.translation, seconds, value);
                // The track is interpolated in glTF's axes and only the result is converted; the
                // rest pose used in the other branch is taken as it stands.
                const GltfVector turned = convert_gltf_vector({value[0], value[1], value[2]});
                std::copy(turned.begin(), turned.end(), value);
                channel.positions.push_back(
                    {static_cast<float>(value[0]), static_cast<float>(value[1]), static_cast<float>(value[2])});
            } else {
                channel.positions.push_back(rest.rest.position);
            }
            if (joint.rotation != nullptr) {
                sample_track(*joint.rotation, seconds, value);
                const GltfQuaternion turned = convert_gltf_rotation({value[0], value[1], value[2], value[3]});
                std::copy(turned.begin(), turned.end(), value);
                channel.rotations.push_back({static_cast<float>(value[0]), static_cast<float>(value[1]),
                                             static_cast<float>(value[2]), static_cast<float>(value[3])});
            } else {
                channel.rotations.push_back(rest.rest.rotation);
            }
        }
        // Afterwards positions and rotations each hold either one entry or one per frame,
        // independently of each other. A part filled from the rest pose always ends up as one
        // entry.
        collapse_when_constant(channel.positions, [](const geometry::Vector3& a, const geometry::Vector3& b) {
            return geometry::equal_xyz(a, b);
        });
        collapse_when_constant(channel.rotations, [](const geometry::Quaternion& a, const geometry::Quaternion& b) {
            return geometry::equal_xyzw(a, b);
        });
        description->channels.push_back(std::move(channel));
    }
    return true;
}

}  // namespace zolt::tools
