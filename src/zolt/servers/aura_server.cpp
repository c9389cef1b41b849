/*
 * Runs the detection pass and casts rays over the auras. detect_intersections updates the auras,
 * files those that changed in new cells and copies what the pass reads into flat columns, with the
 * auras of one cell side by side. Pairs that overlap then come back through a callback to
 * post_overlap, which posts a message for each side that wants one. cast_ray stands apart from
 * this: it asks the live auras one by one and uses neither the cell map nor the columns.
 */
#include "zolt/servers/aura_server.h"

#include <emmintrin.h>
#include <algorithm>
#include <cmath>
#include <limits>

#include "libs/utility/message_handler.h"
#include "zolt/core/events/event_server.h"
#include "zolt/core/events/message.h"
#include "zolt/core/events/message_server.h"

namespace zolt::servers {

AuraServer aura_server;

namespace {

// Every clock: the framing messages go to each enabled clock not yet run.
constexpr uint32_t every_clock = 0xFFFFFFE0u;

// Whether a message of the id would be delivered in this frame: an id, and
// its clock enabled and not already run.
bool can_post(uint32_t id) {
    if (id == 0 || !core::event_server.is_registered()) {
        return false;
    }
    const uint32_t clock =
        core::event_server.resolve_clock((id & core::message_clock_bits) >> core::message_clock_shift);
    // Checked before the clock is used to pick a mask bit.
    if (clock >= core::clock_count) {
        return false;
    }
    // The clock being run still counts: while clock 5 runs, 5 and later ones pass and 4 does not.
    return (core::event_server.get_enabled_mask() & core::get_clock_mask_bit(clock)) != 0 &&
           clock >= core::event_server.get_clock_being_run();
}

// Both the message pool and the event pool need a free slot before a post is tried.
bool has_room_for_message() {
    return core::message_server.is_registered() && core::message_server.has_free_slot() &&
           core::event_server.has_free_slot();
}

// What the pass reads of the aura: its widened box and the masks as the
// pass sees them.
aura_server_common::PassRecord make_pass_record(const Aura& aura) {
    const uint8_t shape = aura.get_shape().kind;
    // Disabled auras get the same empty record as shapeless ones, so they keep their place in the
    // run but are matched with nothing.
    if (!aura.is_enabled() || shape == aura_shape::none || shape >= aura_shape::count) {
        // Shapeless auras overlap nothing, and a box that is not a number
        // meets no other.
        const float nothing = std::numeric_limits<float>::quiet_NaN();
        return {nothing, nothing, nothing, nothing, nothing, nothing, 0, 0};
    }
    const geometry::Vector3& p = aura.get_position();
    const geometry::Vector3 half = aura.get_bounding_box_size() * 0.5f;
    // Far above the rounding of the shape tests at this scale.
    const float scale = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z), half.x, half.y, half.z});
    // The margin grows with the largest coordinate or half size: at 1024 it is 1024 / 65536, about
    // 0.016. A box that is slightly too large costs one more exact test, while one too small would
    // lose an overlap.
    const float margin = scale * (1.0f / 65536);
    // An aura whose message could not be delivered now gives up its interest, so no pair is kept
    // on its account. Its category stays, since others may still want to report it.
    return {p.x - half.x - margin,
            p.y - half.y - margin,
            p.z - half.z - margin,
            p.x + half.x + margin,
            p.y + half.y + margin,
            p.z + half.z + margin,
            can_post(aura.get_message_id()) ? aura.get_interest_mask() : 0,
            aura.get_category_mask()};
}

}  // namespace

// A full pool gives a warning and null, so callers have to be ready for null.
core::ServerObject* AuraServer::create_object_internal(uint32_t argument) {
    if (!has_free_slot()) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0, "AuraServer: all %u auras are in use", aura_capacity);
        return nullptr;
    }
    return PooledServer::create_object_internal(argument);
}

void AuraServer::update_aurae() {
    core::for_each_live_object(this, [this](core::ServerObject* object) {
        auto* const aura = static_cast<Aura*>(object);
        if (aura->update() != 0) {
            // Taken out first, because filing the aura again overwrites the links and the cell
            // number that removal needs.
            remove_aura_from_map(*aura);
            put_aura_in_map(*aura);
        }
    });
    // Has to wait until the last aura is filed, as moves change the rings and their heads.
    take_pass_runs();
}

