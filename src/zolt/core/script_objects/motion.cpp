/*
 * Plays up to four curves of one resource and answers property reads from their values at the
 * current time. Binding checks the curves, makes a cursor for each and takes the longest as the
 * duration; it runs on creation, after a load and when resources move. Setting the time only marks
 * the values as stale, and the next read that needs them evaluates every bound channel at once.
 * The same four values then serve as floats, vectors, a rotation or a colour.
 */
#include "zolt/core/script_objects/motion.h"

#include <cmath>

#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/core/script/interpreter_vector.h"

namespace zolt::core {
namespace {

namespace id = property_id;
constexpr uint32_t channel_0_keys[] = {id::motion::float_value, id::motion::float_target, 0xA6};
// Rows count from 0 while the names count from 1: channel_1_target is row 0 and reads values_[0],
// the same value as channel_0_keys.
constexpr uint32_t channel_keys[motion_channel_capacity][2] = {{id::motion::channel_1_target, 0xAB},
                                                               {id::motion::channel_2_target, 0xAC},
                                                               {id::motion::channel_3_target, 0xAD},
                                                               {id::motion::channel_4_target, 0xAE}};
constexpr uint32_t vector2_keys[] = {id::common::position_2d, id::motion::vector2_value, id::motion::vector2_target,
                                     0xA7};
constexpr uint32_t vector3_keys[] = {id::common::position, id::motion::vector3_value, id::motion::vector3_target, 0xA8};
constexpr uint32_t vector4_keys[] = {id::motion::vector4_value, id::motion::vector4_target, 0xA9};
constexpr uint32_t rotation_keys[] = {id::common::rotation, id::motion::rotation_value, id::motion::rotation_target,
                                      0xAA};
constexpr uint32_t colour_keys[] = {id::common::colour, id::motion::colour_value};

template <size_t count>
bool is_one_of(uint32_t id, const uint32_t (&keys)[count]) {
    for (const uint32_t key : keys) {
        if (id == key) {
            return true;
        }
    }
    return false;
}

uint32_t get_colour_byte(float value) {
    // Written as a negated test so that a value that is not a number gives 0 as well, and never
    // reaches the cast. 0.5 becomes 127.5, cut to 127.
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 1.0f ? 255u : static_cast<uint32_t>(value * 255.0f);
}

const ResourceObject* get_resource(ObjectHandle handle) {
    // The server type is tested before the cast, so a handle of another kind gives null instead of
    // a wrongly typed pointer.
    return get_handle_server_type(handle) == server_type::resource
               ? static_cast<const ResourceObject*>(get_object(handle))
               : nullptr;
}

}  // namespace

// Channels 0 to 3 are red, green, blue and alpha, while alpha is packed on top: 1, 0.5, 0, 1 gives
// 0xFFFF7F00.
uint32_t pack_motion_colour(const float (&channels)[motion_channel_capacity]) {
    return get_colour_byte(channels[3]) << 24 | get_colour_byte(channels[0]) << 16 | get_colour_byte(channels[1]) << 8 |
           get_colour_byte(channels[2]);
}

void Motion::initialize(uint32_t argument) {
    // For example, 0x00025003 means resource 0x60000002, first curve 3, two channels, looping.
    creation_ = decode_motion_creation(argument);
    evaluation_count_ = 0;
    time_ = 0;
    rate_ = 0;
    duration_ = 0;
    resource_handle_ = resource_server.open_resource(creation_.resource_id)->get_handle();
    bind_curves();
}

void Motion::finalize() {
    for (bool& has_cursor : has_cursor_) {
        has_cursor = false;
    }
    // The resource is looked up again by its handle, so one that is already gone is skipped rather
    // than destroyed twice.
    if (ServerObject* const resource = resource_server.get_object_internal(resource_handle_); resource != nullptr) {
        resource_server.destroy_object_internal(resource);
    }
    resource_handle_ = 0;
}

// Cursors and duration are rebuilt from nothing, while time_ and rate_ stay as they are, so a
// motion keeps its place when its resource moves.
void Motion::bind_curves() {
    duration_ = 0;
    const ResourceObject* const resource = get_resource(resource_handle_);
    const void* const data = resource != nullptr ? resource->get_data() : nullptr;
    // Without data the size is 0 and the first curve lookup fails, so a motion whose resource has
    // no data ends in the panic below.
    const uint32_t size = data != nullptr ? resource->get_info()->unpacked_size : 0;
    for (uint32_t channel = 0; channel < motion_channel_capacity; ++channel) {
        has_cursor_[channel] = false;
        values_[channel] = 0;
        if (channel >= creation_.channel_count) {
            continue;
        }
        uint32_t curve_offset = 0;
        const char* error = nullptr;
        // An offset of 0 means that the channel has no curve: it passes without a check, gets no
        // cursor and keeps the value 0. The check must come before the cursor, which reads the
        // bytes without testing bounds.
        if (!find_motion_curve(data, size, creation_.first_curve + channel, &curve_offset, &error) ||
            (curve_offset != 0 && !check_motion_curve(data, size, curve_offset, &error))) {
            ZOLT_PANIC("motion resource 0x%08x is broken: curve %u has %s", creation_.resource_id,
                       creation_.first_curve + channel, error);
        }
        if (curve_offset == 0) {
            continue;
        }
        cursors_[channel] = make_motion_curve_cursor(data, curve_offset);
        has_cursor_[channel] = true;
        // Curves that end at 2 and 3.5 give a duration of 3.5; a constant curve adds 0.
        duration_ = std::fmax(duration_, get_motion_curve_end_time(data, cursors_[channel]));
    }
    // Marks the values as stale. set_time yields no time below 0, so -1 cannot match a time that
    // it sets.
    evaluated_time_ = -1;
}

void Motion::set_time(float time) {
    if (std::isnan(time)) {
        return;
    }
    if (creation_.is_looping) {
        // fmod by 0 or of an infinite time is not a number, so neither case may reach it.
        if (duration_ < motion_epsilon || !std::isfinite(time)) {
            time = 0;
        } else {
            // fmod keeps the sign of the time, hence the added duration: with a duration of 2, 5
            // becomes 1 and -0.5 becomes 1.5.
            time = std::fmod(time, duration_);
            if (time < 0) {
                time += duration_;
            }
        }
    } else {
        time = time < 0 ? 0 : time > duration_ ? duration_ : time;
    }
    // Setting the same time again keeps the evaluated values, so repeated writes cost no
    // evaluation.
    if (time != time_) {
        time_ = time;
        evaluated_time_ = -1;
    }
}

void Motion::evaluate() const {
    if (evaluated_time_ == time_) {
        return;
    }
    const ResourceObject* const resource = get_resource(resource_handle_);
    const void* const data = resource != nullptr ? resource->get_data() : nullptr;
    for (uint32_t channel = 0; channel < motion_channel_capacity; ++channel) {
        // A channel without a cursor keeps the 0 it got in bind_curves. If the data is gone, the
        // bound channels keep their last values and the time still counts as evaluated.
        if (has_cursor_[channel] && data != nullptr) {
            values_[channel] = evaluate_motion_curve(data, cursors_[channel], time_);
        }
    }
    evaluated_time_ = time_;
    ++evaluation_count_;
}

bool Motion::get_property(uint32_t id, Property& out) const {
    constexpr uint32_t floating = property_type::floating << 24;
    if (names_property(id, motion_property::time)) {
        out.set_float(floating, time_);
        return true;
    }
    if (names_property(id, motion_property::duration)) {
        out.set_float(floating, duration_);
        return true;
    }
    if (names_property(id, motion_property::rate)) {
        out.set_float(floating, rate_);
        return true;
    }
    if (is_one_of(id, channel_0_keys)) {
        out.set_float(floating, get_value(0));
        return true;
    }
    for (uint32_t channel = 0; channel < motion_channel_capacity; ++channel) {
        if (is_one_of(id, channel_keys[channel])) {
            out.set_float(floating, get_value(channel));
            return true;
        }
    }
    const struct {
        const uint32_t* keys;
        size_t count;
        uint32_t type;
    } vectors[] = {{vector2_keys, std::size(vector2_keys), property_type::vector2},
                   {vector3_keys, std::size(vector3_keys), property_type::vector3},
                   {vector4_keys, std::size(vector4_keys), property_type::vector4}};
    // The three vector types differ only in their ids and type tag, so one loop serves them all.
    // evaluate() has to run first, because values_ is read directly here and not through
    // get_value.
    for (const auto& vector : vectors) {
        for (size_t index = 0; index < vector.count; ++index) {
            if (id == vector.keys[index]) {
                evaluate();
                // All four values; the type says how many a reader takes.
                out.set_floats(vector.type << 24, values_, motion_channel_capacity);
                return true;
            }
        }
    }
    if (is_one_of(id, rotation_keys)) {
        evaluate();
        // The first three channels are the angles; the fourth has no part in a rotation.
        const vector::Lanes rotation = vector::angles_to_quaternion(values_[0], values_[1], values_[2]);
        out.set_floats(property_type::quaternion << 24, rotation.value, 4);
        return true;
    }
    if (is_one_of(id, colour_keys)) {
        evaluate();
        out.set_u32(property_type::unsigned_integer << 24, pack_motion_colour(values_));
        return true;
    }
    return ServerObject::get_property(id, out);
}

bool Motion::set_property(uint32_t id, const Property& value) {
    if (id == motion_property::time) {
        set_time(value.get_float());
        return true;
    }
    if (id == motion_property::rate) {
        // The rate is only stored; nothing in this class moves the time by it.
        rate_ = value.get_float();
        return true;
    }
    return ServerObject::set_property(id, value);
}

// load reads these fields in the same order and widths, so the two must change together. Values,
// cursors and duration are left out because bind_curves rebuilds them.
void Motion::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    write_u32(stream, creation_.resource_id);
    write_u32(stream, creation_.first_curve);
    write_u32(stream, creation_.channel_count);
    write_u8(stream, creation_.is_looping ? 1 : 0);
    write_u32(stream, resource_handle_);
    write_f32(stream, time_);
    write_f32(stream, rate_);
}

