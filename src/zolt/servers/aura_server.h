#pragma once
// The aura server (type 52, 3000 auras) and its cell map, the broad phase of
// the detection pass: a two-dimensional grid of six levels over the square
// (-128, -128) to (128, 128) of the world. Each aura sits in one cell of the
// finest level whose cells are at least as large as its bounding box, so it
// reaches at most into the cells north, north-east and east of its own; a
// position outside the square is clamped into a border cell. Enumerating
// partners visits each unordered pair of auras that may overlap exactly
// once. Main thread only.
#include <algorithm>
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

// What the detection pass reads of an aura, kept beside the pool so that
// rejecting an offered pair touches a few columns and not the aura: the
// bounding box, widened by a hair so that it never rejects a
// pair the shape test would accept, and the masks as the pass sees them.
struct PassRecord {
    float minimum_x, minimum_y, minimum_z;
    float maximum_x, maximum_y, maximum_z;
    // 0 when the aura is disabled or its message cannot be posted.
    uint32_t interest_mask;
    // 0 when the aura is disabled.
    uint32_t category_mask;
};

// The pass's records as columns, so that one aura is checked against a run
// of partners several at a time.
struct PassColumns {
    float minimum_x[aura_capacity], minimum_y[aura_capacity], minimum_z[aura_capacity];
    float maximum_x[aura_capacity], maximum_y[aura_capacity], maximum_z[aura_capacity];
    uint32_t interest_mask[aura_capacity], category_mask[aura_capacity];
};

// The records scanned at once.
constexpr uint32_t scan_chunk = 64;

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
    // one goes to its new cell. Also takes down what the pass reads of it.
    void update_aurae();
    // The pass after update_aurae, without its messages: for each enabled
    // aura X in live-list order and each partner Y the map offers it, when X
    // wants to hear of Y or Y of X and their shapes overlap,
    // report(X, Y, x_wants, y_wants).
    template <typename Report>
    void find_overlaps(Report&& report);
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
        Aura* aura = head;
        do {
            visit(*aura);
            aura = aura->next_in_cell_;
        } while (aura != head);
    }
    // Calls visit_cell(head) for each non-empty cell other than the aura's
    // own that enumerate_partners visits, in its order. A coarser level with
    // no auras is passed over.
    template <typename VisitCell>
    void for_each_partner_cell(const Aura& aura, VisitCell&& visit_cell) const;
    // X's message about its partner Y, then Y's about X, as each wants.
    void post_overlap(Aura& first, Aura& second, bool first_wants, bool second_wants);
    // The pass's copy of the map, taken after every aura is in its cell.
    void take_pass_runs();
    aura_server_common::PassRecord get_pass_record(uint32_t index) const;
    // A bit for each of the count records from start on whose box meets the
    // aura's and of which one side wants to hear: a sieve before the shape
    // test. At most scan_chunk records.
    uint64_t mark_candidates(const aura_server_common::PassRecord& own, uint32_t start, uint32_t count) const;
    uint32_t get_slot_of(const Aura& aura) { return static_cast<uint32_t>(&aura - &get_slot(0)); }

    Aura* cells_[aura_server_common::cell_count] = {};
    uint32_t level_counts_[aura_server_common::level_count] = {};
    // Each non-empty cell's ring as one run of records in ring order, so that
    // the pass scans partners instead of chasing them through the pool.
    aura_server_common::PassColumns pass_columns_ = {};
    Aura* pass_auras_[aura_capacity] = {};
    // By pool slot: the aura's record; for a ring's head, its run.
    uint16_t record_of_slot_[aura_capacity] = {};
    uint16_t run_start_of_slot_[aura_capacity] = {};
    uint16_t run_end_of_slot_[aura_capacity] = {};
    // Messages that found no room in this pass.
    uint32_t dropped_messages_ = 0;
};

extern AuraServer aura_server;

