/*
 * Hands out blocks of the shared text pool and closes its gaps when a request does not fit.
 * Strings own their blocks and pass the room back when freeing or shrinking, while the server
 * reaches into the live strings during compaction to trim rooms and update text pointers. Lengths
 * are in units here and converted to bytes for the pool. Two handle lookups complete it, one
 * resolving aliases and one taking the handle as it is.
 */
#include "zolt/core/script_objects/string_server.h"

#include <algorithm>
#include <functional>

namespace zolt::core {

StringServer string_server;

char16_t* StringServer::allocate_text(uint32_t length) {
    char16_t* const text = try_allocate_text(length);
    if (text == nullptr) {
        halt_due_out_of_memory(pool_);
    }
    return text;
}

char16_t* StringServer::try_allocate_text(uint32_t length) {
    const uint32_t size = length * static_cast<uint32_t>(sizeof(char16_t));
    if (void* const block = pool_.allocate(size)) {
        return static_cast<char16_t*>(block);
    }
    // Raw text pointers held across this call may be stale afterwards. The retry happens once,
    // since a second compaction would find no more gaps to close.
    compact();
    return static_cast<char16_t*>(pool_.allocate(size));
}

char16_t* StringServer::allocate_text_with_room(uint32_t length, uint32_t room, uint32_t& room_given) {
    // Spare room is only worth a plain attempt. If that fails, the fallback asks for the bare
    // length, and only then may a compaction run.
    if (room > length) {
        if (void* const block = pool_.allocate(room * static_cast<uint32_t>(sizeof(char16_t)))) {
            room_given = get_text_room(room);
            return static_cast<char16_t*>(block);
        }
    }
    room_given = get_text_room(length);
    return allocate_text(length);
}

// The length must match the room the string recorded, because the pool is given the block's size
// by the caller.
void StringServer::free_text(char16_t* text, uint32_t length) {
    pool_.free(text, length * static_cast<uint32_t>(sizeof(char16_t)));
}

void StringServer::shrink_text(char16_t* text, uint32_t length, uint32_t kept) {
    pool_.shrink(text, length * static_cast<uint32_t>(sizeof(char16_t)), kept * static_cast<uint32_t>(sizeof(char16_t)));
}

// The revision of a moved string stays the same, since its units do not change; an equal revision
// therefore does not prove that an old text pointer still holds.
void StringServer::compact() {
    uint32_t count = 0;
    const ObjectList& live = get_live_list();
    for (ServerObject* object = live.get_head(); object != nullptr;) {
        String* const string = static_cast<String*>(object);
        if (string->text_ != nullptr) {
            // Spare room goes back first, so that compaction leaves what
            // exact blocks would have left.
            const uint32_t kept = get_text_room(string->length_);
            if (string->room_ > kept) {
                shrink_text(string->text_, string->room_, kept);
                string->room_ = kept;
            }
            compaction_list_[count++] = string;
        }
        // The live list is a ring, so arriving back at the head ends the walk.
        object = ObjectList::get_next(object) != live.get_head() ? ObjectList::get_next(object) : nullptr;
    }
    // Sliding in address order means each block moves into space already cleared below it.
    // std::less gives a total order over pointers, which the plain operator does not promise for
    // unrelated ones.
    std::sort(compaction_list_, compaction_list_ + count,
              [](const String* a, const String* b) { return std::less<const char16_t*>()(a->text_, b->text_); });
    for (uint32_t index = 0; index < count; ++index) {
        String* const string = compaction_list_[index];
        const uint32_t size = string->room_ * static_cast<uint32_t>(sizeof(char16_t));
        void* const moved = pool_.slide(string->text_, size, string->text_, size, 0);
        // A null answer leaves the string's pointer as it was.
        if (moved != nullptr) {
            string->text_ = static_cast<char16_t*>(moved);
        }
    }
}

String* get_string_object(ObjectHandle handle) {
    ServerObject* const object = resolve_handle(handle);
    // The type is checked on the object that was reached, not on the handle passed in, because an
    // alias can carry a handle of a different type.
    return object != nullptr && get_handle_server_type(object->get_handle()) == server_type::string
               ? static_cast<String*>(object)
               : nullptr;
}

String* find_string(ObjectHandle handle) {
    if (get_handle_server_type(handle) != server_type::string || !string_server.is_registered()) {
        return nullptr;
    }
    return string_server.get_typed_object(handle);
}

}  // namespace zolt::core
