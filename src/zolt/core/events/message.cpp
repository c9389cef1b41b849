/*
 * Posts messages onto clocks and delivers them when their events fire. One message object serves
 * all the clocks it is posted to: each queued event raises its pending count and each delivery
 * lowers it. A delivery goes to the listeners when there is no recipient, otherwise to the
 * recipient object or the network deliverer. The message is destroyed once nothing is pending and
 * no handler has kept it, so callers must not assume that the pointer outlives a delivery.
 */
#include "zolt/core/events/message.h"

#include "zolt/core/events/event_server.h"
#include "zolt/core/events/listener_server.h"
#include "zolt/core/events/message_server.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/script_objects/extra_properties.h"

namespace zolt::core {

namespace {

// While this is null, a message with a delivery mode and a recipient reaches nobody and counts as
// not kept.
NetworkMessageDeliverer network_message_deliverer = nullptr;

void write_u16(storage::SaveStream& stream, uint16_t value) {
    write_bytes(stream, &value, sizeof value);
}

bool read_u16(storage::LoadStream& stream, uint16_t& value) {
    return read_bytes(stream, &value, sizeof value);
}

uint32_t get_id_clock_number(uint32_t id) {
    return (id & message_clock_bits) >> message_clock_shift;
}

// The mask bit of the clock a clock number names (31 resolved), or 0.
uint32_t get_clock_number_mask(uint32_t clock_number) {
    const uint32_t clock = event_server.resolve_clock(clock_number);
    return clock < clock_count ? get_clock_mask_bit(clock) : 0;
}

// The low five bits of a selector hold a clock number and the bits above them the clock mask:
// clock 0 is bit 5 and clock 26 is bit 31.
constexpr uint32_t clock_mask_bits = 0xFFFFFFE0u;

}  // namespace

void Message::initialize(uint32_t id) {
    pending_ = 0;
    kept_ = 0;
    locked_ = 0;
    kind_ = 0;
    id_ = id;
    sender_ = 0;
    recipient_ = 0;
    dictionary_ = 0;
    delivery_mode_ = 0;
}

void Message::finalize() {
    // The message owns its dictionary of extra properties, which ends with it.
    destroy_extra_properties(dictionary_);
}

void Message::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    write_u16(stream, pending_);
    write_u8(stream, kept_);
    write_u8(stream, locked_);
    write_u32(stream, kind_);
    write_u32(stream, id_);
    write_u32(stream, sender_);
    write_u32(stream, recipient_);
    write_u32(stream, dictionary_);
}

bool Message::load(storage::LoadStream& stream) {
    return ServerObject::load(stream) && read_u16(stream, pending_) && read_u8(stream, kept_) &&
           read_u8(stream, locked_) && read_u32(stream, kind_) && read_u32(stream, id_) && read_u32(stream, sender_) &&
           read_u32(stream, recipient_) && read_u32(stream, dictionary_);
}

bool Message::get_property(uint32_t id, Property& out) const {
    if (names_property(id, message_property::id)) {
        out.set_u32(type_word::unsigned_integer, id_);
        return true;
    }
    if (names_property(id, message_property::sender)) {
        out.set_u32(type_word::unsigned_integer, sender_);
        return true;
    }
    if (names_property(id, message_property::recipient)) {
        out.set_u32(type_word::unsigned_integer, recipient_);
        return true;
    }
    // Built-in properties are asked first, so an extra property with the same id cannot hide one
    // of them.
    if (ServerObject::get_property(id, out)) {
        return true;
    }
    return get_extra_property(dictionary_, id, out);
}

bool Message::set_property(uint32_t id, const Property& value) {
    if (locked_ != 0) {
        return false;
    }
    switch (id) {
    case message_property::sender:
        sender_ = value.get_u32();
        return true;
    case message_property::recipient:
        recipient_ = value.get_u32();
        return true;
    case message_property::id:
        // Refused here instead of falling through, so that the id does not end up among the extra
        // properties either.
        return false;
    default:
        break;
    }
    if (ServerObject::set_property(id, value)) {
        return true;
    }
    return set_extra_property(dictionary_, id, value);
}

void Message::replace_dictionary(ObjectHandle dictionary) {
    // Without this test, setting the same dictionary again would destroy the one about to be kept.
    if (dictionary == dictionary_) {
        return;
    }
    destroy_extra_properties(dictionary_);
    dictionary_ = dictionary;
}

bool Message::remove_property(uint32_t id) {
    return remove_extra_property(dictionary_, id);
}

