/*
 * Represents a loaded area by two resources, a layout with its sector and portal records and a
 * partition tree that finds the sector around a point. Both are checked when the area is created
 * or loaded from a saved game, and lookups then read them directly by handle. A slot table links
 * sector records to live sector objects, and point lookups treat a sector with an empty slot as
 * absent. The server puts the same question to all live areas and chooses among their answers.
 */
#include "zolt/navigation/loadable_area.h"

#include <cstring>
#include <string>

#include "libs/utility/fatal_error.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/resources/resource_info.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/core/script_objects/extra_properties.h"

namespace zolt::servers {

namespace {

const uint8_t* get_resource_bytes(core::ObjectHandle handle) {
    core::ResourceObject* const resource = core::find_resource_object(handle);
    return resource != nullptr ? static_cast<const uint8_t*>(resource->get_data()) : nullptr;
}

// Zero stands both for a missing resource and for one without info.
uint32_t get_resource_size(core::ObjectHandle handle) {
    core::ResourceObject* const resource = core::find_resource_object(handle);
    return resource != nullptr && resource->get_info() != nullptr ? resource->get_info()->unpacked_size : 0;
}

// The handle is cleared even when no resource answers to it any more, so the owner is not left
// with a stale one.
void release_resource(core::ObjectHandle& handle) {
    if (core::ResourceObject* const resource = core::find_resource_object(handle)) {
        core::resource_server.destroy_object_internal(resource);
    }
    handle = 0;
}

// Serves only to compare overlay sectors by size.
float get_box_volume(const geometry::Box& box) {
    const geometry::Vector3 size = box.maximum - box.minimum;
    return size.x * size.y * size.z;
}

// The bounds are inclusive, so a point on a face shared by two boxes is inside both.
bool is_inside_box(const geometry::Box& box, const geometry::Vector3& p) {
    return p.x >= box.minimum.x && p.x <= box.maximum.x && p.y >= box.minimum.y && p.y <= box.maximum.y &&
           p.z >= box.minimum.z && p.z <= box.maximum.z;
}

}  // namespace

LoadableAreaServer loadable_area_server;

void LoadableArea::initialize(uint32_t area_number) {
    dictionary_ = 0;
    number_ = area_number;
    position_ = {};
    std::memset(sector_slots_, 0, sizeof sector_slots_);
    core::ResourceObject* const layout = core::resource_server.open_resource(get_area_layout_id(area_number));
    // Ties the layout resource to this area; finalize undoes it before the release.
    layout->set_context_handle(get_handle());
    layout_resource_ = layout->get_handle();
    partition_resource_ = core::resource_server.open_resource(get_area_partition_id(area_number))->get_handle();
    // Broken data is refused before anything reads it, naming the area.
    std::string error;
    // The layout comes first because the partition check needs the sector count, which is read
    // from the layout. If the layout fails, the partition is not looked at.
    if (!check_area_layout(number_, get_layout(), get_resource_size(layout_resource_), &error) ||
        !check_area_partition(number_, get_partition(), get_resource_size(partition_resource_), get_sector_count(),
                              &error)) {
        ZOLT_ERROR("%s", error.c_str());
    }
}

void LoadableArea::finalize() {
    release_resource(partition_resource_);
    if (core::ResourceObject* const layout = core::find_resource_object(layout_resource_)) {
        // The layout's context is pointed back at the layout itself, so it no longer names an area
        // that is going away.
        layout->set_context_handle(layout->get_handle());
    }
    release_resource(layout_resource_);
    core::destroy_extra_properties(dictionary_);
}

// Sector slots are not written. They start empty after a load and are filled again through
// set_sector_slot.
void LoadableArea::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    core::write_u32(stream, number_);
    core::write_u32(stream, layout_resource_);
    core::write_u32(stream, partition_resource_);
    core::write_f32(stream, position_.x);
    core::write_f32(stream, position_.y);
    core::write_f32(stream, position_.z);
    core::write_u32(stream, dictionary_);
}

