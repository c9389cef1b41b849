#!/usr/bin/env python3
"""Writes content/props/lantern.glb, the model the README's content example
imports: a lantern as a modelling tool exports it, binary glTF, +Y up, its
lengths in centimetres, standing on its origin. Four boxes (a base, an amber
body, a cap and a knob on top), 40 cm high and 24 cm wide, with one material,
"Lantern", whose colour texture (a 32 x 32 PNG: bright amber inside a dark
iron frame) is embedded in the file. Every face spans the texture once.
Deterministic: the same file every run."""
import json
import os
import struct
import sys

from png_writer import png_bytes

# (half width, bottom, top) in centimetres, in the file's frame (+Y up).
BOXES = [(12.0, 0.0, 4.0), (9.0, 4.0, 30.0), (12.0, 30.0, 34.0), (3.0, 34.0, 40.0)]
TEXTURE_SIZE = 32
FRAME = 3
IRON = (56, 44, 36)
AMBER = (255, 184, 64)


def lantern_texel(x, y):
    inside = FRAME <= x < TEXTURE_SIZE - FRAME and FRAME <= y < TEXTURE_SIZE - FRAME
    return AMBER if inside else IRON


def box_faces(half, bottom, top):
    """Each face as four corners counter-clockwise seen from outside, and its normal."""
    x0, x1, y0, y1, z0, z1 = -half, half, bottom, top, -half, half
    return [
        ([(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)], (1.0, 0.0, 0.0)),
        ([(x0, y0, z1), (x0, y1, z1), (x0, y1, z0), (x0, y0, z0)], (-1.0, 0.0, 0.0)),
        ([(x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0)], (0.0, 1.0, 0.0)),
        ([(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)], (0.0, -1.0, 0.0)),
        ([(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)], (0.0, 0.0, 1.0)),
        ([(x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0)], (0.0, 0.0, -1.0)),
    ]


def lantern_mesh():
    positions, normals, uvs, indices = [], [], [], []
    for half, bottom, top in BOXES:
        for corners, normal in box_faces(half, bottom, top):
            base = len(positions)
            positions.extend(corners)
            normals.extend([normal] * 4)
            uvs.extend([(0.0, 1.0), (0.0, 0.0), (1.0, 0.0), (1.0, 1.0)])
            indices.extend(base + k for k in (0, 1, 2, 0, 2, 3))
    return positions, normals, uvs, indices


def write_glb(path):
    positions, normals, uvs, indices = lantern_mesh()
    data = bytearray()
    views, accessors = [], []

    def add_view(payload, target=None):
        while len(data) % 4:
            data.append(0)
        view = {"buffer": 0, "byteOffset": len(data), "byteLength": len(payload)}
        if target is not None:
            view["target"] = target
        data.extend(payload)
        views.append(view)
        return len(views) - 1

    def add_accessor(rows, fmt, kind, target, component=5126, with_bounds=False):
        flat = [value for row in rows for value in (row if isinstance(row, tuple) else (row,))]
        view = add_view(struct.pack("<%d%s" % (len(flat), fmt), *flat), target)
        accessor = {"bufferView": view, "componentType": component, "count": len(rows), "type": kind}
        if with_bounds:
            accessor["min"] = [min(row[k] for row in rows) for k in range(3)]
            accessor["max"] = [max(row[k] for row in rows) for k in range(3)]
        accessors.append(accessor)
        return len(accessors) - 1

    position = add_accessor(positions, "f", "VEC3", 34962, with_bounds=True)
    normal = add_accessor(normals, "f", "VEC3", 34962)
    uv = add_accessor(uvs, "f", "VEC2", 34962)
    index = add_accessor(indices, "H", "SCALAR", 34963, component=5123)
    image = add_view(png_bytes(TEXTURE_SIZE, TEXTURE_SIZE, lantern_texel, channels=3))
    while len(data) % 4:
        data.append(0)
    document = {
        "asset": {"version": "2.0", "generator": "scripts/make-lantern-glb.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "lantern", "mesh": 0}],
        "meshes": [{"name": "lantern", "primitives": [{
            "attributes": {"POSITION": position, "NORMAL": normal, "TEXCOORD_0": uv},
            "indices": index, "material": 0, "mode": 4}]}],
        "materials": [{"name": "Lantern", "pbrMetallicRoughness": {
            "baseColorTexture": {"index": 0}, "metallicFactor": 0.0, "roughnessFactor": 1.0}}],
        "textures": [{"source": 0}],
        "images": [{"name": "lantern", "bufferView": image, "mimeType": "image/png"}],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"byteLength": len(data)}],
    }
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(data), b"BIN\0") + bytes(data)
    with open(path, "wb") as out:
        out.write(struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    props = os.path.join(root, "content", "props")
    os.makedirs(props, exist_ok=True)
    write_glb(os.path.join(props, "lantern.glb"))


if __name__ == "__main__":
    main()
