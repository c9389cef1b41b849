// The directory protocol's reader and writer: what one writes the other
// reads back, and nothing out of range gets through either; and the texts
// that name a service and pin its key.
#include <gtest/gtest.h>

#include "online_service/protocol/directory_protocol.h"
#include "online_service/protocol/frame_reader.h"
#include "online_service/protocol/service_identity.h"
#include "online_service/service_config.h"

namespace zolt::online_protocol {
namespace {

// Three alike lobbies under ids 1 to 3, each with two members against a limit of 8. The corruption
// test below counts byte offsets into this message and names lobbies[2] as its last, so a change
// to the number of lobbies or to their leading fields moves what those offsets hit.
Message full_lobby_list() {
    Message message;
    message.type = MessageType::lobby_list;
    message.request = 77;
    for (uint64_t id = 1; id <= 3; ++id) {
        LobbySnapshot lobby;
        lobby.id = id;
        lobby.owner = 100 + id;
        lobby.member_limit = 8;
        lobby.members = {100 + id, 200 + id};
        // The ë takes two bytes in UTF-8, so this text's length in bytes differs from its length
        // in characters.
        lobby.data = {{"name", "Zoë's game"}, {"count", "2"}};
        lobby.server_address = 0x7F000001;
        lobby.server_port = 27015;
        lobby.server_id = 0x1300000000000001;
        message.lobbies.push_back(lobby);
    }
    return message;
}

// Encodes a message and drops the four length bytes in front, since decode_message takes a body
// that starts at the type. The message must be one the writer accepts, because the copy starts
// past a prefix that only a written frame has.
std::vector<uint8_t> body_of(const Message& message) {
    std::vector<uint8_t> frame;
    EXPECT_TRUE(encode_message(message, &frame));
    return std::vector<uint8_t>(frame.begin() + 4, frame.end());
}

TEST(DirectoryProtocol, EveryFieldReadsBackAsWritten) {
    Message hello;
    hello.type = MessageType::hello;
    hello.number = protocol_version;
    // The length is given because the first byte is a NUL, which would otherwise end the string at
    // once: three raw bytes, a space and "token" make 9. The 0xff could not stand in UTF-8 text,
    // so a token has to travel as plain bytes.
    hello.token = std::string("\0\x01\xff token", 9);
    hello.name = "Ada";
    Message details;
    details.type = MessageType::set_server_details;
    details.request = 5;
    // Filled by position, so the values must keep the order in which the entry declares its
    // members.
    details.item = {0x1300000000000002, 0x7F000002, 27015, 27016, "server", "yard", "ctf", 3, 8, 480, 1253727461};
    Message changed;
    changed.type = MessageType::lobby_changed;
    changed.reason = change_owner;
    changed.user = 42;
    changed.snapshot = full_lobby_list().lobbies[0];
    Message friends;
    friends.type = MessageType::friend_list;
    friends.request = 9;
    friends.result = result_ok;
    // The second friend has an empty name, which both sides must accept.
    friends.friends = {{0x0110000100000002, "Bo", friend_in_game}, {0x0110000100000003, "", friend_not_added_back}};
    Message invite;
    invite.type = MessageType::invite_friend;
    invite.request = 10;
    invite.user = 0x0110000100000002;
    invite.lobby = 0x0184000000000001;
    Message answer;
    answer.type = MessageType::invite_answer;
    answer.request = 10;
    answer.result = result_not_allowed;
    answer.reason = invite_not_added_back;
    answer.user = invite.user;
    // Whole messages are compared, including members a type does not carry. Those must stay at
    // their defaults above, or the value would be lost on the way and the comparison would fail.
    for (const Message& message : {hello, details, changed, full_lobby_list(), friends, invite, answer}) {
        const std::vector<uint8_t> body = body_of(message);
        Message read;
        std::string why;
        ASSERT_TRUE(decode_message(body.data(), body.size(), &read, &why)) << why;
        EXPECT_EQ(read, message) << message_type_name(message.type);
    }
}

// Each step replaces the part that was wrong before, so every refusal comes from the one limit
// just broken. All calls share one output vector, which the last check uses.
TEST(DirectoryProtocol, TheWriterRefusesWhatBreaksALimit) {
    Message message;
    message.type = MessageType::set_lobby_data;
    message.pairs = {{"", "empty key"}};
    std::vector<uint8_t> frame;
    EXPECT_FALSE(encode_message(message, &frame));
    message.pairs = {{std::string(max_key_size + 1, 'k'), "v"}};
    EXPECT_FALSE(encode_message(message, &frame));
    // The byte 0xff occurs nowhere in valid UTF-8, so the value is refused for its content
    // although it is only 4 bytes long.
    message.pairs = {{"k", std::string("bad\xff", 4)}};
    EXPECT_FALSE(encode_message(message, &frame));
    message.pairs.assign(max_pairs + 1, {"k", "v"});
    EXPECT_FALSE(encode_message(message, &frame));
    Message list = full_lobby_list();
    list.lobbies[0].members.assign(9, 1);  // more than its limit of 8
    EXPECT_FALSE(encode_message(list, &frame));
    Message friends;
    friends.type = MessageType::friend_list;
    friends.friends.assign(max_friends + 1, {1, "x", friend_online});
    EXPECT_FALSE(encode_message(friends, &frame));
    // A state of 0 lies below the first valid one; the count and the name are fine here, unlike in
    // the step before.
    friends.friends = {{1, "x", 0}};
    EXPECT_FALSE(encode_message(friends, &frame));
    // What the reader refuses the writer refuses too, rather than send it.
    list = full_lobby_list();
    // The list was built afresh to undo the crowded first lobby. Breaking the last lobby instead
    // shows that the check reaches every item and not just the first.
    list.lobbies[2].kind = lobby_friends_only + 1;
    EXPECT_FALSE(encode_message(list, &frame));
    Message stats;
    stats.type = MessageType::define_stats;
    stats.values = {{"stat", stat_achievement + 1, 0}};
    EXPECT_FALSE(encode_message(stats, &frame));
    // The writer appends to its output, so an empty vector after all these calls shows that no
    // refusal left half a frame behind.
    EXPECT_TRUE(frame.empty());
}

TEST(DirectoryProtocol, TheReaderRefusesEveryCorruption) {
    const std::vector<uint8_t> good = body_of(full_lobby_list());
    // Each refusal names the message and the field it stopped at.
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        std::string why;
    };
    // The type is two bytes with the low one first: {200, 0} reads as 200, and a lone 66 is only
    // half a type. Without its last byte the good body has seven of the eight bytes of the third
    // lobby's server_id, so the reader must stop exactly there.
    std::vector<Case> cases = {
        {"empty", {}, "message shorter than its type"},
        {"half a type", {66}, "message shorter than its type"},
        {"unknown type", {200, 0}, "unknown message type 200"},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1),
         "lobby_list: lobbies[2].server_id: cut short"},
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    cases.push_back({"a byte left over", trailing, "lobby_list: bytes left after the last field"});
    // The first lobby starts after type (2), request (4) and count (1); its
    // member limit is at 2 + 4 + 1 + 17.
    std::vector<uint8_t> limit = good;
    // 251 still fits the single byte, so only the range check can refuse it.
    limit[24] = 251;
    cases.push_back({"member limit above the maximum", limit, "lobby_list: lobbies[0].member_limit: out of range"});
    std::vector<uint8_t> crowded = good;
    // A limit of one is in range by itself. The refusal comes from comparing two fields, which is
    // why the expected text names the lobby as a whole before the members.
    crowded[24] = 1;  // two members, a limit of one
    cases.push_back(
        {"more members than the limit", crowded, "lobby_list: lobbies[0]: members: more than member_limit"});
    std::vector<uint8_t> listed = good;
    // Byte 6 is the count, after type and request. The body still holds only three lobbies, so
    // reading items before checking the count would end in "cut short" instead of the expected
    // text.
    listed[6] = max_listed + 1;
    cases.push_back({"too many lobbies", listed, "lobby_list: lobbies: too many items"});
    Message hello;
    hello.type = MessageType::hello;
    hello.name = "ab";
    std::vector<uint8_t> nul = body_of(hello);
    // The name is the last field of a hello, so the final byte is its "b". The length stays 2 and
    // only the content is wrong.
    nul.back() = 0;
    cases.push_back({"a NUL in a name", nul, "hello: name: a length out of range or not UTF-8 text"});
    std::vector<uint8_t> overlong = body_of(hello);
    // 0xC0 0x80 is a two-byte spelling of NUL that UTF-8 forbids. It takes the place of "ab", so
    // the length still fits, and a search for zero bytes alone would not find it.
    overlong[overlong.size() - 2] = 0xC0;
    overlong.back() = 0x80;
    cases.push_back({"an overlong UTF-8 form", overlong, "hello: name: a length out of range or not UTF-8 text"});
    // A friend list: type (2), request (4), result (1), count (1), then the
    // first friend's id (8), name "Bo" (3) and state.
    Message friends;
    friends.type = MessageType::friend_list;
    friends.friends = {{0x0110000100000002, "Bo", friend_online}};
    const std::vector<uint8_t> listed_friend = body_of(friends);
    // The values just below and just above the valid states, so both ends of the range are tried.
    for (uint8_t state : {uint8_t{0}, uint8_t{friend_not_added_back + 1}}) {
        std::vector<uint8_t> strange = listed_friend;
        // 2 + 4 + 1 + 1 + 8 + 3 = 19, where the name's 3 are a length byte and two letters.
        strange[19] = state;
        cases.push_back({"a friend state out of range", strange, "friend_list: friends[0].state: out of range"});
    }
    std::vector<uint8_t> many_friends = listed_friend;
    // The count follows type, request and result: 2 + 4 + 1 = 7.
    many_friends[7] = max_friends + 1;
    cases.push_back({"too many friends", many_friends, "friend_list: friends: too many items"});
    // The expectations do not stop the loop, so one run reports every case that fails, each by its
    // label.
    for (const Case& c : cases) {
        Message read;
        std::string why;
        EXPECT_FALSE(decode_message(c.body.data(), c.body.size(), &read, &why)) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
    }
}