bool LoadableArea::load(storage::LoadStream& stream) {
    std::memset(sector_slots_, 0, sizeof sector_slots_);
    float x = 0, y = 0, z = 0;
    if (!ServerObject::load(stream) || !core::read_u32(stream, number_) || !core::read_u32(stream, layout_resource_) ||
        !core::read_u32(stream, partition_resource_) || !core::read_f32(stream, x) || !core::read_f32(stream, y) ||
        !core::read_f32(stream, z) || !core::read_u32(stream, dictionary_)) {
        return false;
    }
    // Set only once every word has been read, so a stream that breaks off leaves the old position,
    // though the number and handles may already be replaced.
    position_ = {x, y, z};
    // The resources come back with their handles; a saved game that names
    // others, or data that no longer passes, is not a valid world.
    return get_layout() != nullptr && get_partition() != nullptr &&
           check_area_layout(number_, get_layout(), get_resource_size(layout_resource_), nullptr) &&
           check_area_partition(number_, get_partition(), get_resource_size(partition_resource_), get_sector_count(),
                                nullptr);
}

bool LoadableArea::get_property(uint32_t id, core::Property& out) const {
    if (core::names_property(id, area_property::position)) {
        const float values[3] = {position_.x, position_.y, position_.z};
        out.set_floats(0x30000000, values, 3);
        return true;
    }
    if (core::names_property(id, area_property::area_number)) {
        out.set_u32(0x3000000, number_);
        return true;
    }
    // The object's own properties come before the extra ones, so an extra property with the same
    // id would stay hidden.
    return ServerObject::get_property(id, out) || core::get_extra_property(dictionary_, id, out);
}

bool LoadableArea::set_property(uint32_t id, const core::Property& value) {
    if (id == area_property::position) {
        position_ = {value.get_float(0), value.get_float(1), value.get_float(2)};
        return true;
    }
    if (core::names_property(id, area_property::area_number)) {
        // The number is fixed at creation. Refusing here also keeps the value from falling through
        // to the extra properties, where get_property would never reach it.
        return false;
    }
    return ServerObject::set_property(id, value) || core::set_extra_property(dictionary_, id, value);
}

bool LoadableArea::remove_property(uint32_t id) {
    return core::remove_extra_property(dictionary_, id);
}

const uint8_t* LoadableArea::get_layout() const {
    return get_resource_bytes(layout_resource_);
}

const uint8_t* LoadableArea::get_partition() const {
    return get_resource_bytes(partition_resource_);
}

uint32_t LoadableArea::get_sector_count() const {
    const uint8_t* const layout = get_layout();
    return layout != nullptr ? read_area_word(layout, area_layout::sector_count) : 0;
}

uint32_t LoadableArea::get_portal_count() const {
    const uint8_t* const layout = get_layout();
    return layout != nullptr ? read_area_word(layout, area_layout::portal_count) : 0;
}

// A record must exist in the layout and also have a place in the slot table, whichever limit is
// lower.
bool LoadableArea::is_usable_sector_record(uint32_t index) const {
    return index < get_sector_count() && index < area_sector_slot_count;
}

bool LoadableArea::is_usable_portal_record(uint32_t index) const {
    return index < get_portal_count();
}

// The index is not checked here; is_usable_sector_record is the test for one that comes from
// elsewhere.
SectorRecord LoadableArea::get_sector_record(uint32_t index) const {
    return read_sector_record(get_layout(), index);
}

PortalRecord LoadableArea::get_portal_record(uint32_t index) const {
    return read_portal_record(get_layout(), index);
}

// An entry out of range, or a missing layout, gives an empty reference.
SectorListReference LoadableArea::get_light_sector_list(uint32_t entry) const {
    const uint8_t* const layout = get_layout();
    if (layout == nullptr || entry >= read_light_list_table(layout).count) {
        return {};
    }
    return read_light_list(layout, entry);
}

core::ObjectHandle LoadableArea::get_sector_slot(uint32_t index) const {
    return index < area_sector_slot_count ? sector_slots_[index] : 0;
}

void LoadableArea::set_sector_slot(uint32_t index, core::ObjectHandle sector) {
    if (index < area_sector_slot_count) {
        sector_slots_[index] = sector;
    }
}

