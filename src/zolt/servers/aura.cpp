/*
 * Keeps the state of one trigger volume: the placement it follows, its size and shape, its masks
 * and the message it reports with. set_property changes size_ and shape_ at once, while update,
 * run by the server's detection pass, takes over the new position and copies the size into
 * applied_size_. The bits update returns tell the server to file the aura in another cell.
 * initialize and load put the aura into the server's cell map, and finalize takes it out.
 */
#include "zolt/servers/aura.h"

#include <cmath>

#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/placement/placement.h"
#include "zolt/servers/aura_server.h"

namespace zolt::servers {

namespace {

using geometry::Vector3;
namespace p = aura_property;

// The type takes the top 8 bits and the low 24 stay 0, so these words carry a type without a
// property id.
constexpr uint32_t unsigned_word = core::property_type::unsigned_integer << 24;
constexpr uint32_t signed_word = core::property_type::signed_integer << 24;
constexpr uint32_t vector_word = core::property_type::vector3 << 24;

bool is_usable_size(const Vector3& size) {
    // Written so that a value that is not a number fails too.
    return size.x >= 0 && size.y >= 0 && size.z >= 0 && std::isfinite(size.x) && std::isfinite(size.y) &&
           std::isfinite(size.z);
}

void put_vector(core::Property& out, const Vector3& vector) {
    const float floats[3] = {vector.x, vector.y, vector.z};
    out.set_floats(vector_word, floats, 3);
}

Vector3 read_vector(const core::Property& value) {
    return {value.get_float(0), value.get_float(1), value.get_float(2)};
}

// Stops at the first failed read and may leave the vector partly filled; load then fails as a
// whole.
bool read_vector(storage::LoadStream& stream, Vector3& vector) {
    return core::read_f32(stream, vector.x) && core::read_f32(stream, vector.y) && core::read_f32(stream, vector.z);
}

void write_vector(storage::SaveStream& stream, const Vector3& vector) {
    core::write_f32(stream, vector.x);
    core::write_f32(stream, vector.y);
    core::write_f32(stream, vector.z);
}

}  // namespace

void Aura::initialize(uint32_t) {
    placement_ = 0;
    position_ = size_ = applied_size_ = {};
    interest_mask_ = category_mask_ = 0;
    message_value_ = 0;
    message_id_ = 0;
    enabled_ = 1;
    shape_ = applied_shape_ = aura_shape::none;
    map_shift_ = aura_not_in_map;
    // Even an aura without shape or size is filed, because update_aurae takes a changed aura out
    // of the map without asking whether it was in it. Position, size and shape have to be set
    // before this call, which reads them.
    aura_server.put_aura_in_map(*this);
}

void Aura::finalize() {
    // An aura whose load failed is in no cell. Otherwise its ring has to be closed before the slot
    // is used again, or its neighbours would point at whatever comes next.
    if (map_shift_ != aura_not_in_map) {
        aura_server.remove_aura_from_map(*this);
    }
    placement_ = 0;
}

uint32_t Aura::update() {
    Vector3 position = position_;
    if (placement_ != 0) {
        if (core::Placement* const placement = core::get_placement_object(placement_)) {
            position = placement->get_world_position();
        } else {
            // The placement went away: the aura stays where it last was.
            placement_ = 0;
        }
    } else {
        position = {};
    }
    uint32_t result = 0;
    // Cells divide the x and y plane, so a change of height alone needs no new cell; the new z is
    // still stored below.
    if (position.x != position_.x || position.y != position_.y) {
        result |= aura_update::moved;
    }
    // The shape counts too, because the bounding size that chooses the cell depends on it. Both
    // applied values are brought level here, so the bit is set once for a change and not again in
    // the next pass.
    if (size_.x != applied_size_.x || size_.y != applied_size_.y || size_.z != applied_size_.z ||
        shape_ != applied_shape_) {
        applied_size_ = size_;
        applied_shape_ = shape_;
        result |= aura_update::resized;
    }
    position_ = position;
    return result;
}

// A refused size leaves the old one in force. An accepted one reaches the overlap and ray tests
// once update has copied it.
bool Aura::set_size(const Vector3& size) {
    if (!is_usable_size(size)) {
        return false;
    }
    size_ = size;
    return true;
}

bool Aura::get_property(uint32_t id, core::Property& out) const {
    if (core::names_property(id, p::placement)) {
        out.set_u32(core::type_word::object_link, placement_);
    } else if (core::names_property(id, p::size)) {
        put_vector(out, size_);
    } else if (core::names_property(id, p::message_id)) {
        out.set_u32(unsigned_word, message_id_);
    } else if (core::names_property(id, p::shape)) {
        out.set_u32(signed_word, shape_);
    } else if (core::names_property(id, p::message_value)) {
        out.set_u32(unsigned_word, message_value_);
    } else if (core::names_property(id, p::enabled)) {
        out.set_u32(unsigned_word, enabled_);
    } else if (core::names_property(id, p::extent) && shape_ == aura_shape::box) {
        put_vector(out, size_);
    } else if (core::names_property(id, p::extent) &&
               (shape_ == aura_shape::sphere || shape_ == aura_shape::cylinder)) {
        // For these shapes the size holds half the extent in x: a size of 5, 4, 4 reads as an
        // extent of 10, 4, 4. An aura without a shape has no extent of its own and leaves the
        // question to the base class.
        put_vector(out, {size_.x * 2, size_.y, size_.z});
    } else if (core::names_property(id, p::interest_mask)) {
        out.set_u32(unsigned_word, interest_mask_);
    } else if (core::names_property(id, p::category_mask)) {
        out.set_u32(unsigned_word, category_mask_);
    } else {
        return ServerObject::get_property(id, out);
    }
    return true;
}

bool Aura::set_property(uint32_t id, const core::Property& value) {
    const uint32_t word = value.get_u32();
    switch (id) {
    case p::placement:
        // 0 detaches the aura; another handle has to name a live placement at this moment. The
        // placement may still go away later, so update looks it up again in each pass.
        if (word != 0 && core::get_placement_object(word) == nullptr) {
            return false;
        }
        placement_ = word;
        return true;
    case p::size:
        return set_size(read_vector(value));
    case p::message_id:
        message_id_ = word;
        return true;
    case p::shape:
        // Another number would name no shape that any test knows.
        if (word >= aura_shape::count) {
            return false;
        }
        shape_ = static_cast<uint8_t>(word);
        return true;
    case p::message_value:
        message_value_ = word;
        return true;
    // Taken under the full id and also under its low 24 bits alone; the other cases here match the
    // full id.
    case p::enabled:
    case p::enabled & 0xFFFFFFu:
        enabled_ = word != 0 ? 1 : 0;
        return true;
    // Read according to the present shape, so the shape has to be set first. A later change of
    // shape keeps size_: a box 10 wide turned into a sphere reads as an extent of 20 in x.
    case p::extent: {
        const Vector3 extent = read_vector(value);
        if (shape_ == aura_shape::box) {
            return set_size(extent);
        }
        if (shape_ == aura_shape::sphere || shape_ == aura_shape::cylinder) {
            return set_size({extent.x * 0.5f, extent.y, extent.z});
        }
        return ServerObject::set_property(id, value);
    }
    case p::interest_mask:
        interest_mask_ = word;
        return true;
    case p::category_mask:
        category_mask_ = word;
        return true;
    default:
        return ServerObject::set_property(id, value);
    }
}

// load reads the fields in this same order, so the two have to change together. The cell and the
// ring links are left out, as load files the aura anew.
void Aura::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, placement_);
    write_vector(stream, position_);
    write_vector(stream, size_);
    write_vector(stream, applied_size_);
    core::write_u32(stream, interest_mask_);
    core::write_u32(stream, category_mask_);
    core::write_u32(stream, message_value_);
    core::write_u32(stream, message_id_);
    core::write_u8(stream, enabled_);
    core::write_u8(stream, shape_);
}