TEST(DirectoryProtocol, FramesSplitAtTheirLengthsAndABadLengthBreaksTheStream) {
    std::vector<uint8_t> stream;
    Message renew;
    renew.type = MessageType::renew;
    // Encoding twice into the same vector puts two frames end to end. A renew carries nothing but
    // its type, so each frame is 4 length bytes and the body {2, 0}, 12 bytes in all.
    ASSERT_TRUE(encode_message(renew, &stream));
    ASSERT_TRUE(encode_message(renew, &stream));
    FrameReader reader(max_request_frame);
    std::vector<uint8_t> body;
    // One byte at a time, as a slow peer sends.
    int frames = 0;
    for (uint8_t byte : stream) {
        reader.append(&byte, 1);
        // next gives a body only once the whole frame has arrived, and takes that frame out of the
        // buffer. One append may complete several frames in general, hence a loop and not a single
        // call.
        while (reader.next(&body)) {
            ++frames;
            EXPECT_EQ(body, (std::vector<uint8_t>{2, 0}));
        }
    }
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(reader.buffered(), 0u);

    // The length is stored low byte first: 0x01 + 0x20 * 256 = 8193. No body follows, so the
    // reader has to refuse on the length alone.
    const std::vector<uint8_t> too_long = {0x01, 0x20, 0x00, 0x00};  // 8193 bytes
    reader.append(too_long.data(), too_long.size());
    EXPECT_FALSE(reader.next(&body));
    // next also returns false while a frame is merely incomplete; is_broken tells the two apart.
    EXPECT_TRUE(reader.is_broken());
    // A fresh reader, since the first one is already broken. A length of zero is refused because
    // even the smallest body holds a two-byte type.
    FrameReader zero(max_request_frame);
    const std::vector<uint8_t> nothing = {0, 0, 0, 0};
    zero.append(nothing.data(), nothing.size());
    EXPECT_FALSE(zero.next(&body));
    EXPECT_TRUE(zero.is_broken());
}

