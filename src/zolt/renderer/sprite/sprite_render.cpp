/*
 * Turns the sprites' render records into quads for a view and steps their occlusion fades.
 * queue_sprites walks the slot list, picks a scissor rectangle for sprites tied to a sector, and
 * queue_requests works out fade, size, orientation and the optional occlusion query. The flag seen
 * joins the two halves: queueing sets it, and update_occlusion_fade replaces it with the query's
 * answer and moves occlusion_fade, which scales alpha the next time the sprite is queued with
 * occlusion on.
 */
#include <algorithm>
#include <cmath>

#include "libs/geometry/culling.h"
#include "libs/geometry/vector.h"
#include "libs/opengl/occlusion_query.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/backend/frame_buffer.h"
#include "zolt/renderer/batcher/quad_batcher.h"
#include "zolt/renderer/batcher/render_request.h"
#include "zolt/renderer/materials/material_server.h"
#include "zolt/renderer/sprite/sprite_server.h"
#include "zolt/renderer/view/visibility_context.h"

namespace zolt::renderer {

namespace {

using geometry::Vector3;

// The scissor rectangles of the sector views of the view being drawn; the
// requests point at them until the view's layers have run.
ScissorRectangle sprite_sector_scissors[sector_view_capacity];

// A vector perpendicular to v: its smallest component zeroed, the other two
// swapped with the first negated.
Vector3 make_perpendicular(const Vector3& v) {
    // Dropping the smallest component keeps the larger two, so a nonzero v never gives a zero
    // vector: (0, 0, 1) becomes (0, -1, 0).
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax <= ay && ax <= az) {
        return {0.0f, -v.z, v.y};
    }
    if (ay <= az) {
        return {-v.z, 0.0f, v.x};
    }
    return {-v.y, v.x, 0.0f};
}

// The axis must have unit length. A quarter turn, 0.25, has a half angle of 45 degrees, so sine
// and cosine are both about 0.707.
Vector3 rotate_about(const Vector3& v, const Vector3& axis, float turns) {
    const SineCosine half = sincos_turns(turns * 0.5f);
    const geometry::Quaternion q{axis.x * half.sine, axis.y * half.sine, axis.z * half.sine, half.cosine};
    return geometry::rotate(q, v);
}

}  // namespace

