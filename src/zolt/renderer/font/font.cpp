/*
 * Ties an open font to its resource and glyph texture, and turns a code unit into an overlay quad.
 * The data pointer is borrowed from the resource, so it is fetched again after a move, while the
 * metrics are a copy that stays valid. Saving writes handles instead of pointers; load reads them
 * back, and restore_links must then succeed before glyphs can be found. The reference count is
 * kept here but changed by the font server.
 */
#include "zolt/renderer/font/font.h"

#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/renderer/display/display.h"
#include "zolt/renderer/display/display_server.h"
#include "zolt/renderer/font/font_server.h"
#include "zolt/renderer/texture/texture_server.h"

namespace zolt::renderer {

namespace {

// Null when the handle names no resource object, which find_glyph then treats as having no glyphs.
const uint8_t* read_resource_data(core::ObjectHandle handle) {
    const core::ResourceObject* const resource = core::resource_server.get_typed_object(handle);
    return resource != nullptr ? static_cast<const uint8_t*>(resource->get_data()) : nullptr;
}

}  // namespace

void Font::initialize(uint32_t font_number) {
    // The server checked the resource and its texture before creating us.
    reference_count_ = 0;
    font_number_ = font_number;
    // Opened without a null check, so the font's resource must be known to exist before this runs.
    resource_ = core::resource_server.open_resource(get_font_resource_id(font_number))->get_handle();
    data_ = read_resource_data(resource_);
    metrics_ = read_font_metrics(data_);
    // Without a texture server (no graphics, as in the benchmarks) the font
    // still lays text out; its glyphs are queued without a texture.
    glyph_texture_ = texture_server.is_registered() ? texture_server.create_texture(metrics_.texture_id) : nullptr;
}

// Gives back what initialize took. The resource is looked up by handle, so one that is already
// gone is skipped.
void Font::finalize() {
    if (glyph_texture_ != nullptr && texture_server.is_registered()) {
        texture_server.release_texture(glyph_texture_);
        glyph_texture_ = nullptr;
    }
    if (core::ResourceObject* const resource = core::resource_server.get_typed_object(resource_)) {
        core::resource_server.destroy_object_internal(resource);
    }
    resource_ = 0;
    data_ = nullptr;
}

// The order of the fields is the format: load reads the same words in the same sequence, so both
// must change together.
void Font::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, font_number_);
    core::write_u32(stream, reference_count_);
    core::write_u32(stream, resource_);
    core::write_u32(stream, glyph_texture_ != nullptr ? glyph_texture_->get_handle() : 0);
}

bool Font::load(storage::LoadStream& stream) {
    uint32_t texture = 0;
    // Pointers from before the load are dropped first, so a font whose load stops halfway has no
    // data or texture to draw from.
    data_ = nullptr;
    glyph_texture_ = nullptr;
    if (!ServerObject::load(stream) || !core::read_u32(stream, font_number_) ||
        !core::read_u32(stream, reference_count_) || !core::read_u32(stream, resource_) ||
        !core::read_u32(stream, texture)) {
        return false;
    }
    // The handles are resolved once every server is back (links_restored);
    // the number is checked here so the table can never be indexed past.
    saved_texture_ = texture;
    // A saved font has at least one user, so a count of 0 marks a bad record.
    return font_number_ < font_number_count && reference_count_ != 0;
}

// Unlike initialize, this requires a glyph texture. Glyph rectangles are checked against the
// texture object's present size, because the packs may differ from those in use when the world was
// saved.
bool Font::restore_links() {
    const core::ResourceObject* const resource = core::resource_server.get_typed_object(resource_);
    glyph_texture_ = find_texture_object(saved_texture_);
    if (resource == nullptr || resource->get_info() == nullptr || glyph_texture_ == nullptr) {
        return false;
    }
    data_ = static_cast<const uint8_t*>(resource->get_data());
    const uint32_t size = resource->get_info()->unpacked_size;
    // The order matters: check_font_glyphs reads the pages without bounds checks and relies on
    // check_font_resource having accepted their offsets.
    if (check_font_resource(data_, size) != FontFault::ok ||
        check_font_glyphs(data_, glyph_texture_->get_width(), glyph_texture_->get_height()) != FontFault::ok) {
        data_ = nullptr;
        return false;
    }
    metrics_ = read_font_metrics(data_);
    return true;
}

// Only the pointer is refreshed; the handle still names the resource, and metrics_ does not point
// into it.
void Font::resources_moved() {
    data_ = read_resource_data(resource_);
}

// The byte-sized metrics are widened to unsigned integers; an id that is not a font property goes
// on to the base class.
bool Font::get_property(uint32_t id, core::Property& out) const {
    if (core::names_property(id, font_property::line_height)) {
        out.set_u32(core::type_word::unsigned_integer, metrics_.line_height);
    } else if (core::names_property(id, font_property::ascent)) {
        out.set_u32(core::type_word::unsigned_integer, metrics_.ascent);
    } else if (core::names_property(id, font_property::descent)) {
        out.set_u32(core::type_word::unsigned_integer, metrics_.descent);
    } else if (core::names_property(id, font_property::font_number)) {
        out.set_u32(core::type_word::unsigned_integer, font_number_);
    } else if (core::names_property(id, font_property::space_width)) {
        out.set_u32(core::type_word::unsigned_integer, metrics_.space_width);
    } else {
        return ServerObject::get_property(id, out);
    }
    return true;
}

void Font::draw_glyph(uint16_t code_unit, Vector2 position, Material* material) const {
    GlyphRecord record;
    // Only an absent page, or a font without data, stops the drawing. A record with an advance of
    // 0 is still queued.
    if (!find_glyph(code_unit, &record)) {
        return;
    }
    OverlayQuad quad;
    quad.position = position;
    quad.size = {record.quad_width, record.quad_height};
    // The record's integers become floats unscaled: the pivot keeps its sign, and the texture
    // rectangle stays in texels.
    quad.pivot = {static_cast<float>(record.pivot_x), static_cast<float>(record.pivot_y)};
    quad.texture_origin = {static_cast<float>(record.texture_x), static_cast<float>(record.texture_y)};
    quad.texture_extent = {static_cast<float>(record.texture_width), static_cast<float>(record.texture_height)};
    display_server.queue_quad(quad, glyph_texture_, material);
}

}  // namespace zolt::renderer
