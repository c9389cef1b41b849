#pragma once
// The sprite server (type 38, "SpriteServer", 1000 sprites). Beside the pool
// it keeps one render record per slot, synchronised once per frame for the
// sprites on the dirty list, and the chain of live sprites' records that
// each view walks. Records are released only on the rendering side. Main
// (rendering) thread only.
#include <cstdint>

#include "libs/geometry/quaternion.h"
#include "libs/geometry/vector.h"
#include "zolt/core/object_server/slot_lifecycle_server.h"
#include "zolt/renderer/sprite/sprite.h"

namespace zolt::opengl {
struct OcclusionQuery;
}

namespace zolt::servers {
class Sector;
}

namespace zolt::renderer {

struct RenderInfo;
struct VisibilityContext;

constexpr uint32_t sprite_capacity = 1000;
constexpr uint16_t no_sprite_slot = 0xFFFF;
// The event clock whose ticks time the occlusion fades.
constexpr uint32_t sprite_fade_clock = 11;

struct SpriteRender {
    uint32_t orientation_mode = 0;
    Vector2 size;
    float near_shrink_distance = 0.0f;
    float roll_rate = 0.0f;
    PackedColor color = opaque_white;
    uint32_t fade_in_time = 0;
    uint32_t fade_out_time = 0;
    float near_fade_start = 0.0f;
    float near_fade_end = 0.0f;
    float far_fade_start = 0.0f;
    float far_fade_end = 0.0f;
    float occlusion_test_size = 0.0f;
    float occlusion_test_offset = 0.0f;
    float sort_bias = 0.0f;
    uint8_t visible = 0;
    geometry::Vector3 position;
    geometry::Quaternion rotation = geometry::identity_quaternion();
    // The sector holding the sprite, 0 for none (considered in every view).
    core::ObjectHandle sector = 0;
    // Looked up when drawn, so a material gone meanwhile is never touched.
    core::ObjectHandle material = 0;
    opengl::OcclusionQuery* query = nullptr;
    // Queued in this frame, then replaced by the query's answer.
    bool seen = false;
    float occlusion_fade = 1.0f;
    uint16_t next = no_sprite_slot;

    // Queues this sprite into the view's layers.
    void queue_requests(RenderInfo& info, bool occlusion, float default_far_start, float default_far_end);
    // One step of the occlusion fade by the frame's elapsed ticks.
    void update_occlusion_fade(uint32_t elapsed);
};

class SpriteServer final : public core::SlotLifecycleServer<Sprite, SpriteRender, sprite_capacity> {
public:
    SpriteServer() : SlotLifecycleServer(core::server_type::sprite, &chain_changed_) {}

    const char* get_name() const override { return "SpriteServer"; }
    void register_server() override;
    void unregister_server() override;
    // The frame's elapsed fade ticks, then the records of the changed
    // sprites.
    void update() override;

    void reset_record(uint32_t slot) override;
    // After a load: the saved fade state comes back with the record.
    void restore_record(Sprite& sprite, bool seen, float occlusion_fade);
    uint16_t get_first_record() const { return first_; }
    uint32_t get_elapsed_ticks() const { return elapsed_; }
    // A sector going away: its sprites look for a new one in the next update.
    void forget_sector(servers::Sector& sector);

    // One view: every live sprite considered, with the view's default far
    // fade distances for sprites without their own.
    void queue_sprites(VisibilityContext& view, float far_fade_start, float far_fade_end, bool occlusion);
    // After the view's layers drew. The fades step once per frame, in the
    // first view that uses occlusion, however many views draw.
    void update_occlusion_fades();

private:
    void sync_record(Sprite& sprite, SpriteRender& record);
    void relink_chain();

    uint16_t first_ = no_sprite_slot;
    uint32_t elapsed_ = 0;
    uint32_t previous_clock_time_ = 0;
    bool clock_seen_ = false;
    float default_far_start_ = 0.0f;
    float default_far_end_ = 0.0f;
    bool occlusion_ = false;
    bool fades_stepped_ = false;
    // Set by every slot a sprite enters or leaves.
    bool chain_changed_ = false;
};

extern SpriteServer sprite_server;

}  // namespace zolt::renderer
