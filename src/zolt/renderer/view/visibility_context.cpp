/*
 * Derives matrices, planes and a frustum from a camera, a light or a box, and keeps the fixed
 * tables of sectors, lights, items and fake shadows found for that view. A view is built in order:
 * the target size, the screen rectangle, one of the set_..._view calls, the sector views, their
 * clip volumes, the items, and last queue_requests, which hands sectors and items to their
 * callbacks. Full tables refuse further entries instead of growing. The current context, the
 * geometry callback and the shared item array are globals outside the record.
 */
#include "zolt/renderer/view/visibility_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "zolt/navigation/loadable_area.h"
#include "zolt/navigation/sector.h"
#include "zolt/renderer/camera/view_matrices.h"

namespace zolt::renderer {

namespace {

VisibilityContext* current_context = nullptr;
SectorGeometryQueue sector_geometry_queue = nullptr;

// The result may lie outside the context's tables, so callers compare it with sector_index_count
// before indexing.
uint32_t get_sector_index(const servers::SectorRender* sector) {
    return servers::sector_server.get_render_record_index(sector);
}

constexpr float light_view_near = 0.01f;
constexpr float smallest_rectangle_side = 1.0f / 65536.0f;
constexpr float crossing_epsilon = 1.0f / 65536.0f;

// The range rounded up to a whole number and then to a power of two; a
// range that is no number or not above 0 gives 0, a huge one stops at 2^31.
float get_light_view_far(float range) {
    if (!(range > 0)) {
        return 0;
    }
    // A range of 5.2 rounds up to 6 and gives 8; a range of exactly 8 stays 8. The cap limits the
    // loop to 31 doublings.
    const float whole = std::ceil(std::min(range, 2147483648.0f));
    float far = 1;
    while (far < whole) {
        far *= 2;
    }
    return far;
}

// Null when no area server is registered or no area contains the point; the light's view then has
// no start sector.
const servers::SectorRender* find_sector_at(const geometry::Vector3& point) {
    if (!servers::loadable_area_server.is_registered()) {
        return nullptr;
    }
    const servers::SectorAtPoint found = servers::loadable_area_server.find_sector_at_point(nullptr, point);
    if (found.area == nullptr) {
        return nullptr;
    }
    return servers::sector_server.find_render_record(found.area->get_sector_slot(static_cast<uint32_t>(found.record)));
}

}  // namespace

// Index 37 sets bit 5 of bits[1]. The lowest and highest members bound a scan over the set; while
// it is empty lowest is 100 and highest 0, so a loop from one to the other does nothing. An index
// of 128 or more has no bit and is dropped.
void SectorSet::add(uint32_t index) {
    if (index >= 128) {
        return;
    }
    bits[index / 32] |= 1u << (index % 32);
    lowest = std::min(lowest, index);
    highest = std::max(highest, index);
}

// False means either a duplicate or an index without a bit; add_object_light relies on this to
// list a light once.
bool LightSet::add(uint32_t index) {
    if (index >= 256 || contains(index)) {
        return false;
    }
    bits[index / 32] |= 1u << (index % 32);
    lowest = std::min(lowest, index);
    highest = std::max(highest, index);
    return true;
}

VisibilityContext::VisibilityContext() {
    // Filling by bytes works because the entries are single bytes; with a wider entry type the
    // marker would no longer compare equal to no_sector_view.
    std::memset(sector_view_index, no_sector_view, sizeof sector_view_index);
}

// Reads target_width and target_height, so both must be set before the call. The shadow settings
// go back to their defaults here, so changes to them belong after it. A view at x -10 of width 100
// on a target 80 wide gets the rectangle 0 to 80, while origin and size keep the unclipped values
// that the clip volumes need. False means the view lies wholly off the target; a rectangle of zero
// width or height still gives true.
bool VisibilityContext::set_screen_rectangle(uint32_t mask, const geometry::Vector3& view_origin,
                                             const geometry::Vector3& view_size) {
    view_mask = mask;
    origin = view_origin;
    size = view_size;
    first_shadow_split = 100;
    shadow_distance = 500;
    shadow_split_count = 0;
    shadow_parameters = {};
    screen_rectangle = {std::max(origin.x, 0.0f), std::max(origin.y, 0.0f),
                        std::min(origin.x + size.x, static_cast<float>(target_width)),
                        std::min(origin.y + size.y, static_cast<float>(target_height))};
    return screen_rectangle.x1 >= screen_rectangle.x0 && screen_rectangle.y1 >= screen_rectangle.y0;
}

// Every value derived from the camera is rebuilt here in one go. Writing eye, orientation or far
// directly would leave the matrices, planes and frustum describing the old camera.
void VisibilityContext::set_perspective_view(const servers::SectorRender* sector, const geometry::Vector3& position,
                                             const geometry::Quaternion& rotation, float near_distance,
                                             float far_distance, float horizontal_fov, float vertical_fov,
                                             bool linear) {
    start_sector = sector;
    eye = position;
    near = near_distance;
    far = far_distance;
    fov_x = horizontal_fov;
    fov_y = vertical_fov;
    orthographic_width = orthographic_height = 0;
    orientation = rotation;
    axes = geometry::get_view_axes(rotation);
    projection = build_perspective_projection(fov_x, fov_y, near, far, linear);
    const ViewMatrices matrices = build_view_matrices(eye, orientation);
    view = matrices.view;
    inverse_view = matrices.inverse_view;
    view_projection = geometry::multiply(view, projection);
    depth_plane = geometry::make_plane(axes.forward, eye);
    // The same normal with d raised by near: the plane through the eye, moved forward by the near
    // distance.
    near_plane = {axes.forward.x, axes.forward.y, axes.forward.z, depth_plane.d + near};
    frustum = geometry::build_perspective_frustum(near, far, fov_x, fov_y, eye, axes);
}

// The counterpart of the perspective setup: the fields of view become 0 and the width and height
// are kept, so extend_orthographic_view can rebuild the box from the record. With near at 0 the
// near plane is the depth plane through the eye.
void VisibilityContext::set_orthographic_view(const servers::SectorRender* sector, float far_distance,
                                              const geometry::Vector3& position, const geometry::Quaternion& rotation,
                                              float width, float height) {
    start_sector = sector;
    eye = position;
    near = 0;
    far = far_distance;
    fov_x = fov_y = 0;
    orthographic_width = width;
    orthographic_height = height;
    orientation = rotation;
    axes = geometry::get_view_axes(rotation);
    projection = build_orthographic_projection(0, far, width, height);
    const ViewMatrices matrices = build_view_matrices(eye, orientation);
    view = matrices.view;
    inverse_view = matrices.inverse_view;
    view_projection = geometry::multiply(view, projection);
    depth_plane = geometry::make_plane(axes.forward, eye);
    near_plane = depth_plane;
    frustum = geometry::build_box_frustum(axes, eye, 0, far, width, height);
}

void VisibilityContext::set_light_view(const LightViewSource& light) {
    set_perspective_view(find_sector_at(light.position), light.position, light.rotation, light_view_near,
                         get_light_view_far(light.range), light.cone_angle, light.cone_angle, true);
}

// Measures the points along the view's right, up and forward axes. If they span -4 to 6 along
// right, the box is 10 wide and centred on 1. If the farthest lies at 20 along forward, the eye is
// placed at 19 and far is 1, so points nearer than 19 stay outside until the box is extended.
void VisibilityContext::fit_orthographic_view(const geometry::Vector3 (&points)[8],
                                              const geometry::Quaternion& rotation) {
    const geometry::ViewAxes fit_axes = geometry::get_view_axes(rotation);
    float low[3], high[3];
    const geometry::Vector3* const along[3] = {&fit_axes.right, &fit_axes.up, &fit_axes.forward};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        low[axis] = high[axis] = geometry::dot(points[0], *along[axis]);
        for (const geometry::Vector3& point : points) {
            const float projection = geometry::dot(point, *along[axis]);
            low[axis] = std::min(low[axis], projection);
            high[axis] = std::max(high[axis], projection);
        }
    }
    const geometry::Vector3 position = fit_axes.right * ((low[0] + high[0]) * 0.5f) +
                                       fit_axes.up * ((low[1] + high[1]) * 0.5f) + fit_axes.forward * (high[2] - 1);
    // The global light's splits belong to no sector: they are limited by the
    // neighbour sets instead.
    set_orthographic_view(nullptr, 1, position, rotation, high[0] - low[0], high[1] - low[1]);
}