inline bool AuraServer::get_adjacent_cell_index(uint32_t& out, uint32_t direction, uint32_t level,
                                                uint32_t cell_index) {
    const aura_server_common::Resolution& resolution = aura_server_common::resolutions[level];
    const int32_t n = static_cast<int32_t>(resolution.cells_per_side);
    int32_t x = static_cast<int32_t>(cell_index & (resolution.cells_per_side - 1));
    int32_t y = static_cast<int32_t>(cell_index >> resolution.shift);
    if ((direction & (north | north_east | north_west)) != 0) {
        ++y;
    }
    if ((direction & (south | south_east | south_west)) != 0) {
        --y;
    }
    if ((direction & (east | north_east | south_east)) != 0) {
        ++x;
    }
    if ((direction & (west | north_west | south_west)) != 0) {
        --x;
    }
    if (x < 0 || y < 0 || x >= n || y >= n) {
        return false;
    }
    out = static_cast<uint32_t>(y * n + x);
    return true;
}

template <typename VisitCell>
void AuraServer::for_each_partner_cell(const Aura& aura, VisitCell&& visit_cell) const {
    using namespace aura_server_common;
    const uint32_t own_shift = aura.map_shift_;
    const uint32_t level = get_level_of_shift(aura.map_shift_);
    const uint32_t cell = aura.cell_index_;
    const auto visit_if_full = [&](uint32_t at_level, uint32_t index) {
        if (Aura* const head = get_cell_head(at_level, index)) {
            visit_cell(head);
        }
    };
    uint32_t neighbour = 0;
    for (const uint32_t direction : {north, north_east, east, south_east}) {
        if (get_adjacent_cell_index(neighbour, direction, level, cell)) {
            visit_if_full(level, neighbour);
        }
    }
    const uint32_t x0 = cell & ((1u << own_shift) - 1);
    const uint32_t y0 = cell >> own_shift;
    for (uint32_t coarser = level + 1; coarser < level_count; ++coarser) {
        if (level_counts_[coarser] == 0) {
            continue;
        }
        const Resolution& resolution = resolutions[coarser];
        const uint32_t drop = own_shift - resolution.shift;
        const uint32_t parent = ((y0 >> drop) << resolution.shift) + (x0 >> drop);
        visit_if_full(coarser, parent);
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
                visit_if_full(coarser, neighbour);
            }
        }
    }
}

template <typename Visit>
void AuraServer::enumerate_partners(Aura& aura, Visit&& visit) {
    if (aura.map_shift_ == aura_not_in_map) {
        return;
    }
    Aura* const head = get_cell_head(aura_server_common::get_level_of_shift(aura.map_shift_), aura.cell_index_);
    for (Aura* other = aura.next_in_cell_; other != head; other = other->next_in_cell_) {
        visit(*other);
    }
    for_each_partner_cell(aura, [&](Aura* cell_head) { visit_ring(cell_head, visit); });
}

template <typename Report>
void AuraServer::find_overlaps(Report&& report) {
    using aura_server_common::PassRecord;
    core::for_each_live_object(this, [&](core::ServerObject* object) {
        auto* const aura = static_cast<Aura*>(object);
        if (aura->map_shift_ == aura_not_in_map) {
            return;
        }
        const uint32_t own_record = record_of_slot_[get_slot_of(*aura)];
        const PassRecord own = get_pass_record(own_record);
        // Nobody hears of an aura with neither mask, disabled ones included.
        if (own.interest_mask == 0 && own.category_mask == 0) {
            return;
        }
        const auto scan = [&](uint32_t begin, uint32_t end) {
            for (uint32_t start = begin; start < end; start += aura_server_common::scan_chunk) {
                const uint32_t count = std::min(end - start, aura_server_common::scan_chunk);
                // Lowest bit first, so partners are tested in the map's order.
                for (uint64_t marks = mark_candidates(own, start, count); marks != 0; marks &= marks - 1) {
                    const uint32_t index = start + static_cast<uint32_t>(__builtin_ctzll(marks));
                    Aura& other = *pass_auras_[index];
                    if (aura->detect_intersection(other)) {
                        report(*aura, other, (own.interest_mask & pass_columns_.category_mask[index]) != 0,
                               (pass_columns_.interest_mask[index] & own.category_mask) != 0);
                    }
                }
            }
        };
        const Aura* const own_head =
            get_cell_head(aura_server_common::get_level_of_shift(aura->map_shift_), aura->cell_index_);
        scan(own_record + 1, run_end_of_slot_[get_slot_of(*own_head)]);
        for_each_partner_cell(*aura, [&](Aura* head) {
            const uint32_t slot = get_slot_of(*head);
            scan(run_start_of_slot_[slot], run_end_of_slot_[slot]);
        });
    });
}

}  // namespace zolt::servers
