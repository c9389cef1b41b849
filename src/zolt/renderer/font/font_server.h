#pragma once
// The font server (type 35, "FontServer", 16 fonts). A font number (0-15)
// is opened the first time it is asked for and shared by reference count;
// the open-font table finds it by number. A font whose resource is missing
// or does not hold together is refused when it opens, with a message naming
// its number. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/pooled_server.h"
#include "zolt/renderer/font/font.h"

namespace zolt::renderer {

class FontServer final : public core::PooledServer<Font, font_number_count> {
public:
    FontServer() : PooledServer(core::server_type::font) {}

    const char* get_name() const override { return "FontServer"; }
    void register_server() override;
    void unregister_server() override;
    bool load(storage::LoadStream& stream) override;
    // Opens the font of the number, or counts one more user of it; null
    // when the number is outside 0-15 or its font is refused.
    core::ServerObject* create_object_internal(uint32_t font_number) override;
    // One user fewer; the font goes with its last user.
    void destroy_object_internal(core::ServerObject* object) override;

    Font* open_font(uint32_t font_number) { return static_cast<Font*>(create_object_internal(font_number)); }
    void close_font(Font* font) { destroy_object_internal(font); }
    // The open font of the number, or null.
    Font* find_open_font(uint32_t font_number) const {
        return font_number < font_number_count ? open_fonts_[font_number] : nullptr;
    }

private:
    // The reason the font's resource cannot be used, or ok.
    FontFault check_font(uint32_t font_number, uint32_t* texture_id) const;

    Font* open_fonts_[font_number_count] = {};
};

extern FontServer font_server;

// The open font of the number, or null when the number is not open (-1
// included): texts then lay out and draw without glyphs.
inline Font* select_font(uint32_t font_number) {
    return font_server.is_registered() ? font_server.find_open_font(font_number) : nullptr;
}

}  // namespace zolt::renderer
