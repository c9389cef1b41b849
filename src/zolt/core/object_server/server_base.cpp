#include "zolt/core/object_server/server_base.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "libs/utility/fatal_error.h"
#include "libs/utility/ring_list.h"
#include "zolt/core/object_server/stream_words.h"
#include "zolt/core/program_services.h"

namespace zolt::core {
namespace detail {
ServerBase* server_table[server_table_size];
ObjectArrayLookup object_array_table[server_table_size];
}  // namespace detail

namespace {
using detail::server_table;

enum ListKind : uint8_t { on_free_list = 0, on_live_list = 1, on_dead_list = 2 };

ServerBase* ring_head = nullptr;

bool in_rendering_command = false;
bool restarting_for_load = false;

// The next word of a 0-terminated list: true with a word, false at the
// terminator, or at a stream that ends early (then broken is set).
bool read_list_word(storage::LoadStream& stream, uint32_t& value, bool& broken) {
    if (!read_u32(stream, value)) {
        broken = true;
        return false;
    }
    return value != 0;
}

// Passes over every server before the rendering-thread recovery gives up on
// dead objects that stay in use.
constexpr uint32_t dead_object_release_pass_limit = 64;
template <typename Visit>
void for_each_server(Visit visit) {
    for (ServerBase* server = ring_head; server != nullptr;) {
        ServerBase* const next = server->get_next_server() != ring_head ? server->get_next_server() : nullptr;
        visit(server);
        server = next;
    }
}

}  // namespace

void ObjectList::append(ServerObject* object) {
    RingList<ServerObject, &ServerObject::next_, &ServerObject::previous_>::append(head_, object);
}

void ObjectList::remove(ServerObject* object) {
    RingList<ServerObject, &ServerObject::next_, &ServerObject::previous_>::remove(head_, object);
    object->next_ = object->previous_ = object;
}

void ObjectList::append_all(ObjectList& other) {
    ServerObject* const first = other.head_;
    if (first == nullptr) {
        return;
    }
    other.head_ = nullptr;
    if (head_ == nullptr) {
        head_ = first;
        return;
    }
    ServerObject* const tail = head_->previous_;
    ServerObject* const last = first->previous_;
    tail->next_ = first;
    first->previous_ = tail;
    last->next_ = head_;
    head_->previous_ = last;
}

ServerObject* ObjectList::take_head() {
    ServerObject* const head = head_;
    if (head != nullptr) {
        remove(head);
    }
    return head;
}

ServerBase::ServerBase(uint32_t type) : type_(type) {}

ServerBase::~ServerBase() {
    if (is_registered()) {
        server_table[type_] = nullptr;
        detail::object_array_table[type_] = {};
        RingList<ServerBase, &ServerBase::next_, &ServerBase::previous_>::remove(ring_head, this);
    }
}

bool ServerBase::is_registered() const {
    return server_table[type_] == this;
}

void ServerBase::register_server() {
    server_table[type_] = this;
    detail::object_array_table[type_] = {object_array_, object_stride_, built_slot_count_};
    RingList<ServerBase, &ServerBase::next_, &ServerBase::previous_>::append(ring_head, this);
}

void ServerBase::unregister_server() {
    destroy_all_objects();
    if (server_table[type_] == this) {
        server_table[type_] = nullptr;
        detail::object_array_table[type_] = {};
    }
    RingList<ServerBase, &ServerBase::next_, &ServerBase::previous_>::remove(ring_head, this);
    next_ = previous_ = this;
}

void ServerBase::start() {
    register_server();
}

void ServerBase::stop() {
    unregister_server();
}

ServerObject* ServerBase::build_next_slot() {
    const uint32_t slot = built_slot_count_;
    ServerObject* const object = build_slot(slot);
    object->handle_ = make_free_slot_handle(type_, slot);
    object->list_kind_ = on_free_list;
    built_slot_count_ = slot + 1;
    // Lookups reach only built slots, so a handle never handed out finds
    // nothing without its slot being read.
    if (is_registered()) {
        detail::object_array_table[type_].count = built_slot_count_;
    }
    return object;
}

ServerObject* ServerBase::take_free_object() {
    if (!early_free_list_.is_empty()) {
        return early_free_list_.take_head();
    }
    // Never used slots come next, ahead of the freed ones.
    if (built_slot_count_ < pool_slot_count_) {
        return build_next_slot();
    }
    if (!free_list_.is_empty()) {
        return free_list_.take_head();
    }
    // Inside a rendering command the renderer's own commands cannot be issued,
    // so the recovery releases what the servers can release directly.
    const bool on_rendering_thread = is_in_rendering_command();
    for (uint32_t step = 0;; ++step) {
        if (try_make_room(on_rendering_thread)) {
            step = 0;
        }
        if (!free_list_.is_empty()) {
            return free_list_.take_head();
        }
        switch (step) {
        case 0:
            release_dead_objects(on_rendering_thread);
            break;
        case 1:
            if (on_rendering_thread) {
                release_all_dead_objects();
            } else {
                release_dead_render_objects(false);
            }
            break;
        case 2:
            if (on_rendering_thread) {
                // Bounded: an object the renderer never lets go must not hang the game.
                for (uint32_t pass = 0; pass < dead_object_release_pass_limit && any_server_has_dead_objects();
                     ++pass) {
                    release_all_dead_objects();
                }
            } else {
                release_dead_render_objects(true);
            }
            break;
        default:
            return nullptr;
        }
    }
}

ServerObject* ServerBase::create_object_internal(uint32_t argument) {
    ServerObject* const object = take_free_object();
    if (object == nullptr) {
        // A full pool is a backlog somebody made: say where it lies.
        const std::string holders = describe_full_pool();
        ZOLT_PANIC("can't allocate more objects in %s%s%s", get_name(), holders.empty() ? "" : ": ", holders.c_str());
    }
    live_list_.append(object);
    object->list_kind_ = on_live_list;
    object->handle_ += handle_creation_step;
    object->context_handle_ = object->handle_;
    object_created(object);
    object->initialize(argument);
    ++live_count_;
    if (live_count_ > high_water_count_) {
        high_water_count_ = live_count_;
    }
    return object;
}

void ServerBase::destroy_object_internal(ServerObject* object) {
    // A self-owned object is not in its own child ring; unlinking it from
    // there would orphan its children.
    if (object->owner_ != nullptr && object->owner_ != object) {
        object->detach_from_owner();
    }
    object->owner_ = nullptr;
    while (object->first_child_ != nullptr) {
        ServerObject* const child = object->get_last_child();
        destroy_object(child);
    }
    object->finalize();
    object_destroyed(object);
    object->handle_ += 1;
    --live_count_;
    live_list_.remove(object);
    if (is_object_in_use(object, false)) {
        object->list_kind_ = on_dead_list;
        dead_list_.append(object);
    } else {
        object_released(object);
        object->list_kind_ = on_free_list;
        free_list_.append(object);
    }
}

void ServerBase::destroy_all_objects() {
    while (ServerObject* const last = live_list_.get_tail()) {
        destroy_object_internal(last);
    }
    free_all_dead_objects();
}

bool ServerBase::release_dead_objects(bool on_rendering_thread) {
    while (ServerObject* const head = dead_list_.get_head()) {
        if (is_object_in_use(head, on_rendering_thread)) {
            break;
        }
        dead_list_.remove(head);
        object_released(head);
        head->list_kind_ = on_free_list;
        free_list_.append(head);
    }
    return dead_list_.is_empty();
}

void ServerBase::free_all_dead_objects() {
    if (release_dead_objects(false)) {
        return;
    }
    release_dead_render_objects(false);
    if (release_dead_objects(false)) {
        return;
    }
    release_dead_render_objects(true);
    if (!release_dead_objects(false)) {
        ZOLT_PANIC("Destruction of dead objects failed");
    }
}

void ServerBase::notify_loaded() {
    for_each_live_object(this, [](ServerObject* object) { object->loaded(); });
}

void ServerBase::notify_links_restored() {
    for_each_live_object(this, [](ServerObject* object) { object->links_restored(); });
}

void ServerBase::notify_resources_moved() {
    for_each_live_object(this, [](ServerObject* object) { object->resources_moved(); });
}

namespace {
// Free-order words gathered and written a block at a time: a pool's free
// order may be thousands of words.
class FreeWordWriter {
public:
    explicit FreeWordWriter(storage::SaveStream& stream) : stream_(stream) {}
    FreeWordWriter(const FreeWordWriter&) = delete;
    FreeWordWriter& operator=(const FreeWordWriter&) = delete;
    void add(uint32_t word) {
        if (count_ == block_words) {
            flush();
        }
        words_[count_++] = word;
    }
    void flush() {
        write_bytes(stream_, words_, count_ * sizeof(uint32_t));
        count_ = 0;
    }

private:
    static constexpr uint32_t block_words = 256;
    storage::SaveStream& stream_;
    uint32_t words_[block_words];
    uint32_t count_ = 0;
};
}  // namespace

void ServerBase::save(storage::SaveStream& stream) {
    write_u32(stream, type_);
    // The free order ends its never used part with the slots by index up to
    // the pool's end, first handles: after a load, those built here close
    // the early list. That run is written as its first slot.
    uint32_t run_from = built_slot_count_;
    const ServerObject* run_head = nullptr;
    for (const ServerObject* object = early_free_list_.get_tail();
         object != nullptr && run_from > 0 && object->handle_ == make_free_slot_handle(type_, run_from - 1);) {
        --run_from;
        run_head = object;
        object = object != early_free_list_.get_head() ? object->previous_ : nullptr;
    }
    {
        FreeWordWriter words(stream);
        for (const ServerObject* object = early_free_list_.get_head(); object != run_head;) {
            words.add(object->handle_);
            object = object->next_ != early_free_list_.get_head() ? object->next_ : run_head;
        }
        if (run_from < pool_slot_count_) {
            words.add(saved_unused_run_mark);
            words.add(run_from);
        }
        for (const ServerObject* object = free_list_.get_head(); object != nullptr;) {
            words.add(object->handle_);
            object = object->next_ != free_list_.get_head() ? object->next_ : nullptr;
        }
        words.add(0);
        words.flush();
    }
    for_each_live_object(this, [&](ServerObject* object) { object->save(stream); });
    write_u32(stream, 0);
}

uint32_t ServerBase::find_unused_run(const std::vector<uint32_t>& saved_free) {
    if (saved_free.empty() || get_handle_server_type(saved_free[0] - 1) != type_) {
        return pool_slot_count_;
    }
    const uint32_t first = get_handle_index(saved_free[0] - 1);
    if (first >= pool_slot_count_ || saved_free.size() < pool_slot_count_ - first) {
        return pool_slot_count_;
    }
    for (uint32_t slot = first; slot < pool_slot_count_; ++slot) {
        if (saved_free[slot - first] != make_free_slot_handle(type_, slot)) {
            return pool_slot_count_;
        }
    }
    return are_built_slots_free_from(first) ? first : pool_slot_count_;
}

bool ServerBase::are_built_slots_free_from(uint32_t first) {
    for (uint32_t slot = first; slot < built_slot_count_; ++slot) {
        const ServerObject* const object = get_object_address(make_free_slot_handle(type_, slot) - 1);
        if (object->list_kind_ != on_free_list) {
            return false;
        }
    }
    return true;
}

void ServerBase::build_slots_below(uint32_t end) {
    ObjectList freed;
    freed.append_all(free_list_);
    free_list_.append_all(early_free_list_);
    while (built_slot_count_ < end) {
        free_list_.append(build_next_slot());
    }
    free_list_.append_all(freed);
}

bool ServerBase::read_free_order(storage::LoadStream& stream, std::vector<uint32_t>& saved_free,
                                 uint32_t& marked_run_from, uint32_t& named_before_run) {
    const uint32_t capacity = get_capacity();
    marked_run_from = pool_slot_count_;
    named_before_run = 0;
    bool has_marked_run = false;
    bool broken = false;
    uint32_t value = 0;
    for (;;) {
        // The plain words ahead, a long run once a world has freed many
        // objects, are taken in place; the word that ends them is read below.
        // They are copied at once: word by word, the list grew a dozen times.
        const uint8_t* const words = stream.get_position();
        const uint32_t buffered = stream.get_remaining_size() / 4;
        uint32_t plain = 0;
        for (; plain < buffered; ++plain) {
            std::memcpy(&value, words + size_t{plain} * 4, 4);
            if (value == 0 || value == saved_unused_run_mark) {
                break;
            }
        }
        const size_t listed_before = saved_free.size();
        if (listed_before + (pool_slot_count_ - marked_run_from) + plain > capacity) {
            return false;
        }
        if (plain != 0) {
            saved_free.resize(listed_before + plain);
            std::memcpy(saved_free.data() + listed_before, words, size_t{plain} * 4);
        }
        stream.skip(plain * 4);
        if (!read_list_word(stream, value, broken)) {
            break;
        }
        const size_t listed = saved_free.size() + (pool_slot_count_ - marked_run_from);
        if (value != saved_unused_run_mark) {
            if (listed == capacity) {
                return false;
            }
            saved_free.push_back(value);
            continue;
        }
        uint32_t first = 0;
        if (has_marked_run || !read_u32(stream, first) || first >= pool_slot_count_ ||
            listed + (pool_slot_count_ - first) > capacity) {
            return false;
        }
        has_marked_run = true;
        // Words ahead of the run stay ahead of it, as a save writes the
        // early free slots of a world loaded before.
        marked_run_from = first;
        named_before_run = static_cast<uint32_t>(saved_free.size());
    }
    return !broken;
}

bool ServerBase::load(storage::LoadStream& stream) {
    uint32_t loaded_type = 0;
    if (!read_u32(stream, loaded_type) || loaded_type != type_) {
        report_message(MessageKind::Warning, nullptr, nullptr, 0,
                       "load failed: server type %u doesn't match loaded type %u", type_, loaded_type);
        return false;
    }
    const uint32_t capacity = get_capacity();
    std::vector<uint32_t> saved_free;
    uint32_t marked_run_from = pool_slot_count_;
    uint32_t named_before_run = 0;
    if (!read_free_order(stream, saved_free, marked_run_from, named_before_run)) {
        return false;
    }
    // Slots the saved world never used lead its free order, by index and
    // with their first handles, as a mark or (in saves of the former form)
    // word by word: those never used here need no object, and those built
    // here go ahead of them, in the same order. Every other slot the world
    // may name is built now. Every built slot is free when a load starts:
    // one that is not is a slot the world cannot have.
    uint32_t unused_from = marked_run_from;
    size_t first_named = 0;
    if (marked_run_from < pool_slot_count_) {
        if (!are_built_slots_free_from(marked_run_from)) {
            return false;
        }
    } else {
        unused_from = find_unused_run(saved_free);
        first_named = pool_slot_count_ - unused_from;
    }
    build_slots_below(unused_from);
    for (uint32_t slot = unused_from; slot < built_slot_count_; ++slot) {
        ServerObject* const object = get_object_address(make_free_slot_handle(type_, slot) - 1);
        free_list_.remove(object);
        object->handle_ = make_free_slot_handle(type_, slot);
        early_free_list_.append(object);
    }
    // A saved world names every slot at most once, in its own server's range,
    // and only slots that are free when loading starts.
    std::vector<uint8_t> seen(capacity, 0);
    if (unused_from < pool_slot_count_) {
        std::memset(seen.data() + unused_from, 1, pool_slot_count_ - unused_from);
    }
    auto take_slot = [&](uint32_t index_field, uint32_t handle_type) -> ServerObject* {
        if (handle_type != type_ || index_field >= capacity || seen[index_field] != 0) {
            return nullptr;
        }
        ServerObject* const object = get_object_address(make_free_slot_handle(type_, index_field) - 1);
        if (object->list_kind_ != on_free_list) {
            return nullptr;
        }
        seen[index_field] = 1;
        return object;
    };
    // A load starts with every built slot free, so those below the never used
    // run are all on the free list: a pool's named slots are then checked by
    // index, and each object is reached once, fetched a few entries ahead. A
    // long game fills its pools, and a save names each of its free slots.
    const bool by_index = object_array_ != nullptr && live_count_ == 0 && dead_list_.is_empty();
    constexpr size_t fetch_ahead = 16;
    for (size_t index = first_named; index < saved_free.size(); ++index) {
        const uint32_t value = saved_free[index];
        ServerObject* object = nullptr;
        if (by_index) {
            const uint32_t slot = get_handle_index(value - 1);
            if (get_handle_server_type(value - 1) != type_ || slot >= unused_from || seen[slot] != 0) {
                return false;
            }
            seen[slot] = 1;
            object = get_slot_object(slot);
            if (index + fetch_ahead < saved_free.size()) {
                const uint32_t ahead = get_handle_index(saved_free[index + fetch_ahead] - 1);
                if (ahead < unused_from) {
                    __builtin_prefetch(get_slot_object(ahead), 1);
                }
            }
        } else {
            object = take_slot(get_handle_index(value - 1), get_handle_server_type(value - 1));
        }
        if (object == nullptr) {
            return false;
        }
        free_list_.remove(object);
        object->handle_ = value;
        free_list_.append(object);
    }
    bool broken = false;
    uint32_t handle = 0;
    while (read_list_word(stream, handle, broken)) {
        ServerObject* const object = take_slot(get_handle_index(handle), get_handle_server_type(handle));
        if (object == nullptr) {
            return false;
        }
        free_list_.remove(object);
        live_list_.append(object);
        object->list_kind_ = on_live_list;
        ++live_count_;
        object->handle_ = handle;
        object_loaded(object);
        if (!object->load(stream)) {
            return false;
        }
    }
    if (broken) {
        return false;
    }
    // Free slots the world did not name keep their place ahead of the ones it
    // did, the never used run included.
    if (unused_from < pool_slot_count_) {
        ObjectList run;
        run.append_all(early_free_list_);
        while (ServerObject* const object = free_list_.get_head()) {
            if (seen[get_handle_index(object->handle_ - 1)] != 0) {
                break;
            }
            free_list_.remove(object);
            early_free_list_.append(object);
        }
        // The named slots stand behind those, in the saved order.
        for (uint32_t count = 0; count < named_before_run; ++count) {
            ServerObject* const object = free_list_.get_head();
            free_list_.remove(object);
            early_free_list_.append(object);
        }
        early_free_list_.append_all(run);
    }
    if (live_count_ > high_water_count_) {
        high_water_count_ = live_count_;
    }
    return true;
}

ServerBase* get_server(uint32_t type) {
    return type < server_table_size ? server_table[type] : nullptr;
}

ServerObject* resolve_handle(ObjectHandle handle) {
    ServerBase* const server = server_table[get_handle_server_type(handle)];
    return server != nullptr ? server->get_object_resolved(handle) : nullptr;
}

void destroy_object(ServerObject* object) {
    ServerBase* const server = server_table[get_handle_server_type(object->get_handle())];
    if (server == nullptr) {
        ZOLT_PANIC("object 0x%08x has no registered server", object->get_handle());
    }
    server->destroy_object_internal(object);
}

ServerBase* get_first_server() {
    return ring_head;
}

ServerBase* get_last_server() {
    return ring_head != nullptr ? ring_head->get_previous_server() : nullptr;
}

void release_all_dead_objects() {
    if (ring_head == nullptr) {
        return;
    }
    ServerBase* server = get_last_server();
    for (;;) {
        server->release_dead_objects(true);
        if (server == ring_head) {
            break;
        }
        server = server->get_previous_server();
    }
}

bool any_server_has_dead_objects() {
    for (ServerBase* server = ring_head; server != nullptr;) {
        if (server->has_dead_objects()) {
            return true;
        }
        server = server->get_next_server() != ring_head ? server->get_next_server() : nullptr;
    }
    return false;
}

void notify_all_resources_moved() {
    for_each_server([](ServerBase* server) { server->notify_resources_moved(); });
}

void restart_servers() {
    ServerBase* const last = get_last_server();
    if (last == nullptr) {
        return;
    }
    last->stop();
    restart_servers();
    last->start();
}

void save_all_servers(storage::SaveStream& stream) {
    for_each_server([&](ServerBase* server) { server->save(stream); });
    for_each_server([&](ServerBase* server) {
        for_each_live_object(server, [&](ServerObject* object) {
            ServerObject* const first = object->get_first_child();
            if (first == nullptr) {
                return;
            }
            write_u32(stream, object->get_handle());
            ServerObject* child = first;
            do {
                write_u32(stream, child->get_handle());
                child = child->get_next_sibling();
            } while (child != first);
            write_u32(stream, 0);
        });
    });
    write_u32(stream, 0);
}

namespace {
bool load_server(ServerBase* server, storage::LoadStream& stream) {
    if (!server->load(stream)) {
        return false;
    }
    server->notify_loaded();
    return true;
}

bool load_servers_and_links(storage::LoadStream& stream, std::span<const uint32_t> saved_order) {
    bool loaded = true;
    if (saved_order.empty()) {
        for_each_server([&](ServerBase* server) { loaded = loaded && load_server(server, stream); });
    } else {
        // Every registered server is in the saved order, in the table at its
        // type; the types not registered wrote nothing.
        for (const uint32_t type : saved_order) {
            ServerBase* const server = get_server(type);
            loaded = loaded && (server == nullptr || load_server(server, stream));
        }
    }
    if (!loaded) {
        return false;
    }
    bool broken = false;
    uint32_t owner_handle = 0;
    while (read_list_word(stream, owner_handle, broken)) {
        ServerObject* const owner = get_object(owner_handle);
        uint32_t child_handle = 0;
        while (read_list_word(stream, child_handle, broken)) {
            ServerObject* const child = get_object(child_handle);
            if (child == nullptr) {
                continue;
            }
            if (owner == nullptr) {
                destroy_object(child);
                continue;
            }
            // Links that would make an owner cycle or move a system object
            // cannot come from a saved world.
            if (child->owns_itself() || ServerObject::is_in_owner_chain(owner, child)) {
                return false;
            }
            ServerObject::attach_to_owner(child, owner);
        }
    }
    if (broken) {
        return false;
    }
    for_each_server([](ServerBase* server) { server->notify_links_restored(); });
    return true;
}
}  // namespace

bool load_all_servers(storage::LoadStream& stream, std::span<const uint32_t> saved_order) {
    restarting_for_load = true;
    restart_servers();
    restarting_for_load = false;
    if (load_servers_and_links(stream, saved_order)) {
        return true;
    }
    restart_servers();
    return false;
}

void release_dead_render_objects(bool until_none_left) {
    if (const auto release = get_program_services().release_dead_render_objects) {
        release(until_none_left);
        return;
    }
    release_dead_objects_without_renderer(until_none_left);
}

void release_dead_objects_without_renderer(bool until_none_left) {
    if (!until_none_left) {
        release_all_dead_objects();
        return;
    }
    for (uint32_t pass = 0; pass < dead_object_release_pass_limit && any_server_has_dead_objects(); ++pass) {
        release_all_dead_objects();
    }
}

bool is_restarting_for_load() {
    return restarting_for_load;
}

bool is_in_rendering_command() {
    return in_rendering_command;
}

void set_in_rendering_command(bool in_command) {
    in_rendering_command = in_command;
}

}  // namespace zolt::core
