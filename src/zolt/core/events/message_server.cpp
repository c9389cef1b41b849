/*
 * Keeps the pool of messages and ties it to the event server: registering installs a callback that
 * looks up a fired event's message by its handle and hands it to Message::deliver. Two sweeps,
 * differing only in their test, share one loop that destroys live messages while walking the list.
 * Another walk counts the live messages by id and by recipient and turns the large shares into
 * text.
 */
#include "zolt/core/events/message_server.h"

#include <cstdio>
#include <map>

#include "zolt/core/events/event_server.h"

namespace zolt::core {

MessageServer message_server;

namespace {

void deliver_fired_message(ObjectHandle handle) {
    // A handle that no longer resolves to a message is dropped, so an event that outlives its
    // message delivers nothing.
    if (Message* const message = message_server.get_typed_object(handle)) {
        Message::deliver(message);
    }
}

template <typename Test>
void destroy_live_messages_if(MessageServer& server, Test test) {
    const ObjectList& live = server.get_live_list();
    ServerObject* object = live.get_head();
    while (object != nullptr) {
        // The list is a ring, so a next object equal to the head marks the end. It is read before
        // the current object can be destroyed.
        ServerObject* const next =
            ObjectList::get_next(object) != live.get_head() ? ObjectList::get_next(object) : nullptr;
        auto* const message = static_cast<Message*>(object);
        if (!test(*message)) {
            object = next;
            continue;
        }
        const ObjectHandle next_handle = next != nullptr ? next->get_handle() : 0;
        destroy_object(message);
        // A message may own other messages; when the next one went too,
        // start over (the ones already passed still fail the test).
        object = next == nullptr || next->get_handle() == next_handle ? next : live.get_head();
    }
}

// A few of the counts that hold a tenth or more of the live messages, each
// as a line the format makes of the count and the key.
void append_large_shares(std::string& text, const std::map<uint32_t, uint32_t>& counts, uint32_t live_count,
                         const char* format) {
    constexpr uint32_t shown_limit = 4;
    uint32_t shown = 0;
    char line[96];
    for (const auto& [key, count] : counts) {
        // Map order makes these the lowest keys, not the largest counts. With 10000 live messages
        // a key needs 1000 to be shown.
        if (count * 10 >= live_count && shown++ < shown_limit) {
            std::snprintf(line, sizeof(line), format, count, key);
            text += text.empty() ? "" : "; ";
            text += line;
        }
    }
}

}  // namespace

void MessageServer::register_server() {
    PooledServer::register_server();
    set_event_message_deliverer(deliver_fired_message);
}

void MessageServer::unregister_server() {
    // A different deliverer installed since then stays in place.
    if (get_event_message_deliverer() == deliver_fired_message) {
        set_event_message_deliverer(nullptr);
    }
    PooledServer::unregister_server();
}

// A kept message with deliveries still pending stays until a later sweep finds the count at 0.
void MessageServer::free_delivered_messages() {
    destroy_live_messages_if(*this,
                             [](const Message& message) { return message.get_pending() == 0 && message.is_kept(); });
}

void MessageServer::destroy_unaddressed_messages() {
    // Pending deliveries do not spare a message here, and plain broadcasts, whose recipient is 0,
    // go too.
    destroy_live_messages_if(*this, [](const Message& message) {
        return message.get_kind() == 0 &&
               (message.get_recipient() == 0 || resolve_handle(message.get_recipient()) == nullptr);
    });
}

std::string MessageServer::describe_full_pool() const {
    std::map<uint32_t, uint32_t> per_id;
    std::map<uint32_t, uint32_t> per_recipient;
    const ObjectList& live = get_live_list();
    for (ServerObject* object = live.get_head(); object != nullptr;) {
        const auto* const message = static_cast<const Message*>(object);
        ++per_id[message->get_id()];
        ++per_recipient[message->get_recipient()];
        object = ObjectList::get_next(object) != live.get_head() ? ObjectList::get_next(object) : nullptr;
    }
    std::string text;
    append_large_shares(text, per_id, get_live_count(), "%u with id 0x%X");
    // Recipient 0 is a broadcast's.
    append_large_shares(text, per_recipient, get_live_count(), "%u for recipient 0x%X");
    return text;
}

}  // namespace zolt::core
