/*
 * Files auras in a grid of square cells at six levels of fineness, kept in one array. An aura goes
 * to the finest level whose cells are at least as wide as its bounds, in the cell of its lower
 * corner. The auras of a cell form a ring, and the cell points at its head.
 */
#include <algorithm>

#include "zolt/servers/aura_server.h"

namespace zolt::servers {

namespace aura_server_common {

// Finest first, which the search for a level relies on. first_cell adds up the cells before it:
// 128 * 128 = 16384, then 64 * 64 more makes 20480. The last level is one cell over the whole
// square.
const Resolution resolutions[level_count] = {
    {7, 0, 1.0f / 128, 128},   {6, 16384, 1.0f / 64, 64}, {5, 20480, 1.0f / 32, 32},
    {4, 21504, 1.0f / 16, 16}, {3, 21760, 1.0f / 8, 8},   {0, 21824, 1.0f, 1},
};

}  // namespace aura_server_common

namespace {

using namespace aura_server_common;

// The cell column or row of a normalised coordinate, clamped into the
// level; a value that is not a number takes the first.
uint32_t get_cell_coordinate(float normalised, const Resolution& resolution) {
    const float cell = normalised / resolution.cell_size;
    const float last = static_cast<float>(resolution.cells_per_side - 1);
    if (!(cell > 0)) {
        return 0;
    }
    // Limited before the conversion, as a float too large for the integer has no defined result.
    // At 128 cells a side, 0.3 gives 38.4 and so cell 38, and 1.5 gives 192 and so cell 127.
    return static_cast<uint32_t>(std::min(cell, last));
}

}  // namespace

void AuraServer::put_aura_in_map(Aura& aura) {
    const geometry::Vector3 bounds = aura.get_bounding_box_size();
    const geometry::Vector3 corner = aura.position_ - bounds * 0.5f;
    const float extent = std::max(bounds.x, bounds.y) / world_size;
    uint32_t level = 0;
    // A size that is not a number never passes, so it takes the whole square.
    while (level < level_count - 1 && !(resolutions[level].cell_size >= extent)) {
        ++level;
    }
    const Resolution& resolution = resolutions[level];
    const uint32_t x = get_cell_coordinate((corner.x - world_origin) / world_size, resolution);
    const uint32_t y = get_cell_coordinate((corner.y - world_origin) / world_size, resolution);
    const uint32_t cell = y * resolution.cells_per_side + x;
    Aura*& head = cells_[resolution.first_cell + cell];
    if (head == nullptr) {
        head = &aura;
        aura.next_in_cell_ = aura.previous_in_cell_ = &aura;
    } else {
        // The newcomer goes in at the end of the ring, just before the head, which stays the same.
        Aura* const last = head->previous_in_cell_;
        aura.next_in_cell_ = head;
        aura.previous_in_cell_ = last;
        last->next_in_cell_ = &aura;
        head->previous_in_cell_ = &aura;
    }
    aura.map_shift_ = resolution.shift;
    aura.cell_index_ = cell;
    ++level_counts_[level];
}

void AuraServer::remove_aura_from_map(Aura& aura) {
    // Works from the stored shift and cell, not from the position, which update may have changed
    // already. The aura has to be in the map.
    const uint32_t level = get_level_of_shift(aura.map_shift_);
    const Resolution& resolution = resolutions[level];
    --level_counts_[level];
    Aura*& head = cells_[resolution.first_cell + aura.cell_index_];
    if (aura.next_in_cell_ == &aura) {
        head = nullptr;
    } else {
        aura.previous_in_cell_->next_in_cell_ = aura.next_in_cell_;
        aura.next_in_cell_->previous_in_cell_ = aura.previous_in_cell_;
        if (head == &aura) {
            head = aura.next_in_cell_;
        }
    }
    aura.next_in_cell_ = aura.previous_in_cell_ = nullptr;
    aura.cell_index_ = 0;
    aura.map_shift_ = aura_not_in_map;
}

}  // namespace zolt::servers
