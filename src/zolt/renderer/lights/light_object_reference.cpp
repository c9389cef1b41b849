/*
 * Holds a light's reference to a texture named by handle: exchanging takes the new texture and
 * then gives the old one back to the texture server.
 */
#include "zolt/renderer/lights/light_object_reference.h"

#include "zolt/core/object_server/server_base.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer {

namespace {

core::ServerObject* take_light_object(core::ObjectHandle handle) {
    core::ServerObject* const object = core::resolve_handle(handle);
    // This type check is what permits the casts to TextureObject here and in the functions below.
    if (object == nullptr || !texture_server.is_registered() ||
        core::get_handle_server_type(object->get_handle()) != core::server_type::texture) {
        return nullptr;
    }
    // Creating by id serves to take a reference, and the result must be the very object that the
    // handle named.
    TextureObject* const taken = texture_server.create_texture(static_cast<TextureObject*>(object)->get_id());
    if (taken != object) {
        // Another texture of the id: not the one the handle names.
        texture_server.release_texture(taken);
        return nullptr;
    }
    return taken;
}

}  // namespace

core::ServerObject* exchange_light_object(core::ServerObject* held, core::ObjectHandle handle) {
    // Already held: taking it again would add a reference that nobody releases.
    if (held != nullptr && core::resolve_handle(handle) == held) {
        return held;
    }
    core::ServerObject* const taken = take_light_object(handle);
    // Clears only the local copy, so the caller must store the returned pointer, which may be
    // null.
    drop_light_object(held);
    return taken;
}

void drop_light_object(core::ServerObject*& held) {
    if (held != nullptr && texture_server.is_registered()) {
        texture_server.release_texture(static_cast<TextureObject*>(held));
    }
    held = nullptr;
}

TextureObject* get_light_object_texture(core::ServerObject* held) {
    return static_cast<TextureObject*>(held);
}

}  // namespace zolt::renderer
