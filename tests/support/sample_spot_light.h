#pragma once
// In the game: the sample level's spot light found among the live lights,
// its properties set as a script sets them, and the light moved into a
// room of the level's area as a level would place it.
#include <array>
#include <cstdint>
#include <initializer_list>

#include "zolt/core/object_server/server_base.h"
#include "zolt/renderer/lights/light_server.h"

namespace zolt::test {

void set_floats(core::ServerObject& object, uint32_t id, std::initializer_list<float> values);
void set_word(core::ServerObject& object, uint32_t id, uint32_t value);

// The level's spot light; null until the level has made it.
renderer::Light* find_spot_light();

// Moves the spot light to the place, aims it along +x with the range and
// intensity, and gives it an instance in area 1's sector of the record;
// false, changing nothing, until the level has made the light and loaded
// that sector.
bool aim_spot_light(const std::array<double, 3>& place, float range, float intensity, uint32_t sector_record);

}  // namespace zolt::test
