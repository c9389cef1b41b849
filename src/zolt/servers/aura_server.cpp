#include "zolt/servers/aura_server.h"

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
    if (clock >= core::clock_count) {
        return false;
    }
    return (core::event_server.get_enabled_mask() & core::get_clock_mask_bit(clock)) != 0 &&
           clock >= core::event_server.get_clock_being_run();
}

bool has_room_for_message() {
    return core::message_server.is_registered() && !core::message_server.get_free_list().is_empty() &&
           !core::event_server.get_free_list().is_empty();
}

}  // namespace

core::ServerObject* AuraServer::create_object_internal(uint32_t argument) {
    if (get_free_list().is_empty()) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0, "AuraServer: all %u auras are in use", aura_capacity);
        return nullptr;
    }
    return PooledServer::create_object_internal(argument);
}

void AuraServer::update_aurae() {
    core::for_each_live_object(this, [this](core::ServerObject* object) {
        auto* const aura = static_cast<Aura*>(object);
        if (aura->update() != 0) {
            remove_aura_from_map(*aura);
            put_aura_in_map(*aura);
        }
    });
}

void AuraServer::test_pair(Aura& first, Aura& second) {
    if (!second.is_enabled()) {
        return;
    }
    const bool first_wants = (first.interest_mask_ & second.category_mask_) != 0 && can_post(first.message_id_);
    const bool second_wants = (second.interest_mask_ & first.category_mask_) != 0 && can_post(second.message_id_);
    if ((!first_wants && !second_wants) || !first.detect_intersection(second)) {
        return;
    }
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
    core::post_message_to_enabled_clocks(every_clock, aura_message::pass_started);
    update_aurae();
    dropped_messages_ = 0;
    core::for_each_live_object(this, [this](core::ServerObject* object) {
        auto* const aura = static_cast<Aura*>(object);
        if (aura->is_enabled()) {
            enumerate_partners(*aura, [this, aura](Aura& other) { test_pair(*aura, other); });
        }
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
        if (aura->is_enabled() && (aura->category_mask_ & category_mask) != 0 &&
            aura->cast_ray(direction, origin, distance) && (nearest == nullptr || distance < nearest_distance)) {
            nearest = aura;
            nearest_distance = distance;
        }
    });
    return nearest != nullptr && nearest_distance <= maximum_distance ? nearest : nullptr;
}

}  // namespace zolt::servers