TEST(OnlineServiceConfig, SettingsAreReadAndBadLinesNamed) {
    online_service::ServiceConfig config;
    std::string error;
    // The name "a.conf" is for error texts, and "/srv" is the folder that relative paths are
    // joined to: tls/k becomes /srv/tls/k, while /keys/k is absolute and stays. The postgres value
    // contains "=" itself, so a line is split at its first one only.
    ASSERT_TRUE(online_service::parse_service_config(
        "# test\nlisten = 127.0.0.2:0\nstore = postgres\npostgres = host=/tmp dbname=x\nsqlite_path = state.db\n"
        "key_file = /keys/k\nexpiry_ms = 500\nconnections_per_address = 4\nconnections_per_network = 40\n"
        "transport = plain\ntls_key = tls/k\n",
        "a.conf", "/srv", &config, &error))
        << error;
    EXPECT_TRUE(config.plain_transport);
    EXPECT_EQ(config.tls_key, "/srv/tls/k");
    // The text does not set this one, so the default stays as it is, without the folder in front.
    EXPECT_EQ(config.tls_certificate, "zolt-online-tls.crt");
    EXPECT_EQ(config.listen_address, "127.0.0.2");
    // Port 0 is accepted for listening, whereas a directory choice with port 0 is refused further
    // down.
    EXPECT_EQ(config.listen_port, 0);
    EXPECT_EQ(config.postgres, "host=/tmp dbname=x");
    EXPECT_EQ(config.sqlite_path, "/srv/state.db");
    EXPECT_EQ(config.key_file, "/keys/k");
    EXPECT_EQ(config.expiry_ms, 500);
    EXPECT_EQ(config.connections_per_address, 4u);
    EXPECT_EQ(config.connections_per_network, 40u);

    // Each row gives a text and how its error must begin. Blank lines count towards the line
    // number, so the second row expects 2. A missing postgres setting belongs to no single line,
    // so that error names only the file.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"listen 127.0.0.1:1\n", "b.conf:1: expected"},
        {"\nlisten = localhost:1\n", "b.conf:2: listen"},
        {"listen = 127.0.0.256:1\n", "b.conf:1: listen"},
        {"listen = 127.0.0.1:65536\n", "b.conf:1: listen"},
        {"store = mysql\n", "b.conf:1: store"},
        {"expiry_ms = 5\n", "b.conf:1: expiry_ms"},
        {"expiry_ms = 10x\n", "b.conf:1: expiry_ms"},
        {"colour = blue\n", "b.conf:1: unknown setting"},
        {"connections_per_address = 0\n", "b.conf:1: connections_per_address"},
        {"connections_per_network = 60001\n", "b.conf:1: connections_per_network"},
        {"store = postgres\n", "b.conf: store = postgres needs"},
        {"transport = ssl\n", "b.conf:1: transport is tls or plain"},
        {"tls_certificate =\n", "b.conf:1: tls_certificate is empty"},
    };
    for (const auto& c : bad) {
        online_service::ServiceConfig ignored;
        EXPECT_FALSE(online_service::parse_service_config(c.text, "b.conf", "", &ignored, &error)) << c.text;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the error begins with the expected text and leaves its remaining words free.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
    }
}

