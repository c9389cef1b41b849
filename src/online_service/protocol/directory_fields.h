#pragma once
// Walks the fields of directory_messages.h: visit_fields calls a visitor
// once per field of a record, in wire order, and visit_field once for a
// named field of a Message. The visitor takes (name, form, note, member)
// and answers whether to go on; the codec, the fuzz seeds and the protocol's
// table are such visitors.
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <type_traits>

#include "online_service/protocol/directory_protocol.h"

namespace zolt::online_protocol {

enum class Field : uint8_t {
#define ZOLT_FIELD_NAME(field, form, note) field,
    ZOLT_DIRECTORY_FIELDS(ZOLT_FIELD_NAME)
#undef ZOLT_FIELD_NAME
};

struct MessageLayout {
    MessageType type;
    const char* name;
    std::initializer_list<Field> fields;
};

// Every message, in the order of the list; null for an unknown type.
std::span<const MessageLayout> message_layouts();
const MessageLayout* find_layout(uint16_t type);

template <class Record, class Type>
concept RecordOf = std::same_as<std::remove_const_t<Record>, Type>;

#define ZOLT_VISIT_FIELD(field, form, note) &&visit(#field, form, note, record.field)
#define ZOLT_DIRECTORY_RECORD(Type, FIELDS)            \
    template <RecordOf<Type> Record, class Visit>      \
    bool visit_fields(Record& record, Visit&& visit) { \
        return true FIELDS(ZOLT_VISIT_FIELD);          \
    }
ZOLT_DIRECTORY_RECORD(LobbyPair, ZOLT_LOBBY_PAIR_FIELDS)
ZOLT_DIRECTORY_RECORD(ServerEntry, ZOLT_SERVER_ENTRY_FIELDS)
ZOLT_DIRECTORY_RECORD(LobbySnapshot, ZOLT_LOBBY_SNAPSHOT_FIELDS)
ZOLT_DIRECTORY_RECORD(BoardEntry, ZOLT_BOARD_ENTRY_FIELDS)
ZOLT_DIRECTORY_RECORD(StatValue, ZOLT_STAT_VALUE_FIELDS)
ZOLT_DIRECTORY_RECORD(FriendEntry, ZOLT_FRIEND_ENTRY_FIELDS)
ZOLT_DIRECTORY_RECORD(Message, ZOLT_DIRECTORY_FIELDS)
#undef ZOLT_DIRECTORY_RECORD
#undef ZOLT_VISIT_FIELD

template <RecordOf<Message> Record, class Visit>
bool visit_field(Field field, Record& message, Visit&& visit) {
    switch (field) {
#define ZOLT_VISIT_CASE(field, form, note) \
    case Field::field:                     \
        return visit(#field, form, note, message.field);
        ZOLT_DIRECTORY_FIELDS(ZOLT_VISIT_CASE)
#undef ZOLT_VISIT_CASE
    }
    return false;
}

// What a record asks beyond each field's own form, or null when it holds.
inline const char* check_record(const LobbySnapshot& lobby) {
    return lobby.members.size() > lobby.member_limit ? "members: more than member_limit" : nullptr;
}

template <class Record>
const char* check_record(const Record&) {
    return nullptr;
}

}  // namespace zolt::online_protocol
