/*
 * Rates how much a light matters to a point, a visual or a sector, and keeps the highest rated
 * ones in a list of limited size. The rating functions read a light's render record and work from
 * its priority, brightness and distance, treating directional lights apart because they have no
 * distance. LightPriorityList holds its nodes in a fixed pool and gives up its lowest key when
 * full. The helpers at the end pack light indices into one integer and round numbers up to powers
 * of two.
 */
#include "zolt/renderer/lights/light_importance.h"

#include <algorithm>
#include <cmath>

#include "libs/utility/fatal_error.h"

namespace zolt::renderer {

namespace {

// Gives 1 up to the start, then falls in a straight line to 0 at start plus length: with start 10
// and length 20, distance 15 gives 0.75. The lower bound on the length keeps a length of 0 from
// dividing by zero.
float get_fade(float distance, float start, float length) {
    return 1.0f - std::clamp((distance - start) / std::max(length, light_negligible), 0.0f, 1.0f);
}

bool is_directional(const LightRender& light) {
    return light.type == static_cast<uint8_t>(LightType::directional);
}

}  // namespace

LightFades get_distance_fades(const LightRender& light, const geometry::Vector3& point) {
    if (is_directional(light)) {
        return {};
    }
    const float distance = geometry::length(point - light.position);
    return {get_fade(distance, light.light_fade_start, light.light_fade_length),
            get_fade(distance, light.shadow_fade_start, light.shadow_fade_length)};
}

// The absolute value is taken of the whole sum, so a light of negative intensity counts by its
// strength. Colour (1, 0.5, 0) at intensity 2 gives 0.6 + 0.6 + 0 = 1.2.
float get_luminance(const LightRender& light) {
    return std::fabs(0.3f * light.colour.x * light.intensity + 0.6f * light.colour.y * light.intensity +
                     0.1f * light.colour.z * light.intensity);
}

float get_sector_light_key(const LightRender& light) {
    const float luminance = get_luminance(light);
    // Written so that a luminance that is not a number counts as nothing.
    if (!(luminance >= light_negligible)) {
        return 0;
    }
    // The cap limits how much brightness alone can add to the share that comes from the priority.
    return static_cast<float>(light.priority) * light_priority_weight + std::min(luminance, light_luminance_limit);
}

float get_visual_importance(const LightRender& light, const geometry::Vector3& centre, float radius) {
    const float base = static_cast<float>(light.priority) * light_priority_weight;
    if (is_directional(light)) {
        return base + 1;
    }
    // Falls with the distance to the edge of the visual's sphere, not to its centre: range 10,
    // radius 2 and distance 7 give a nearness of 1 - 5 / 10 = 0.5.
    const float distance = geometry::length(centre - light.position);
    if (distance > light.range + radius) {
        return 0;
    }
    if (distance <= radius) {
        return base + 1;
    }
    // Here range > distance - radius > 0, so the division is safe.
    const float nearness = 1.0f - (distance - radius) / light.range;
    // A light that barely reaches the visual gets 0 outright, whatever its priority.
    return nearness < light_negligible ? 0 : base + nearness;
}

float get_fake_shadow_weight(const LightRender& light, const geometry::Vector3& point) {
    if (is_directional(light)) {
        return light.intensity;
    }
    const float distance = geometry::length(point - light.position);
    if (distance > light.range) {
        return 0;
    }
    // Full intensity until 4 units before the end of the range, then a linear drop to 0: range 10
    // and distance 8 give half. A range under 4 never reaches full weight.
    return std::clamp((light.range - distance) / 4, 0.0f, 1.0f) * light.intensity;
}

geometry::Vector3 get_direction_towards_point(const LightRender& light, const geometry::Vector3& point) {
    switch (static_cast<LightType>(light.type)) {
    case LightType::directional:
        return light.direction;
    case LightType::spot:
    case LightType::point: {
        const geometry::Vector3 towards = point - light.position;
        // A point on the light itself has no direction: the light's own.
        return geometry::length_squared(towards) > 0 ? geometry::normalize(towards) : light.direction;
    }
    default:
        ZOLT_PANIC("Unsupported light type %d.", static_cast<int>(light.type));
    }
}

// Cut to the pool's size, so that insert cannot index past the last node.
LightPriorityList::LightPriorityList(uint32_t capacity) : capacity_(std::min(capacity, pool_size)) {
    release();
}

// The links inside the nodes are left stale; insert writes them again before a node rejoins the
// list.
void LightPriorityList::release() {
    lowest_ = nullptr;
    count_ = 0;
}

// The nodes form a ring sorted by key, where lowest_->lower is the highest node. Returns null if
// the capacity is 0, or if the list is full and the key is below the lowest. A pointer returned
// earlier may later hold another light, since a full list reuses its lowest node.
const LightPriorityList::Node* LightPriorityList::insert(float key, const LightRender* value) {
    if (capacity_ == 0) {
        return nullptr;
    }
    Node* node = nullptr;
    if (count_ < capacity_) {
        // Nodes only leave the list when it is released, so the unused
        // ones are always the tail of the pool.
        node = &nodes_[count_++];
    } else {
        // An equal key gets through, so on a tie the newcomer replaces the lowest.
        if (lowest_->key > key) {
            return nullptr;
        }
        node = lowest_;
        // A lone node is its own neighbour; following its links would leave lowest_ on the very
        // node being reused.
        if (count_ == 1) {
            lowest_ = nullptr;
        } else {
            lowest_ = node->higher;
            node->lower->higher = node->higher;
            node->higher->lower = node->lower;
        }
    }
    node->value = value;
    node->key = key;
    if (lowest_ == nullptr) {
        node->higher = node->lower = node;
        lowest_ = node;
        return node;
    }
    // From the highest down to the first key not above the newcomer.
    Node* const highest = lowest_->lower;
    // With keys 1, 3 and 5 and a newcomer of 4, the walk passes 5 and stops at 3, and the node
    // goes in between. Stopping at lowest_ keeps the walk from circling forever.
    Node* below = highest;
    while (below->key > key && below != lowest_) {
        below = below->lower;
    }
    if (below->key > key) {
        // Lower than everything: the new lowest.
        node->higher = lowest_;
        node->lower = highest;
        highest->higher = node;
        lowest_->lower = node;
        lowest_ = node;
        return node;
    }
    node->lower = below;
    node->higher = below->higher;
    below->higher->lower = node;
    below->higher = node;
    return node;
}

// Sorting first makes the same set of indices give the same number in any order: 3, 9, 5 and 9, 5,
// 3 both become 0x090503. Only the first eight indices are used.
uint64_t pack_light_indices(const uint8_t* indices, uint32_t count) {
    uint8_t sorted[8] = {};
    count = std::min(count, 8u);
    // At most eight bytes: inserted in place, descending.
    for (uint32_t position = 0; position < count; ++position) {
        const uint8_t value = indices[position];
        uint32_t hole = position;
        for (; hole > 0 && sorted[hole - 1] < value; --hole) {
            sorted[hole] = sorted[hole - 1];
        }
        sorted[hole] = value;
    }
    uint64_t packed = 0;
    for (uint32_t index = 0; index < count; ++index) {
        packed = packed << 8 | sorted[index];
    }
    return packed;
}

// Finds the smallest exponent from 1 to 32 whose power of two is not below the value, by halving
// steps. For 5 it goes 32, 16, 8, 4, refuses 2 because 5 > 4, and ends at 3.
uint32_t get_power_of_two_exponent(uint32_t value) {
    uint32_t exponent = 32;
    for (uint32_t step = 16; step != 0; step /= 2) {
        if (static_cast<uint64_t>(value) <= uint64_t{1} << (exponent - step)) {
            exponent -= step;
        }
    }
    return exponent;
}

uint32_t round_up_to_power_of_two(uint32_t value) {
    // The exponent search never goes below 1, so without this both 0 and 1 would come out as 2.
    if (value <= 1) {
        return value;
    }
    const uint32_t exponent = get_power_of_two_exponent(value);
    // Past 2^31 nothing larger fits: the largest power stands in.
    return exponent >= 32 ? 0x80000000u : 1u << exponent;
}

}  // namespace zolt::renderer