// How players name the service and the fingerprints they pin: the
// address alone, with a fingerprint or with "plain", and nothing else.
TEST(ServiceIdentity, DirectoryChoicesAndPinsAreReadExactly) {
    const std::string digest(64, 'a');
    // For valid rows the fingerprint column holds only the "sha256:" part; the 64 digits are added
    // when comparing. Upper-case input must come out in lower case, both in the prefix and in the
    // digits.
    const struct {
        const char* text;
        bool valid;
        const char* fingerprint;
        bool plain;
    } cases[] = {
        {"127.0.0.1:27099", true, "", false},
        {"  10.0.0.2:1 plain ", true, "", true},
        {"127.0.0.1:27099 sha256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", true,
         "sha256:", false},
        {"127.0.0.1:27099\tSHA256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true,
         "sha256:", false},
        {"127.0.0.1:27099 sha256:aaaa", false, "", false},
        {"127.0.0.1:27099 sha1:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, "", false},
        {"127.0.0.1:27099 plain extra", false, "", false},
        {"127.0.0.1:0", false, "", false},
        {"127.0.0.1:65536", false, "", false},
        {"127.0.0.256:1", false, "", false},
        {"127.0.1:1", false, "", false},
        {"127.0.0.1.1:1", false, "", false},
        {"127.0.0.1:+1", false, "", false},
        {"host:27099", false, "", false},
        {"", false, "", false},
    };
    for (const auto& c : cases) {
        DirectoryChoice choice;
        // Stops at a wrong verdict, because choice is worth reading only after a successful parse.
        ASSERT_EQ(parse_directory_choice(c.text, &choice), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(choice.fingerprint, c.fingerprint[0] == '\0' ? "" : c.fingerprint + digest) << c.text;
            EXPECT_EQ(choice.plain, c.plain) << c.text;
        }
    }
    DirectoryChoice choice;
    ASSERT_TRUE(parse_directory_choice("192.168.1.20:4000", &choice));
    // The first number of the address sits in the highest byte: 192, 168, 1, 20 are C0, A8, 01,
    // 14.
    EXPECT_EQ(choice.address, 0xC0A80114u);
    EXPECT_EQ(format_service_address(choice.address, choice.port), "192.168.1.20:4000");

    const std::string first = "sha256:" + digest;
    const std::string second = "sha256:" + std::string(64, 'b');
    const std::vector<ServicePin> pins =
        parse_service_pins("# comment\n10.0.0.1:1 " + first + "\r\ndamaged line\n10.0.0.1:1 " + second +
                           "\n10.0.0.2:2 plain\n" + "10.0.0.03:3 " + second);
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(find_service_pin(pins, "10.0.0.1:1"), first) << "the first pin of a service counts";
    EXPECT_EQ(find_service_pin(pins, "10.0.0.3:3"), second);
    EXPECT_EQ(find_service_pin(pins, "10.0.0.2:2"), "");
    // The text ends in a newline and shows no trace of the carriage return that ended the line it
    // was read from.
    EXPECT_EQ(format_service_pin(pins[0]), "10.0.0.1:1 " + first + "\n");
}

}  // namespace
}  // namespace zolt::online_protocol
