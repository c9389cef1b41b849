#pragma once
// The object-server framework. Every server is a global singleton that owns a
// fixed pool of objects and hands them out by handle. Registered servers sit
// in a table indexed by server type and on one ring in registration order,
// which saving, loading and restarting walk. Objects are free, live, or dead
// (destroyed but still used by the renderer) and sit on exactly one of the
// server's three lists; a pool slot that was never handed out holds no
// object yet and is free without being on a list. Main thread only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zolt/core/object_server/object_handle.h"
#include "zolt/core/object_server/server_object.h"

namespace zolt::core {

struct ServerStatistics {
    uint32_t live_count;
    uint32_t high_water_count;
    uint32_t capacity;
    uint32_t object_size;
};

// A circular doubly linked list through the objects' own links.
class ObjectList {
public:
    ServerObject* get_head() const { return head_; }
    ServerObject* get_tail() const { return head_ != nullptr ? head_->previous_ : nullptr; }
    bool is_empty() const { return head_ == nullptr; }
    void append(ServerObject* object);
    void remove(ServerObject* object);
    // Moves every object of the other list, in order, to this one's tail
    // without touching them.
    void append_all(ObjectList& other);
    ServerObject* take_head();
    static ServerObject* get_next(const ServerObject* object) { return object->next_; }

private:
    ServerObject* head_ = nullptr;
};

// In a saved free order: this word and a slot index after it stand for
// that slot and every later one to the pool's end, by index, each with its
// handle from before its first use: the slots a world never used, most of
// every pool. No handle names server type 63, so no free order of the
// former form, which spelled out every slot, holds this word.
constexpr uint32_t saved_unused_run_mark = 0xFFFFFFFFu;

class ServerBase {
public:
    explicit ServerBase(uint32_t type);
    ServerBase(const ServerBase&) = delete;
    ServerBase& operator=(const ServerBase&) = delete;
    virtual ~ServerBase();

    virtual const char* get_name() const = 0;
    virtual uint32_t get_capacity() const = 0;
    virtual void register_server();
    virtual void unregister_server();
    virtual void start();
    virtual void stop();
    virtual void save(storage::SaveStream& stream);
    // False when the stream does not describe a valid state of this server.
    virtual bool load(storage::LoadStream& stream);
    virtual void notify_loaded();
    virtual void notify_links_restored();
    virtual void notify_resources_moved();
    // The object in the slot named by the handle's index, unchecked.
    virtual ServerObject* get_object_address(ObjectHandle handle) = 0;
    // The object only when its stored handle equals the handle.
    virtual ServerObject* get_object_internal(ObjectHandle handle) = 0;
    // The object the handle finally names (aliases and proxies follow).
    virtual ServerObject* get_object_resolved(ObjectHandle handle) = 0;
    virtual bool try_make_room(bool on_rendering_thread) { return false; }
    // Frees dead objects the renderer no longer uses; true when none is left.
    virtual bool release_dead_objects(bool on_rendering_thread);
    virtual bool has_dead_objects() const { return !dead_list_.is_empty(); }
    virtual void free_all_dead_objects();
    virtual ServerObject* create_object_internal(uint32_t argument);
    virtual void destroy_object_internal(ServerObject* object);
    virtual void destroy_all_objects();
    virtual void object_created(ServerObject* object) {}
    virtual void object_loaded(ServerObject* object) {}
    virtual void object_destroyed(ServerObject* object) {}
    virtual bool is_object_in_use(ServerObject* object, bool on_rendering_thread) { return false; }
    virtual void object_released(ServerObject* object) {}
    virtual void update() {}
    virtual bool get_statistics(ServerStatistics& out) const { return false; }
    virtual uint32_t get_memory_size() const { return sizeof(ServerBase); }
    // Who holds a full pool, for the message of the failed allocation; empty
    // when the server has nothing to say.
    virtual std::string describe_full_pool() const { return {}; }

    uint32_t get_type() const { return type_; }
    uint32_t get_live_count() const { return live_count_; }
    uint32_t get_high_water_count() const { return high_water_count_; }
    bool is_registered() const;
    ServerBase* get_next_server() const { return next_; }
    ServerBase* get_previous_server() const { return previous_; }
    const ObjectList& get_live_list() const { return live_list_; }
    const ObjectList& get_dead_list() const { return dead_list_; }
    // The slots below this count hold objects; the others were never used.
    uint32_t get_built_slot_count() const { return built_slot_count_; }
    bool has_free_slot() const {
        return !early_free_list_.is_empty() || built_slot_count_ < pool_slot_count_ || !free_list_.is_empty();
    }
    // The free slots' stored handles in the order they are handed out: those
    // a loaded world put ahead of its never used slots, the never used ones
    // by index, then the freed ones, longest freed first.
    template <typename Visit>
    void for_each_free_handle(Visit visit) const;

