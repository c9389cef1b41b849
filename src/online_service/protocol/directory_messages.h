/*
 * Holds the protocol as X-macro lists, which produce nothing until a user expands them with an X
 * of its own. The message list says which fields a type carries; the field list gives each name
 * one form, so a field looks the same in every message carrying it. Records have separate lists,
 * where a name may take another form: data is bytes in a message but a list of records in a lobby
 * snapshot. directory_fields.h turns the lists into the Field enum and the visiting functions.
 * Limits such as max_name_size are looked up where a list is expanded, so they must be declared
 * there.
 */
#pragma once
// The one description of the directory protocol: every message with its
// type number and its fields in wire order, and every field of a message or
// of a record inside one with its wire form and limits. The reader, the
// writer, the fuzz seeds and the field table of ../PROTOCOL.md all come from
// these lists, so none of them can disagree with another.
//
// Wire forms (integers little-endian):
//   u8 u16 u32 u64  unsigned integers; s32 two's complement in a u32
//   text            u8 length, then UTF-8 without NUL bytes
//   bytes           u16 length, then binary
//   list            u8 count, then each item in its own form
//   record          its fields in order
// Plain data; any thread.
#include <cstdint>

namespace zolt::online_protocol {

// Tells a visitor how to move a value, not which C++ type holds it: record does not say which
// record, and that comes from the member handed to the visitor along with the form. Byte order
// matters for the integers: 0x01020304 travels as 04 03 02 01, and an s32 of -1 as four bytes of
// FF.
enum class Wire : uint8_t { u8, u16, u32, u64, s32, text, bytes, list, record };

// Integers lie in least..most (most 0: anything the wire holds); text and
// bytes are least to most bytes long; a list holds at most `most` items of
// the form `item`.
struct Form {
    // Decides how the other three members are read; a default Form is a u8 without limits.
    Wire wire = Wire::u8;
    // The smallest value of an integer, or the fewest bytes of a text. The helpers for bytes and
    // lists set it to 0, so both may be empty.
    uint32_t least = 0;
    // Zero lifts the upper limit for integers only; for text, bytes and lists it would allow
    // nothing but an empty one. The length prefix caps it as well: more than 255 for a text or a
    // list, or more than 65535 for bytes, could not be written on the wire.
    uint32_t most = 0;
    // Has a meaning only when wire is list. Elsewhere it keeps its default and must not be read as
    // a statement about the field.
    Wire item = Wire::u8;
};

namespace form {
// Both limits stay 0, so every value from 0 to 255 fits the form. The result, reason and kind of a
// message use it, which leaves the meaning of a value to the code that handles the message.
constexpr Form u8() { return {Wire::u8}; }
// Two bytes, low byte first: port 8080 is 0x1F90 and travels as 90 1F.
constexpr Form u16() { return {Wire::u16}; }
// Four bytes, low byte first. For an address this reverses the usual order: its first octet is in
// the top byte of the integer and so is the last of the four on the wire.
constexpr Form u32() { return {Wire::u32}; }
// Eight bytes, used for ids. The limits of a Form are 32 bits wide and could not express a bound
// across this whole range.
constexpr Form u64() { return {Wire::u64}; }
// The limits of a Form are unsigned, so a negative bound cannot be given and signed fields go
// without a range. Where one has a rule, as rank has with "from 1", it stands in the note and not
// in the form.
constexpr Form s32() { return {Wire::s32}; }
// Both ends are included. The upper end must be at least 1, since 0 would read as no limit; a
// lower end of 0 is fine, as for member_limit.
constexpr Form u8_in(uint32_t least, uint32_t most) { return {Wire::u8, least, most}; }
// Limits count UTF-8 bytes, not characters: a four-letter word with one accented letter of two
// bytes counts as 5, and takes 6 on the wire with its length. A least of 1, as for a pair's key
// and a stat's name, rules out the empty text.
constexpr Form text(uint32_t least, uint32_t most) { return {Wire::text, least, most}; }
// May be empty, which is just a length of 0. The length is little-endian too: 300 bytes are
// preceded by 2C 01 and take 302 in all.
constexpr Form bytes(uint32_t most) { return {Wire::bytes, 0, most}; }
// The limit counts items, not bytes. Three s32 items take 13 bytes, one for the count and twelve
// for the values, and an empty list is a single zero byte. The form names only the kind of item,
// so plain integers in a list have no range of their own, while the fields of a record item keep
// the limits of that record's list.
constexpr Form list(Wire item, uint32_t most) { return {Wire::list, 0, most, item}; }
// A record has no length or marker on the wire, so a reader finds its end only by reading its
// fields in order. Adding, removing or moving a field therefore shifts whatever follows it, and
// both sides must agree on the change.
constexpr Form record() { return {Wire::record}; }
}  // namespace form

// X(name, type number, fields...). Types below 64 are the clients'
// requests, the others the service's messages.
// clang-format off
#define ZOLT_DIRECTORY_MESSAGES(X)                                                                         \
    X(hello, 1, number, token, name)                                                                       \
    X(renew, 2)                                                                                            \
    X(create_lobby, 3, request, kind, number)                                                              \
    X(set_lobby_data, 4, request, lobby, pairs)                                                            \
    X(request_lobby_data, 5, request, lobby)                                                               \
    X(request_lobby_list, 6, request, pairs, number)                                                       \
    X(join_lobby, 7, request, lobby)                                                                       \
    X(leave_lobby, 8, request, lobby)                                                                      \
    X(set_lobby_owner, 9, request, lobby, user)                                                            \
    X(set_lobby_game_server, 10, request, lobby, address, port, server)                                    \
    X(logon_game_server, 11, request, address, port, query_port, kind)                                     \
    X(logoff_game_server, 12, request, server)                                                             \
    X(set_server_details, 13, request, item)                                                               \
    X(request_server_list, 14, request, number)                                                            \
    X(request_ticket, 15, request, server, address, port)                                                  \
    X(authenticate_user, 16, request, server, user, token)                                                 \
    X(invite, 17, request, user, lobby, address, port)                                                     \
    /* Logs on with the account key that outlives sessions (or makes the */                                \
    /* account and its key), under a name the service checks. */                                           \
    X(log_on, 18, number, token, data)                                                                     \
    /* Leaderboards, stats, remote storage and friends, numbered apart */                                  \
    /* from the lobby messages so both can grow. */                                                        \
    X(find_leaderboard, 40, request, name, kind, reason)                                                   \
    X(upload_score, 41, request, board, user, kind, score, details)                                        \
    X(download_entries, 42, request, board, kind, first, last)                                             \
    X(define_stats, 43, request, values)                                                                   \
    X(request_user_stats, 44, request, user)                                                               \
    X(store_user_stats, 45, request, user, values)                                                         \
    X(write_file, 46, request, name, data)                                                                 \
    X(read_file, 47, request, name)                                                                        \
    X(add_friend, 48, request, user)                                                                       \
    X(request_friends, 49, request)                                                                        \
    X(invite_friend, 50, request, user, lobby, server)                                                     \
    X(welcome, 64, result, user, token, number)                                                            \
    X(reply, 65, request, result, lobby, server, token)                                                    \
    X(lobby_list, 66, request, lobbies)                                                                    \
    X(server_list, 67, request, servers)                                                                   \
    X(lobby_entered, 68, lobby, result)                                                                    \
    X(lobby_changed, 69, reason, user, snapshot)                                                           \
    X(lobby_closed, 70, lobby)                                                                             \
    X(game_server_state, 71, server, result)                                                               \
    X(auth_result, 72, server, user, result, reason)                                                       \
    X(invitation, 73, user, lobby, address, port)                                                          \
    X(logged_on, 74, result, reason, user, token, number, data)                                            \
    X(leaderboard, 96, request, result, board, name, kind, reason, number)                                 \
    X(score_uploaded, 97, request, result, board, score, kind, number)                                     \
    X(leaderboard_entries, 98, request, result, board, number, entries)                                    \
    X(user_stats, 99, request, result, user, values)                                                       \
    X(file_data, 100, request, result, name, data)                                                         \
    X(friend_list, 101, request, result, friends)                                                          \
    X(invite_answer, 102, request, result, reason, user)                                                   \
    /* A friend added by the name players see, answered by add_friend_answer. */                          \
    X(add_friend_named, 51, request, name)                                                                 \
    X(add_friend_answer, 103, request, result, reason, user, name)                                         \
    /* The sender's own account settings (protocol version 3), answered by */                              \
    /* account_settings: kind 1 when the account wants low violence. */                                    \
    X(request_account_settings, 52, request)                                                               \
    X(account_settings, 104, request, result, kind)

// X(field, form, note): the fields of Message, in the record's order. The
// note goes to the protocol's field table.
#define ZOLT_DIRECTORY_FIELDS(X)                                                                           \
    X(request, form::u32(), "chosen by the client, echoed in the answer")                                  \
    X(result, form::u8(), "")                                                                              \
    X(reason, form::u8(), "")                                                                              \
    X(kind, form::u8(), "")                                                                                \
    X(user, form::u64(), "an id")                                                                          \
    X(lobby, form::u64(), "an id")                                                                         \
    X(server, form::u64(), "an id")                                                                        \
    X(number, form::u32(), "")                                                                             \
    X(address, form::u32(), "IPv4, the first octet in the top byte")                                       \
    X(port, form::u16(), "")                                                                               \
    X(query_port, form::u16(), "")                                                                         \
    X(token, form::bytes(max_token_size), "")                                                              \
    X(name, form::text(0, max_name_size), "")                                                              \
    X(pairs, form::list(Wire::record, max_pairs), "")                                                      \
    X(item, form::record(), "")                                                                            \
    X(snapshot, form::record(), "")                                                                        \
    X(lobbies, form::list(Wire::record, max_listed), "")                                                   \
    X(servers, form::list(Wire::record, max_listed), "")                                                   \
    X(board, form::u64(), "a leaderboard id, a counter of the store from 1")                                \
    X(score, form::s32(), "")                                                                              \
    X(first, form::s32(), "")                                                                              \
    X(last, form::s32(), "")                                                                               \
    X(details, form::list(Wire::s32, max_score_details), "")                                               \
    X(entries, form::list(Wire::record, max_board_entries), "")                                            \
    X(values, form::list(Wire::record, max_stat_values), "")                                               \
    X(data, form::bytes(max_file_data), "")                                                                \
    X(friends, form::list(Wire::record, max_friends), "")

// The records inside messages, X(field, form, note) each.
#define ZOLT_LOBBY_PAIR_FIELDS(X)                                                                          \
    X(key, form::text(1, max_key_size), "")                                                                \
    X(value, form::text(0, max_value_size), "")

// With its three texts empty an entry takes 35 bytes: 16 for the id, address and ports, 3 for the
// text lengths and 16 for the last four integers. Text bytes come on top, so the size of a server
// list depends on names, maps and tags as well as on the number of entries. The forms look at one
// field at a time, and check_record adds no rule between the fields of this record.
#define ZOLT_SERVER_ENTRY_FIELDS(X)                                                                        \
    X(id, form::u64(), "")                                                                                 \
    X(address, form::u32(), "")                                                                            \
    X(game_port, form::u16(), "")                                                                          \
    X(query_port, form::u16(), "")                                                                         \
    X(name, form::text(0, max_name_size), "")                                                              \
    X(map, form::text(0, max_server_text), "")                                                             \
    X(tags, form::text(0, max_server_text), "")                                                            \
    X(players, form::u32(), "")                                                                            \
    X(max_players, form::u32(), "")                                                                        \
    X(app_id, form::u32(), "")                                                                             \
    X(version, form::u32(), "")

// A form cannot refer to another field, so the tie between members and member_limit is kept by
// check_record in directory_fields.h once both are known: a limit of 4 with five members is
// refused, and a limit of 0 allows no members at all. With both lists empty a snapshot takes 34
// bytes, and each member adds 8. The range of kind runs between two named constants, so a kind
// outside them needs the range changed, and the note with it.
#define ZOLT_LOBBY_SNAPSHOT_FIELDS(X)                                                                      \
    X(id, form::u64(), "")                                                                                 \
    X(owner, form::u64(), "")                                                                              \
    X(kind, form::u8_in(lobby_public, lobby_friends_only), "1 public, 2 friends-only")                     \
    X(member_limit, form::u8_in(0, max_member_limit), "")                                                  \
    X(members, form::list(Wire::u64, max_member_limit), "no more than member_limit")                       \
    X(data, form::list(Wire::record, max_pairs), "")                                                       \
    X(server_address, form::u32(), "")                                                                     \
    X(server_port, form::u16(), "")                                                                        \
    X(server_id, form::u64(), "")

// Takes 18 bytes with an empty name and no details; a five-byte name and two details make it 31.
// The name travels in each entry beside the user's id, so a reader can show a row without asking
// for the name separately.
#define ZOLT_BOARD_ENTRY_FIELDS(X)                                                                         \
    X(user, form::u64(), "")                                                                               \
    X(name, form::text(0, max_name_size), "the user's")                                                    \
    X(rank, form::s32(), "from 1")                                                                         \
    X(score, form::s32(), "")                                                                              \
    X(details, form::list(Wire::s32, max_score_details), "")

// The name cannot be empty, so an entry takes at least 7 bytes: 2 for the name, 1 for the kind and
// 4 for the value. Both kinds carry their value as the same s32, and a reader needs kind to know
// which it has. By the note the valid kinds are 1 and 2, so 0 and 3 fall outside the range.
#define ZOLT_STAT_VALUE_FIELDS(X)                                                                          \
    X(name, form::text(1, max_name_size), "")                                                              \
    X(kind, form::u8_in(stat_integer, stat_achievement), "1 integer stat, 2 achievement")                  \
    X(value, form::s32(), "")

// Takes 10 bytes plus the name. The range accepts whatever lies from friend_offline to
// friend_not_added_back, 1 to 5 by the note, so 0 and 6 are refused. A state added after the last
// needs the upper end moved, or entries carrying it would not fit the form. The note is plain text
// that nothing compares with the constants, so it has to be changed by hand along with them.
#define ZOLT_FRIEND_ENTRY_FIELDS(X)                                                                        \
    X(user, form::u64(), "")                                                                               \
    X(name, form::text(0, max_name_size), "the user's")                                                    \
    X(state, form::u8_in(friend_offline, friend_not_added_back),                                           \
      "1 offline, 2 online, 3 in a lobby, 4 in a game: a lobby with a game server, or hosting a "          \
      "logged-on one, 5 has not added the asker")
// clang-format on

}  // namespace zolt::online_protocol