// Every early return comes before info is changed and leaves seen false, which the fade step takes
// as hidden.
void SpriteRender::queue_requests(RenderInfo& info, bool occlusion, float default_far_start, float default_far_end) {
    const VisibilityContext& view = *info.visibility_context;
    const Vector3 to_sprite = position - view.eye;
    // depth runs along the view's forward axis, dist straight from the eye. The cut, the shrinking
    // and the roll use depth; both fades use dist.
    const float depth = geometry::dot(to_sprite, view.axes.forward);
    const float dist = geometry::length(to_sprite);

    float cut = far_fade_end;
    float start = far_fade_start;
    if (!(far_fade_end > 0.0f)) {
        cut = std::max(default_far_start, default_far_end);
        start = default_far_start;
    }
    // A cut of 0 (neither the sprite nor the view gives one) is no limit,
    // as the fade below reads it; cutting there would hide every sprite.
    if (cut > 0.0f && depth > cut) {
        return;
    }
    float b = 1.0f;
    // With start 80 and cut 100, a dist of 90 gives 0.5. The test against cut also catches start
    // equal to cut, which would otherwise divide by zero.
    if (cut > 0.0f && dist >= start) {
        b = cut <= dist + geometry::tiny ? 0.0f : (cut - dist) / (cut - start);
    }
    // Runs the other way: start 2, end 4 and dist 3 give 0.5. Where both fades apply, the smaller
    // factor wins.
    if (near_fade_end > 0.0f && dist <= near_fade_end) {
        b = near_fade_start >= dist - geometry::tiny
                ? 0.0f
                : std::min(b, (dist - near_fade_start) / (near_fade_end - near_fade_start));
    }
    b = std::clamp(b, 0.0f, 1.0f);
    float a = color_byte_to_float(static_cast<uint8_t>(color >> 24)) * b;
    // Tested before occlusion_fade is applied: a sprite that occlusion has faded out must still
    // queue its test quad, or no query could bring it back.
    if (a < geometry::tiny) {
        return;
    }
    if (occlusion) {
        a *= occlusion_fade;
    }

    Vector2 h{size.x * 0.5f, size.y * 0.5f};
    const float m = near_shrink_distance;
    // The factor equals 1 - (1 - depth / m) squared: 0.75 at half the distance, 0 at the eye.
    // Behind the eye it turns negative, and the size test below drops the sprite.
    if (m >= geometry::tiny && m > depth) {
        const float shrink = (2.0f * m - depth) * depth / (m * m);
        h = {h.x * shrink, h.y * shrink};
    }
    if (h.x < geometry::tiny || h.y < geometry::tiny) {
        return;
    }
    Vector3 sphere = position;
    sphere.w = std::max(h.x, h.y);
    if (!geometry::sphere_in_frustum(sphere, view.frustum.planes)) {
        return;
    }

    if (occlusion_test_size > 0.0f) {
        // Without queries the sprite is drawn as if always seen rather than
        // never.
        if (query == nullptr && opengl::occlusion_queries_usable()) {
            query = opengl::allocate_occlusion_query();
        }
    } else if (query != nullptr) {
        opengl::free_occlusion_query(query);
        query = nullptr;
    }

    Vector3 right, up, normal;
    switch (orientation_mode) {
    case 0:
        right = view.axes.right;
        up = view.axes.up;
        normal = view.axes.forward;
        break;
    case 1:
        right = geometry::rotate(rotation, {1, 0, 0});
        normal = geometry::rotate(rotation, {0, 1, 0});
        up = geometry::rotate(rotation, {0, 0, 1});
        break;
    // Turns about its own up axis to face the eye. When the eye lies on that axis the cross
    // product vanishes and cannot be normalized, so any perpendicular serves.
    default: {
        up = geometry::rotate(rotation, {0, 0, 1});
        const Vector3 across = geometry::cross(to_sprite, up);
        right =
            geometry::length_squared(across) < geometry::tiny ? make_perpendicular(up) : geometry::normalize(across);
        normal = geometry::cross(right, up);
        break;
    }
    }
    Vector3 u = right * h.x;
    Vector3 v = up * h.y;
    // A roll_rate of 0.01 at depth 50 gives half a turn.
    const float roll = roll_rate * depth;
    if (roll != 0.0f) {
        u = rotate_about(u, normal, roll);
        v = rotate_about(v, normal, roll);
    }
    info.view_depth = depth + sort_bias;
    info.eye_distance = dist + sort_bias;

    if (query != nullptr) {
        Vector3 q = position;
        // A positive offset moves the test quad that far toward the eye.
        if (occlusion_test_offset != 0.0f && dist > geometry::tiny) {
            q = q - to_sprite * (occlusion_test_offset / dist);
        }
        const float s = occlusion_test_size;
        const Vector3 corners[4] = {q - (v + u) * s, q - (v - u) * s, q + (v + u) * s, q + (v - u) * s};
        info.occlusion_query = query;
        queue_quad(info, material_server.get_default_material(), corners, 0xFFFFFFFFu);
        // With occlusion on and a fade time set, only the test quad carries the query; otherwise
        // the visible quad below is queued with it too.
        if (occlusion && (fade_in_time != 0 || fade_out_time != 0)) {
            info.occlusion_query = nullptr;
        }
    }
    Material* const drawn =
        material != 0 && material_server.is_registered() ? material_server.find_material(material) : nullptr;
    // The batcher draws every quad through a material: without one there is
    // nothing to draw, but the sprite still counts as queued for its fade.
    if (drawn != nullptr && a >= geometry::tiny) {
        // Counter-clockwise from the lower left, as the batcher's corner
        // stream gives its texture coordinates: the image stands upright.
        const Vector3 corners[4] = {position - (v + u), position - (v - u), position + (v + u), position + (v - u)};
        queue_quad(info, drawn, corners, set_color_alpha(color, a));
    }
    // info is shared by all sprites of the view, so the query must not pass to the next one.
    info.occlusion_query = nullptr;
    seen = true;
}