// Converts a sector number, which counts from 1 with 0 for none, to a record index from 0. Number
// 3 looks at slot 2 and returns 2 if a sector is there, otherwise no_record.
int32_t LoadableArea::get_filled_slot(uint32_t sector_number) const {
    if (sector_number == 0 || sector_number > area_sector_slot_count || sector_slots_[sector_number - 1] == 0) {
        return no_record;
    }
    return static_cast<int32_t>(sector_number - 1);
}

// Returns the record index of the sector around a world point. Roots are tried in stored order and
// the first that yields a leaf decides.
int32_t LoadableArea::locate_sector(const geometry::Vector3& point) const {
    const uint8_t* const partition = get_partition();
    const uint8_t* const layout = get_layout();
    if (partition == nullptr || layout == nullptr) {
        return no_record;
    }
    // Box and planes are both tested in the area's own frame, so moving the
    // area moves the whole structure.
    const geometry::Vector3 local = point - position_;
    const uint32_t root_count = read_area_word(partition, area_partition::root_count);
    for (uint32_t root = 0; root < root_count; ++root) {
        const PartitionRoot entry = read_partition_root(partition, root);
        if (entry.sector != 0) {
            // A root bound to one sector counts only while that sector's slot is filled and its
            // box holds the point. The slot test comes first, which also keeps the number in range
            // before its record is read.
            if (get_filled_slot(entry.sector) == no_record ||
                !is_inside_box(read_sector_record(layout, entry.sector - 1).box, local)) {
                continue;
            }
        }
        const uint32_t leaf = find_partition_leaf(partition, entry.first_node, local);
        if (leaf == 0) {
            continue;
        }
        // For a bound root the leaf only says that the point is inside. For a shared root the leaf
        // is itself the sector number, and if its slot is empty the answer is no_record without
        // trying later roots.
        return entry.sector != 0 ? static_cast<int32_t>(entry.sector - 1) : get_filled_slot(leaf);
    }
    return no_record;
}

// The walk runs over every live area, and matches after the first are ignored. Null if no area has
// the number.
LoadableArea* LoadableAreaServer::find_area(uint32_t area_number) {
    LoadableArea* found = nullptr;
    core::for_each_live_object(this, [&](core::ServerObject* object) {
        auto* const area = static_cast<LoadableArea*>(object);
        if (found == nullptr && area->get_number() == area_number) {
            found = area;
        }
    });
    return found;
}

// A sector without the overlay flag wins at once, wherever it is found. Otherwise the smallest
// overlay is taken: of volumes 27 and 8 the one of 8, and the earlier one on a tie. The hint is
// asked first, so it wins where plain sectors of two areas overlap. If nothing holds the point,
// the result is empty.
SectorAtPoint LoadableAreaServer::find_sector_at_point(LoadableArea* hint, const geometry::Vector3& point) {
    SectorAtPoint best;
    float best_volume = 0;
    bool found_plain = false;
    const auto consider = [&](LoadableArea* area) {
        if (found_plain) {
            return;
        }
        const int32_t record = area->locate_sector(point);
        if (record == no_record) {
            return;
        }
        const SectorRecord sector = area->get_sector_record(static_cast<uint32_t>(record));
        if ((sector.flags & sector_flag::overlay) == 0) {
            best = {area, record};
            found_plain = true;
            return;
        }
        const float volume = get_box_volume(sector.box);
        // The area is tested first because the starting volume of 0 is not a real size and nothing
        // would be smaller.
        if (best.area == nullptr || volume < best_volume) {
            best = {area, record};
            best_volume = volume;
        }
    };
    if (hint != nullptr) {
        consider(hint);
    }
    core::for_each_live_object(this, [&](core::ServerObject* object) {
        auto* const area = static_cast<LoadableArea*>(object);
        // The hint has already been considered.
        if (area != hint) {
            consider(area);
        }
    });
    return best;
}

core::ObjectHandle LoadableAreaServer::get_sector_at_location(LoadableArea* hint, uint32_t location) {
    if (location == no_sector_location) {
        return 0;
    }
    const uint32_t number = get_location_area(location);
    // A hint with the right number saves the walk over all areas. The result is 0 if the area is
    // not loaded or the record's slot is empty.
    LoadableArea* const area = hint != nullptr && hint->get_number() == number ? hint : find_area(number);
    return area != nullptr ? area->get_sector_slot(get_location_record(location)) : 0;
}

}  // namespace zolt::servers