// Moves the eye back by the distance and lengthens the box by the distance less the margin. With
// far 1, distance 50 and margin 2 the new far is 49, so the box ends 2 units before its old far
// end. Far never drops below 1. Calls add up, since each starts from the current eye and far.
void VisibilityContext::extend_orthographic_view(float distance, float margin) {
    set_orthographic_view(start_sector, std::max(far + distance - margin, 1.0f), eye - axes.forward * distance,
                          orientation, orthographic_width, orthographic_height);
}

// Run this once the sector views have their final rectangles: a rectangle changed later leaves its
// clip volume stale. The camera and the screen rectangle must be set as well.
void VisibilityContext::build_sector_clip_volumes() {
    for (uint32_t index = 0; index < sector_view_count; ++index) {
        SectorView& sector_view = sector_views[index];
        sector_view.clip_volume = geometry::build_sector_clip_volume(fov_x, fov_y, near, far, eye, axes, inverse_view,
                                                                     sector_view.rectangle, origin, size);
    }
}

// The pointer leads into the context's own array, so it stays valid as more views are added but
// not beyond the context's life.
SectorView* VisibilityContext::find_sector_view(const servers::SectorRender* sector) {
    const uint32_t index = get_sector_index(sector);
    if (index >= sector_index_count || sector_view_index[index] == no_sector_view) {
        return nullptr;
    }
    return &sector_views[sector_view_index[index]];
}

