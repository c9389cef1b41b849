/*
 * Lets scripts read and write a viewport's texture slots and user vectors, and the clear colour.
 * The viewport functions first resolve the handle through find_viewport and check the index, then
 * work directly on the Viewport object. The clear colour takes no handle, since it is held by
 * viewport_server for all viewports. bind_viewport_builtins enters the functions in the builtin
 * table.
 */
#include "zolt/renderer/viewport/viewport_builtins.h"

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/renderer/viewport/viewport_server.h"

namespace zolt::renderer {

namespace {

using ViewportHandle = core::BuiltinHandle<core::BuiltinKind::viewport_handle>;
using TextureHandle = core::BuiltinHandle<core::BuiltinKind::texture_handle>;
using Colour = core::BuiltinColour;

Viewport* find_viewport(ViewportHandle handle) {
    // Rejects handles of other object kinds before the typed lookup; callers treat null as no
    // viewport.
    if (core::get_handle_server_type(handle.value) != core::server_type::viewport) {
        return nullptr;
    }
    return viewport_server.get_typed_object(handle.value);
}

TextureHandle get_viewport_texture(uint32_t slot, ViewportHandle handle) {
    const Viewport* const viewport = find_viewport(handle);
    // Returns the stored handle without testing whether its texture still exists.
    return {viewport != nullptr && slot < viewport_texture_slot_count ? viewport->get_texture(slot) : 0};
}

void set_viewport_texture(TextureHandle texture, uint32_t slot, ViewportHandle handle) {
    Viewport* const viewport = find_viewport(handle);
    if (viewport == nullptr || slot >= viewport_texture_slot_count) {
        return;
    }
    // Handle 0 empties the slot. A nonzero handle that names no live texture is ignored, so the
    // slot keeps what it had.
    if (texture.value == 0) {
        viewport->set_texture(slot, 0);
    } else if (core::get_handle_server_type(texture.value) == core::server_type::texture &&
               core::get_object(texture.value) != nullptr) {
        viewport->set_texture(slot, texture.value);
    }
}

geometry::Vector4 get_viewport_user_vector(uint32_t index, ViewportHandle handle) {
    Viewport* const viewport = find_viewport(handle);
    return viewport != nullptr && index < viewport_user_vector_count ? viewport->user_vector(index)
                                                                     : geometry::Vector4{};
}

float get_viewport_user_float(uint32_t index, ViewportHandle handle) {
    return get_viewport_user_vector(index, handle).x;
}

// The components arrive as w, z, y, x, with the index and handle last, and are put back in order
// for storage.
void set_viewport_user_vector(float w, float z, float y, float x, uint32_t index, ViewportHandle handle) {
    Viewport* const viewport = find_viewport(handle);
    if (viewport != nullptr && index < viewport_user_vector_count) {
        viewport->user_vector(index) = {x, y, z, w};
    }
}

void set_viewport_user_float(float x, uint32_t index, ViewportHandle handle) {
    // Passing 0.5 stores (0.5, 0, 0, 0), replacing the whole vector and not just its x.
    set_viewport_user_vector(0, 0, 0, x, index, handle);
}

Colour get_viewport_clear_color() {
    return {viewport_server.get_clear_colour()};
}

void set_viewport_clear_color(Colour colour) {
    viewport_server.set_clear_colour(colour.value);
}

}  // namespace

void bind_viewport_builtins(core::BuiltinTable& table) {
    using core::BuiltinId;
    core::bind_builtin<BuiltinId::get_viewport_texture, &get_viewport_texture>(table);
    core::bind_builtin<BuiltinId::set_viewport_texture, &set_viewport_texture>(table);
    core::bind_builtin<BuiltinId::get_viewport_user_vector, &get_viewport_user_vector>(table);
    core::bind_builtin<BuiltinId::get_viewport_user_float, &get_viewport_user_float>(table);
    core::bind_builtin<BuiltinId::set_viewport_user_vector, &set_viewport_user_vector>(table);
    core::bind_builtin<BuiltinId::set_viewport_user_float, &set_viewport_user_float>(table);
    core::bind_builtin<BuiltinId::get_viewport_clear_color, &get_viewport_clear_color>(table);
    core::bind_builtin<BuiltinId::set_viewport_clear_color, &set_viewport_clear_color>(table);
}

}  // namespace zolt::renderer
