#pragma once
// Calls through `gl` recorded instead of made, then made later in the same
// order, with or without the ones that write pixels (clears and draws).
// The log holds each call's arguments and the data they point at, plus the
// write stamps of the buffers and textures it binds, so that two logs with
// the same bytes make the same calls on the same data. A call the log
// cannot hold (one that answers something, reads memory it cannot copy, or
// depends on state it does not see) breaks the capture: everything recorded
// so far is made at once, pixels too, and later calls go straight to GL.
// Rendering thread only.
#include <cstdint>
#include <vector>

namespace zolt::opengl {

// A texture unit's binding that a draw of the log may sample without the
// log binding it first.
struct EntryTextureNeed {
    uint32_t unit = 0;
    uint32_t binding_query = 0;

    bool operator==(const EntryTextureNeed&) const = default;
};

// Vertex arrays by number: the fixed-function ones (vertex, normal,
// colour, secondary colour, fog coordinate), the texture coordinates of
// unit u at 8 + u, generic attribute i at 64 + i.
constexpr uint32_t vertex_array_slots = 128;
constexpr uint32_t texture_coordinate_array_slot = 8;
constexpr uint32_t attribute_array_slot = 64;

// What the recorded draws read of the state before the log.
struct CaptureNeeds {
    std::vector<uint32_t> programs;
    // Arrays a draw may read before the log points them anew: bit n of
    // word n / 64.
    uint64_t entry_arrays[vertex_array_slots / 64] = {};
    std::vector<EntryTextureNeed> textures;
    // Some input cannot be compared: the log never matches another.
    bool unknown = false;
};

// False when a capture is on already or GL is not loaded.
bool begin_call_capture();
// Restores the slots; answers whether every call was recorded (nothing has
// been made then).
bool end_call_capture();
bool is_call_capture_on();

const std::vector<uint8_t>& get_call_log();
const CaptureNeeds& get_capture_needs();
// Makes the recorded calls; without pixels, clears and draws are left out.
void replay_call_log(bool with_pixels);
void clear_call_log();

}  // namespace zolt::opengl
