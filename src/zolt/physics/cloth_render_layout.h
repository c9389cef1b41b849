#pragma once
// How a cloth's mesh lays out what it draws, one definition for the engine
// and the content builder. The single sub-part draws three streams: the
// moving stream (position and normal, rewritten after every step), the
// fixed stream (tangent, texture coordinates, colour) and the index stream.
// Both vertex streams hold two faces of R vertex slots each: the front
// (vertex i of the cloth at slot i) and the back (slot R + i, normal turned
// round); the index stream draws the front's triangles, then the back's
// with their winding turned. R is the cloth mesh's vertex count, six times
// it when the mesh may tear. Tearing cuts a link into two new vertices and
// splits at most the two triangles beside it, so each face's index room is
// the mesh's triangles plus one for every slot past the mesh's vertices;
// room not drawn holds degenerate triangles on slot 0. Any thread.
#include <cstdint>

namespace zolt::physics {

constexpr uint32_t cloth_moving_stride = 24;
constexpr uint32_t cloth_moving_position_offset = 0, cloth_moving_normal_offset = 12;
constexpr uint32_t cloth_fixed_stride = 28;
constexpr uint32_t cloth_fixed_tangent_offset = 0, cloth_fixed_texture_offset = 16, cloth_fixed_colour_offset = 24;
constexpr uint32_t cloth_stream_moving = 0, cloth_stream_fixed = 1, cloth_stream_index = 2, cloth_stream_count = 3;
constexpr uint32_t cloth_tear_slot_factor = 6;

constexpr uint32_t get_cloth_face_slots(uint32_t vertex_count, bool tearable) {
    return tearable ? vertex_count * cloth_tear_slot_factor : vertex_count;
}

constexpr uint32_t get_cloth_face_triangle_room(uint32_t vertex_count, uint32_t triangle_count, bool tearable) {
    return triangle_count + get_cloth_face_slots(vertex_count, tearable) - vertex_count;
}

}  // namespace zolt::physics