SectorView* VisibilityContext::add_sector_view(const servers::SectorRender* sector) {
    if (SectorView* const existing = find_sector_view(sector)) {
        return existing;
    }
    const uint32_t index = get_sector_index(sector);
    // With at most 40 entries a stored position can never equal 255, the mark for a sector without
    // a view.
    if (index >= sector_index_count || sector_view_count >= sector_view_capacity) {
        return nullptr;
    }
    SectorView& added = sector_views[sector_view_count];
    added = SectorView{};
    added.sector = sector;
    // The position is stored before the count rises, so the first sector gets 0.
    sector_view_index[index] = sector_view_count++;
    return &added;
}

// Without a restriction every sector passes, whatever its index.
bool VisibilityContext::is_sector_in_portal_view(uint32_t sector_index) const {
    return sector_restriction == nullptr || sector_restriction->contains(sector_index);
}

// The neighbour set counts only while shadow splits are in use; with a split count of 0 every
// sector passes.
bool VisibilityContext::is_in_neighbour_sectors(uint32_t sector_index) const {
    return shadow_split_count == 0 || neighbour_sectors.contains(sector_index);
}

// The count is in words, not bytes: entry 3 is read at byte offset 12. The set is only added to,
// so several lists can be merged by repeated calls.
void VisibilityContext::add_neighbour_sectors(SectorSet& set, const uint8_t* locations, uint32_t count) {
    for (uint32_t index = 0; index < count; ++index) {
        const uint32_t location = servers::read_area_word(locations, 4 * index);
        if (location == servers::no_sector_location) {
            continue;
        }
        const uint32_t sector_index = get_sector_index(servers::sector_server.find_render_record(
            servers::loadable_area_server.get_sector_at_location(nullptr, location)));
        // SectorSet has bits up to 127, so this check is what keeps 100 to 127 out, which have no
        // place in the sector index table.
        if (sector_index < sector_index_count) {
            set.add(sector_index);
        }
    }
}

