#pragma once
// A sprite (server type 38): a coloured, textured rectangle in the world
// that follows a placement, drawn into the views' render layers. Every
// property change puts it on its server's dirty list, from which the
// frame's update copies it into its render record. Main thread only.
#include <cstdint>

#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_object.h"
#include "zolt/renderer/display/overlay_quad.h"
#include "zolt/renderer/display/packed_color.h"

namespace zolt::renderer {

class Material;

namespace sprite_property = core::property_id::sprite;

// Life of a sprite's slot as the render side sees it.
enum class SpriteState : uint8_t { free = 0, live = 1, dead = 2 };

class Sprite final : public core::ServerObject {
public:
    void initialize(uint32_t argument) override;
    void finalize() override;
    void placement_changed() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    bool get_property(uint32_t id, core::Property& out) const override;
    bool set_property(uint32_t id, const core::Property& value) override;
    bool remove_property(uint32_t id) override;

    uint32_t get_slot() const;

    // 0 facing the view, 1 the placement's rotation, 2 about its up axis.
    uint32_t orientation_mode = 0;
    core::ObjectHandle placement = 0;
    Vector2 size;
    float near_shrink_distance = 0.0f;
    // Turns per unit of view depth.
    float roll_rate = 0.0f;
    Material* material = nullptr;
    PackedColor color = opaque_white;
    uint32_t material_number = 0;
    core::ObjectHandle textures[2] = {};
    // Ticks of event clock 11; 0 is immediate.
    uint32_t fade_in_time = 0;
    uint32_t fade_out_time = 0;
    float near_fade_start = 0.0f;
    float near_fade_end = 0.0f;
    float far_fade_start = 0.0f;
    float far_fade_end = 0.0f;
    float occlusion_test_size = 0.0f;
    float occlusion_test_offset = 0.0f;
    float sort_bias = 0.0f;
    uint8_t visible = 1;
    uint8_t ignore_sectors = 0;
    core::ObjectHandle dictionary = 0;
    SpriteState state = SpriteState::free;
    bool is_dirty = false;

private:
    void mark_changed();
    void set_placement(core::ObjectHandle handle);
    void rebuild_material();
    void release_material();
};

}  // namespace zolt::renderer
