/*
 * Stores, checks and serialises the settings of one debug primitive. Property writes land in
 * settings_, from which reads, saves and the drawing code take them; ids the object does not know
 * pass to the base class and then to a dictionary of extra properties. Enumerated settings are
 * range-checked both when a property is set and when a record is loaded, so both ways in keep the
 * same limits. Save and load share one unlabelled field order and have to change together.
 */
#include "zolt/renderer/debug_draw/debug_draw_object.h"
#include "zolt/core/object_server/property_ids.h"

#include "zolt/core/object_server/server_base.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/script_objects/extra_properties.h"

namespace zolt::renderer {

namespace {

// Tags put on outgoing values. Setting goes the other way by id alone: set_property picks the
// reader from the id and does not look at the tag.
constexpr uint32_t u32_type = 0x03000000, float_type = 0x05000000, link_type = 0x01000000, vector3_type = 0x30000000;

// Which of the four consecutive ids starting at first the id names.
bool names_one_of_four(uint32_t id, uint32_t first, uint32_t& index) {
    // The loop counter is the caller's variable: on a match it holds the offset from first, and on
    // a miss it ends at debug_draw_point_count, which is past the arrays. Use it only after a true
    // result.
    for (index = 0; index < debug_draw_point_count; ++index) {
        if (core::names_property(id, first + index)) {
            return true;
        }
    }
    return false;
}

void set_vector(core::Property& out, const geometry::Vector3& v) {
    const float values[3] = {v.x, v.y, v.z};
    out.set_floats(vector3_type, values, 3);
}

geometry::Vector3 get_vector(const core::Property& value) {
    return {value.get_float(0), value.get_float(1), value.get_float(2)};
}

void write_vector(storage::SaveStream& stream, const geometry::Vector3& v) {
    core::write_f32(stream, v.x);
    core::write_f32(stream, v.y);
    core::write_f32(stream, v.z);
}

bool read_vector(storage::LoadStream& stream, geometry::Vector3& v) {
    // Stops at the first failed read, so v may be half filled on false. Load reads into a local
    // copy, which is dropped in that case.
    return core::read_f32(stream, v.x) && core::read_f32(stream, v.y) && core::read_f32(stream, v.z);
}

}  // namespace

void DebugDrawObject::initialize(uint32_t) {
    // Puts back the defaults, a white additive set of axes, whatever the object held before.
    settings_ = DebugDrawSettings{};
    // Cleared without being destroyed; releasing the dictionary is the job of finalize.
    dictionary_ = 0;
}

void DebugDrawObject::finalize() {
    // The dictionary is the one thing released here. The placement, point sources and navigation
    // object are plain handles to objects that live on without this one.
    core::destroy_extra_properties(dictionary_);
}

// The source is looked up again on each call, so a point follows an object that moves. A source
// that exists but has no position property also falls back to the stored vector. The index is not
// checked and must be below debug_draw_point_count.
geometry::Vector3 DebugDrawObject::get_point(uint32_t index) const {
    const core::ObjectHandle source = settings_.point_sources[index];
    if (source != 0) {
        core::Property position;
        if (const core::ServerObject* const object = core::get_object(source);
            object != nullptr && object->get_property(core::property_id::common::position, position)) {
            return get_vector(position);
        }
    }
    return settings_.point_vectors[index];
}

// The tests run in order and the first match wins, so the object's own settings come before the
// base class and the dictionary. The second scalar and the flag have no id here: they travel
// through save and load alone.
bool DebugDrawObject::get_property(uint32_t id, core::Property& out) const {
    const DebugDrawSettings& s = settings_;
    uint32_t index = 0;
    if (core::names_property(id, debug_draw_property::placement)) {
        out.set_u32(link_type, s.placement);
    } else if (core::names_property(id, debug_draw_property::size) ||
               core::names_property(id, debug_draw_property::size_alias)) {
        set_vector(out, s.size);
    } else if (core::names_property(id, debug_draw_property::transform_flags)) {
        out.set_u32(u32_type, s.transform_flags);
    } else if (core::names_property(id, debug_draw_property::type)) {
        out.set_u32(u32_type, s.type);
    } else if (core::names_property(id, debug_draw_property::colour)) {
        out.set_u32(u32_type, s.colour);
    } else if (core::names_property(id, debug_draw_property::scalar)) {
        out.set_float(float_type, s.scalars[0]);
    } else if (core::names_property(id, debug_draw_property::blending_mode)) {
        out.set_u32(u32_type, s.blending_mode);
    } else if (core::names_property(id, debug_draw_property::wireframe)) {
        out.set_u32(u32_type, s.wireframe);
    } else if (core::names_property(id, debug_draw_property::depth_mode)) {
        out.set_u32(u32_type, s.depth_mode);
    } else if (core::names_property(id, debug_draw_property::line_width)) {
        out.set_float(float_type, s.line_width);
    } else if (core::names_property(id, debug_draw_property::mask)) {
        out.set_u32(u32_type, s.mask);
    } else if (names_one_of_four(id, debug_draw_property::first_point_source, index)) {
        out.set_u32(link_type, s.point_sources[index]);
    } else if (names_one_of_four(id, debug_draw_property::first_point_vector, index)) {
        set_vector(out, s.point_vectors[index]);
    } else if (core::names_property(id, debug_draw_property::second_vector) ||
               core::names_property(id, debug_draw_property::second_vector_alias)) {
        set_vector(out, s.second_vector);
    } else if (core::names_property(id, debug_draw_property::size_x)) {
        out.set_float(float_type, s.size.x);
    } else if (core::names_property(id, debug_draw_property::size_y)) {
        out.set_float(float_type, s.size.y);
    } else if (core::names_property(id, debug_draw_property::navigation_object)) {
        out.set_u32(link_type, s.navigation_object);
    } else {
        // The base class is asked first; the dictionary is searched only when it does not know the
        // id.
        return ServerObject::get_property(id, out) || core::get_extra_property(dictionary_, id, out);
    }
    return true;
}

// A refused value returns false at once, leaving the old setting in place and never reaching the
// base class or the dictionary. Handles are stored unchecked, since they are resolved when the
// object is drawn.
bool DebugDrawObject::set_property(uint32_t id, const core::Property& value) {
    DebugDrawSettings& s = settings_;
    // Read once for the integer and handle cases; the float and vector cases read the value again
    // in their own form.
    const uint32_t word = value.get_u32();
    switch (id) {
    case debug_draw_property::placement:
        s.placement = word;
        return true;
    case debug_draw_property::size:
    case debug_draw_property::size_alias:
        s.size = get_vector(value);
        return true;
    case debug_draw_property::transform_flags:
        s.transform_flags = word;
        return true;
    case debug_draw_property::type:
        // The screen element is drawable too: a setter that stopped at the
        // navigation object would leave it out of every script's reach.
        if (word >= debug_draw_type_count) {
            return false;
        }
        s.type = word;
        return true;
    case debug_draw_property::colour:
        s.colour = word;
        return true;
    case debug_draw_property::scalar:
        s.scalars[0] = value.get_float();
        return true;
    case debug_draw_property::blending_mode:
        if (word >= blending_mode_count) {
            return false;
        }
        s.blending_mode = word;
        return true;
    case debug_draw_property::wireframe:
        if (word > 1) {
            return false;
        }
        s.wireframe = word;
        return true;
    case debug_draw_property::depth_mode:
        if (word >= depth_mode_count) {
            return false;
        }
        s.depth_mode = word;
        return true;
    case debug_draw_property::line_width:
        s.line_width = value.get_float();
        return true;
    case debug_draw_property::mask:
        s.mask = word;
        return true;
    case debug_draw_property::second_vector:
    case debug_draw_property::second_vector_alias:
        s.second_vector = get_vector(value);
        return true;
    // Changes one component of the same vector that the size property sets whole, so the last
    // write wins and y and z stay as they were.
    case debug_draw_property::size_x:
        s.size.x = value.get_float();
        return true;
    case debug_draw_property::size_y:
        s.size.y = value.get_float();
        return true;
    case debug_draw_property::navigation_object:
        s.navigation_object = word;
        return true;
    default:
        break;
    }
    // The four ids are consecutive, so the distance from the first is the array index: first + 2
    // sets entry 2, and first + 4 is already outside.
    if (id >= debug_draw_property::first_point_source &&
        id < debug_draw_property::first_point_source + debug_draw_point_count) {
        s.point_sources[id - debug_draw_property::first_point_source] = word;
        return true;
    }
    if (id >= debug_draw_property::first_point_vector &&
        id < debug_draw_property::first_point_vector + debug_draw_point_count) {
        s.point_vectors[id - debug_draw_property::first_point_vector] = get_vector(value);
        return true;
    }
    return ServerObject::set_property(id, value) || core::set_extra_property(dictionary_, id, value);
}

// Only extra properties can be removed. An id of a built-in setting is not handled here, so that
// setting keeps its value.
bool DebugDrawObject::remove_property(uint32_t id) {
    return core::remove_extra_property(dictionary_, id);
}

void DebugDrawObject::save(storage::SaveStream& stream) {
    const DebugDrawSettings& s = settings_;
    // The base part goes first because load reads it first. The record holds no field names, so
    // moving or inserting a field here without the same change in load shifts everything after it.
    ServerObject::save(stream);
    core::write_u32(stream, dictionary_);
    core::write_u32(stream, s.type);
    core::write_u32(stream, s.colour);
    core::write_u32(stream, s.blending_mode);
    core::write_u32(stream, s.wireframe);
    core::write_u32(stream, s.depth_mode);
    core::write_u32(stream, s.transform_flags);
    core::write_f32(stream, s.line_width);
    core::write_u32(stream, s.mask);
    // One byte wide, unlike its neighbours; load reads it back with the matching byte call.
    core::write_u8(stream, s.flag);
    core::write_u32(stream, s.placement);
    for (const core::ObjectHandle source : s.point_sources) {
        core::write_u32(stream, source);
    }
    for (const geometry::Vector3& point : s.point_vectors) {
        write_vector(stream, point);
    }
    write_vector(stream, s.size);
    write_vector(stream, s.second_vector);
    core::write_u32(stream, s.navigation_object);
    // The scalars come last, so every field before them keeps its place in
    // the record; a load without them would lose what scripts set.
    core::write_f32(stream, s.scalars[0]);
    core::write_f32(stream, s.scalars[1]);
}

bool DebugDrawObject::load(storage::LoadStream& stream) {
    // Fields are gathered in a local copy, so a short or refused record leaves settings_
    // untouched. The base part and dictionary_ are read straight into the object.
    DebugDrawSettings s;
    // The || chain reads from left to right and stops at the first failure, so the order of the
    // operands is the order of the record.
    if (!ServerObject::load(stream) || !core::read_u32(stream, dictionary_) || !core::read_u32(stream, s.type) ||
        !core::read_u32(stream, s.colour) || !core::read_u32(stream, s.blending_mode) ||
        !core::read_u32(stream, s.wireframe) || !core::read_u32(stream, s.depth_mode) ||
        !core::read_u32(stream, s.transform_flags) || !core::read_f32(stream, s.line_width) ||
        !core::read_u32(stream, s.mask) || !core::read_u8(stream, s.flag) || !core::read_u32(stream, s.placement)) {
        return false;
    }
    for (core::ObjectHandle& source : s.point_sources) {
        if (!core::read_u32(stream, source)) {
            return false;
        }
    }
    for (geometry::Vector3& point : s.point_vectors) {
        if (!read_vector(stream, point)) {
            return false;
        }
    }
    if (!read_vector(stream, s.size) || !read_vector(stream, s.second_vector) ||
        !core::read_u32(stream, s.navigation_object) || !core::read_f32(stream, s.scalars[0]) ||
        !core::read_f32(stream, s.scalars[1])) {
        return false;
    }
    // A saved value the renderer cannot draw would end the game at the next
    // frame: such a world is refused.
    if (s.type >= debug_draw_type_count || s.blending_mode >= blending_mode_count || s.wireframe > 1 ||
        s.depth_mode >= depth_mode_count) {
        return false;
    }
    // Reached only when each read succeeded and the four limits hold; these are the same limits
    // that set_property applies.
    settings_ = s;
    return true;
}

}  // namespace zolt::renderer