// The bit is set before the list's room is tested: an 81st distinct light is in object_lights but
// not in object_light_list. The cast loses nothing, as the set refuses indices of 256 and more.
void VisibilityContext::add_object_light(uint32_t light_index) {
    if (object_lights.add(light_index) && object_light_count < object_light_list_capacity) {
        object_light_list[object_light_count++] = static_cast<uint8_t>(light_index);
    }
}

// Only light views filter by layer; there a mask sharing no bit with layer_mask is refused, and so
// is a mask of 0.
bool VisibilityContext::accepts_layer_mask(uint32_t mask) const {
    return (flags & context_flag_light_view) == 0 || (mask & layer_mask) != 0;
}

// Fails also when the context was given no item array, so callers must check for null.
RenderItem* VisibilityContext::allocate_item() {
    if (items == nullptr || item_count >= item_capacity) {
        return nullptr;
    }
    RenderItem& item = items[item_count++];
    // The array is reused from view to view; without clearing, an old callback or clip pointer
    // could survive in the slot.
    item = RenderItem{};
    return &item;
}

// The limit is the member, which may be lowered for a view but must never exceed the 40 entries of
// the array.
bool VisibilityContext::add_fake_shadow(const void* pointer, uint32_t value) {
    if (fake_shadow_count >= fake_shadow_capacity_) {
        return false;
    }
    fake_shadows[fake_shadow_count++] = {pointer, value};
    return true;
}

namespace {

// The rotation's matrix, each entry as geometry::rotate computes it, so that
// rotating with it gives the same bits; the conjugate's is its transpose
// exactly (negating a lane flips only the signs of the w products).
struct RotationEntries {
    // A quarter turn about z has z and w at about 0.7071, so m[0][1] is -1 and m[1][0] is 1, and
    // (1, 0, 0) turns into (0, 1, 0). The diagonal is written without assuming unit length: a
    // quaternion that is not normalised scales by its squared length.
    explicit RotationEntries(const geometry::Quaternion& q) {
        const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
        const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
        const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
        m[0][0] = ww + xx - yy - zz;
        m[0][1] = 2 * (xy - wz);
        m[0][2] = 2 * (xz + wy);
        m[1][0] = 2 * (xy + wz);
        m[1][1] = ww - xx + yy - zz;
        m[1][2] = 2 * (yz - wx);
        m[2][0] = 2 * (xz - wy);
        m[2][1] = 2 * (yz + wx);
        m[2][2] = ww - xx - yy + zz;
    }

    geometry::Vector3 rotate(const geometry::Vector3& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    // Reads columns where rotate reads rows, which applies the transpose and so undoes a unit
    // rotation.
    geometry::Vector3 rotate_back(const geometry::Vector3& v) const {
        return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
    }

    float m[3][3];
};

}  // namespace

// Needs the camera first, as it reads eye and axes; a later camera change leaves these values
// stale. The rows are the object's axes turned into the world. Eye and depth plane go the other
// way, into object space, so depths can be measured on untransformed points. An unrotated object
// at (10, 0, 0) seen from the world origin gets the object eye (-10, 0, 0).
void VisibilityContext::set_object_transform(const geometry::Quaternion& rotation, const geometry::Vector3& position) {
    const RotationEntries entries(rotation);
    object_rows[0] = entries.rotate({1, 0, 0});
    object_rows[1] = entries.rotate({0, 1, 0});
    object_rows[2] = entries.rotate({0, 0, 1});
    object_position = position;
    object_eye = entries.rotate_back(eye - position);
    const geometry::Vector3 forward = entries.rotate_back(axes.forward);
    object_depth_plane = {forward.x, forward.y, forward.z, geometry::dot(forward, object_eye)};
}

geometry::Vector3 VisibilityContext::transform_object_point(const geometry::Vector3& point) const {
    // Scales each turned axis by the point's coordinate and then adds the position, the same as
    // rotating and moving the point.
    return object_rows[0] * point.x + object_rows[1] * point.y + object_rows[2] * point.z + object_position;
}

float VisibilityContext::get_box_max_depth(const geometry::Vector3& minimum, const geometry::Vector3& maximum) const {
    const geometry::Vector3& f = axes.forward;
    // Choosing the larger product on each axis finds the farthest corner without testing all
    // eight. With forward (0.6, 0, -0.8) and a box from 0 to 1 on each axis it is (1, 1, 0), at
    // depth 0.6 from an eye at the origin.
    const geometry::Vector3 farthest{f.x >= 0 ? maximum.x : minimum.x, f.y >= 0 ? maximum.y : minimum.y,
                                     f.z >= 0 ? maximum.z : minimum.z};
    return std::max(geometry::get_plane_distance(depth_plane, farthest), 0.0f);
}

namespace {

// Grows a normalised rectangle by view-space points projected through the
// view's projection.
class RectangleBuilder {
public:
    explicit RectangleBuilder(const geometry::Matrix4& projection) : projection_(projection) {}

