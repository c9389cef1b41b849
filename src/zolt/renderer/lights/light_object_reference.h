#pragma once
// The object a light projects and the global light's object, held by counted
// reference while a render record points at them: a texture keeps one more
// use, so a script that destroys it leaves the record a live texture until
// the record lets it go. Only textures carry a count and can be projected;
// any other object is held as none. Rendering thread only.
#include "zolt/core/object_server/object_handle.h"

namespace zolt::core {
class ServerObject;
}

namespace zolt::renderer {

class TextureObject;

// The object the handle names, now held: the new reference is taken before
// the old one goes, so an object that stays never loses its last use.
core::ServerObject* exchange_light_object(core::ServerObject* held, core::ObjectHandle handle);
void drop_light_object(core::ServerObject*& held);
TextureObject* get_light_object_texture(core::ServerObject* held);

}  // namespace zolt::renderer
