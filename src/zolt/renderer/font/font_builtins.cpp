/*
 * Lets scripts ask whether a font has a character, by resolving the handle and passing the
 * question to the font.
 */
#include "zolt/renderer/font/font_builtins.h"

#include "zolt/core/builtins/builtin_binding.h"
#include "zolt/core/object_server/server_base.h"
#include "zolt/renderer/font/font_server.h"

namespace zolt::renderer {

bool font_has_character(FontHandle handle, uint32_t code_unit) {
    // Scripts hold fonts through proxies, since a font owns itself.
    core::ServerObject* const object = core::resolve_handle(handle.value);
    // The server type is checked before the static_cast, which would itself accept an object of
    // another type unnoticed.
    if (object == nullptr || core::get_handle_server_type(object->get_handle()) != core::server_type::font) {
        return false;
    }
    return static_cast<const Font*>(object)->has_glyph(static_cast<uint16_t>(code_unit));
}

void bind_font_builtins(core::BuiltinTable& table) {
    core::bind_builtin<core::BuiltinId::font_has_character, &font_has_character>(table);
}

}  // namespace zolt::renderer
