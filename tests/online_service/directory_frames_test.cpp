// Frames of every directory message as the service and the game exchange
// them, recorded byte for byte: a change to the reader or writer that moves
// a single byte breaks peers already in the field. Hex is written in pairs;
// `xx*N` repeats a byte and `[...]*N` a group, so that frames at their
// limits stay readable.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "online_service/protocol/directory_protocol.h"

namespace zolt::online_protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads the count after a `*` and leaves the position on the first character that is not a digit.
// Without any digit the count is 0, and the item before the `*` is dropped. Every digit that
// follows belongs to the count, so a space must part it from the next pair: `6b*31 6180` is 31
// bytes of 6b and then 61 80, while `6b*316180` asks for 316180 bytes.
size_t read_count(const std::string& hex, size_t* at) {
    size_t count = 0;
    // The cast matters where char is signed: a character of 0x80 or above would be negative, which
    // isdigit does not accept. The bound is tested first, so the string is not read past its end.
    while (*at < hex.size() && std::isdigit(static_cast<unsigned char>(hex[*at]))) {
        count = count * 10 + static_cast<size_t>(hex[(*at)++] - '0');
    }
    return count;
}

// Returns the new position instead of moving the caller's, and expand stores it back. At the end
// of the string it returns hex.size(), which the caller's bound test catches. Only spaces are
// skipped; a tab or a line break makes expand fail.
size_t skip_space(const std::string& hex, size_t at) {
    while (at < hex.size() && hex[at] == ' ') {
        ++at;
    }
    return at;
}

// Reads hex up to the end or a closing bracket; false on anything else.
bool expand(const std::string& hex, size_t* at, Bytes* out) {
    // Spaces are skipped before the end is tested, so trailing spaces are not taken for an item. A
    // `]` is left unread: the call that opened the group steps over it, and at the top level it
    // stops the reading short of the end.
    while ((*at = skip_space(hex, *at)) < hex.size() && hex[*at] != ']') {
        // An item is gathered apart from the output because its repeat count comes only after it.
        // For a group it holds the whole expanded content, for a pair one byte.
        Bytes item;
        if (hex[*at] == '[') {
            ++*at;
            // The inner call returns true at the end of the string as well as at a `]`, so the
            // second test is what finds a group that was never closed.
            if (!expand(hex, at, &item) || *at >= hex.size()) {
                return false;
            }
            ++*at;
        } else if (*at + 1 < hex.size() && std::isxdigit(static_cast<unsigned char>(hex[*at])) &&
                   std::isxdigit(static_cast<unsigned char>(hex[*at + 1]))) {
            // Both characters are known to be hex digits here, so stoi cannot throw, and two
            // digits give at most 255, which fits a byte.
            item.push_back(static_cast<uint8_t>(std::stoi(hex.substr(*at, 2), nullptr, 16)));
            *at += 2;
        } else {
            // Reached by a digit without a partner, by a letter that is not hex, and by a `*` with
            // no item directly before it.
            return false;
        }
        size_t times = 1;
        // The `*` has to touch its item. After a space the item is added once, and the `*` then
        // begins the next round and is refused.
        if (*at < hex.size() && hex[*at] == '*') {
            ++*at;
            times = read_count(hex, at);
        }
        // Repeats nest by multiplying. In the full leaderboard_entries row `[07000000]*64` gives
        // 256 bytes, which with the 81 bytes before them make an entry of 337, and the outer
        // `*100` makes 33700 bytes of that.
        for (size_t i = 0; i < times; ++i) {
            out->insert(out->end(), item.begin(), item.end());
        }
    }
    return true;
}

// Expands a whole recorded frame. Malformed hex is reported with EXPECT and the bytes read so far
// are returned, so the comparison that follows also fails and shows how far the reading got.
Bytes bytes_of(const std::string& hex) {
    Bytes out;
    size_t at = 0;
    // The position is compared only after expand has moved it, which && guarantees. Comparing it
    // is needed because expand also succeeds at a stray `]`, where text would be left over.
    EXPECT_TRUE(expand(hex, &at, &out) && at == hex.size()) << "bad recorded hex near " << at;
    return out;
}

