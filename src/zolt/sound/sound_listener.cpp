/*
 * Describes where and in which reverb environment 3D sound is heard. A listener stores only a
 * placement handle and its environment settings; position and rotation are read from the placement
 * on each call, so they follow it without any update step. Which listener is active is held once,
 * as a handle in the server, and the active property reads and writes that handle. The sound
 * manager asks for the active listener at every update and pulls the values from it.
 */
#include "zolt/sound/sound_listener.h"

#include <cstring>

#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/placement/placement_server.h"

namespace zolt::sound {

SoundListenerServer sound_listener_server;

namespace {

// Valid environments are 0 to 24. set_property() turns a larger value into 0, while load() fails
// on it.
constexpr uint32_t environment_count = 25;

}  // namespace

// Clears what an earlier use of the object may have left. The active handle belongs to the server
// and is not touched.
void SoundListener::initialize(uint32_t) {
    placement_ = 0;
    environment_ = 0;
    environment_fade_time_ = 0.0f;
}

// Keeps the server from holding the handle of a listener that is gone. If another listener is
// active, it stays so.
void SoundListener::finalize() {
    if (sound_listener_server.get_active_handle() == get_handle()) {
        sound_listener_server.set_active_handle(0);
    }
}

geometry::Vector3 SoundListener::get_position() const {
    core::Placement* const placement = core::placement_server.get_typed_object(placement_);
    // Without a placement the listener sits at the origin, and get_rotation() likewise falls back
    // to no rotation.
    return placement != nullptr && placement_ != 0 ? placement->get_world_position() : geometry::Vector3();
}

geometry::Quaternion SoundListener::get_rotation() const {
    core::Placement* const placement = core::placement_server.get_typed_object(placement_);
    return placement != nullptr && placement_ != 0 ? placement->get_world_rotation() : geometry::identity_quaternion();
}

bool SoundListener::get_property(uint32_t id, core::Property& out) const {
    namespace p = sound_listener_property;
    if (core::names_property(id, p::placement)) {
        out.set_u32(0x1000000, placement_);
    } else if (core::names_property(id, p::position)) {
        const geometry::Vector3 at = get_position();
        const float values[3] = {at.x, at.y, at.z};
        out.set_floats(0x30000000, values, 3);
    } else if (core::names_property(id, p::rotation)) {
        const geometry::Quaternion q = get_rotation();
        const float values[4] = {q.x, q.y, q.z, q.w};
        out.set_floats(0x41000000, values, 4);
    } else if (id == p::active) {
        out.set_u32(0x3000000, sound_listener_server.get_active_handle() == get_handle() ? 1 : 0);
    } else if (core::names_property(id, p::environment)) {
        out.set_u32(0x3000000, environment_);
    } else if (core::names_property(id, p::environment_fade_time)) {
        out.set_float(0x5000000, environment_fade_time_);
    } else {
        return ServerObject::get_property(id, out);
    }
    return true;
}

// Position and rotation have no case here because they derive from the placement; their ids go on
// to ServerObject.
bool SoundListener::set_property(uint32_t id, const core::Property& value) {
    namespace p = sound_listener_property;
    switch (id) {
    case p::placement:
        placement_ = value.get_u32();
        return true;
    case p::active:
        // Activating needs no step for the former listener, as there is just one handle. Writing 0
        // counts only for the active one: with A active, setting B to 1 makes B active, and
        // setting A to 0 afterwards changes nothing.
        if (value.get_u32() != 0) {
            sound_listener_server.set_active_handle(get_handle());
        } else if (sound_listener_server.get_active_handle() == get_handle()) {
            sound_listener_server.set_active_handle(0);
        }
        return true;
    case p::environment:
        environment_ = value.get_u32() < environment_count ? value.get_u32() : 0;
        return true;
    case p::environment_fade_time:
        // In seconds; 0 makes the manager complete a change of environment in a single update.
        environment_fade_time_ = value.get_float();
        return true;
    default:
        return ServerObject::set_property(id, value);
    }
}

void SoundListener::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    uint32_t fade;
    std::memcpy(&fade, &environment_fade_time_, sizeof fade);
    core::write_u32(stream, placement_);
    core::write_u32(stream, environment_);
    core::write_u32(stream, fade);
}

bool SoundListener::load(storage::LoadStream& stream) {
    uint32_t fade = 0;
    // Reads in the order save() writes. The fade time is assigned only after every read and the
    // range check have succeeded.
    if (!ServerObject::load(stream) || !core::read_u32(stream, placement_) || !core::read_u32(stream, environment_) ||
        !core::read_u32(stream, fade) || environment_ >= environment_count) {
        return false;
    }
    std::memcpy(&environment_fade_time_, &fade, sizeof fade);
    return true;
}

SoundListener* SoundListenerServer::get_active_listener() {
    // Also null when the stored handle no longer leads to a listener.
    return active_ != 0 ? get_typed_object(active_) : nullptr;
}

void SoundListenerServer::unregister_server() {
    PooledServer::unregister_server();
    active_ = 0;
}

void SoundListenerServer::save(storage::SaveStream& stream) {
    PooledServer::save(stream);
    core::write_u32(stream, active_);
}

bool SoundListenerServer::load(storage::LoadStream& stream) {
    // The active handle follows the pool's data and stays as it was if the pool fails to load.
    return PooledServer::load(stream) && core::read_u32(stream, active_);
}

}  // namespace zolt::sound