void SpriteRender::update_occlusion_fade(uint32_t elapsed) {
    if (query != nullptr && seen) {
        bool visible_now = false;
        // While the result is not ready, the fade stays where it is.
        if (!opengl::get_delayed_occlusion_result(query, &visible_now)) {
            return;
        }
        seen = visible_now;
    }
    float fade = occlusion_fade;
    // Without fade times the fade stays at 1 even for a hidden sprite. Otherwise a fade_in_time of
    // 500 and 50 elapsed add 0.1.
    if (fade_in_time == 0 && fade_out_time == 0) {
        fade = 1.0f;
    } else if (seen) {
        fade = fade_in_time == 0 ? 1.0f : fade + static_cast<float>(elapsed) / static_cast<float>(fade_in_time);
    } else {
        fade = fade_out_time == 0 ? 0.0f : fade - static_cast<float>(elapsed) / static_cast<float>(fade_out_time);
    }
    occlusion_fade = std::clamp(fade, 0.0f, 1.0f);
}

void SpriteServer::queue_sprites(VisibilityContext& view, float far_fade_start, float far_fade_end, bool occlusion) {
    RenderInfo info;
    // The corners are already in world space, so the object transform must be the identity.
    view.set_object_transform(geometry::identity_quaternion(), {});
    info.visibility_context = &view;
    default_far_start_ = far_fade_start;
    default_far_end_ = far_fade_end;
    occlusion_ = occlusion;
    for (uint16_t slot = first_; slot != no_sprite_slot; slot = records_[slot].next) {
        SpriteRender& record = records_[slot];
        record.seen = false;
        if (record.visible == 0) {
            continue;
        }
        info.clip_rectangle = nullptr;
        if (record.sector != 0) {
            // Such a sprite is still queued, without a scissor, when its sector is not in view.
            const bool fading_out = occlusion && record.occlusion_fade >= geometry::tiny && record.fade_out_time != 0;
            const servers::SectorRender* const sector = servers::sector_server.is_registered()
                                                            ? servers::sector_server.find_render_record(record.sector)
                                                            : nullptr;
            // sector_index_count stands for no sector; it fails the range test, so the index table
            // is not read past its end.
            const uint32_t index =
                sector != nullptr ? servers::sector_server.get_render_record_index(sector) : sector_index_count;
            const uint32_t view_slot = index < sector_index_count ? view.sector_view_index[index] : no_sector_view;
            if (view_slot < view.sector_view_count) {
                const SectorView& sector_view = view.sector_views[view_slot];
                ScissorRectangle& scissor = sprite_sector_scissors[view_slot];
                scissor = {sector_view.rectangle.x0, sector_view.rectangle.y0, sector_view.rectangle.x1,
                           sector_view.rectangle.y1};
                info.clip_rectangle = &scissor;
            } else if (!fading_out) {
                continue;
            }
        }
        record.queue_requests(info, occlusion, default_far_start_, default_far_end_);
    }
}

void SpriteServer::update_occlusion_fades() {
    if (!occlusion_ || fades_stepped_) {
        return;
    }
    // Keeps a second call from adding the same elapsed time again.
    fades_stepped_ = true;
    for (uint16_t slot = first_; slot != no_sprite_slot; slot = records_[slot].next) {
        if (records_[slot].visible != 0) {
            records_[slot].update_occlusion_fade(elapsed_);
        }
    }
}

}  // namespace zolt::renderer