void Message::deliver(Message* message) {
    // Remembered before any handler runs, so that the lookup afterwards can tell whether this
    // message still exists.
    const ObjectHandle handle = message->get_handle();
    uint32_t id = message->id_ & ~message_clock_bits;
    // The clock field is rewritten for each delivery, so a message posted to several clocks shows
    // its handlers the clock that is running now.
    id |= (event_server.get_clock_being_run() << message_clock_shift) & message_clock_bits;
    bool kept = false;
    if (message->recipient_ == 0) {
        message->id_ = id | message_broadcast_bit;
        message->locked_ = 1;
        // A broadcast counts as kept when at least one target took it.
        kept = listener_server.is_registered() && listener_server.dispatch(message) != 0;
    } else {
        message->id_ = id & ~message_broadcast_bit;
        // Only the last delivery may be changed by its handler, so earlier
        // recipients cannot alter what later ones read.
        message->locked_ = message->pending_ > 1 ? 1 : 0;
        if (message->delivery_mode_ != 0) {
            kept = network_message_deliverer != nullptr && network_message_deliverer(message);
        } else if (ServerObject* const recipient = resolve_handle(message->recipient_)) {
            kept = recipient->handle_message(message);
        }
    }
    // A handler may have destroyed the message.
    if (message_server.get_typed_object(handle) != message) {
        return;
    }
    // An earlier delivery's keep holds: its handler may still read the
    // message in this frame.
    if (kept) {
        message->kept_ = 1;
    }
    // A message delivered without having been queued has a count of 0, which must not wrap around.
    // One posted to two clocks goes from 2 to 1 to 0 and is destroyed after the second delivery,
    // unless either delivery kept it.
    if (message->pending_ > 0) {
        --message->pending_;
    }
    if (message->pending_ == 0 && message->kept_ == 0) {
        destroy_object(message);
    }
}

void set_network_message_deliverer(NetworkMessageDeliverer deliverer) {
    network_message_deliverer = deliverer;
}

void queue_message_on_clock(uint32_t delay, uint32_t clock_selector, Message* message) {
    Event* const event = event_server.schedule_event(message->get_handle(), clock_selector, delay);
    ServerObject::attach_to_owner(event, message);
    // Counts the deliveries still to come; deliver takes one off for each event that fires.
    ++message->pending_;
}

Message* post_message_to_clocks(uint32_t id, uint32_t clock_mask, ObjectHandle sender, ObjectHandle recipient,
                                uint32_t delay) {
    // A mask without clocks still makes the message: scripts may keep it
    // and builtin 189 or its owner's end disposes of it.
    if (!message_server.is_registered() || !event_server.is_registered()) {
        return nullptr;
    }
    auto* const message = static_cast<Message*>(message_server.create_object_internal(id));
    message->set_sender(sender);
    message->set_recipient(recipient);
    for (uint32_t clock = 0; clock < clock_count; ++clock) {
        // Mask 0x60 names clocks 0 and 1, so the single message gets two events and a pending
        // count of 2.
        if ((clock_mask & get_clock_mask_bit(clock)) != 0) {
            queue_message_on_clock(delay, event_server.make_clock_selector(clock), message);
        }
    }
    return message;
}

Message* post_message(uint32_t id, ObjectHandle sender, ObjectHandle recipient, uint32_t delay) {
    // The id itself names the clock, with 31 standing for the one being run. A number that names
    // no clock gives an empty mask: the message is made but not queued.
    return post_message_to_clocks(id, get_clock_number_mask(get_id_clock_number(id)), sender, recipient, delay);
}

Message* post_message_to_enabled_clocks(uint32_t clock_selector, uint32_t id) {
    uint32_t mask = clock_selector;
    if ((clock_selector & 0x1F) == clock_being_run_number) {
        // Number 31 in the low bits replaces the whole mask with the bit of the running clock,
        // whatever other bits the selector had.
        mask = get_clock_number_mask(clock_being_run_number);
    }
    // With clocks 0 to 2 enabled (0xE0) and clock 1 running (0x40), the next step clears
    // everything below 0x40 and leaves 0xC0, which is clocks 1 and 2.
    mask &= event_server.get_enabled_mask() & clock_mask_bits;
    // Clocks already run in this frame would deliver only in the next one.
    mask &= ~(get_clock_mask_bit(event_server.get_clock_being_run()) - 1);
    // The engine's own news of each frame and step is posted to every
    // enabled clock; a stopped clock (a menu's pause) would hoard a frame's
    // worth every frame until the event pool runs out.
    mask &= ~event_server.get_stopped_clock_mask();
    // Stops before a message is made, since one without events would not be delivered and so not
    // be destroyed by a delivery.
    if (mask == 0) {
        return nullptr;
    }
    return post_message_to_clocks(id, mask, 0, 0, 0);
}

void repost_message(Message* message, uint32_t delay) {
    // Delivery wrote the running clock into the id, so a message reposted from its handler goes
    // back to the clock that delivered it. The count then rises from 1 to 2 and the end of that
    // delivery lowers it to 1, which keeps the message alive for the next one.
    const uint32_t clock = event_server.resolve_clock(get_id_clock_number(message->get_id()));
    if (clock < clock_count) {
        queue_message_on_clock(delay, event_server.make_clock_selector(clock), message);
    }
}

}  // namespace zolt::core