    // Points must lie at or beyond the near plane: dividing by the w of a point behind the eye
    // would mirror it to the wrong side. A ratio of -1 maps to 0 and 0.5 to 0.75; anything outside
    // the view lands on its edge.
    void add(const geometry::Vector3& view_point) {
        const geometry::Vector4 clip = geometry::transform_homogeneous(view_point, projection_);
        const float x = std::clamp(clip.x / clip.w * 0.5f + 0.5f, 0.0f, 1.0f);
        const float y = std::clamp(clip.y / clip.w * 0.5f + 0.5f, 0.0f, 1.0f);
        geometry::grow_rectangle(rectangle_, x, y);
    }
    // A volume wholly beside the view collapses onto an edge: ratios 1.2 and 1.5 both clamp to 1,
    // leaving no width. Such slivers return the default rectangle, the same as for a volume behind
    // the near plane.
    geometry::Rectangle finish() const {
        if (geometry::is_empty(rectangle_) || rectangle_.x1 - rectangle_.x0 < smallest_rectangle_side ||
            rectangle_.y1 - rectangle_.y0 < smallest_rectangle_side) {
            return {};
        }
        return rectangle_;
    }

private:
    const geometry::Matrix4& projection_;
    geometry::Rectangle rectangle_;
};

}  // namespace

NormalisedScreenRectangle VisibilityContext::get_pyramid_screen_rectangle(const geometry::Vector3 (&points)[5]) const {
    geometry::Vector3 view_points[5];
    float depths[5];
    uint32_t in_front = 0;
    for (uint32_t index = 0; index < 5; ++index) {
        view_points[index] = geometry::transform_point(points[index], view);
        // The view looks along negative z, so the sign is turned to make depth grow forward.
        depths[index] = -view_points[index].z;
        in_front += depths[index] >= near ? 1 : 0;
    }
    NormalisedScreenRectangle result;
    if (in_front == 0) {
        return result;
    }
    RectangleBuilder builder(projection);
    if (in_front == 5) {
        for (const geometry::Vector3& point : view_points) {
            builder.add(point);
        }
        result.rectangle = builder.finish();
        return result;
    }
    result.crosses_near = true;
    // Four edges from the apex to the base corners, then the four around the base. The base points
    // must therefore come in order around it, not crosswise.
    static constexpr uint8_t edges[8][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {3, 4}, {4, 1}};
    for (const auto& edge : edges) {
        const uint32_t a = edge[0], b = edge[1];
        const bool a_in_front = depths[a] >= near, b_in_front = depths[b] >= near;
        // A corner is added once for each edge it ends, which is harmless because growing by the
        // same point changes nothing.
        if (a_in_front) {
            builder.add(view_points[a]);
        }
        if (b_in_front) {
            builder.add(view_points[b]);
        }
        // The edge is cut where it meets the near plane: with near 1 and depths 0 and 4, t is
        // 0.25. Ends of almost equal depth would make the division unstable; the end in front has
        // already been added and stands for the crossing.
        if (a_in_front != b_in_front && std::fabs(depths[a] - depths[b]) >= crossing_epsilon) {
            const float t = (near - depths[a]) / (depths[b] - depths[a]);
            builder.add(view_points[a] + (view_points[b] - view_points[a]) * t);
        }
    }
    result.rectangle = builder.finish();
    return result;
}

// Bounds the sphere by a box in view space. With centre depth 2, radius 3 and near 0.1 it reaches
// from depth -1 to 5, so its front is moved to 0.1 and crosses_near is set.
NormalisedScreenRectangle VisibilityContext::get_sphere_screen_rectangle(const geometry::Vector3& centre,
                                                                         float radius) const {
    const geometry::Vector3 view_centre = geometry::transform_point(centre, view);
    const float depth = -view_centre.z;
    NormalisedScreenRectangle result;
    if (depth + radius < near) {
        return result;
    }
    float front = depth - radius;
    if (front < near) {
        front = near;
        result.crosses_near = true;
    }
    // The box of the sphere cut at the near plane. Its sides keep the whole
    // radius even there: the sphere is widest at its centre's depth, so the
    // circle where it meets the near plane would leave its far half out.
    RectangleBuilder builder(projection);
    // Both faces are needed: for a sphere off to one side, the corners of the far face project
    // closer to the middle of the view than those of the near face.
    for (const float at_depth : {front, depth + radius}) {
        for (const float dx : {-radius, radius}) {
            for (const float dy : {-radius, radius}) {
                builder.add({view_centre.x + dx, view_centre.y + dy, -at_depth});
            }
        }
    }
    result.rectangle = builder.finish();
    return result;
}

// Both loops read their count again on each turn, so sector views or items that a callback adds
// are still reached in the same pass. An item without a queue callback is skipped.
void VisibilityContext::queue_requests() {
    if (sector_geometry_queue != nullptr) {
        for (uint32_t index = 0; index < sector_view_count; ++index) {
            if (sector_views[index].queue_geometry != 0) {
                sector_geometry_queue(*this, sector_views[index]);
            }
        }
    }
    for (uint32_t index = 0; index < item_count; ++index) {
        if (items[index].queue != nullptr) {
            items[index].queue(*this, items[index]);
        }
    }
}

VisibilityContext* get_current_visibility_context() {
    return current_context;
}

void set_current_visibility_context(VisibilityContext* context) {
    current_context = context;
}

// The straight distance, where get_view_depth measures along the view only: a point 3 to the right
// and 4 ahead is at distance 5 and depth 4.
float get_eye_distance(const geometry::Vector3& point) {
    return current_context != nullptr ? std::sqrt(geometry::length_squared(point - current_context->eye)) : 0;
}

float get_view_depth(const geometry::Vector3& point) {
    return current_context != nullptr ? geometry::get_plane_distance(current_context->depth_plane, point) : 0;
}

float get_view_extent() {
    if (current_context == nullptr || current_context->frustum.point_count == 0) {
        return 0;
    }
    const geometry::Frustum& frustum = current_context->frustum;
    return get_eye_distance(frustum.points[frustum.point_count - 1]);
}

// Created on the first call and kept until the program ends. Every call returns the same array, so
// passes alive at once must be given separate ranges through items and item_capacity.
RenderItem* get_render_item_array() {
    static const std::unique_ptr<RenderItem[]> items(new RenderItem[render_item_array_size]);
    return items.get();
}

// One callback serves all contexts; null makes queue_requests skip the sector geometry and go
// straight to the items.
void set_sector_geometry_queue(SectorGeometryQueue queue) {
    sector_geometry_queue = queue;
}

}  // namespace zolt::renderer