    // The fast lookup of plain pools: the first object, the distance between
    // objects and how many were built (the slots ever handed out); no array
    // when lookups need the server's code.
    const uint8_t* get_object_array() const { return object_array_; }
    uint32_t get_object_stride() const { return object_stride_; }
    uint32_t get_object_array_count() const { return built_slot_count_; }

protected:
    // A pool of count slots from first on: a slot's object is built when the
    // slot is first handed out, so the pages of unused slots stay untouched.
    void set_object_array(ServerObject* first, uint32_t stride, uint32_t count) {
        object_array_ = reinterpret_cast<const uint8_t*>(first);
        object_stride_ = stride;
        pool_slot_count_ = count;
    }
    // Constructs the object of a never used slot.
    virtual ServerObject* build_slot(uint32_t slot) { return nullptr; }
    ServerObject* take_free_object();
    uint32_t live_count_ = 0;
    uint32_t high_water_count_ = 0;

private:
    // The next never used slot, built with its first stored handle.
    ServerObject* build_next_slot();
    // Where a saved free order's leading run of slots its world never used
    // starts: a run up to the last slot, by index, with first handles, whose
    // built slots are free here; the pool size when there is none.
    uint32_t find_unused_run(const std::vector<uint32_t>& saved_free);
    // True when every built slot from first on is free.
    bool are_built_slots_free_from(uint32_t first);
    // The saved free order up to its 0: its words, but a never used run
    // written as a mark, which gives its first slot instead (the pool size
    // when there is none), and named_before_run how many words come ahead
    // of it. False for a list no world of this pool can have.
    bool read_free_order(storage::LoadStream& stream, std::vector<uint32_t>& saved_free, uint32_t& marked_run_from,
                         uint32_t& named_before_run);
    // Builds the never used slots below end; the whole free order, unchanged,
    // is then the free list.
    void build_slots_below(uint32_t end);
    // A pool's object of a built slot, reached without a call.
    ServerObject* get_slot_object(uint32_t slot) const {
        return reinterpret_cast<ServerObject*>(const_cast<uint8_t*>(object_array_) + size_t{slot} * object_stride_);
    }

    ServerBase* next_ = this;
    ServerBase* previous_ = this;
    ObjectList live_list_;
    ObjectList dead_list_;
    ObjectList free_list_;
    // Free slots handed out before the never used ones: after a load only.
    ObjectList early_free_list_;
    uint32_t type_;
    const uint8_t* object_array_ = nullptr;
    uint32_t object_stride_ = 0;
    uint32_t pool_slot_count_ = 0;
    uint32_t built_slot_count_ = 0;
};

template <typename Visit>
void ServerBase::for_each_free_handle(Visit visit) const {
    auto visit_list = [&](const ObjectList& list) {
        for (ServerObject* object = list.get_head(); object != nullptr;) {
            visit(object->get_handle());
            object = ObjectList::get_next(object) != list.get_head() ? ObjectList::get_next(object) : nullptr;
        }
    };
    visit_list(early_free_list_);
    for (uint32_t slot = built_slot_count_; slot < pool_slot_count_; ++slot) {
        visit(make_free_slot_handle(type_, slot));
    }
    visit_list(free_list_);
}

namespace detail {
// Beside the server table: the object array of each registered plain pool,
// so a lookup reaches the object without going through the server.
struct ObjectArrayLookup {
    const uint8_t* array;
    uint32_t stride;
    uint32_t count;
};
extern ServerBase* server_table[server_table_size];
extern ObjectArrayLookup object_array_table[server_table_size];

// The object a handle names in a plain pool's array: a multiply and one
// comparison, and no call, so hot loops may use it for one pool; nullptr
// for a slot never built or holding another handle.
inline ServerObject* find_pooled_object(const ObjectArrayLookup& lookup, ObjectHandle handle) {
    const uint32_t index = get_handle_index(handle);
    if (index >= lookup.count) {
        return nullptr;
    }
    const auto* object = reinterpret_cast<const ServerObject*>(lookup.array + size_t{index} * lookup.stride);
    return object->get_handle() == handle ? const_cast<ServerObject*>(object) : nullptr;
}
}  // namespace detail

// A table index, a multiply and one comparison for plain pools.
inline ServerObject* get_object(ObjectHandle handle) {
    const uint32_t type = get_handle_server_type(handle);
    const detail::ObjectArrayLookup& lookup = detail::object_array_table[type];
    if (lookup.array != nullptr) {
        return detail::find_pooled_object(lookup, handle);
    }
    ServerBase* const server = detail::server_table[type];
    return server != nullptr ? server->get_object_internal(handle) : nullptr;
}

// Visits the server's live objects in live order; the visit may destroy the
// object it is given.
template <typename Visit>
void for_each_live_object(const ServerBase* server, Visit visit) {
    const ObjectList& live = server->get_live_list();
    for (ServerObject* object = live.get_head(); object != nullptr;) {
        ServerObject* const next =
            ObjectList::get_next(object) != live.get_head() ? ObjectList::get_next(object) : nullptr;
        visit(object);
        object = next;
    }
}

ServerBase* get_server(uint32_t type);
ServerObject* resolve_handle(ObjectHandle handle);
void destroy_object(ServerObject* object);
ServerBase* get_first_server();
ServerBase* get_last_server();
void release_all_dead_objects();
bool any_server_has_dead_objects();
void notify_all_resources_moved();
void restart_servers();
void save_all_servers(storage::SaveStream& stream);
// False, with every server restarted empty, when the stream is not a valid
// saved world; a valid one restores every handle, link and free-slot order.
// The servers' records come in ring order, or in the saved order of types
// when one is given (a save of an older format, server_order.h).
bool load_all_servers(storage::LoadStream& stream, std::span<const uint32_t> saved_order = {});
// True while the servers restart for a load that is about to fill them: a
// server may then leave out what the saved world brings anyway.
bool is_restarting_for_load();

// Frees the dead objects the renderer let go, through the program's service
// when there is one: one pass (the renderer's free_dead_objects), or passes
// until none is left (free_all_dead_objects). Without the service the
// servers release their dead objects themselves.
void release_dead_render_objects(bool until_none_left);
// The servers' own release, once or until nothing is left (bounded).
void release_dead_objects_without_renderer(bool until_none_left);
// True while the current thread runs a rendering command body.
bool is_in_rendering_command();
void set_in_rendering_command(bool in_command);

}  // namespace zolt::core