bool Motion::load(storage::LoadStream& stream) {
    // Fields are read into locals and taken over only after all the checks, so a refused record
    // leaves the motion's own members unchanged.
    MotionCreation creation{};
    uint8_t looping = 0;
    uint32_t resource_handle = 0;
    float time = 0;
    float rate = 0;
    if (!ServerObject::load(stream) || !read_u32(stream, creation.resource_id) ||
        !read_u32(stream, creation.first_curve) || !read_u32(stream, creation.channel_count) ||
        !read_u8(stream, looping) || !read_u32(stream, resource_handle) || !read_f32(stream, time) ||
        !read_f32(stream, rate)) {
        return false;
    }
    const ResourceObject* const resource = get_resource(resource_handle);
    // These are the limits that decode_motion_creation gives by its bit widths: a first curve of
    // 12 bits and one to four channels.
    if (creation.first_curve > 0xFFF || creation.channel_count == 0 ||
        creation.channel_count > motion_channel_capacity || looping > 1 || !std::isfinite(time) ||
        resource == nullptr || resource->get_info() == nullptr || resource->get_info()->id != creation.resource_id) {
        return false;
    }
    creation.is_looping = looping != 0;
    creation_ = creation;
    resource_handle_ = resource_handle;
    time_ = time;
    rate_ = rate;
    // Comes after the assignments because it reads creation_ and resource_handle_. A broken curve
    // is fatal here and does not make the load return false.
    bind_curves();
    return true;
}

}  // namespace zolt::core
