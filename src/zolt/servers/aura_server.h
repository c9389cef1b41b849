#pragma once
// The aura server (type 52, 3000 auras) and its cell map, the broad phase of
// the detection pass: a two-dimensional grid of six levels over the square
// (-128, -128) to (128, 128) of the world. Each aura sits in one cell of the
// finest level whose cells are at least as large as its bounding box, so it
// reaches at most into the cells north, north-east and east of its own; a
// position outside the square is clamped into a border cell. Enumerating
// partners visits each unordered pair of auras that may overlap exactly
// once. Main thread only.
#include <cstdint>

#include "libs/geometry/vector.h"
#include "zolt/core/object_server/pooled_server.h"
#include "zolt/servers/aura.h"

namespace zolt::servers {

constexpr uint32_t aura_capacity = 3000;

namespace aura_message {
// Framing the detection pass, on every enabled clock not yet run.
constexpr uint32_t pass_started = 0x000F0000, pass_ended = 0x00100000;
}  // namespace aura_message

namespace aura_server_common {

constexpr uint32_t level_count = 6;
constexpr uint32_t cell_count = 21825;
constexpr float world_origin = -128;
constexpr float world_size = 256;

struct Resolution {
    uint8_t shift;
    // The first cell of the level in the map's one array.
    uint32_t first_cell;
    float cell_size;
    uint32_t cells_per_side;
};

extern const Resolution resolutions[level_count];

// Level index of a map shift: 7 to 3 give 0 to 4, 0 gives 5.
constexpr uint32_t get_level_of_shift(uint8_t shift) {
    return shift == 0 ? level_count - 1 : 7u - shift;
}

}  // namespace aura_server_common

class AuraServer final : public core::PooledServer<Aura, aura_capacity> {
public:
    enum Direction : uint32_t {
        north = 1,
        north_east = 2,
        east = 4,
        south_east = 8,
        south = 16,
        south_west = 32,
        west = 64,
        north_west = 128,
    };

    AuraServer() : PooledServer(core::server_type::aura) {}

    const char* get_name() const override { return "AuraServer"; }
    // A full pool refuses the aura (null) instead of ending the program.
    core::ServerObject* create_object_internal(uint32_t argument) override;

    Aura* create_aura() { return static_cast<Aura*>(create_object_internal(0)); }
    Aura* find_aura(core::ObjectHandle handle) { return handle != 0 ? get_typed_object(handle) : nullptr; }

    // Builtin 658: refreshes every aura, then offers each pair the map finds
    // to the pair test, between the start and end messages.
    void detect_intersections();
    // Every live aura takes its placement's position; a moved or resized
    // one goes to its new cell.
    void update_aurae();
    // The nearest enabled aura of the categories that the ray hits within
    // the distance, else null.
    Aura* cast_ray(const geometry::Vector3& origin, const geometry::Vector3& direction, float maximum_distance,
                   uint32_t category_mask);

    void put_aura_in_map(Aura& aura);
    void remove_aura_from_map(Aura& aura);
    // False when the neighbour lies outside the level.
    static bool get_adjacent_cell_index(uint32_t& out, uint32_t direction, uint32_t level, uint32_t cell_index);
    Aura* get_cell_head(uint32_t level, uint32_t cell_index) const {
        return cells_[aura_server_common::resolutions[level].first_cell + cell_index];
    }

    // Calls visit(Aura&) for each candidate partner of the aura: the rest of
    // its own cell's ring, four of its eight neighbours, and the cells of
    // every coarser level it may reach.
    template <typename Visit>
    void enumerate_partners(Aura& aura, Visit&& visit);

private:
    template <typename Visit>
    static void visit_ring(Aura* head, Visit& visit) {
        if (head == nullptr) {
            return;
        }
        Aura* aura = head;
        do {
            visit(*aura);
            aura = aura->next_in_cell_;
        } while (aura != head);
    }
    // X's message about its partner Y, when X wants it and it can be posted.
    void test_pair(Aura& first, Aura& second);

    Aura* cells_[aura_server_common::cell_count] = {};
    // Messages that found no room in this pass.
    uint32_t dropped_messages_ = 0;
};

extern AuraServer aura_server;

template <typename Visit>
void AuraServer::enumerate_partners(Aura& aura, Visit&& visit) {
    using namespace aura_server_common;
    if (aura.map_shift_ == aura_not_in_map) {
        return;
    }
    const uint32_t own_shift = aura.map_shift_;
    const uint32_t level = get_level_of_shift(aura.map_shift_);
    const uint32_t cell = aura.cell_index_;
    Aura* const head = get_cell_head(level, cell);
    for (Aura* other = aura.next_in_cell_; other != head; other = other->next_in_cell_) {
        visit(*other);
    }
    uint32_t neighbour = 0;
    for (const uint32_t direction : {north, north_east, east, south_east}) {
        if (get_adjacent_cell_index(neighbour, direction, level, cell)) {
            visit_ring(get_cell_head(level, neighbour), visit);
        }
    }
    const uint32_t x0 = cell & ((1u << own_shift) - 1);
    const uint32_t y0 = cell >> own_shift;
    for (uint32_t coarser = level + 1; coarser < level_count; ++coarser) {
        const Resolution& resolution = resolutions[coarser];
        const uint32_t drop = own_shift - resolution.shift;
        const uint32_t parent = ((y0 >> drop) << resolution.shift) + (x0 >> drop);
        visit_ring(cells_[resolution.first_cell + parent], visit);
        if (coarser == level_count - 1) {
            break;
        }
        const uint32_t k = (1u << drop) - 1;
        const bool east_border = (x0 & k) == k;
        const bool north_border = (y0 & k) == k;
        uint32_t directions = south | south_west | west;
        if (east_border) {
            directions |= east | south_east;
        }
        if (north_border) {
            directions |= north | north_west;
        }
        if (east_border && north_border) {
            directions |= north_east;
        }
        for (uint32_t direction = 1; direction <= north_west; direction <<= 1) {
            if ((directions & direction) != 0 && get_adjacent_cell_index(neighbour, direction, coarser, parent)) {
                visit_ring(cells_[resolution.first_cell + neighbour], visit);
            }
        }
    }
}

}  // namespace zolt::servers
