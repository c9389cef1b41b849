#pragma once
// An open bitmap font (server type 35): its resource read in place and the
// glyph texture it names, shared by every text of the same font number by
// reference count. The data pointer follows the resource when the loader
// moves it. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_object.h"
#include "zolt/renderer/display/overlay_quad.h"
#include "zolt/renderer/font/font_format.h"

namespace zolt::renderer {

class Material;
class TextureObject;

namespace font_property = core::property_id::font;

class Font final : public core::ServerObject {
public:
    void initialize(uint32_t font_number) override;
    void finalize() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    void resources_moved() override;
    bool get_property(uint32_t id, core::Property& out) const override;

    // The code unit's record when its page is present (the advance may be
    // 0); false otherwise.
    bool find_glyph(uint16_t code_unit, GlyphRecord* record) const {
        return data_ != nullptr && read_glyph_record(data_, code_unit, record);
    }
    bool has_glyph(uint16_t code_unit) const {
        GlyphRecord record;
        return find_glyph(code_unit, &record) && record.advance != 0;
    }
    const FontMetrics& get_metrics() const { return metrics_; }
    uint32_t get_font_number() const { return font_number_; }
    uint32_t get_reference_count() const { return reference_count_; }
    TextureObject* get_glyph_texture() const { return glyph_texture_; }

    // Queues the glyph's quad at the pen position when its page is present;
    // a null material is the default overlay material.
    void draw_glyph(uint16_t code_unit, Vector2 position, Material* material) const;

private:
    friend class FontServer;
    // After a load: the saved resource and texture resolved and the data
    // checked again; false when they no longer hold together.
    bool restore_links();

    uint32_t reference_count_ = 0;
    core::ObjectHandle resource_ = 0;
    uint32_t font_number_ = 0;
    TextureObject* glyph_texture_ = nullptr;
    const uint8_t* data_ = nullptr;
    FontMetrics metrics_;
    core::ObjectHandle saved_texture_ = 0;
};

}  // namespace zolt::renderer