void AuraServer::take_pass_runs() {
    uint32_t count = 0;
    core::for_each_live_object(this, [&](core::ServerObject* object) {
        auto* const head = static_cast<Aura*>(object);
        // Each ring is copied once, when the loop comes to its head; the other members are skipped
        // here and picked up by the walk below.
        if (head->map_shift_ == aura_not_in_map ||
            get_cell_head(aura_server_common::get_level_of_shift(head->map_shift_), head->cell_index_) != head) {
            return;
        }
        const uint32_t head_slot = get_slot_of(*head);
        // Runs are half open and kept under the head's slot: a first cell with 3 auras gets start
        // 0 and end 3, and the next run starts at 3. Slots of auras that are not heads keep old
        // values, so a run may be looked up by the head alone.
        run_start_of_slot_[head_slot] = static_cast<uint16_t>(count);
        Aura* member = head;
        do {
            // Leads from an aura's slot to its record, for members as well as heads.
            record_of_slot_[get_slot_of(*member)] = static_cast<uint16_t>(count);
            const aura_server_common::PassRecord record = make_pass_record(*member);
            aura_server_common::PassColumns& c = pass_columns_;
            c.minimum_x[count] = record.minimum_x;
            c.minimum_y[count] = record.minimum_y;
            c.minimum_z[count] = record.minimum_z;
            c.maximum_x[count] = record.maximum_x;
            c.maximum_y[count] = record.maximum_y;
            c.maximum_z[count] = record.maximum_z;
            c.interest_mask[count] = record.interest_mask;
            c.category_mask[count] = record.category_mask;
            pass_auras_[count] = member;
            ++count;
            member = member->next_in_cell_;
        } while (member != head);
        run_end_of_slot_[head_slot] = static_cast<uint16_t>(count);
    });
}

// The index is a record number from take_pass_runs, not an aura's slot; record_of_slot_ translates
// between them.
aura_server_common::PassRecord AuraServer::get_pass_record(uint32_t index) const {
    const aura_server_common::PassColumns& c = pass_columns_;
    return {c.minimum_x[index], c.minimum_y[index], c.minimum_z[index],     c.maximum_x[index],
            c.maximum_y[index], c.maximum_z[index], c.interest_mask[index], c.category_mask[index]};
}

// Bit i of the result stands for record start + i, so count may be at most 64. A mark means that
// the widened boxes meet and that at least one side wants the other's category; it does not yet
// mean that the shapes overlap. If own's record lies in the range, it is tested like the rest.
uint64_t AuraServer::mark_candidates(const aura_server_common::PassRecord& own, uint32_t start, uint32_t count) const {
    const aura_server_common::PassColumns& c = pass_columns_;
    // Four records at a time without branches; inclusive, as touching shapes
    // overlap; a box that is not a number meets nothing.
    const __m128 own_minimum_x = _mm_set1_ps(own.minimum_x), own_maximum_x = _mm_set1_ps(own.maximum_x);
    const __m128 own_minimum_y = _mm_set1_ps(own.minimum_y), own_maximum_y = _mm_set1_ps(own.maximum_y);
    const __m128 own_minimum_z = _mm_set1_ps(own.minimum_z), own_maximum_z = _mm_set1_ps(own.maximum_z);
    const __m128i own_interest = _mm_set1_epi32(static_cast<int32_t>(own.interest_mask));
    const __m128i own_category = _mm_set1_epi32(static_cast<int32_t>(own.category_mask));
    const __m128i zero = _mm_setzero_si128();
    uint64_t marks = 0;
    uint32_t index = 0;
    for (; index + 4 <= count; index += 4) {
        const uint32_t k = start + index;
        // Boxes meet on an axis when each begins no later than the other ends. The loads are
        // unaligned because a run can start at any record.
        __m128 meets = _mm_and_ps(_mm_cmple_ps(own_minimum_x, _mm_loadu_ps(c.maximum_x + k)),
                                  _mm_cmple_ps(_mm_loadu_ps(c.minimum_x + k), own_maximum_x));
        meets = _mm_and_ps(meets, _mm_cmple_ps(own_minimum_y, _mm_loadu_ps(c.maximum_y + k)));
        meets = _mm_and_ps(meets, _mm_cmple_ps(_mm_loadu_ps(c.minimum_y + k), own_maximum_y));
        meets = _mm_and_ps(meets, _mm_cmple_ps(own_minimum_z, _mm_loadu_ps(c.maximum_z + k)));
        meets = _mm_and_ps(meets, _mm_cmple_ps(_mm_loadu_ps(c.minimum_z + k), own_maximum_z));
        const __m128i categories = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.category_mask + k));
        const __m128i interests = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.interest_mask + k));
        // Interest is tested both ways, since a pair matters as soon as one side wants to report
        // it.
        const __m128i wants =
            _mm_or_si128(_mm_and_si128(own_interest, categories), _mm_and_si128(interests, own_category));
        const __m128 nobody_wants = _mm_castsi128_ps(_mm_cmpeq_epi32(wants, zero));
        // The first operand of andnot is the one inverted, so a lane survives if its boxes meet
        // and somebody wants the pair. movemask then gives one bit per lane.
        const auto bits = static_cast<uint32_t>(_mm_movemask_ps(_mm_andnot_ps(nobody_wants, meets)));
        marks |= static_cast<uint64_t>(bits) << index;
    }
    // Takes the records left over from the groups of four, by the same rules: with a count of 10,
    // the loop above covers 0 to 7 and this one 8 and 9.
    for (; index < count; ++index) {
        const uint32_t k = start + index;
        const bool meets = own.minimum_x <= c.maximum_x[k] && c.minimum_x[k] <= own.maximum_x &&
                           own.minimum_y <= c.maximum_y[k] && c.minimum_y[k] <= own.maximum_y &&
                           own.minimum_z <= c.maximum_z[k] && c.minimum_z[k] <= own.maximum_z;
        const uint32_t wants = (own.interest_mask & c.category_mask[k]) | (c.interest_mask[k] & own.category_mask);
        if (meets && wants != 0) {
            marks |= uint64_t{1} << index;
        }
    }
    return marks;
}

