#pragma once
// Where projected decals find the triangles they are laid on: a numbered
// set of source triangles with their corner normals, tangents and texture
// coordinates. The geometry resource of a target is one such surface; tests
// and tools hand their own. Any thread; read only.
#include <cstdint>

#include "libs/geometry/vector.h"

namespace zolt::renderer {

// Flags word of a source triangle: its group, and whether a shader that
// asks for flagged triangles may project onto it.
constexpr uint16_t decal_triangle_group_mask = 0x7FFF;
constexpr uint16_t decal_triangle_flag = 0x8000;

struct DecalSourceTriangle {
    geometry::Vector3 positions[3];
    geometry::Vector3 normals[3];
    // x, y, z and the handedness in w.
    geometry::Vector4 tangents[3];
    float texture_coordinates[3][2] = {};
    uint16_t flags = 0;
};

class DecalSurface {
public:
    virtual uint32_t get_triangle_count() const = 0;
    // False when triangle number names none, or names indices outside the
    // surface's tables.
    virtual bool get_triangle(uint32_t number, DecalSourceTriangle& out) const = 0;

protected:
    ~DecalSurface() = default;
};

// Receives candidate triangle numbers; answers false to stop.
class DecalCandidateSink {
public:
    virtual bool take(uint32_t number) = 0;

protected:
    ~DecalCandidateSink() = default;
};

// Which triangles of a surface a projected decal may be laid on, when what
// it is laid on knows better than every triangle of the surface: the mesh
// of a physics actor.
class DecalCandidates {
public:
    // Hands the sink the numbers of the candidates near the box given by
    // its eight corners in the target's frame. False when there are none to
    // be had: the decal is not projected.
    virtual bool find(const geometry::Vector3 (&corners)[8], DecalCandidateSink& sink) const = 0;

protected:
    ~DecalCandidates() = default;
};

}  // namespace zolt::renderer