// Writes plain lower-case pairs without spaces or repeats. Recorded hex is passed through bytes_of
// and then through here, so that both sides of a comparison have the same form and a mismatch is
// printed as readable text.
std::string hex_of(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : bytes) {
        // The high half comes first, as in the recorded text: 0xa5 gives `a5`.
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// Numbers are sent with the low byte first, so this id stands in the frames as 0100000001001001.
// The two users differ only in the lowest byte, which is the first one on the wire.
constexpr uint64_t user_a = 0x0110000100000001;
constexpr uint64_t user_b = 0x0110000100000002;
// Ids of users, lobbies and servers end differently on the wire, in 1001, 8401 and 3001. An id
// that landed in the wrong field can therefore be told from the hex alone.
constexpr uint64_t lobby_id = 0x0184000000000001;
constexpr uint64_t server_id = 0x0130000000000001;

// Fills every field of a snapshot. The name has a letter outside ASCII on purpose: lengths count
// bytes, not characters, so the ten characters of the name are sent with the length 0b, which is
// 11, because ë takes the two bytes c3 ab.
LobbySnapshot busy_lobby() {
    return {lobby_id,   user_a, lobby_public, 4, {user_a, user_b}, {{"name", "Zoë's game"}, {"count", "2"}},
            0x7F000001, 27015,  server_id};
}

// Sets only the id, the owner and the kind. The rest goes out as 17 zero bytes: the member limit,
// the member count and the pair count with one byte each, then 4 bytes of address, 2 of port and 8
// of server id. An empty list thus still sends its count.
LobbySnapshot empty_lobby() {
    LobbySnapshot lobby;
    lobby.id = lobby_id + 1;
    lobby.owner = user_b;
    lobby.kind = lobby_friends_only;
    return lobby;
}

// Brings the members, the pairs and the length of each key and value to their limits, which gives
// the longest lobby_changed row. The server fields stay at zero and end that frame as 14 zero
// bytes.
LobbySnapshot full_lobby() {
    LobbySnapshot lobby = empty_lobby();
    lobby.member_limit = max_member_limit;
    // One id repeated 250 times is enough here, and it lets the recorded frame write the members
    // as a single group.
    lobby.members.assign(max_member_limit, user_a);
    for (size_t i = 0; i < max_pairs; ++i) {
        // Each key is 31 times `k` and one letter from `a` on, so the 16 keys are distinct and
        // exactly 32 bytes long. For the eleventh pair the letter is itself `k`, which is why that
        // key is recorded as `6b*32` while the others read `6b*31` and a last byte.
        lobby.data.push_back(
            {std::string(max_key_size - 1, 'k') + static_cast<char>('a' + i), std::string(max_value_size, 'v')});
    }
    return lobby;
}

// The three texts are at their limits of 63, 31 and 31 bytes and use a different letter each, so
// two texts written in the wrong order do not look alike. The two ports differ by one for the same
// reason: 27015 is sent as 8769 and 27016 as 8869.
ServerEntry full_server() {
    return {server_id,
            0xC0A80102,
            27015,
            27016,
            std::string(max_name_size, 'n'),
            std::string(max_server_text, 'm'),
            std::string(max_server_text, 't'),
            UINT32_MAX,
            64,
            480,
            1253727461};
}

// The rows of recorded_frames fill these members by position, so their order here must match the
// rows.
struct Recorded {
    // Names the row in the trace of a failed check. Several rows share a message type, so the type
    // alone would not tell which one failed.
    const char* what;
    Message message;
    // The complete frame, including the length in front, in the notation that expand reads.
    const char* hex;
};

// Each row names only the fields its message carries; the others keep their
// defaults, which the compiler would otherwise warn of.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
std::vector<Recorded> recorded_frames() {
    // The length is given because the text has a zero byte in second place, where a plain C string
    // would end. 15 bytes take the text up to `byte`, without the final s, and the frames agree:
    // the length 0f00 is followed by 0200ff and the rest up to 65.
    const std::string ticket("\x02\x00\xff ticket bytes", 15);
    // A frame opens with a 4-byte length that does not count itself, then a 2-byte type.
    // create_lobby is 0b000000 0300 01000000 02 fa000000: 11 bytes follow, being type 3, request
    // 1, kind 2 and the limit 250. Groups need not match fields. In the full user_stats row the
    // count ff is the first byte of the group `[ff3f 73*63 01ffffff]*255`, so each value of -1
    // takes its last ff from the next repeat, and the final one from the ff after the group.
    return {
        {"hello with a session token",
         {.type = MessageType::hello,
          .number = oldest_protocol_version,
          .token = std::string("\0\x01\xff token", 9),
          .name = "Ada"},
         "1500000001000200000009000001ff20746f6b656e03416461"},
        {"hello of a new user", {.type = MessageType::hello, .number = oldest_protocol_version}, "09000000010002 00*6"},
        {"hello at its limits",
         {.type = MessageType::hello,
          .number = UINT32_MAX,
          .token = std::string(max_token_size, '\xa5'),
          .name = std::string(max_name_size - 3, 'x') + "ë" + "!"},
         "480100000100ffffffff0001 a5*256 3f 78*60 c3ab21"},
        {"renew", {.type = MessageType::renew}, "020000000200"},
        {"create_lobby",
         {.type = MessageType::create_lobby, .request = 1, .kind = lobby_friends_only, .number = max_member_limit},
         "0b00000003000100000002fa000000"},
        {"set_lobby_data",
         {.type = MessageType::set_lobby_data,
          .request = 2,
          .lobby = lobby_id,
          .pairs = {{"name", "Zoë's game"}, {"gone", ""}}},
         "26000000040002000000010000000000840102046e616d650b5a6fc3ab27732067616d6504676f6e6500"},
        {"set_lobby_data at its limits",
         {.type = MessageType::set_lobby_data, .request = 0xFFFFFFFF, .lobby = lobby_id, .pairs = full_lobby().data},
         "2f0a00000400ffffffff01000000000084011020 6b*31 6180 76*128 20 6b*31 6280 76*128 "
         "20 6b*31 6380 76*128 20 6b*31 6480 76*128 20 6b*31 6580 76*128 20 6b*31 6680 "
         "76*128 20 6b*31 6780 76*128 20 6b*31 6880 76*128 20 6b*31 6980 76*128 20 6b*31 "
         "6a80 76*128 20 6b*32 80 76*128 20 6b*31 6c80 76*128 20 6b*31 6d80 76*128 20 "
         "6b*31 6e80 76*128 20 6b*31 6f80 76*128 20 6b*31 7080 76*128"},
        {"request_lobby_data",
         {.type = MessageType::request_lobby_data, .request = 3, .lobby = lobby_id},
         "0e0000000500030000000100000000008401"},
        {"request_lobby_list",
         {.type = MessageType::request_lobby_list, .request = 4, .number = 50, .pairs = {{"version", "1253727461"}}},
         "1e000000060004000000010776657273696f6e0a3132353337323734363132000000"},
        {"request_lobby_list without filters",
         {.type = MessageType::request_lobby_list, .request = 5, .number = 1},
         "0b0000000600050000000001000000"},
        {"join_lobby",
         {.type = MessageType::join_lobby, .request = 6, .lobby = lobby_id},
         "0e0000000700060000000100000000008401"},
        {"leave_lobby",
         {.type = MessageType::leave_lobby, .request = 7, .lobby = lobby_id},
         "0e0000000800070000000100000000008401"},
        {"set_lobby_owner",
         {.type = MessageType::set_lobby_owner, .request = 8, .user = user_b, .lobby = lobby_id},
         "1600000009000800000001000000000084010200000001001001"},
        {"set_lobby_game_server",
         {.type = MessageType::set_lobby_game_server,
          .request = 9,
          .lobby = lobby_id,
          .server = server_id,
          .address = 0x7F000001,
          .port = 27015},
         "1c0000000a000900000001000000000084010100007f87690100000000003001"},
        {"logon_game_server",
         {.type = MessageType::logon_game_server,
          .request = 10,
          .kind = 3,
          .address = 0x0A000002,
          .port = 27015,
          .query_port = 65535},
         "0f0000000b000a0000000200000a8769ffff03"},
        {"logoff_game_server",
         {.type = MessageType::logoff_game_server, .request = 11, .server = server_id},
         "0e0000000c000b0000000100000000003001"},
        {"set_server_details at its limits",
         {.type = MessageType::set_server_details, .request = 12, .item = full_server()},
         "a60000000d000c00000001000000000030010201a8c0876988693f 6e*63 1f 6d*31 1f 74*31 "
         "ffffffff40000000e0010000e55cba4a"},
        {"set_server_details with empty texts",
         {.type = MessageType::set_server_details, .request = 13, .item = {.id = server_id, .players = 1}},
         "290000000d000d0000000100000000003001 00*11 01 00*15"},
        {"request_server_list",
         {.type = MessageType::request_server_list, .request = 14, .number = 480},
         "0a0000000e000e000000e0010000"},
        {"request_ticket",
         {.type = MessageType::request_ticket,
          .request = 15,
          .server = server_id,
          .address = 0x7F000001,
          .port = 27015},
         "140000000f000f00000001000000000030010100007f8769"},
        {"authenticate_user",
         {.type = MessageType::authenticate_user, .request = 16, .user = user_b, .server = server_id, .token = ticket},
         "27000000100010000000010000000000300102000000010010010f000200ff207469636b65742062 "
         "797465"},
        {"invite to a lobby",
         {.type = MessageType::invite, .request = 17, .user = user_b, .lobby = lobby_id},
         "1c00000011001100000002000000010010010100000000008401 00*6"},
        {"invite to a server",
         {.type = MessageType::invite, .request = 18, .user = user_b, .address = 0x7F000001, .port = 27015},
         "1c0000001100120000000200000001001001 00*8 0100007f8769"},
        {"log_on with a key",
         {.type = MessageType::log_on,
          .number = oldest_protocol_version,
          .token = std::string(account_key_size, '\x4b'),
          .data = "Ada"},
         "2d0000001200020000002000 4b*32 0300416461"},
        {"log_on of a new account with raw name bytes",
         {.type = MessageType::log_on, .number = oldest_protocol_version, .data = std::string("\xff\0name", 6)},
         "1000000012000200000000000600ff006e616d65"},
        {"find_leaderboard",
         {.type = MessageType::find_leaderboard,
          .request = 19,
          .reason = display_milliseconds,
          .kind = sort_ascending,
          .name = "leaderboard_sp_time_trial_0"},
         "240000002800130000001b6c6561646572626f6172645f73705f74696d655f747269616c5f300103"},
        {"upload_score",
         {.type = MessageType::upload_score,
          .request = 20,
          .kind = upload_force_update,
          .user = user_a,
          .board = 1,
          .score = -61250,
          .details = {1, -2, INT32_MIN, INT32_MAX}},
         "2c00000029001400000001 00*7 "
         "010000000100100102be10ffff0401000000feffffff00000080ffffff7f"},
        {"upload_score at its limits",
         {.type = MessageType::upload_score,
          .request = 21,
          .kind = upload_keep_best,
          .user = user_a,
          .board = UINT64_MAX,
          .score = INT32_MAX,
          .details = std::vector<int32_t>(max_score_details, -1)},
         "1c010000290015000000 ff*8 010000000100100101ffffff7f40 ff*256"},
        {"download_entries",
         {.type = MessageType::download_entries,
          .request = 22,
          .kind = range_around_user,
          .board = 1,
          .first = -4,
          .last = 5},
         "170000002a001600000001 00*7 01fcffffff05000000"},
        {"define_stats",
         {.type = MessageType::define_stats,
          .request = 23,
          .values = {{"stat_kills", stat_integer, -7}, {"achievement_breaker", stat_achievement, 0}}},
         "300000002b0017000000020a737461745f6b696c6c7301f9ffffff13616368696576656d656e745f "
         "627265616b65720200000000"},
        {"request_user_stats", {.type = MessageType::request_user_stats, .request = 24}, "0e0000002c0018 00*11"},
        {"store_user_stats",
         {.type = MessageType::store_user_stats,
          .request = 25,
          .user = user_a,
          .values = {{"achievement_breaker", stat_achievement, 1}}},
         "280000002d001900000001000000010010010113616368696576656d656e745f627265616b657202 "
         "01000000"},
        {"write_file at its limit",
         {.type = MessageType::write_file,
          .request = 26,
          .name = "profile.zpr",
          .data = std::string(max_file_data, '\x5a')},
         "141000002e001a0000000b70726f66696c652e7a70720010 5a*4096"},
        {"write_file of nothing",
         {.type = MessageType::write_file, .request = 27, .name = "empty"},
         "0e0000002e001b00000005656d7074790000"},
        {"read_file",
         {.type = MessageType::read_file, .request = 28, .name = "profile.zpr"},
         "120000002f001c0000000b70726f66696c652e7a7072"},
        {"add_friend",
         {.type = MessageType::add_friend, .request = 29, .user = user_b},
         "0e00000030001d0000000200000001001001"},
        {"request_friends", {.type = MessageType::request_friends, .request = 30}, "0600000031001e000000"},
        {"invite_friend to a lobby",
         {.type = MessageType::invite_friend, .request = 31, .user = user_b, .lobby = lobby_id},
         "1e00000032001f00000002000000010010010100000000008401 00*8"},
        {"invite_friend to a server",
         {.type = MessageType::invite_friend, .request = 32, .user = user_b, .server = server_id},
         "1e0000003200200000000200000001001001 00*8 0100000000003001"},
        {"add_friend_named",
         {.type = MessageType::add_friend_named, .request = 33, .name = "Bo"},
         "09000000330021000000 02426f"},
        {"request_account_settings",
         {.type = MessageType::request_account_settings, .request = 35},
         "06000000340023000000"},

        {"welcome",
         {.type = MessageType::welcome, .result = result_ok, .user = user_a, .number = 10000, .token = "session token"},
         "1e00000040000101000000010010010d0073657373696f6e20746f6b656e10270000"},
        {"welcome refusing a token",
         {.type = MessageType::welcome, .result = result_refused_token, .number = 1},
         "11000000400008 00*10 01000000"},
        {"reply with a ticket",
         {.type = MessageType::reply,
          .request = 15,
          .result = result_ok,
          .lobby = 0,
          .server = server_id,
          .token = ticket},
         "2800000041000f00000001 00*8 01000000000030010f000200ff207469636b65742062797465"},
        {"reply refusing",
         {.type = MessageType::reply, .request = 9, .result = result_not_allowed, .lobby = lobby_id},
         "19000000410009000000030100000000008401 00*10"},
        {"lobby_list",
         {.type = MessageType::lobby_list, .request = 4, .lobbies = {busy_lobby(), empty_lobby()}},
         "74000000420004000000020100000000008401010000000100100101040201000000010010010200 "
         "00000100100102046e616d650b5a6fc3ab27732067616d6505636f756e7401320100007f87690100 "
         "0000000030010200000000008401020000000100100102 00*17"},
        {"lobby_list empty", {.type = MessageType::lobby_list, .request = 5}, "0700000042000500000000"},
        {"lobby_list at its limits",
         {.type = MessageType::lobby_list,
          .request = 6,
          .lobbies = std::vector<LobbySnapshot>(max_listed, empty_lobby())},
         "ab06000042000600000032 [0200000000008401020000000100100102 00*17]*50"},
        {"server_list",
         {.type = MessageType::server_list,
          .request = 14,
          .servers = {full_server(), {.id = server_id + 1, .name = "Zoë", .app_id = 480}}},
         "ce00000043000e0000000201000000000030010201a8c0876988693f 6e*63 1f 6d*31 1f 74*31 "
         "ffffffff40000000e0010000e55cba4a0200000000003001 00*8 045a6fc3ab 00*10 e001 00*6"},
        {"lobby_entered",
         {.type = MessageType::lobby_entered, .result = result_full, .lobby = lobby_id},
         "0b0000004400010000000000840104"},
        {"lobby_changed",
         {.type = MessageType::lobby_changed, .reason = change_member_joined, .user = user_b, .snapshot = busy_lobby()},
         "56000000450002020000000100100101000000000084010100000001001001010402010000000100 "
         "1001020000000100100102046e616d650b5a6fc3ab27732067616d6505636f756e7401320100007f "
         "87690100000000003001"},
        {"lobby_changed of a full lobby",
         {.type = MessageType::lobby_changed, .reason = change_data, .user = user_a, .snapshot = full_lobby()},
         "1d12000045000101000000010010010200000000008401020000000100100102fafa "
         "[0100000001001001]*250 1020 6b*31 6180 76*128 20 6b*31 6280 76*128 20 6b*31 6380 "
         "76*128 20 6b*31 6480 76*128 20 6b*31 6580 76*128 20 6b*31 6680 76*128 20 6b*31 "
         "6780 76*128 20 6b*31 6880 76*128 20 6b*31 6980 76*128 20 6b*31 6a80 76*128 20 "
         "6b*32 80 76*128 20 6b*31 6c80 76*128 20 6b*31 6d80 76*128 20 6b*31 6e80 76*128 "
         "20 6b*31 6f80 76*128 20 6b*31 7080 76*128 00*14"},
        {"lobby_closed", {.type = MessageType::lobby_closed, .lobby = lobby_id}, "0a00000046000100000000008401"},
        {"game_server_state",
         {.type = MessageType::game_server_state, .result = server_disconnected, .server = server_id},
         "0b0000004700010000000000300102"},
        {"auth_result",
         {.type = MessageType::auth_result,
          .result = auth_denied,
          .reason = deny_expired,
          .user = user_b,
          .server = server_id},
         "140000004800010000000000300102000000010010010204"},
        {"invitation",
         {.type = MessageType::invitation, .user = user_a, .lobby = lobby_id, .address = 0x7F000001, .port = 27015},
         "180000004900010000000100100101000000000084010100007f8769"},
        {"logged_on with a new key",
         {.type = MessageType::logged_on,
          .result = result_ok,
          .user = user_a,
          .number = 10000,
          .token = "session token",
          .data = std::string(account_key_size, '\x4b')},
         "410000004a00010001000000010010010d0073657373696f6e20746f6b656e102700002000 4b*32"},
        {"logged_on refusing a name",
         {.type = MessageType::logged_on, .result = result_invalid, .reason = name_too_long, .number = 10000},
         "140000004a000502 00*10 102700000000"},
        {"leaderboard",
         {.type = MessageType::leaderboard,
          .request = 19,
          .result = result_ok,
          .reason = display_milliseconds,
          .kind = sort_ascending,
          .number = 2,
          .name = "leaderboard_sp_time_trial_0",
          .board = 1},
         "310000006000130000000101 00*7 "
         "1b6c6561646572626f6172645f73705f74696d655f747269616c5f30010302000000"},
        {"score_uploaded",
         {.type = MessageType::score_uploaded,
          .request = 20,
          .result = result_ok,
          .kind = 1,
          .number = 3,
          .board = 1,
          .score = -61250},
         "180000006100140000000101 00*7 be10ffff0103000000"},
        {"leaderboard_entries",
         {.type = MessageType::leaderboard_entries,
          .request = 22,
          .result = result_ok,
          .number = 2,
          .board = 1,
          .entries = {{user_a, "Ada", 1, 61250, {1, -2, 3}}, {user_b, "", 2, -70000, {}}}},
         "470000006200160000000101 00*7 "
         "02000000020100000001001001034164610100000042ef00000301000000feffffff030000000200 "
         "000001001001000200000090eefeff00"},
        {"leaderboard_entries at its limits",
         {.type = MessageType::leaderboard_entries,
          .request = 23,
          .result = result_ok,
          .number = UINT32_MAX,
          .board = 2,
          .entries =
              std::vector<BoardEntry>(max_board_entries, {user_b, std::string(max_name_size, 'e'), INT32_MAX, INT32_MIN,
                                                          std::vector<int32_t>(max_score_details, 7)})},
         "b88300006200170000000102 00*7 ffffffff64 [02000000010010013f 65*63 "
         "ffffff7f0000008040 [07000000]*64]*100"},
        {"user_stats",
         {.type = MessageType::user_stats,
          .request = 24,
          .result = result_ok,
          .user = user_a,
          .values = {{"achievement_breaker", stat_achievement, 1}, {"stat_kills", stat_integer, INT32_MIN}}},
         "390000006300180000000101000000010010010213616368696576656d656e745f627265616b6572 "
         "02010000000a737461745f6b696c6c730100000080"},
        {"user_stats at its limits",
         {.type = MessageType::user_stats,
          .request = 25,
          .result = result_ok,
          .user = user_a,
          .values = std::vector<StatValue>(max_stat_values, {std::string(max_name_size, 's'), stat_integer, -1})},
         "cb440000630019000000010100000001001001 [ff3f 73*63 01ffffff]*255 ff"},
        {"user_stats refused",
         {.type = MessageType::user_stats, .request = 26, .result = result_unavailable},
         "1000000063001a00000007 00*9"},
        {"file_data",
         {.type = MessageType::file_data, .request = 28, .result = result_ok, .name = "profile.zpr", .data = "ab"},
         "1700000064001c000000010b70726f66696c652e7a707202006162"},
        {"file_data missing",
         {.type = MessageType::file_data, .request = 29, .result = result_not_found, .name = "profile.zpr"},
         "1500000064001d000000020b70726f66696c652e7a70720000"},
        {"friend_list",
         {.type = MessageType::friend_list,
          .request = 30,
          .result = result_ok,
          .friends = {{user_b, "Bo", friend_in_lobby}, {user_b + 1, "", friend_not_added_back}}},
         "1e00000065001e0000000102020000000100100102426f0303000000010010010005"},
        {"friend_list at its limits",
         {.type = MessageType::friend_list,
          .request = 31,
          .result = result_ok,
          .friends = std::vector<FriendEntry>(max_friends, {user_b, std::string(max_name_size, 'f'), friend_in_game})},
         "8c1c000065001f0000000164 [02000000010010013f 66*63 04]*100"},
        {"invite_answer",
         {.type = MessageType::invite_answer,
          .request = 32,
          .result = result_not_allowed,
          .reason = invite_not_added_back,
          .user = user_b},
         "1000000066002000000003030200000001001001"},
        {"add_friend_answer",
         {.type = MessageType::add_friend_answer,
          .request = 33,
          .result = result_ok,
          .reason = friend_added,
          .user = user_b,
          .name = "Bo"},
         "1300000067002100000001 00 0200000001001001 02426f"},
        {"add_friend_answer refusing",
         {.type = MessageType::add_friend_answer,
          .request = 34,
          .result = result_not_found,
          .reason = friend_name_unknown,
          .name = "Nobody"},
         "1700000067002200000002 01 00*8 064e6f626f6479"},
        {"account_settings",
         {.type = MessageType::account_settings, .request = 35, .result = result_ok, .kind = account_low_violence},
         "0800000068002300000001 01"},
    };
}
#pragma GCC diagnostic pop

// Checks the writer against the recorded bytes and then the reader against the message. A round
// trip alone would not do: if writer and reader changed in the same way they would still agree
// with each other, but no longer with peers that speak the recorded form.
TEST(DirectoryFrames, EveryMessageIsWrittenAsRecordedAndReadBack) {
    for (const Recorded& recorded : recorded_frames()) {
        SCOPED_TRACE(recorded.what);
        Bytes frame;
        // Leaves the whole test when a message cannot be written, so the rows after it are not
        // checked in that run. A frame that merely differs is reported by the next check, and the
        // loop goes on.
        ASSERT_TRUE(encode_message(recorded.message, &frame));
        EXPECT_EQ(hex_of(frame), hex_of(bytes_of(recorded.hex)));
        // Made anew for each row, so nothing read from the previous frame can stand in for a field
        // that the reader leaves out.
        Message read;
        std::string why;
        // The reader is given the frame without its 4-byte length, so what it sees begins with the
        // message type. Its reason for refusing a frame is added to the failure.
        ASSERT_TRUE(decode_message(frame.data() + 4, frame.size() - 4, &read, &why)) << why;
        // Compares all that Message's equality covers, including what this type does not send. A
        // row must therefore leave such fields at their defaults: a value set there would be lost
        // on the way and reported here.
        EXPECT_EQ(read, recorded.message);
    }
}

// Keeps the table above complete. A type that the protocol knows but no row uses fails here, and
// so does a row whose type the protocol does not know, so a new message type needs a recorded
// frame before this test passes again.
TEST(DirectoryFrames, EveryMessageTypeIsRecordedInBothDirections) {
    // One flag for each of the 65536 values a 16-bit type can have, so a type from any row can be
    // used as an index without a bound check.
    std::vector<bool> seen(UINT16_MAX + 1);
    for (const Recorded& recorded : recorded_frames()) {
        seen[static_cast<uint16_t>(recorded.message.type)] = true;
    }
    // The counter is wider than the type it stands for. A 16-bit counter would wrap from 65535 to
    // 0, the condition would stay true, and the loop would not end.
    for (uint32_t type = 0; type <= UINT16_MAX; ++type) {
        // Looks at unknown values too, so it also fails if is_known_type accepts a number that has
        // no recorded message.
        EXPECT_EQ(seen[type], is_known_type(static_cast<uint16_t>(type))) << "type " << type;
    }
}

}  // namespace
}  // namespace zolt::online_protocol