// Posts up to two messages, the first aura's before the second's. Each goes out with the
// reporter's own id and value and carries the partner's handle as a property.
void AuraServer::post_overlap(Aura& first, Aura& second, bool first_wants, bool second_wants) {
    for (Aura* const reporter : {&first, &second}) {
        const bool wants = reporter == &first ? first_wants : second_wants;
        if (!wants) {
            continue;
        }
        // A full message pool drops the report rather than the game.
        if (!has_room_for_message()) {
            ++dropped_messages_;
            continue;
        }
        const Aura& partner = reporter == &first ? second : first;
        core::Message* const message =
            core::post_message(reporter->message_id_, reporter->get_handle(), reporter->message_value_, 0);
        if (message != nullptr) {
            core::Property other;
            other.set_u32(aura_property::other_aura, partner.get_handle());
            message->set_property(aura_property::other_aura, other);
        }
    }
}

void AuraServer::detect_intersections() {
    // Posted before any overlap message, as pass_ended is posted after the last, so the two frame
    // the reports of this pass.
    core::post_message_to_enabled_clocks(every_clock, aura_message::pass_started);
    update_aurae();
    // Counted afresh for each pass, so a shortage gives one warning with the total instead of one
    // for each message.
    dropped_messages_ = 0;
    find_overlaps([this](Aura& first, Aura& second, bool first_wants, bool second_wants) {
        post_overlap(first, second, first_wants, second_wants);
    });
    if (dropped_messages_ != 0) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0,
                       "AuraServer: %u overlap messages found no free message", dropped_messages_);
    }
    core::post_message_to_enabled_clocks(every_clock, aura_message::pass_ended);
}

Aura* AuraServer::cast_ray(const geometry::Vector3& origin, const geometry::Vector3& direction, float maximum_distance,
                           uint32_t category_mask) {
    Aura* nearest = nullptr;
    float nearest_distance = 0;
    core::for_each_live_object(this, [&](core::ServerObject* object) {
        auto* const aura = static_cast<Aura*>(object);
        float distance = 0;
        // Aura::cast_ray takes the direction before the origin, the reverse of this function. The
        // cheap checks come first, and a category_mask of 0 matches no aura. At equal distances
        // the aura met first in live order stays.
        if (aura->is_enabled() && (aura->category_mask_ & category_mask) != 0 &&
            aura->cast_ray(direction, origin, distance) && (nearest == nullptr || distance < nearest_distance)) {
            nearest = aura;
            nearest_distance = distance;
        }
    });
    // Testing the nearest hit is enough for the limit: if it is too far, so are the others. A
    // maximum that is not a number fails the comparison and gives null.
    return nearest != nullptr && nearest_distance <= maximum_distance ? nearest : nullptr;
}

}  // namespace zolt::servers
