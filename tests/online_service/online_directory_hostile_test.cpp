// Hostile clients against the directory service program: malformed bytes
// drop only their own connection, and a flood is served at its rate while
// everyone else is served as usual.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "support/child_process.h"
#include "support/online_service_fixture.h"

namespace zolt::test {
namespace {

using namespace online_protocol;

// Starts the service program and connects to it in two ways: raw sockets that write the protocol's
// bytes themselves, and the directory client as an ordinary user. The first two tests send bad or
// excessive bytes over the raw sockets while the ordinary user, logged on beforehand, keeps making
// requests, so harm to others shows as a failed reply. The last two look at what is reported when
// the service is gone, or when a key or configuration file stops it from starting. Raw frames
// start from a valid hello, which the cases alter or extend.
std::vector<uint8_t> hello_frame() {
    Message hello;
    hello.type = MessageType::hello;
    hello.number = protocol_version;
    hello.name = "raw";
    return frame_of(hello);
}

// The first frame is taken by value, so the caller's own stays as it was.
std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The raw connections write the protocol's bytes themselves: their
// services are set to plain TCP.
ServiceSettings plain_settings() {
    ServiceSettings settings;
    settings.plain = true;
    return settings;
}

TEST(OnlineDirectoryHostile, MalformedMessagesDropOnlyTheirConnection) {
    ScratchFolder folder("zolt-online-hostile");
    ServiceProcess service;
    ASSERT_EQ(service.start(folder.path(), plain_settings()), "");
    DirectoryUser bystander;
    ASSERT_TRUE(bystander.connect(service.port()));
    Message created;
    ASSERT_EQ(bystander.wait_reply(bystander.session().create_lobby(lobby_public, 2), &created), result_ok);

    Message renew;
    renew.type = MessageType::renew;
    Message welcome;
    welcome.type = MessageType::welcome;
    Message old_version;
    old_version.type = MessageType::hello;
    // One above the current version, because some versions below it are still let in.
    old_version.number = protocol_version + 1;
    std::vector<uint8_t> bad_name = hello_frame();
    bad_name.back() = 0xFF;  // "ra\xff"
    std::vector<uint8_t> cut = hello_frame();
    // The length's low byte goes down with the byte removed below. The frame is then whole by its
    // own length and only its name ends early; otherwise the service would just wait for the
    // missing byte.
    cut[0] = static_cast<uint8_t>(cut[0] - 1);
    cut.pop_back();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Lengths are four bytes, low byte first: 01 20 00 00 is 8193. The last case announces three
    // bytes where the type takes two, leaving one over.
    const Case cases[] = {
        {"a zero length", {0, 0, 0, 0}},
        {"a length past the request limit", {0x01, 0x20, 0, 0}},
        {"a length of four gigabytes", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0}},
        {"an unknown type", {2, 0, 0, 0, 0x34, 0x12}},
        {"a request before hello", frame_of(renew)},
        {"a service message from a client", frame_of(welcome)},
        {"a name that is not UTF-8", bad_name},
        {"a hello cut short", cut},
        {"another protocol version", frame_of(old_version)},
        {"a second hello", joined(hello_frame(), hello_frame())},
        {"trailing bytes in a frame", joined(hello_frame(), {3, 0, 0, 0, 2, 0, 0})},
    };
    for (const Case& c : cases) {
        RawConnection raw(service.port());
        ASSERT_TRUE(raw.is_open());
        // Each case has a connection of its own, so one drop cannot hide the next.
        ASSERT_TRUE(raw.send_bytes(c.bytes)) << c.what;
        EXPECT_TRUE(raw.wait_closed(5000)) << c.what << ": the connection stayed open";
        // The service and everyone else's session go on.
        EXPECT_EQ(bystander.wait_reply(bystander.session().set_lobby_data(created.lobby, {{"n", c.what}})), result_ok)
            << c.what;
    }
    EXPECT_NE(service.error_output().find("dropped"), std::string::npos);
}

TEST(OnlineDirectoryHostile, AFloodIsServedAtItsRateAndOthersAreNotHeldUp) {
    ScratchFolder folder("zolt-online-flood");
    ServiceSettings settings = plain_settings();
    settings.messages_per_second = 100;
    ServiceProcess service;
    ASSERT_EQ(service.start(folder.path(), settings), "");
    DirectoryUser bystander;
    ASSERT_TRUE(bystander.connect(service.port()));

    RawConnection flood(service.port());
    ASSERT_TRUE(flood.is_open());
    Message ask;
    ask.type = MessageType::request_lobby_list;
    ask.number = 50;
    // The hello must come first, since a request before it drops the connection.
    std::vector<uint8_t> bytes = hello_frame();
    const std::vector<uint8_t> one = frame_of(ask);
    for (int i = 0; i < 5000; ++i) {
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(flood.send_bytes(bytes));

    // Answers to the flood come at about the rate, so in half a second far
    // fewer than 5000; meanwhile the bystander is answered at once.
    const auto started = std::chrono::steady_clock::now();
    // Friends-only, as a public lobby could show up in the flood's answers and make them longer
    // than the empty ones counted below. Working through the flood first would take 5000 / 100 =
    // 50 seconds.
    EXPECT_EQ(bystander.wait_reply(bystander.session().create_lobby(lobby_friends_only, 2)), result_ok);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    std::vector<uint8_t> answers;
    EXPECT_FALSE(flood.wait_closed(500, &answers)) << "a flood at its rate is slowed, not dropped";
    // Each empty list answer is a 11-byte frame; the welcome comes first.
    EXPECT_LT(answers.size(), 11u * 1000);
    // At 100 a second, half a second gives about 50 answers, or 550 bytes. The bounds of 110 and
    // 11000 bytes leave room for slow machines and an initial burst.
    EXPECT_GT(answers.size(), 11u * 10);
}

TEST(OnlineDirectoryHostile, TheClientTellsWhenTheServiceGoesAwayOrIsNotThere) {
    ScratchFolder folder("zolt-online-gone");
    ServiceProcess service;
    ASSERT_EQ(service.start(folder.path(), ServiceSettings{}), "");
    DirectoryUser user;
    ASSERT_TRUE(user.connect(service.port()));
    service.stop();
    EXPECT_NE(user.wait_lost().find("closed the connection"), std::string::npos);
    // A lost session sends nothing and returns 0 in place of a request number.
    EXPECT_EQ(user.session().create_lobby(lobby_public, 2), 0u);

    // A port held by a socket that does not listen refuses for sure, where
    // the old one might meanwhile belong to another test's service.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays zero, so bind picks a free one and getsockname reads it back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    DirectoryUser late;
    // The holder is closed only after this attempt, or the port could be taken by someone else.
    EXPECT_FALSE(late.connect(ntohs(address.sin_port)));
    close(holder);
    EXPECT_NE(late.wait_lost().find("cannot reach the directory service"), std::string::npos);
}

TEST(OnlineDirectoryHostile, BadFilesStopTheServiceWithTheirNames) {
    ScratchFolder folder("zolt-online-files");
    const std::string key = folder.path() + "/bad.key";
    std::ofstream(key) << "not hexadecimal\n";
    ServiceSettings settings;
    settings.key_file = key;
    ServiceProcess service;
    const std::string problem = service.start(folder.path(), settings);
    EXPECT_NE(problem.find("key file " + key + ": expected 64 hexadecimal digits"), std::string::npos) << problem;

    const std::string config = folder.path() + "/bad.conf";
    std::ofstream(config) << "listen = 127.0.0.1:0\nstore = oracle\n";
    ProgramRun run;
    run.arguments = {config};
    run.working_folder = folder.path();
    const ChildResult result = run_program(online_service_path(), run);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.standard_error.find(config + ":2: store is sqlite or postgres"), std::string::npos)
        << result.standard_error;
}

}  // namespace
}  // namespace zolt::test
