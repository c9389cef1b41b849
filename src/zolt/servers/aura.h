#pragma once
// Auras (server type 52, 3000 of them): trigger volumes, a box, a sphere or
// an upright cylinder following a placement, that report overlaps with
// other auras as messages during the detection pass (builtin 658). Position
// and applied size, and so the aura's cell in the server's cell map, change
// only during that pass. Main thread only.
#include <cstdint>

#include "libs/geometry/vector.h"
#include "zolt/core/object_server/property_ids.h"
#include "zolt/core/object_server/server_object.h"
#include "zolt/servers/aura_shapes.h"

namespace zolt::servers {

namespace aura_property = core::property_id::aura;

// An aura's level in the cell map when it is in none.
constexpr uint8_t aura_not_in_map = 255;

namespace aura_update {
// What Aura::update saw change.
constexpr uint32_t moved = 1, resized = 2;
}  // namespace aura_update

class Aura final : public core::ServerObject {
public:
    void initialize(uint32_t argument) override;
    void finalize() override;
    void save(storage::SaveStream& stream) override;
    bool load(storage::LoadStream& stream) override;
    bool get_property(uint32_t id, core::Property& out) const override;
    bool set_property(uint32_t id, const core::Property& value) override;

    // Takes the placement's world position; aura_update bits.
    uint32_t update();

    AuraShape get_shape() const { return {shape_, position_, applied_size_}; }
    geometry::Vector3 get_bounding_box_size() const { return get_aura_bounding_size(shape_, applied_size_); }
    bool detect_intersection(const Aura& other) const { return shapes_overlap(get_shape(), other.get_shape()); }
    bool cast_ray(const geometry::Vector3& direction, const geometry::Vector3& origin, float& distance) const {
        return cast_ray_at_shape(get_shape(), origin, direction, distance);
    }

    bool is_enabled() const { return enabled_ != 0; }
    uint32_t get_interest_mask() const { return interest_mask_; }
    uint32_t get_category_mask() const { return category_mask_; }
    uint32_t get_message_id() const { return message_id_; }
    core::ObjectHandle get_message_value() const { return message_value_; }
    core::ObjectHandle get_placement() const { return placement_; }
    const geometry::Vector3& get_position() const { return position_; }
    uint8_t get_map_shift() const { return map_shift_; }
    uint32_t get_cell_index() const { return cell_index_; }

private:
    friend class AuraServer;

    // Refuses a size that is not a number or below zero.
    bool set_size(const geometry::Vector3& size);

    core::ObjectHandle placement_ = 0;
    geometry::Vector3 position_;
    geometry::Vector3 size_;
    geometry::Vector3 applied_size_;
    uint32_t interest_mask_ = 0;
    uint32_t category_mask_ = 0;
    core::ObjectHandle message_value_ = 0;
    uint32_t message_id_ = 0;
    uint8_t enabled_ = 1;
    uint8_t shape_ = aura_shape::none;
    // The shape the map placed the aura by: a new shape may need a coarser cell.
    uint8_t applied_shape_ = aura_shape::none;
    // The cell map's bookkeeping: the level's shift, the cell and the ring.
    uint8_t map_shift_ = aura_not_in_map;
    uint32_t cell_index_ = 0;
    Aura* next_in_cell_ = nullptr;
    Aura* previous_in_cell_ = nullptr;
};

}  // namespace zolt::servers