bool Aura::load(storage::LoadStream& stream) {
    // Reset before the first read that can fail, so that finalize does not try to unlink an aura
    // that was never filed.
    map_shift_ = aura_not_in_map;
    next_in_cell_ = previous_in_cell_ = nullptr;
    if (!ServerObject::load(stream) || !core::read_u32(stream, placement_) || !read_vector(stream, position_) ||
        !read_vector(stream, size_) || !read_vector(stream, applied_size_) || !core::read_u32(stream, interest_mask_) ||
        !core::read_u32(stream, category_mask_) || !core::read_u32(stream, message_value_) ||
        !core::read_u32(stream, message_id_) || !core::read_u8(stream, enabled_) || !core::read_u8(stream, shape_)) {
        return false;
    }
    // A position that is not a number still finds a cell; sizes and shapes
    // are what every test reads.
    if (!is_usable_size(size_) || !is_usable_size(applied_size_) || shape_ >= aura_shape::count || enabled_ > 1) {
        return false;
    }
    // The map is about to place the aura by shape_ and applied_size_, so this shape is the applied
    // one. A size that was set but not yet applied still differs from applied_size_, and the next
    // update picks it up.
    applied_shape_ = shape_;
    aura_server.put_aura_in_map(*this);
    return true;
}

}  // namespace zolt::servers
