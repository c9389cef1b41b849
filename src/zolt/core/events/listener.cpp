/*
 * Keeps the pattern, sender filter and target of a subscription and ties its lifetime to the
 * listener server's lists. Initializing or loading joins a list, and finalizing leaves it. The
 * server picks the bucket from the pattern, so the pattern has to be in place before the listener
 * joins.
 */
#include "zolt/core/events/listener.h"

#include "zolt/core/events/listener_server.h"
#include "zolt/core/object_server/stream_words.h"

namespace zolt::core {

void Listener::initialize(uint32_t pattern) {
    pattern_ = pattern;
    sender_filter_ = 0;
    target_ = 0;
    listener_server.add_listener(this);
}

void Listener::finalize() {
    listener_server.remove_listener(this);
}

void Listener::save(storage::SaveStream& stream) {
    ServerObject::save(stream);
    write_u32(stream, pattern_);
    write_u32(stream, sender_filter_);
    write_u32(stream, target_);
}

bool Listener::load(storage::LoadStream& stream) {
    // Reads in the order save wrote. A failed read returns before the listener joins a list, so a
    // half-read pattern never picks a bucket.
    if (!ServerObject::load(stream) || !read_u32(stream, pattern_) || !read_u32(stream, sender_filter_) ||
        !read_u32(stream, target_)) {
        return false;
    }
    listener_server.add_listener(this);
    return true;
}

bool Listener::get_property(uint32_t id, Property& out) const {
    if (names_property(id, listener_property::pattern)) {
        out.set_u32(type_word::unsigned_integer, pattern_);
        return true;
    }
    if (names_property(id, listener_property::sender_filter)) {
        out.set_u32(type_word::unsigned_integer, sender_filter_);
        return true;
    }
    if (names_property(id, listener_property::target)) {
        out.set_u32(type_word::unsigned_integer, target_);
        return true;
    }
    return ServerObject::get_property(id, out);
}

bool Listener::set_property(uint32_t id, const Property& value) {
    // Filter and target may change while the listener is linked, because neither affects its
    // bucket.
    if (id == listener_property::sender_filter) {
        sender_filter_ = value.get_u32();
        return true;
    }
    if (id == listener_property::target) {
        target_ = value.get_u32();
        return true;
    }
    return ServerObject::set_property(id, value);
}

}  // namespace zolt::core
