/*
 * Opens fonts by number, giving later callers the font already open, and closes each with its last
 * user. The open-font table and the reference counts must agree: a font enters the table when it
 * is created and leaves it when its count runs out. The table itself is not saved, so load
 * rebuilds it from the live slots. Before a font is created, its resource and texture header are
 * checked through short-lived openings.
 */
#include "zolt/renderer/font/font_server.h"

#include <cstring>

#include "libs/utility/message_handler.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/texture/texture_resource_format.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer {

FontServer font_server;

namespace {

// A resource opened for checking only, closed when it goes out of scope.
class CheckedResource {
public:
    // The loader is asked first, so an id that it cannot find leaves the object closed instead of
    // being opened.
    explicit CheckedResource(uint32_t id) {
        if (core::resource_server.get_loader().find_resource(id) != nullptr) {
            object_ = core::resource_server.open_resource(id);
        }
    }
    ~CheckedResource() {
        if (object_ != nullptr) {
            core::resource_server.destroy_object_internal(object_);
        }
    }
    CheckedResource(const CheckedResource&) = delete;
    CheckedResource& operator=(const CheckedResource&) = delete;

    const void* data() const { return object_ != nullptr ? object_->get_data() : nullptr; }
    uint32_t size() const {
        return object_ != nullptr && object_->get_info() != nullptr ? object_->get_info()->unpacked_size : 0;
    }
    bool is_open() const { return object_ != nullptr; }

private:
    core::ResourceObject* object_ = nullptr;
};

}  // namespace

void FontServer::register_server() {
    PooledServer::register_server();
    for (Font*& font : open_fonts_) {
        font = nullptr;
    }
}

// Fonts are destroyed and released while the server is still registered; the table is cleared last
// so that no lookup returns a font that is gone.
void FontServer::unregister_server() {
    destroy_all_objects();
    release_dead_objects(true);
    PooledServer::unregister_server();
    for (Font*& font : open_fonts_) {
        font = nullptr;
    }
}

bool FontServer::load(storage::LoadStream& stream) {
    // The entries point at fonts of the world being replaced, so they are cleared before the slots
    // are read over.
    for (Font*& font : open_fonts_) {
        font = nullptr;
    }
    if (!PooledServer::load(stream)) {
        return false;
    }
    for (uint32_t slot = 0; slot < get_built_slot_count(); ++slot) {
        Font& font = get_slot(slot);
        // A slot whose handle does not lead back to it holds no live font and is passed over.
        if (get_object_internal(font.get_handle()) != &font) {
            continue;
        }
        // Two fonts of one number, or one whose data no longer fits the
        // texture, make the saved world unusable.
        if (open_fonts_[font.font_number_] != nullptr || !font.restore_links()) {
            report_message(MessageKind::Warning, nullptr, nullptr, 0, "load failed: font %u does not fit the packs",
                           font.font_number_);
            return false;
        }
        open_fonts_[font.font_number_] = &font;
    }
    return true;
}

// The texture id is written only after the font's own layout is accepted. Only the texture's
// header is read, for its width and height, so no texture object has to be created.
FontFault FontServer::check_font(uint32_t font_number, uint32_t* texture_id) const {
    const CheckedResource resource(get_font_resource_id(font_number));
    if (!resource.is_open()) {
        return FontFault::missing;
    }
    FontFault fault = check_font_resource(resource.data(), resource.size());
    if (fault != FontFault::ok) {
        return fault;
    }
    *texture_id = read_font_metrics(resource.data()).texture_id;
    const CheckedResource texture(*texture_id);
    if (!is_resource_texture_id(*texture_id) || !texture.is_open() || texture.size() < texture_header_size) {
        return FontFault::no_glyph_texture;
    }
    TextureHeader header;
    std::memcpy(&header, texture.data(), sizeof header);
    return check_font_glyphs(resource.data(), header.width, header.height);
}

// Refusals leave the table untouched, so a later request for the same number checks the resource
// again.
core::ServerObject* FontServer::create_object_internal(uint32_t font_number) {
    if (font_number >= font_number_count) {
        return nullptr;
    }
    Font* font = open_fonts_[font_number];
    if (font == nullptr) {
        uint32_t texture_id = 0;
        const FontFault fault = check_font(font_number, &texture_id);
        if (fault != FontFault::ok) {
            report_message(MessageKind::Warning, nullptr, nullptr, 0, "font %u refused: resource 0x%08x %s",
                           font_number, get_font_resource_id(font_number), describe_font_fault(fault));
            return nullptr;
        }
        // Names the base class because an unqualified call would come back to this override.
        font = static_cast<Font*>(ServerBase::create_object_internal(font_number));
        open_fonts_[font_number] = font;
        core::ServerObject::make_self_owned(font);
    }
    // A new font starts at 0, so its first opening leaves 1. A second opening gives 2, one close
    // returns it to 1, and the next close destroys it.
    ++font->reference_count_;
    return font;
}

void FontServer::destroy_object_internal(core::ServerObject* object) {
    Font* const font = static_cast<Font*>(object);
    if (font->reference_count_ > 1) {
        --font->reference_count_;
        return;
    }
    font->reference_count_ = 0;
    // The entry is cleared only if it is this very font. After a load that failed on two fonts of
    // one number, destroying the one that was not entered must not remove the other.
    if (font->font_number_ < font_number_count && open_fonts_[font->font_number_] == font) {
        open_fonts_[font->font_number_] = nullptr;
    }
    ServerBase::destroy_object_internal(font);
}

}  // namespace zolt::renderer
