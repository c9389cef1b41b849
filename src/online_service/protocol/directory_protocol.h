#pragma once
// The directory service's wire messages (see ../PROTOCOL.md), shared by the
// service and the game's client library. One Message record carries every
// field any message may have; directory_messages.h names, per message type,
// which fields travel, in which order and form, so the reader and the writer
// cannot disagree. Decoding checks every length and range and never trusts a
// count.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "online_service/protocol/directory_messages.h"

namespace zolt::online_protocol {

constexpr uint16_t protocol_version = 3;
// The oldest version still served: it lacks only request_account_settings.
constexpr uint16_t oldest_protocol_version = 2;

// A frame is a 32-bit little-endian body length and the body; the body
// starts with the 16-bit message type. Clients send small requests; the
// service's lists may be larger.
constexpr uint32_t max_request_frame = 8 * 1024;
constexpr uint32_t max_service_frame = 512 * 1024;

constexpr size_t max_token_size = 256;
constexpr size_t max_name_size = 63;
constexpr size_t max_key_size = 32;
constexpr size_t max_value_size = 128;
constexpr size_t max_pairs = 16;
constexpr uint32_t max_member_limit = 250;
constexpr size_t max_listed = 50;
constexpr size_t max_server_text = 31;
constexpr size_t max_score_details = 64;
constexpr size_t max_board_entries = 100;
constexpr size_t max_stat_values = 255;
constexpr size_t max_file_data = 4096;
// Users on one friends list (add_friend refuses more).
constexpr size_t max_friends = 100;

// The messages of directory_messages.h, by type number.
enum class MessageType : uint16_t {
#define ZOLT_MESSAGE_TYPE(message, number, ...) message = number,
    ZOLT_DIRECTORY_MESSAGES(ZOLT_MESSAGE_TYPE)
#undef ZOLT_MESSAGE_TYPE
};

// Results of requests (reply, welcome, lobby_entered) and of checks.
enum Result : uint8_t {
    result_ok = 1,
    result_not_found = 2,
    result_not_allowed = 3,
    result_full = 4,
    result_invalid = 5,
    result_limit_reached = 6,
    result_unavailable = 7,
    result_refused_token = 8,
    result_bad_version = 9,
};

enum LobbyKind : uint8_t {
    lobby_public = 1,
    lobby_friends_only = 2,
};

// Why a lobby_changed event came.
enum LobbyChange : uint8_t {
    change_data = 1,
    change_member_joined = 2,
    change_member_left = 3,
    change_owner = 4,
    change_game_server = 5,
};

enum GameServerState : uint8_t {
    server_connected = 1,
    server_disconnected = 2,
};

enum AuthResult : uint8_t {
    auth_approved = 1,
    auth_denied = 2,
};

// Why a ticket was denied.
enum DenyReason : uint8_t {
    deny_none = 0,
    deny_invalid_ticket = 1,
    deny_other_user = 2,
    deny_other_server = 3,
    deny_expired = 4,
};

// Why log_on refused a name (logged_on.reason with result_invalid).
enum NameRefusal : uint8_t {
    name_accepted = 0,
    name_empty = 1,
    name_too_long = 2,
    name_not_utf8 = 3,
    // A character drawn as nothing: the name would pass for another.
    name_invisible = 4,
};

// Where a friend is, as friend_list tells it. Only a friend who added the
// asker back shows more than friend_not_added_back.
enum FriendState : uint8_t {
    friend_offline = 1,
    friend_online = 2,
    friend_in_lobby = 3,
    // In a lobby that has a game server, or hosting a logged-on one.
    friend_in_game = 4,
    friend_not_added_back = 5,
};

// Why invite_friend sent nothing (invite_answer.reason).
enum InviteRefusal : uint8_t {
    invite_sent = 0,
    invite_unknown_user = 1,
    invite_not_a_friend = 2,
    invite_not_added_back = 3,
    invite_self = 4,
    // The sender is not in that lobby, or does not hold that game server.
    invite_nothing_to_join = 5,
    invite_friend_offline = 6,
    invite_too_many = 7,
    invite_store_unavailable = 8,
};

const char* describe_invite_refusal(uint8_t refusal);

// Why add_friend_named added nobody (add_friend_answer.reason).
enum FriendRefusal : uint8_t {
    friend_added = 0,
    friend_name_unknown = 1,
    friend_is_self = 2,
    friend_list_full = 3,
    // Several users have the name: only a handle tells which is meant.
    friend_name_ambiguous = 4,
    friend_store_unavailable = 5,
};

const char* describe_friend_refusal(uint8_t refusal);

// account_settings.kind: the account's content settings, as an operator of
// the service set them.
enum AccountSetting : uint8_t {
    account_low_violence = 1,
};

// The account key a new account is given: random bytes that only the
// player's folder keeps; the service keeps their digest.
constexpr size_t account_key_size = 32;

// Whether a wanted name may be a user's name, and if not why.
NameRefusal check_user_name(const std::string& name);
const char* describe_name_refusal(uint8_t refusal);

struct LobbyPair {
    std::string key;
    std::string value;
    bool operator==(const LobbyPair&) const = default;
};

struct LobbySnapshot {
    uint64_t id = 0;
    uint64_t owner = 0;
    uint8_t kind = lobby_public;
    uint32_t member_limit = 0;
    std::vector<uint64_t> members;
    std::vector<LobbyPair> data;
    uint32_t server_address = 0;
    uint16_t server_port = 0;
    uint64_t server_id = 0;
    bool operator==(const LobbySnapshot&) const = default;
};

struct ServerEntry {
    uint64_t id = 0;
    uint32_t address = 0;  // IPv4, first octet in the top byte
    uint16_t game_port = 0;
    uint16_t query_port = 0;
    std::string name;
    std::string map;
    std::string tags;
    uint32_t players = 0;
    uint32_t max_players = 0;
    uint32_t app_id = 0;
    uint32_t version = 0;
    bool operator==(const ServerEntry&) const = default;
};

// Leaderboards sort scores ascending or descending and show them as numbers,
// seconds or milliseconds.
enum LeaderboardSort : uint8_t {
    sort_find_only = 0,  // find_leaderboard: only an existing board
    sort_ascending = 1,
    sort_descending = 2,
};

enum LeaderboardDisplay : uint8_t {
    display_numeric = 1,
    display_seconds = 2,
    display_milliseconds = 3,
};

enum UploadMethod : uint8_t {
    upload_keep_best = 1,
    upload_force_update = 2,
};

enum RangeKind : uint8_t {
    range_global = 0,
    range_around_user = 1,
    range_friends = 2,
};

enum StatKind : uint8_t {
    stat_integer = 1,
    stat_achievement = 2,
};

struct BoardEntry {
    uint64_t user = 0;
    std::string name;  // the user's persona name
    int32_t rank = 0;
    int32_t score = 0;
    std::vector<int32_t> details;
    bool operator==(const BoardEntry&) const = default;
};

struct StatValue {
    std::string name;
    uint8_t kind = stat_integer;
    int32_t value = 0;
    bool operator==(const StatValue&) const = default;
};

struct FriendEntry {
    uint64_t user = 0;
    std::string name;
    uint8_t state = friend_offline;
    bool operator==(const FriendEntry&) const = default;
};

struct Message {
    MessageType type = MessageType::renew;
    uint32_t request = 0;
    uint8_t result = 0;
    uint8_t reason = 0;
    uint8_t kind = 0;
    uint64_t user = 0;
    uint64_t lobby = 0;
    uint64_t server = 0;
    uint32_t number = 0;
    uint32_t address = 0;
    uint16_t port = 0;
    uint16_t query_port = 0;
    std::string token;
    std::string name;
    std::vector<LobbyPair> pairs;
    ServerEntry item;
    LobbySnapshot snapshot;
    std::vector<LobbySnapshot> lobbies;
    std::vector<ServerEntry> servers;
    uint64_t board = 0;
    int32_t score = 0;
    int32_t first = 0;
    int32_t last = 0;
    std::vector<int32_t> details;
    std::vector<BoardEntry> entries;
    std::vector<StatValue> values;
    std::string data;
    std::vector<FriendEntry> friends;
    bool operator==(const Message&) const = default;
};

// An answer of that type to a request, carrying the request's number.
Message answer_to(const Message& request, MessageType type);

// Whether the type is one a client sends (else one the service sends).
bool is_request_type(uint16_t type);
bool is_known_type(uint16_t type);
const char* message_type_name(MessageType type);

// Appends the whole frame (length, type, fields). False, with nothing
// appended, when a field breaks its limit.
bool encode_message(const Message& message, std::vector<uint8_t>* frame);

// Reads one frame body (type and fields, without the length). False with a
// reason naming the message and the field when anything is out of range,
// unknown, or left over.
bool decode_message(const uint8_t* body, size_t size, Message* message, std::string* why);

// Whether text is UTF-8 without NUL bytes, as every text field must be.
bool is_clean_text(const std::string& text);

}  // namespace zolt::online_protocol
